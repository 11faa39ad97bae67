#pragma once
// `tavro passwd`: sets the password of an administrator who lost it, from the shell of the
// machine that holds the site.

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

namespace tavro::cli {

struct PasswdOptions {
  std::string site;  // web root; empty: the current folder
  std::string name;  // the administrator
};

// Reads the new password; nothing when it could not be read (the reader has said why on err).
using PasswordReader = std::function<std::optional<std::string>(std::ostream& err)>;

// Sets the password of the administrator, stored as sign-in checks it, and writes a log row.
// Answers the exit status: 0 set; 1 no such administrator, an empty or unread password, a
// database failure; 2 no site.
int RunPasswd(const PasswdOptions& options, const PasswordReader& read, std::ostream& out,
              std::ostream& err);

// The first line of in, without its line end; nothing at the end of input.
std::optional<std::string> FirstLine(std::istream& in);

}  // namespace tavro::cli
