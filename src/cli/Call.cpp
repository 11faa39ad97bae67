/*
 * Runs one registered CLASS.METHOD in an in-process host and prints its answer, as the "call"
 * subcommand. AddCallCommand collects the options and passes them to RunCall. RunCall checks the
 * command name and the site folder, loads an optional session file and runs the hooks (application
 * start, --as sign-in). It then builds the request and calls the command while ReportedErrors
 * records the errors it reports, prints the answer and writes the session back. Exit status 2
 * marks a usage error, and 1 marks an escaped error or an answer that AnswerIsError judges to be
 * an error. The session file holds one KEY TAB TYPE TAB VALUE line per value, with Escape and
 * Unescape keeping tabs and newlines out of the fields.
 */
#include "cli/Call.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "cli/AnswerText.h"
#include "cli/Commands.h"
#include "frame/ReportedErrors.h"
#include "host/CommandList.h"
#include "host/InProcessHost.h"
#include "host/Registry.h"
#include "host/RequestFields.h"
#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "platform/Variant.h"
#include "site/Site.h"
#include "site/SiteConfig.h"

namespace tavro::cli {

namespace {

// Backslash, tab, newline and carriage return are escaped so a key or text value cannot split a
// session line or its fields.
std::string Escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string Unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    // An unknown escape gives the character itself, so a backslash before x reads back as "x".
    char c = text[++i];
    out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
  }
  return out;
}

[[noreturn]] void BadSessionLine(const std::string& path, int lineNo, const std::string& why) {
  Raise(ErrNo::Input, "SessionFile",
        path + ":" + std::to_string(lineNo) + ": " + why + " (bad session file line)");
}

Variant ParseValue(const std::string& type, const std::string& text, const std::string& path,
                   int lineNo) {
  if (type == "empty") return Variant();
  if (type == "null") return Variant::MakeNull();
  // Any text other than exactly "True" reads as false, matching the True/False that SaveSession
  // writes.
  if (type == "bool") return Variant(text == "True");
  if (type == "text") return Variant(text);
  try {
    size_t used = 0;
    if (type == "int") {
      // used must cover the whole text, so "12abc" is rejected. stoll and stod throw
      // invalid_argument or out_of_range, both logic_errors, which end in the "not a" message
      // below.
      int64_t v = std::stoll(text, &used);
      if (used == text.size()) return Variant(v);
    } else if (type == "double") {
      double v = std::stod(text, &used);
      if (used == text.size()) return Variant(v);
    } else if (type == "date") {
      // The form read here is the one ToIsoMillis writes in SaveSession.
      if (auto d = DateTime::ParseIsoMillis(text)) return Variant(*d);
    } else {
      BadSessionLine(path, lineNo, "unknown type '" + type + "'");
    }
  } catch (const std::logic_error&) {
  }
  BadSessionLine(path, lineNo, "not a " + type + ": '" + text + "'");
}

// The body as UTF-8 text; its bytes when they are not text of its character set.
std::string BodyText(const RecordingResponse& response) {
  // Body converts using the response's character set. When that throws, the raw bytes are shown
  // instead of failing the print.
  try {
    return response.Body();
  } catch (...) {
    return response.Bytes();
  }
}

// --raw: the body's bytes alone. For a person: the answer as lines of text. Otherwise: status
// and headers as the HTTP host sends them, then the body converted to UTF-8.
void PrintAnswer(const RecordingResponse& response, const CallOptions& options,
                 const std::vector<CmsError>& errors, std::ostream& out) {
  // --raw is checked first, so it wins even when readable was forced on for a terminal.
  if (options.raw) {
    out << response.Bytes();
    out.flush();
    return;
  }
  if (options.readable) {
    Answer answer;
    answer.status = response.Status();
    answer.contentType = response.ContentType();
    answer.redirectUrl = response.RedirectUrl();
    answer.body = BodyText(response);
    answer.errors = errors;
    out << ReadableAnswer(answer);
    out.flush();
    return;
  }
  out << "Status: " << response.Status() << "\n";
  out << "Content-Type: " << response.ContentType();
  if (!response.CharSet().empty()) out << "; charset=" << response.CharSet();
  out << "\n";
  // Location comes from RedirectUrl, and the header loop skips any Location entry so it is not
  // printed twice.
  if (response.Status() == 302) out << "Location: " << response.RedirectUrl() << "\n";
  for (const auto& [name, value] : response.Headers()) {
    if (!Ascii::EqualsNoCase(name, "Location")) out << name << ": " << value << "\n";
  }
  out << "\n" << response.Body();
  out.flush();
}

