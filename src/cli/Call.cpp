#include "cli/Call.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "cli/Commands.h"
#include "host/InProcessHost.h"
#include "host/Registry.h"
#include "platform/CmsError.h"
#include "platform/Variant.h"

namespace tavro::cli {

namespace {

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
    char c = text[++i];
    out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
  }
  return out;
}

std::string DateText(const DateTime& d) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d", d.year, d.month, d.day,
                d.hour, d.minute, d.second, d.millisecond);
  return buffer;
}

[[noreturn]] void BadSessionLine(const std::string& path, int lineNo, const std::string& why) {
  Raise(ErrNo::Input, "SessionFile",
        path + ":" + std::to_string(lineNo) + ": " + why + " (bad session file line)");
}

Variant ParseValue(const std::string& type, const std::string& text, const std::string& path,
                   int lineNo) {
  if (type == "empty") return Variant();
  if (type == "null") return Variant::MakeNull();
  if (type == "bool") return Variant(text == "True");
  if (type == "text") return Variant(text);
  try {
    size_t used = 0;
    if (type == "int") {
      int64_t v = std::stoll(text, &used);
      if (used == text.size()) return Variant(v);
    } else if (type == "double") {
      double v = std::stod(text, &used);
      if (used == text.size()) return Variant(v);
    } else if (type == "date") {
      DateTime d;
      int n = 0;
      if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d.%d%n", &d.year, &d.month, &d.day, &d.hour,
                      &d.minute, &d.second, &d.millisecond, &n) == 7 &&
          static_cast<size_t>(n) == text.size()) {
        return Variant(d);
      }
    } else {
      BadSessionLine(path, lineNo, "unknown type '" + type + "'");
    }
  } catch (const std::logic_error&) {
  }
  BadSessionLine(path, lineNo, "not a " + type + ": '" + text + "'");
}

void PrintAnswer(const RecordingResponse& response, std::ostream& out) {
  out << "Status: " << response.Status() << "\n";
  out << "Content-Type: " << response.ContentType();
  if (!response.CharSet().empty()) out << "; charset=" << response.CharSet();
  out << "\n";
  if (response.Status() == 302) out << "Location: " << response.RedirectUrl() << "\n";
  for (const auto& [name, value] : response.Headers()) {
    if (CaseInsensitiveLess{}(name, "Location") || CaseInsensitiveLess{}("Location", name)) {
      out << name << ": " << value << "\n";
    }
  }
  out << "\n" << response.Body();
  out.flush();
}

}  // namespace

std::pair<std::string, std::string> SplitAssignment(const std::string& text,
                                                    const std::string& option) {
  size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0) {
    throw CliExit(2, option + " expects NAME=VALUE, got '" + text + "'");
  }
  return {text.substr(0, eq), text.substr(eq + 1)};
}

void LoadSession(const std::string& path, Session& session) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (!std::filesystem::exists(path)) return;
    Raise(75, "SessionFile", "无法读取会话文件：" + path + " (cannot read the session file)");
  }
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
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
      std::snprintf(buffer, sizeof buffer, "%.17g", value.ToDouble());
      text << "double\t" << buffer;
    } else if (value.IsDate()) {
      text << "date\t" << DateText(value.ToDate());
    } else {
      text << "text\t" << Escape(value.ToText());
    }
    text << '\n';
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text.str();
  out.close();
  if (!out) {
    Raise(75, "SessionFile", "无法写入会话文件：" + path + " (cannot write the session file)");
  }
}

int RunCall(const CallOptions& options, std::ostream& out, std::ostream& err) {
  auto names = InProcessHost::SplitCommand(options.command);
  if (!names) {
    err << "tavro call: expected CLASS.METHOD, got '" << options.command << "'\n";
    return 2;
  }
  const Registry& registry = Registry::Instance();
  if (!registry.HasClass(names->first)) {
    err << "tavro call: unknown class TavroCMS2." << names->first << "\n";
    return 2;
  }
  if (registry.FindCommand(names->first, names->second) == nullptr) {
    err << "tavro call: unknown method " << names->first << "." << names->second << "\n";
    return 2;
  }

  std::string site = options.site.empty() ? std::filesystem::current_path().string() : options.site;
  std::error_code ec;
  if (!std::filesystem::is_directory(site, ec)) {
    err << "tavro call: site folder not found: " << site << "\n";
    return 2;
  }

  auto app = std::make_shared<Application>();
  auto session = std::make_shared<Session>();
  InProcessHost host(site, app, session);

  try {
    if (!options.sessionFile.empty()) LoadSession(options.sessionFile, *session);
    for (const auto& [key, value] : options.session) session->Set(key, Variant(value));

    // Hooks of other subsystems (application start, signing in as an administrator).
    CallContext context{host.Srv().WebRoot(), *app, *session, host.Srv(), options.asName};
    CallHooks::RunAll(context);
    if (!options.asName.empty() && !context.asHandled) {
      err << "tavro call: unknown administrator " << options.asName << "\n";
      return 2;
    }
  } catch (const CliExit& e) {
    if (*e.what() != '\0') err << "tavro call: " << e.what() << "\n";
    return e.Code();
  } catch (...) {
    CmsError e = CurrentError();
    err << "tavro call: " << e.Description() << " (" << e.Number() << ", " << e.Source() << ")\n";
    return 1;
  }

  InProcessRequest request;
  for (const auto& [name, value] : options.query) request.Query(name, value);
  for (const auto& [name, value] : options.form) request.Form(name, value);
  RecordingResponse response;
  int status = 0;
  try {
    host.Call(options.command, request, response);
  } catch (...) {
    // A command answers its own errors; one that escapes is a fault worth a non-zero status.
    CmsError e = CurrentError();
    err << "tavro call: the command let an error escape: " << e.Description() << " (" << e.Number()
        << ", " << e.Source() << ")\n";
    status = 1;
  }
  PrintAnswer(response, out);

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
  struct Raw {
    CallOptions options;
    std::vector<std::string> session, query, form;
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
  call->add_option("--as", raw->options.asName, "Run signed in as this administrator");
  call->add_option("command", raw->options.command, "CLASS.METHOD")->required();
  call->callback([raw] {
    CallOptions options = raw->options;
    for (const auto& s : raw->session) options.session.push_back(SplitAssignment(s, "--session"));
    for (const auto& s : raw->query) options.query.push_back(SplitAssignment(s, "--query"));
    for (const auto& s : raw->form) options.form.push_back(SplitAssignment(s, "--form"));
    int status = RunCall(options, std::cout, std::cerr);
    if (status != 0) throw CliExit(status, "");
  });
}

namespace {
const SubcommandRegistrar kCall("call", AddCallCommand);
}  // namespace

}  // namespace tavro::cli
