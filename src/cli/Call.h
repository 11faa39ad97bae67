#pragma once
// `tavro call`: runs one command of a page object through the in-process host and prints the
// answer like an HTTP response.

#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

namespace tavro {
class Session;
}

namespace tavro::cli {

struct CallOptions {
  std::string site;  // web root; empty: the current folder
  std::vector<std::pair<std::string, std::string>> session;
  std::string sessionFile;  // empty: no file
  std::vector<std::pair<std::string, std::string>> query;
  std::vector<std::pair<std::string, std::string>> form;
  std::string asName;
  std::string command;  // CLASS.METHOD
};

// Runs the call and prints the answer on out; messages go to err. Answers the exit status:
// 0 when the command ran, 2 for an unknown class or method or a bad argument, 1 when the
// session file cannot be read or written or a prepare-hook fails.
int RunCall(const CallOptions& options, std::ostream& out, std::ostream& err);

// "NAME=VALUE" split at the first "="; fails with CliExit(2) when there is none.
std::pair<std::string, std::string> SplitAssignment(const std::string& text,
                                                    const std::string& option);

// Session files: one value a line, "KEY<TAB>TYPE<TAB>VALUE", with TYPE one of empty, null,
// bool, int, double, text, date; backslash, tab, line feed and carriage return in keys and
// values are written as \\ \t \n \r. A missing file loads as an empty session.
void LoadSession(const std::string& path, Session& session);
void SaveSession(const std::string& path, const Session& session);

}  // namespace tavro::cli