// "Content-Type" to "HTTP_CONTENT_TYPE".
std::string HeaderVariable(const std::string& name) {
  std::string key = "HTTP_";
  // "X-Forwarded-For" becomes "HTTP_X_FORWARDED_FOR".
  for (char c : name) key += c == '-' ? '_' : Ascii::Upper(c);
  return key;
}

// The calling page as the HTTP host would see it in Referer: a site path is taken on the site's
// own address (its listen setting).
std::string PageAddress(const std::string& page, const std::string& host) {
  if (page.find("://") != std::string::npos) return page;
  return "http://" + host + (page.front() == '/' ? "" : "/") + page;
}

// Builds the request of the call; false (with a message on err) when the body file cannot be
// read.
bool BuildCallRequest(const CallOptions& options, const std::string& site,
                      InProcessRequest& request, std::ostream& err) {
  for (const auto& [name, value] : options.query) request.Query(name, value);
  for (const auto& [name, value] : options.form) request.Form(name, value);

  std::string body;
  if (!options.bodyFile.empty()) {
    std::ifstream in(options.bodyFile, std::ios::binary);
    if (!in) {
      err << "tavro call: --body: cannot read " << options.bodyFile << "\n";
      return false;
    }
    body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string host;
  std::string contentType;
  for (const auto& [name, value] : options.headers) {
    // Every header is set as its HTTP_ variable. Content-Type and Content-Length are also set
    // under the names the host uses for them.
    request.SetServerVariable(HeaderVariable(name), value);
    if (Ascii::EqualsNoCase(name, "Content-Type")) {
      request.SetServerVariable("CONTENT_TYPE", value);
      contentType = value;
    } else if (Ascii::EqualsNoCase(name, "Content-Length")) {
      request.SetServerVariable("CONTENT_LENGTH", value);
    } else if (Ascii::EqualsNoCase(name, "Host")) {
      host = value;
    }
  }
  // With no Host header, the site config's listen setting is used, or the default config's when
  // the site has none.
  if (host.empty()) {
    host = SiteConfig::Exists(site) ? SiteConfig::Load(site).listen : SiteConfig().listen;
    request.SetServerVariable("HTTP_HOST", host);
  }
  if (!options.page.empty()) {
    request.SetServerVariable("HTTP_REFERER", PageAddress(options.page, host));
  }
  // A body file or any form field makes the request a POST.
  const bool posted = !options.bodyFile.empty() || !options.form.empty();
  request.SetServerVariable("REQUEST_METHOD", posted ? "POST" : "GET");
  request.SetServerVariable("APPL_PHYSICAL_PATH", site + "/");
  if (!options.bodyFile.empty()) {
    // A form body gives its fields as the HTTP host would read them.
    for (auto& [name, value] : RequestFields::Form(contentType, body, Site::CodePage())) {
      request.Form(std::move(name), std::move(value));
    }
    // The real body size replaces any Content-Length given as a header.
    request.SetServerVariable("CONTENT_LENGTH", std::to_string(body.size()));
    request.Body(std::move(body));
  }
  return true;
}

// Edit distance of two names, letter case ignored.
size_t Distance(std::string_view a, std::string_view b) {
  // Levenshtein distance over one row; diagonal holds the previous row's value at j-1. "Lsit"
  // against "List" gives 2.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      const size_t cost = Ascii::Lower(a[i - 1]) == Ascii::Lower(b[j - 1]) ? 0 : 1;
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + cost});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// Up to three of the candidates nearest to typed, each within a third of its length (at
// least two edits), nearest first.
std::vector<std::string> Nearest(std::string_view typed,
                                 const std::vector<std::string>& candidates) {
  // "ArticeList" (10 letters) allows 3 edits; names shorter than 6 letters allow 2.
  const size_t limit = std::max<size_t>(2, typed.size() / 3);
  std::vector<std::pair<size_t, std::string>> near;
  for (const std::string& candidate : candidates) {
    const size_t d = Distance(typed, candidate);
    if (d <= limit) near.emplace_back(d, candidate);
  }
  // The stable sort keeps candidates at equal distance in their listed order.
  std::stable_sort(near.begin(), near.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<std::string> names;
  for (const auto& [d, name] : near) {
    // A class appears once per command in the list, so repeated names are dropped here.
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    if (names.size() == 3) break;
  }
  return names;
}

// " (did you mean A, B?)" or nothing.
std::string DidYouMean(const std::vector<std::string>& names) {
  if (names.empty()) return {};
  std::string text = " (did you mean ";
  for (size_t i = 0; i < names.size(); ++i) text += (i == 0 ? "" : ", ") + names[i];
  return text + "?)";
}

// The message for a command that is not registered: what was typed, the nearest registered
// names, where the list is.
std::string UnknownCommandMessage(const std::string& className, const std::string& method,
                                  bool classKnown) {
  const std::vector<CommandList::Entry> all = CommandList::All();
  std::vector<std::string> suggestions;
  if (!classKnown) {
    std::vector<std::string> classes;
    for (const auto& entry : all) classes.push_back(entry.className);
    for (const std::string& name : Nearest(className, classes)) {
      // The class with the method typed when it has one.
      const bool hasMethod = Registry::Instance().FindCommand(name, method) != nullptr;
      suggestions.push_back(hasMethod ? name + "." + method : name);
    }
    return "unknown class " + className + DidYouMean(suggestions) +
           "; tavro call --list shows every command";
  }
  std::vector<std::string> methods, elsewhere;
  for (const auto& entry : all) {
    if (Ascii::EqualsNoCase(entry.className, className)) {
      methods.push_back(entry.className + "." + entry.method);
    } else if (Ascii::EqualsNoCase(entry.method, method)) {
      elsewhere.push_back(entry.className + "." + entry.method);
    }
  }
  std::vector<std::string> byMethod;
  for (const std::string& full : methods) byMethod.push_back(full.substr(full.find('.') + 1));
  for (const std::string& name : Nearest(method, byMethod)) {
    // The class part is taken from the first matching entry, so the suggestion uses the registered
    // spelling of the class.
    suggestions.push_back(methods.front().substr(0, methods.front().find('.') + 1) + name);
  }
  // The same method on other classes fills the suggestions up to three.
  for (const std::string& full : elsewhere) {
    if (suggestions.size() < 3) suggestions.push_back(full);
  }
  return "unknown method " + className + "." + method + DidYouMean(suggestions) +
         "; tavro call --list shows every command";
}

// The answer refuses for want of rights ("没有权限").
bool RefusedForRights(const std::string& body, const std::vector<CmsError>& errors) {
  for (const CmsError& e : errors) {
    if (e.Description().find("没有权限") != std::string::npos) return true;
  }
  // Both the reported descriptions and the body are searched for the refusal text.
  return body.find("没有权限") != std::string::npos;
}

}  // namespace

