// `tavro passwd [--site SITE] NAME`

#include "cli/Passwd.h"

#include <termios.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>
#include <memory>

#include "cli/Commands.h"
#include "frame/Purview.h"
#include "host/Host.h"
#include "platform/CmsError.h"
#include "platform/PasswordHash.h"
#include "platform/Variant.h"
#include "site/Site.h"
#include "site/SiteConfig.h"
#include "store/Store.h"

namespace tavro::cli {

namespace {

namespace fs = std::filesystem;

// Turns the terminal's echo off while it lives.
class NoEcho {
 public:
  // Sets an administrator's password from the shell. RunPasswd checks the site folder, starts the
  // application and looks the administrator up, and only then asks the PasswordReader for the new
  // password, so an unknown name never prompts. The digest and a log row are written in one
  // transaction before the success line is printed. On a terminal the reader prompts twice through
  // NoEcho, which turns echo off for one read and then restores the saved settings; otherwise
  // FirstLine takes one line of standard input. Each failure writes its reason to err and answers
  // a nonzero status, which the subcommand turns into a CliExit with no message.
  NoEcho() {
    // When standard input is not a terminal this fails, active_ stays false and the destructor
    // restores nothing.
    if (::tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH drops input typed before the change, both here and when echo is restored.
    active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }
  ~NoEcho() {
    if (active_) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
  }
  NoEcho(const NoEcho&) = delete;
  NoEcho& operator=(const NoEcho&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};

std::optional<std::string> Prompt(const std::string& text, std::ostream& err) {
  err << text;
  // Flushed so the prompt shows before the read blocks.
  err.flush();
  std::optional<std::string> line;
  {
    NoEcho quiet;
    line = FirstLine(std::cin);
  }
  // The user's Enter key was not echoed, so the line end is written here.
  err << "\n";
  return line;
}

// Twice on a terminal, without echo; else the first line of standard input.
std::optional<std::string> ReadNewPassword(const std::string& name, std::ostream& err) {
  if (::isatty(STDIN_FILENO) != 1) {
    std::optional<std::string> line = FirstLine(std::cin);
    if (!line) err << "tavro passwd: no password on standard input\n";
    return line;
  }
  std::optional<std::string> first = Prompt("New password of " + name + ": ", err);
  if (!first) return std::nullopt;
  std::optional<std::string> second = Prompt("The same again: ", err);
  if (!second) return std::nullopt;
  if (*first != *second) {
    err << "tavro passwd: the two passwords differ; nothing was changed\n";
    return std::nullopt;
  }
  return first;
}

}  // namespace

std::optional<std::string> FirstLine(std::istream& in) {
  std::string line;
  // A last line without a line end still counts; only an input that ends before anything is read
  // answers nullopt, so a bare line end answers an empty string.
  if (!std::getline(in, line) && line.empty()) return std::nullopt;
  // Drops the carriage return of a CRLF line end, which getline leaves on the line.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

int RunPasswd(const PasswdOptions& options, const PasswordReader& read, std::ostream& out,
              std::ostream& err) {
  std::error_code ec;
  std::string site = options.site.empty() ? fs::current_path().string() : options.site;
  if (!fs::is_directory(site, ec)) {
    err << "tavro passwd: site folder not found: " << site << "\n";
    return 2;
  }
  // Made absolute and canonical before use, so the messages and the application get the full path
  // of the site.
  site = fs::weakly_canonical(fs::absolute(site)).string();
  if (!SiteConfig::Exists(site)) {
    err << "tavro passwd: " << site << " is no site (" << SiteConfig::FilePath(site)
        << " not found)\n";
    return 2;
  }
  try {
    Application app;
    Site::StartApplication(site, app);
    auto conn = Site::Connect(app);
    int16_t adminId = 0;
    std::string name;
    {
      RecordSet rs = conn->Query("select AdminID, AdminName from Admin where AdminName = ?",
                                 {Variant(options.name)});
      if (rs.Eof()) {
        err << "tavro passwd: no administrator " << options.name << " in " << site
            << "; nothing was changed\n";
        return 1;
      }
      adminId = rs.Field("AdminID").ToInt16();
      name = rs.Text("AdminName");
    }

    const std::optional<std::string> password = read(err);
    if (!password) return 1;
    // The same rule as the account pages: any password but an empty one.
    if (password->empty()) {
      err << "tavro passwd: the password is empty; nothing was changed\n";
      return 1;
    }

    Transaction tx(*conn);
    conn->Execute("update Admin set Password = ? where AdminID = ?",
                  {Variant(PasswordHash::Make(*password)), Variant(static_cast<int>(adminId))});
    SystemCommon::WriteLog(*conn, adminId, "修改密码", "由 tavro passwd 重设");
    tx.Commit();
    out << "Set the password of " << name << ".\n";
    return 0;
  } catch (...) {
    CmsError e = CurrentError();
    err << "tavro passwd: " << e.Description() << " (" << e.Number() << ", " << e.Source()
        << "); nothing was changed\n";
    return 1;
  }
}

namespace {

void AddPasswdCommand(CLI::App& app) {
  auto options = std::make_shared<PasswdOptions>();
  CLI::App* passwd = app.add_subcommand(
      "passwd",
      "Set an administrator's password (asked twice on a terminal, else the first line of "
      "standard input)");
  passwd->add_option("--site", options->site, "Web root of the site (default: current folder)");
  passwd->add_option("NAME", options->name, "The administrator")->required();
  passwd->callback([options] {
    const std::string name = options->name;
    const int status = RunPasswd(
        *options, [&name](std::ostream& err) { return ReadNewPassword(name, err); }, std::cout,
        std::cerr);
    // RunPasswd has already written its reason to err, so the exit carries no message.
    if (status != 0) throw CliExit(status, "");
  });
}

const SubcommandRegistrar kPasswd("passwd", AddPasswdCommand);

}  // namespace

}  // namespace tavro::cli
