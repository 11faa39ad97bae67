#pragma once
// `tavro call`: runs one command of a page object through the in-process host and prints the
// answer: for a person as lines of text, else like an HTTP response.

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
  // Request headers as a browser sends them ("Content-Type", "X-Requested-With"): each becomes
  // the server variable HTTP_<NAME>; Content-Type and Content-Length also CONTENT_TYPE and
  // CONTENT_LENGTH.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string bodyFile;  // the raw request body (TotalBytes/BinaryRead); empty: none
  std::string page;      // the calling page: a site path or a full address; empty: none
  bool raw = false;      // print only the body's bytes, as the host sends them
  // Print the answer as lines of text for a person (set when stdout is a terminal, or by
  // --readable); otherwise status, headers and body like an HTTP response. raw wins.
  bool readable = false;
  std::string asName;
  std::string command;  // CLASS.METHOD
};

// Runs the call and prints the answer on out; messages go to err. Answers the exit status:
// 0 when the command succeeded; 1 when it answered with an error (an error-back form, error
// progress lines, a redirect carrying an error, an error status), let an error escape, or the
// call could not be prepared (session file, prepare-hook, body file); 2 for a usage error (an
// unknown class or method, a bad argument, a missing site folder).
int RunCall(const CallOptions& options, std::ostream& out, std::ostream& err);

// True when a command's answer (its status, redirect address and body as UTF-8) reports an
// error rather than a result.
bool AnswerIsError(int status, const std::string& redirectUrl, const std::string& body);

// `tavro call --list`: one line a registered command, "Class.Method", with "(reads)" after
// the commands that change nothing.
void ListCommands(std::ostream& out);

// "NAME=VALUE" split at the first "="; fails with CliExit(2) when there is none.
std::pair<std::string, std::string> SplitAssignment(const std::string& text,
                                                    const std::string& option);

// Session files: one value a line, "KEY<TAB>TYPE<TAB>VALUE", with TYPE one of empty, null,
// bool, int, double, text, date; backslash, tab, line feed and carriage return in keys and
// values are written as \\ \t \n \r. A missing file loads as an empty session.
void LoadSession(const std::string& path, Session& session);
void SaveSession(const std::string& path, const Session& session);

}  // namespace tavro::cli