bool AnswerIsError(int status, const std::string& redirectUrl, const std::string& body) {
  // Any HTTP error status is an error answer on its own.
  if (status >= 400) return true;
  // The sign-in's way back: the sign-in page with the error in its address.
  if (status == 302 && (redirectUrl.find("?Error=") != std::string::npos ||
                        redirectUrl.find("&Error=") != std::string::npos ||
                        Ascii::FindNoCase(redirectUrl, "/cms/other/errorBack.asp") == 0)) {
    return true;
  }
  // The error-back form, and the error lines of a command that reports progress.
  return body.find("action=\"/cms/other/errorBack.asp\"") != std::string::npos ||
         body.find("<span class=\\'font_error\\'>发生错误！</span>") != std::string::npos;
}

void ListCommands(std::ostream& out) {
  for (const auto& command : CommandList::All()) {
    out << command.className << "." << command.method << (command.readOnly ? "  (reads)" : "")
        << "\n";
  }
  out.flush();
}

std::pair<std::string, std::string> SplitAssignment(const std::string& text,
                                                    const std::string& option) {
  size_t eq = text.find('=');
  // eq == 0 rejects an empty name; an empty value is allowed.
  if (eq == std::string::npos || eq == 0) {
    throw CliExit(2, option + " expects NAME=VALUE, got '" + text + "'");
  }
  return {text.substr(0, eq), text.substr(eq + 1)};
}

void LoadSession(const std::string& path, Session& session) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // A missing file means an empty session. A file that exists but cannot be opened raises an
    // error.
    if (!std::filesystem::exists(path)) return;
    Raise(75, "SessionFile", "无法读取会话文件：" + path + " (cannot read the session file)");
  }
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    // A trailing carriage return is dropped, so files with CRLF line ends still parse.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    size_t tab1 = line.find('\t');
    size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 == std::string::npos) BadSessionLine(path, lineNo, "expected KEY<TAB>TYPE<TAB>VALUE");
    std::string key = Unescape(line.substr(0, tab1));
    std::string type = line.substr(tab1 + 1, tab2 - tab1 - 1);
    std::string value = Unescape(line.substr(tab2 + 1));
    session.Set(key, ParseValue(type, value, path, lineNo));
  }
}

void SaveSession(const std::string& path, const Session& session) {
  std::ostringstream text;
  for (const auto& [key, value] : session.Items()) {
    text << Escape(key) << '\t';
    // Kinds not matched above are written as text, so they read back as text values.
    if (value.IsEmpty()) {
      text << "empty\t";
    } else if (value.IsNull()) {
      text << "null\t";
    } else if (value.IsBool()) {
      text << "bool\t" << (value.ToBool() ? "True" : "False");
    } else if (value.IsInt()) {
      text << "int\t" << value.ToInt64();
    } else if (value.IsDouble()) {
      char buffer[64];
      // 17 significant digits let the double read back to the same value.
      std::snprintf(buffer, sizeof buffer, "%.17g", value.ToDouble());
      text << "double\t" << buffer;
    } else if (value.IsDate()) {
      text << "date\t" << value.ToDate().ToIsoMillis();
    } else {
      text << "text\t" << Escape(value.ToText());
    }
    text << '\n';
  }
  // The file is written only after all lines are built; closing before the state check catches
  // errors from the final flush.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text.str();
  out.close();
  if (!out) {
    Raise(75, "SessionFile", "无法写入会话文件：" + path + " (cannot write the session file)");
  }
}

int RunCall(const CallOptions& options, std::ostream& out, std::ostream& err) {
  if (options.command.empty()) {
    err << "tavro call: a command is required: CLASS.METHOD (tavro call --list shows them)\n";
    return 2;
  }
  auto names = InProcessHost::SplitCommand(options.command);
  if (!names) {
    err << "tavro call: expected CLASS.METHOD, got '" << options.command << "'\n";
    return 2;
  }
  const Registry& registry = Registry::Instance();
  if (registry.FindCommand(names->first, names->second) == nullptr) {
    err << "tavro call: "
        << UnknownCommandMessage(names->first, names->second, registry.HasClass(names->first))
        << "\n";
    return 2;
  }

  // With no --site, the current folder is the web root.
  std::string site = options.site.empty() ? std::filesystem::current_path().string() : options.site;
  std::error_code ec;
  if (!std::filesystem::is_directory(site, ec)) {
    err << "tavro call: site folder not found: " << site << "\n";
    return 2;
  }

  // Each call gets a fresh application and session; state carries over between calls only through
  // the session file.
  auto app = std::make_shared<Application>();
  auto session = std::make_shared<Session>();
  InProcessHost host(site, app, session);

  try {
    if (!options.sessionFile.empty()) LoadSession(options.sessionFile, *session);
    // --session values are set after the file is loaded, so they override entries of the same key.
    for (const auto& [key, value] : options.session) session->Set(key, Variant(value));

    // Hooks of other subsystems (application start, signing in as an administrator).
    CallContext context{host.Srv().WebRoot(), *app, *session, host.Srv(), options.asName};
    CallHooks::RunAll(context);
    // asHandled is set by a hook that recognised the administrator; when no hook does, the name is
    // unknown.
    if (!options.asName.empty() && !context.asHandled) {
      err << "tavro call: unknown administrator " << options.asName << "\n";
      return 2;
    }
  } catch (const CliExit& e) {
    // A CliExit with an empty message exits with its code and prints nothing.
    if (*e.what() != '\0') err << "tavro call: " << e.what() << "\n";
    return e.Code();
  } catch (...) {
    CmsError e = CurrentError();
    err << "tavro call: " << e.Description() << " (" << e.Number() << ", " << e.Source() << ")\n";
    return 1;
  }

  InProcessRequest request;
  try {
    if (!BuildCallRequest(options, host.Srv().WebRoot(), request, err)) return 2;
  } catch (...) {
    CmsError e = CurrentError();
    err << "tavro call: " << e.Description() << " (" << e.Number() << ", " << e.Source() << ")\n";
    return 1;
  }
  RecordingResponse response;
  int status = 0;
  std::vector<CmsError> reported;
  {
    // Errors reported while the command runs are collected in this block and read before the watch
    // ends.
    ReportedErrors::Watch watch(response);
    try {
      host.Call(options.command, request, response);
    } catch (...) {
      // A command answers its own errors; one that escapes is a fault worth a non-zero status.
      CmsError e = CurrentError();
      err << "tavro call: the command let an error escape: " << e.Description() << " ("
          << e.Number() << ", " << e.Source() << ")\n";
      status = 1;
    }
    reported = watch.Errors();
  }
  PrintAnswer(response, options, reported, out);
  const std::string text = BodyText(response);
  // An escaped error already set status 1; otherwise the answer itself is inspected.
  if (status == 0 && AnswerIsError(response.Status(), response.RedirectUrl(), text)) status = 1;
  // The rights hint is printed only for a failed answer.
  if (status != 0 && RefusedForRights(text, reported)) {
    if (options.asName.empty()) {
      err << "tavro call: refused for want of rights; --as NAME signs the command in as "
             "administrator NAME\n";
    } else {
      err << "tavro call: refused: administrator " << options.asName
          << " lacks the right this command needs\n";
    }
  }

  // The session is saved even when the command failed, so sign-ins and values it set persist.
  if (!options.sessionFile.empty()) {
    try {
      SaveSession(options.sessionFile, *session);
    } catch (...) {
      CmsError e = CurrentError();
      err << "tavro call: " << e.Description() << "\n";
      return 1;
    }
  }
  return status;
}

void AddCallCommand(CLI::App& app) {
  // The parser writes into Raw. The shared_ptr keeps it alive after AddCallCommand returns, since
  // the callback runs later.
  struct Raw {
    CallOptions options;
    std::vector<std::string> session, query, form, headers;
    bool list = false;
  };
  auto raw = std::make_shared<Raw>();
  CLI::App* call = app.add_subcommand("call", "Run one command of a page object, CLASS.METHOD");
  call->add_option("--site", raw->options.site, "Web root of the site (default: current folder)");
  call->add_option("--session", raw->session, "Session value KEY=VALUE (text)")
      ->allow_extra_args(false);
  call->add_option("--session-file", raw->options.sessionFile,
                   "Load the session from FILE before the call and save it after");
  call->add_option("--query", raw->query, "Query-string field NAME=VALUE")->allow_extra_args(false);
  call->add_option("--form", raw->form, "Form field NAME=VALUE")->allow_extra_args(false);
  call->add_option("--header", raw->headers,
                   "Request header NAME=VALUE, e.g. Content-Type=text/xml (repeatable)")
      ->allow_extra_args(false);
  call->add_option("--body", raw->options.bodyFile,
                   "Raw request body from FILE (TotalBytes/BinaryRead; form fields of a "
                   "form Content-Type)");
  call->add_option("--page", raw->options.page,
                   "The calling page (site path or address), seen by the command as its referrer");
  call->add_flag("--raw", raw->options.raw,
                 "Write only the body's bytes, as the host sends them (default: on a terminal "
                 "the answer as lines of text, else status, headers and the body as UTF-8 text)");
  call->add_flag("--readable", raw->options.readable,
                 "The answer as lines of text even when the output is no terminal");
  call->add_flag("--list", raw->list, "List the registered commands and exit");
  call->add_option("--as", raw->options.asName, "Run signed in as this administrator");
  call->add_option("command", raw->options.command, "CLASS.METHOD");
  call->callback([raw] {
    if (raw->list) {
      ListCommands(std::cout);
      return;
    }
    CallOptions options = raw->options;
    // On a terminal the readable form is forced; PrintAnswer still lets --raw win.
    if (::isatty(STDOUT_FILENO) == 1) options.readable = true;
    for (const auto& s : raw->session) options.session.push_back(SplitAssignment(s, "--session"));
    for (const auto& s : raw->query) options.query.push_back(SplitAssignment(s, "--query"));
    for (const auto& s : raw->form) options.form.push_back(SplitAssignment(s, "--form"));
    for (const auto& s : raw->headers) {
      options.headers.push_back(SplitAssignment(s, "--header"));
    }
    int status = RunCall(options, std::cout, std::cerr);
    // A non-zero status leaves as a CliExit with no message.
    if (status != 0) throw CliExit(status, "");
  });
}

namespace {
// Registers the subcommand while static objects are being initialised.
const SubcommandRegistrar kCall("call", AddCallCommand);
}  // namespace

}  // namespace tavro::cli
