#include "host/HttpHost.h"

#include <httplib.h>
#include <openssl/rand.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "host/InProcessHost.h"
#include "host/Registry.h"
#include "host/XslRender.h"
#include "platform/CmsError.h"
#include "platform/Codepage.h"

namespace tavro {

namespace {

namespace fs = std::filesystem;

// ---- Small text helpers ----

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ToLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Lower(c);
  return out;
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool StartsWithText(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
               HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// The value of parameter `name` in a header such as `text/html; charset="gbk"`.
std::string HeaderParam(std::string_view header, std::string_view name) {
  size_t pos = header.find(';');
  while (pos != std::string_view::npos) {
    std::string_view rest = header.substr(pos + 1);
    size_t eq = rest.find('=');
    if (eq == std::string_view::npos) return {};
    std::string_view key = Trim(rest.substr(0, eq));
    std::string_view value = rest.substr(eq + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
      value.remove_prefix(1);
    }
    std::string parsed;
    size_t used = 0;
    if (!value.empty() && value.front() == '"') {
      for (used = 1; used < value.size() && value[used] != '"'; ++used) {
        if (value[used] == '\\' && used + 1 < value.size()) ++used;
        parsed += value[used];
      }
      if (used < value.size()) ++used;
    } else {
      while (used < value.size() && value[used] != ';') ++used;
      parsed = std::string(Trim(value.substr(0, used)));
    }
    if (SameText(key, name)) return parsed;
    size_t next = value.find(';', used);
    if (next == std::string_view::npos) return {};
    pos = static_cast<size_t>(value.data() + next - header.data());
  }
  return {};
}

// "scheme://host:port/path" to "host:port" in lower case, the default port dropped.
std::string Authority(std::string_view url) {
  size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  std::string_view schemeName = url.substr(0, scheme);
  std::string_view rest = url.substr(scheme + 3);
  size_t end = rest.find_first_of("/?#");
  if (end != std::string_view::npos) rest = rest.substr(0, end);
  size_t at = rest.rfind('@');
  if (at != std::string_view::npos) rest = rest.substr(at + 1);
  std::string authority = ToLower(rest);
  if (SameText(schemeName, "http") && authority.size() > 3 &&
      authority.compare(authority.size() - 3, 3, ":80") == 0) {
    authority.resize(authority.size() - 3);
  } else if (SameText(schemeName, "https") && authority.size() > 4 &&
             authority.compare(authority.size() - 4, 4, ":443") == 0) {
    authority.resize(authority.size() - 4);
  }
  return authority;
}

std::string HostAuthority(std::string_view host) {
  std::string authority = ToLower(Trim(host));
  if (authority.size() > 3 && authority.compare(authority.size() - 3, 3, ":80") == 0) {
    authority.resize(authority.size() - 3);
  }
  return authority;
}

std::string HttpDate(int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buffer[64];
  std::strftime(buffer, sizeof buffer, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buffer;
}

std::optional<int64_t> ParseHttpDate(const std::string& text) {
  std::tm tm{};
  const char* end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
  if (end == nullptr) return std::nullopt;
  return static_cast<int64_t>(timegm(&tm));
}

const char* StatusText(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 416:
      return "Range Not Satisfiable";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return status >= 500 ? "Server Error" : "Client Error";
  }
}

std::string ErrorPage(int status, std::string_view message) {
  std::string title = std::to_string(status) + " " + StatusText(status);
  std::string text = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title +
                     "</title></head><body><h1>" + title + "</h1>";
  if (!message.empty()) {
    std::string escaped;
    for (char c : message) {
      switch (c) {
        case '&':
          escaped += "&amp;";
          break;
        case '<':
          escaped += "&lt;";
          break;
        case '>':
          escaped += "&gt;";
          break;
        case '"':
          escaped += "&quot;";
          break;
        default:
          escaped += c;
      }
    }
    text += "<p>" + escaped + "</p>";
  }
  text += "</body></html>\n";
  return text;
}

void SetError(httplib::Response& res, int status, std::string_view message = {}) {
  res.status = status;
  res.set_content(ErrorPage(status, message), "text/html; charset=utf-8");
}

// ---- Content types ----

const std::map<std::string, std::string>& ContentTypes() {
  static const std::map<std::string, std::string> types = {
      {"html", "text/html"},
      {"htm", "text/html"},
      {"shtml", "text/html"},
      {"shtm", "text/html"},
      {"asp", "text/html"},
      {"css", "text/css"},
      {"js", "application/javascript"},
      {"json", "application/json"},
      {"xml", "text/xml"},
      {"xsl", "text/xsl"},
      {"xslt", "text/xsl"},
      {"txt", "text/plain"},
      {"csv", "text/csv"},
      {"gif", "image/gif"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"jpe", "image/jpeg"},
      {"png", "image/png"},
      {"bmp", "image/bmp"},
      {"ico", "image/x-icon"},
      {"svg", "image/svg+xml"},
      {"webp", "image/webp"},
      {"swf", "application/x-shockwave-flash"},
      {"flv", "video/x-flv"},
      {"mp4", "video/mp4"},
      {"webm", "video/webm"},
      {"avi", "video/x-msvideo"},
      {"wmv", "video/x-ms-wmv"},
      {"asf", "video/x-ms-asf"},
      {"mpg", "video/mpeg"},
      {"mpeg", "video/mpeg"},
      {"rm", "application/vnd.rn-realmedia"},
      {"rmvb", "application/vnd.rn-realmedia-vbr"},
      {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},
      {"wma", "audio/x-ms-wma"},
      {"mid", "audio/midi"},
      {"pdf", "application/pdf"},
      {"zip", "application/zip"},
      {"rar", "application/vnd.rar"},
      {"7z", "application/x-7z-compressed"},
      {"gz", "application/gzip"},
      {"doc", "application/msword"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"xls", "application/vnd.ms-excel"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"ppt", "application/vnd.ms-powerpoint"},
      {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"eot", "application/vnd.ms-fontobject"},
  };
  return types;
}

std::string ContentTypeOf(const std::string& path) {
  size_t dot = path.rfind('.');
  size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return "application/octet-stream";
  }
  auto it = ContentTypes().find(ToLower(path.substr(dot + 1)));
  return it == ContentTypes().end() ? "application/octet-stream" : it->second;
}

// Text types carry the response's character set.
bool IsTextType(std::string_view type) {
  std::string t = ToLower(type);
  return t.rfind("text/", 0) == 0 || t.find("xml") != std::string::npos ||
         t.find("javascript") != std::string::npos || t.find("json") != std::string::npos;
}

// ---- Site paths ----

// Normalised segments of a site path, or nothing when it leads outside the root or holds a
// segment that is never served (dot files, back slashes, control characters).
std::optional<std::vector<std::string>> SitePathSegments(std::string_view path) {
  std::vector<std::string> segments;
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    std::string_view segment = path.substr(start, i - start);
    start = i + 1;
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      if (segments.empty()) return std::nullopt;
      segments.pop_back();
      continue;
    }
    if (segment.front() == '.') return std::nullopt;
    for (char c : segment) {
      if (c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
    }
    segments.emplace_back(segment);
  }
  return segments;
}

bool IsHtmlType(const std::string& type) { return type == "text/html"; }

constexpr const char* kIncludeError = "[an error occurred while processing this directive]";
constexpr int kIncludeDepth = 8;
constexpr size_t kPendingLimit = size_t{4} * 1024 * 1024;

// ---- Multipart bodies ----

struct Part {
  std::string name;
  std::string filename;
  bool isFile = false;
  std::string contentType;
  std::string data;
};

// Splits a multipart/form-data body; false when it is not well formed.
bool ParseMultipart(std::string_view body, std::string_view boundary, std::vector<Part>& parts) {
  if (boundary.empty()) return false;
  const std::string delimiter = "--" + std::string(boundary);
  size_t pos = body.find(delimiter);
  if (pos == std::string_view::npos) return false;
  while (true) {
    pos += delimiter.size();
    if (body.substr(pos, 2) == "--") return true;
    while (pos < body.size() && (body[pos] == ' ' || body[pos] == '\t')) ++pos;
    if (body.substr(pos, 2) == "\r\n") {
      pos += 2;
    } else if (body.substr(pos, 1) == "\n") {
      pos += 1;
    } else {
      return false;
    }
    size_t headersEnd = body.find("\r\n\r\n", pos);
    size_t dataStart = headersEnd + 4;
    if (pos < body.size() && body.substr(pos, 2) == "\r\n") {  // a part without headers
      headersEnd = pos;
      dataStart = pos + 2;
    }
    if (headersEnd == std::string_view::npos) return false;
    Part part;
    std::string_view headers = body.substr(pos, headersEnd - pos);
    size_t lineStart = 0;
    while (lineStart < headers.size()) {
      size_t lineEnd = headers.find("\r\n", lineStart);
      if (lineEnd == std::string_view::npos) lineEnd = headers.size();
      std::string_view line = headers.substr(lineStart, lineEnd - lineStart);
      lineStart = lineEnd + 2;
      size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      std::string_view key = Trim(line.substr(0, colon));
      std::string_view value = Trim(line.substr(colon + 1));
      if (SameText(key, "Content-Disposition")) {
        part.name = HeaderParam(value, "name");
        std::string marker = ToLower(value);
        if (marker.find("filename=") != std::string::npos) {
          part.isFile = true;
          part.filename = HeaderParam(value, "filename");
        }
      } else if (SameText(key, "Content-Type")) {
        part.contentType = std::string(value);
      }
    }
    size_t next = body.find("\r\n" + delimiter, dataStart);
    if (next == std::string_view::npos) return false;
    part.data = std::string(body.substr(dataStart, next - dataStart));
    parts.push_back(std::move(part));
    pos = next + 2;
  }
}

// ---- The request of one command ----

class HttpRequest final : public Request {
 public:
  using Fields = std::vector<std::pair<std::string, std::string>>;

  Fields query;
  Fields form;
  Fields cookies;
  std::map<std::string, std::string, CaseInsensitiveLess> serverVariables;
  std::string body;

  std::optional<std::string> QueryString(std::string_view name) const override {
    return Lookup(query, name);
  }
  std::optional<std::string> Form(std::string_view name) const override {
    return Lookup(form, name);
  }
  std::optional<std::string> Item(std::string_view name) const override {
    if (auto v = Lookup(query, name)) return v;
    if (auto v = Lookup(form, name)) return v;
    if (auto v = Lookup(cookies, name)) return v;
    auto it = serverVariables.find(name);
    if (it != serverVariables.end()) return it->second;
    return std::nullopt;
  }
  size_t TotalBytes() const override { return body.size(); }
  std::string BinaryRead(size_t count) override {
    size_t n = std::min(count, body.size() - readPos_);
    std::string part = body.substr(readPos_, n);
    readPos_ += n;
    return part;
  }
  std::string ServerVariable(std::string_view name) const override {
    auto it = serverVariables.find(name);
    return it == serverVariables.end() ? std::string() : it->second;
  }

 private:
  static std::optional<std::string> Lookup(const Fields& fields, std::string_view name) {
    std::optional<std::string> result;
    for (const auto& [key, value] : fields) {
      if (!SameText(key, name)) continue;
      if (result) {
        *result += ", ";
        *result += value;
      } else {
        result = value;
      }
    }
    return result;
  }

  size_t readPos_ = 0;
};

// ---- One running command and its streamed answer ----

struct CommandRun;

class HttpResponse final : public Response {
 public:
  explicit HttpResponse(CommandRun& run) : run_(run) {}

 protected:
  void Deliver(std::string_view bytes) override;
  void Finish() override;

 private:
  CommandRun& run_;
};

struct Snapshot {
  int status = 200;
  std::string contentType;
  std::vector<std::pair<std::string, std::string>> headers;
};

struct CommandRun {
  CommandRun() : response(*this) {}

  std::mutex mutex;
  std::condition_variable changed;
  std::string pending;      // delivered, not yet sent
  bool started = false;     // something was delivered while the command runs
  bool finished = false;    // the response has ended
  bool workerDone = false;  // the command has returned
  bool streaming = false;   // the connection sends what is delivered as it comes
  bool cancelled = false;   // the client is gone: deliveries are dropped
  Snapshot snapshot;        // status and headers as they were at the first delivery
  std::string failure;      // an error the command let escape

  HttpRequest request;
  HttpResponse response;
  std::shared_ptr<Session> session;
  std::thread worker;
};

std::string FullContentType(const Response& response) {
  std::string type = response.ContentType().empty() ? "text/html" : response.ContentType();
  if (!response.CharSet().empty() && IsTextType(type) &&
      ToLower(type).find("charset") == std::string::npos) {
    type += "; charset=" + response.CharSet();
  }
  return type;
}

Snapshot TakeSnapshot(const Response& response) {
  Snapshot s;
  s.status = response.Status();
  s.contentType = FullContentType(response);
  s.headers = response.Headers();
  return s;
}

void HttpResponse::Deliver(std::string_view bytes) {
  std::unique_lock lock(run_.mutex);
  if (run_.cancelled) return;
  if (!run_.started) run_.snapshot = TakeSnapshot(*this);
  run_.pending.append(bytes);
  if (!bytes.empty()) run_.started = true;
  run_.changed.notify_all();
  // A client that reads slower than the command writes holds the command back.
  run_.changed.wait(lock, [&] {
    return run_.cancelled || !run_.streaming || run_.pending.size() <= kPendingLimit;
  });
}

void HttpResponse::Finish() {
  std::lock_guard lock(run_.mutex);
  run_.finished = true;
  run_.changed.notify_all();
}

thread_local size_t tStreamedBytes = 0;

// ---- Sessions ----

class SessionStore {
 public:
  explicit SessionStore(std::chrono::minutes idle) : idle_(idle) {}

  // The session of `id`, or a new session and its new identifier when the id is unknown or
  // expired.
  std::pair<std::string, std::shared_ptr<Session>> Acquire(const std::string& id, bool& created) {
    std::lock_guard lock(mutex_);
    auto now = Clock::now();
    Sweep(now);
    created = false;
    if (!id.empty()) {
      auto it = sessions_.find(id);
      if (it != sessions_.end() && now - it->second.lastUsed > idle_) {
        sessions_.erase(it);
      } else if (it != sessions_.end()) {
        it->second.lastUsed = now;
        return {id, it->second.session};
      }
    }
    created = true;
    std::string newId = NewId();
    auto session = std::make_shared<Session>();
    sessions_[newId] = Entry{session, now};
    return {newId, session};
  }

  void Touch(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(id);
    if (it != sessions_.end()) it->second.lastUsed = Clock::now();
  }

  // Gives the session a new identifier (after a sign-in); answers it.
  std::string Rotate(const std::string& id, std::shared_ptr<Session> session) {
    std::lock_guard lock(mutex_);
    sessions_.erase(id);
    std::string newId = NewId();
    sessions_[newId] = Entry{std::move(session), Clock::now()};
    return newId;
  }

  void Drop(const std::string& id) {
    std::lock_guard lock(mutex_);
    sessions_.erase(id);
  }

  size_t Count() const {
    std::lock_guard lock(mutex_);
    return sessions_.size();
  }

 private:
  using Clock = std::chrono::steady_clock;
  struct Entry {
    std::shared_ptr<Session> session;
    Clock::time_point lastUsed;
  };

  void Sweep(Clock::time_point now) {
    // The session asked for is checked on its own; the others go at most 30 s late.
    if (now - lastSweep_ < std::chrono::seconds(30)) return;
    lastSweep_ = now;
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      it = now - it->second.lastUsed > idle_ ? sessions_.erase(it) : std::next(it);
    }
  }

  static std::string NewId() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
      Raise(ErrNo::InvalidArgument, "HttpHost.Session",
            "无法生成会话标识 (the random generator failed)");
    }
    static const char* digits = "0123456789abcdef";
    std::string id;
    for (unsigned char b : bytes) {
      id += digits[b >> 4];
      id += digits[b & 15];
    }
    return id;
  }

  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> sessions_;
  std::chrono::minutes idle_;
  Clock::time_point lastSweep_{};
};

std::string CookieValue(const httplib::Request& req, std::string_view name) {
  for (size_t i = 0; i < req.get_header_value_count("Cookie"); ++i) {
    std::string header = req.get_header_value("Cookie", i);
    std::string_view rest = header;
    while (!rest.empty()) {
      size_t semi = rest.find(';');
      std::string_view pair = Trim(rest.substr(0, semi));
      rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
      size_t eq = pair.find('=');
      if (eq == std::string_view::npos) continue;
      if (Trim(pair.substr(0, eq)) == name) return std::string(Trim(pair.substr(eq + 1)));
    }
  }
  return {};
}

std::string SessionCookie(const std::string& id) {
  return std::string(kSessionCookie) + "=" + id + "; Path=/; HttpOnly; SameSite=Lax";
}

// The library listens with a backlog of 5: a burst of new connections overflows it and the
// kernel resets some of them. Listening again on the bound socket raises the backlog.
class Listener final : public httplib::Server {
 public:
  void RaiseBacklog() {
    socket_t sock = svr_sock_;
    if (sock != INVALID_SOCKET) ::listen(sock, SOMAXCONN);
  }
};

// Header under which the pre-routing step keeps a multipart Content-Type (see there).
constexpr const char* kOriginalContentType = "X-Tavro-Original-Content-Type";

}  // namespace

// ---- Public helpers ----

bool IsReadOnlyCommand(std::string_view className, std::string_view method) {
  if (StartsWithText(className, "XML")) return true;
  return SameText(className, "SystemAction") &&
         (SameText(method, "verifycode") || SameText(method, "ConfigView"));
}

bool IsCrossSiteRequest(std::string_view host, std::string_view origin, std::string_view referer,
                        std::string_view secFetchSite) {
  if (SameText(Trim(secFetchSite), "cross-site")) return true;
  std::string own = HostAuthority(host);
  origin = Trim(origin);
  if (!origin.empty()) {
    if (SameText(origin, "null")) return true;
    return own.empty() || Authority(origin) != own;
  }
  referer = Trim(referer);
  if (!referer.empty()) return own.empty() || Authority(referer) != own;
  return false;
}

std::vector<std::pair<std::string, std::string>> ParseUrlEncoded(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> fields;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '&') continue;
    std::string_view piece = text.substr(start, i - start);
    start = i + 1;
    if (piece.empty()) continue;
    size_t eq = piece.find('=');
    if (eq == std::string_view::npos) {
      fields.emplace_back(PercentDecode(piece), std::string());
    } else {
      fields.emplace_back(PercentDecode(piece.substr(0, eq)), PercentDecode(piece.substr(eq + 1)));
    }
  }
  return fields;
}

std::string PercentEncode(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (char ch : bytes) {
    unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += ch;
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

// ---- The host ----

struct HttpHost::Impl {
  HttpHostOptions options;
  std::shared_ptr<Application> app;
  SessionStore sessions;
  Listener server;
  std::string siteRoot;   // canonical web root
  std::string adminRoot;  // canonical folder served at /cms/, or empty
  std::mutex logMutex;
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> runEntered{false};
  bool bound = false;

  Impl(HttpHostOptions o, std::shared_ptr<Application> a)
      : options(std::move(o)),
        app(std::move(a)),
        sessions(std::chrono::minutes(options.sessionIdleMinutes)) {
    std::error_code ec;
    fs::path site = options.siteDir.empty() ? fs::current_path() : fs::path(options.siteDir);
    siteRoot = fs::weakly_canonical(fs::absolute(site), ec).generic_string();
    while (siteRoot.size() > 1 && siteRoot.back() == '/') siteRoot.pop_back();
    if (!options.adminDir.empty()) {
      adminRoot = fs::weakly_canonical(fs::absolute(options.adminDir), ec).generic_string();
      while (adminRoot.size() > 1 && adminRoot.back() == '/') adminRoot.pop_back();
    }
    Configure();
  }

  void Configure();

  // ---- Paths ----

  // The physical file of a site path, or nothing when the path is never served.
  std::optional<std::string> MapSitePath(std::string_view sitePath) const {
    auto segments = SitePathSegments(sitePath);
    if (!segments) return std::nullopt;
    std::string base = siteRoot;
    size_t first = 0;
    if (!adminRoot.empty() && !segments->empty() && SameText((*segments)[0], "cms")) {
      base = adminRoot;
      first = 1;
    } else if (!segments->empty() &&
               (SameText((*segments)[0], "data") || SameText((*segments)[0], "backup"))) {
      return std::nullopt;
    }
    std::string physical = base;
    for (size_t i = first; i < segments->size(); ++i) {
      // The administration pages are named without regard to letter case.
      physical += "/" + (base == adminRoot ? NameNoCase(physical, (*segments)[i]) : (*segments)[i]);
    }
    // Links may point elsewhere: the real path must stay inside the same root and pass the
    // same rules there.
    std::error_code ec;
    std::string real = fs::weakly_canonical(physical, ec).generic_string();
    if (ec) return std::nullopt;
    if (real != base) {
      if (real.compare(0, base.size() + 1, base + "/") != 0) return std::nullopt;
      auto realSegments = SitePathSegments(real.substr(base.size()));
      if (!realSegments) return std::nullopt;
      if (base == siteRoot && !realSegments->empty() &&
          (SameText((*realSegments)[0], "data") || SameText((*realSegments)[0], "backup"))) {
        return std::nullopt;
      }
    }
    return physical;
  }

  // The entry of folder named like `name` in any letter case: the exact name when it exists
  // (or nothing matches), else the first match.
  static std::string NameNoCase(const std::string& folder, const std::string& name) {
    std::error_code ec;
    if (fs::exists(folder + "/" + name, ec)) return name;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      std::string entry = it->path().filename().string();
      if (SameText(entry, name)) return entry;
    }
    return name;
  }

  // ---- Command pages ----

  // The command named by an administration page that starts with <!--#call Class.Method-->.
  std::optional<std::pair<std::string, std::string>> PageCommand(const std::string& sitePath,
                                                                 const std::string& physical) {
    auto segments = SitePathSegments(sitePath);
    if (adminRoot.empty() || !segments || segments->empty() || !SameText((*segments)[0], "cms")) {
      return std::nullopt;
    }
    std::ifstream in(physical, std::ios::binary);
    char head[128] = {};
    in.read(head, sizeof head - 1);
    std::string_view text(head, static_cast<size_t>(in.gcount()));
    static constexpr std::string_view kCall = "<!--#call ";
    if (text.substr(0, kCall.size()) != kCall) return std::nullopt;
    size_t end = text.find("-->");
    if (end == std::string_view::npos) return std::nullopt;
    return InProcessHost::SplitCommand(Trim(text.substr(kCall.size(), end - kCall.size())));
  }

  // Runs a read-only list command for its page and answers its XML through the style sheet the
  // answer names (a file of the administration folder), transformed here; any other answer
  // (the error-back form, a redirect) goes to the browser as it is.
  void RunPage(const httplib::Request& req, httplib::Response& res,
               const std::pair<std::string, std::string>& command) {
    const Registry& registry = Registry::Instance();
    if (!registry.HasClass(command.first) ||
        registry.FindCommand(command.first, command.second) == nullptr ||
        !IsReadOnlyCommand(command.first, command.second)) {
      return SetError(res, 500, "页面指定的命令无效 (the page names no list command)");
    }
    HttpRequest request;
    BuildRequest(req, request);
    bool created = false;
    auto [sessionId, session] = sessions.Acquire(CookieValue(req, kSessionCookie), created);
    RecordingResponse out;
    try {
      InProcessHost host(siteRoot, app, session);
      host.Call(command.first + "." + command.second, request, out);
    } catch (...) {
      sessions.Touch(sessionId);
      return SetError(res, 500, CurrentError().Description());
    }
    sessions.Touch(sessionId);
    if (created) res.set_header("Set-Cookie", SessionCookie(sessionId));
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("X-Frame-Options", "SAMEORIGIN");
    if (!out.RedirectUrl().empty()) {
      res.set_redirect(out.RedirectUrl(), 302);
      return;
    }
    const std::string charset = out.CharSet().empty() ? "" : "; charset=" + out.CharSet();
    if (SameText(out.ContentType(), "text/xml")) {
      if (auto href = XslRender::StyleSheetOf(out.Bytes())) {
        auto segments = SitePathSegments(*href);
        auto sheet = MapSitePath(*href);
        std::error_code ec;
        if (!segments || segments->empty() || !SameText((*segments)[0], "cms") || !sheet ||
            !fs::is_regular_file(*sheet, ec)) {
          return SetError(res, 404, "找不到样式表 (no such style sheet): " + *href);
        }
        try {
          res.set_content(XslRender::Transform(out.Bytes(), *sheet), "text/html; charset=utf-8");
        } catch (...) {
          SetError(res, 500, CurrentError().Description());
        }
        return;
      }
    }
    res.status = out.Status();
    res.set_content(out.Bytes(), out.ContentType() + charset);
  }

  // ---- Server-side includes ----

  std::string ExpandIncludes(const std::string& content, const std::string& docSitePath, int depth,
                             int64_t& newest) const {
    std::string out;
    size_t pos = 0;
    while (true) {
      size_t start = content.find("<!--#include", pos);
      if (start == std::string::npos) break;
      size_t end = content.find("-->", start);
      if (end == std::string::npos) break;
      out.append(content, pos, start - pos);
      pos = end + 3;
      out += Include(std::string_view(content).substr(start + 12, end - start - 12), docSitePath,
                     depth, newest);
    }
    out.append(content, pos, std::string::npos);
    return out;
  }

  std::string Include(std::string_view directive, const std::string& docSitePath, int depth,
                      int64_t& newest) const {
    directive = Trim(directive);
    size_t eq = directive.find('=');
    if (eq == std::string_view::npos) return kIncludeError;
    std::string kind = ToLower(Trim(directive.substr(0, eq)));
    std::string_view value = Trim(directive.substr(eq + 1));
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r' ||
                              value.back() == '\n')) {
      value.remove_suffix(1);
    }
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    if (value.empty() || (kind != "file" && kind != "virtual")) return kIncludeError;
    std::string target(value);
    for (char& c : target) {
      if (c == '\\') c = '/';
    }
    std::string folder = docSitePath.substr(0, docSitePath.rfind('/') + 1);
    // A leading "/" names a site address for both kinds: extra pages are included that way.
    std::string sitePath = target.front() == '/' ? target : folder + target;
    if (depth >= kIncludeDepth) return kIncludeError;
    auto physical = MapSitePath(sitePath);
    std::error_code ec;
    if (!physical || !fs::is_regular_file(*physical, ec)) return kIncludeError;
    std::string included;
    try {
      included = ReadFile(*physical, newest);
    } catch (...) {
      return kIncludeError;
    }
    if (IsHtmlType(ContentTypeOf(*physical))) {
      auto segments = SitePathSegments(sitePath);
      std::string normalised;
      for (const auto& s : *segments) normalised += "/" + s;
      return ExpandIncludes(included, normalised, depth + 1, newest);
    }
    return included;
  }

  static int64_t ModifiedSeconds(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return static_cast<int64_t>(st.st_mtime);
  }

  static std::string ReadFile(const std::string& path, int64_t& newest) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Raise(53, "HttpHost.ReadFile", "文件未找到：" + path + " (file not found)");
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    newest = std::max(newest, ModifiedSeconds(path));
    return bytes;
  }

  // ---- Static files ----

  void ServeFile(const httplib::Request& req, httplib::Response& res) {
    std::string sitePath = req.path;
    auto physical = MapSitePath(sitePath);
    if (!physical) return SetError(res, 404, "找不到该页面 (no such page)");
    std::error_code ec;
    if (fs::is_directory(*physical, ec)) {
      if (sitePath.empty() || sitePath.back() != '/') {
        size_t q = req.target.find('?');
        res.set_redirect(sitePath + "/" + (q == std::string::npos ? "" : req.target.substr(q)),
                         301);
        return;
      }
      std::optional<std::string> index;
      std::vector<std::string> names;
      std::string configured = app->Get("indexName").ToText();
      if (!configured.empty() && configured.find('/') == std::string::npos) {
        names.push_back(configured);
      }
      for (const char* name : {"index.html", "index.htm", "index.shtml", "default.html",
                               "default.htm", "default.asp", "index.asp"}) {
        names.emplace_back(name);
      }
      for (const auto& name : names) {
        if (name.front() == '.') continue;
        std::string candidate = *physical + (physical->back() == '/' ? "" : "/") + name;
        if (fs::is_regular_file(candidate, ec)) {
          index = candidate;
          sitePath += name;
          break;
        }
      }
      if (!index) return SetError(res, 404, "找不到该页面 (no such page)");
      physical = index;
    }
    if (!fs::is_regular_file(*physical, ec)) {
      return SetError(res, 404, "找不到该页面 (no such page)");
    }

    if (auto command = PageCommand(sitePath, *physical)) return RunPage(req, res, *command);

    std::string type = ContentTypeOf(*physical);
    int64_t modified = 0;
    std::string body;
    uint64_t size = 0;
    bool expanded = IsHtmlType(type);
    if (expanded) {
      try {
        body = ReadFile(*physical, modified);
      } catch (...) {
        return SetError(res, 404, "找不到该页面 (no such page)");
      }
      if (body.find("<!--#include") != std::string::npos) {
        body = ExpandIncludes(body, sitePath, 0, modified);
      }
      size = body.size();
    } else {
      modified = ModifiedSeconds(*physical);
      size = fs::file_size(*physical, ec);
      if (ec) return SetError(res, 404, "找不到该页面 (no such page)");
    }

    char etag[64];
    std::snprintf(etag, sizeof etag, "\"%llx-%llx\"", static_cast<unsigned long long>(size),
                  static_cast<unsigned long long>(modified));
    res.set_header("Last-Modified", HttpDate(modified));
    res.set_header("ETag", etag);
    res.set_header("X-Content-Type-Options", "nosniff");
    if (NotModified(req, etag, modified)) {
      res.status = 304;
      return;
    }
    if (expanded) {
      res.set_content(std::move(body), type);
      return;
    }
    auto file = std::make_shared<std::ifstream>(*physical, std::ios::binary);
    if (!*file) return SetError(res, 404, "找不到该页面 (no such page)");
    res.set_content_provider(static_cast<size_t>(size), type,
                             [file](size_t offset, size_t length, httplib::DataSink& sink) {
                               char buffer[65536];
                               file->clear();
                               file->seekg(static_cast<std::streamoff>(offset));
                               size_t n = std::min(length, sizeof buffer);
                               file->read(buffer, static_cast<std::streamsize>(n));
                               std::streamsize got = file->gcount();
                               if (got <= 0) return false;
                               return sink.write(buffer, static_cast<size_t>(got));
                             });
  }

  static bool NotModified(const httplib::Request& req, const std::string& etag, int64_t modified) {
    if (req.has_header("If-None-Match")) {
      std::string match = req.get_header_value("If-None-Match");
      return match == "*" || match.find(etag) != std::string::npos;
    }
    if (req.has_header("If-Modified-Since")) {
      auto since = ParseHttpDate(req.get_header_value("If-Modified-Since"));
      return since && modified <= *since;
    }
    return false;
  }

  // ---- Commands ----

  // The request fields as UTF-8: the character set the request declares (Content-Type charset,
  // else a "_charset_" field), else the site code page.
  std::string ChooseCharset(const std::string& declared,
                            const std::vector<std::pair<std::string, std::string>>& raw) const {
    auto known = [](const std::string& name) {
      try {
        return !name.empty() && Codepage::IsKnown(name);
      } catch (...) {
        return false;
      }
    };
    if (known(declared)) return declared;
    for (const auto& [name, value] : raw) {
      if (SameText(name, "_charset_") && known(value)) return value;
    }
    return options.codePage;
  }

  static std::string Decode(const std::string& bytes, const std::string& charset) {
    try {
      return Codepage::ToUtf8(bytes, charset);
    } catch (...) {
      return Codepage::FixUtf8(bytes);
    }
  }

  void DecodeFields(const std::vector<std::pair<std::string, std::string>>& raw,
                    const std::string& charset, HttpRequest::Fields& out) const {
    for (const auto& [name, value] : raw)
      out.emplace_back(Decode(name, charset), Decode(value, charset));
  }

  // Fills the command's request from the HTTP request and its raw body.
  void BuildRequest(const httplib::Request& req, HttpRequest& request) const {
    std::string contentType = req.has_header(kOriginalContentType)
                                  ? req.get_header_value(kOriginalContentType)
                                  : req.get_header_value("Content-Type");
    size_t q = req.target.find('?');
    std::string queryText = q == std::string::npos ? std::string() : req.target.substr(q + 1);
    auto rawQuery = ParseUrlEncoded(queryText);
    DecodeFields(rawQuery, ChooseCharset({}, rawQuery), request.query);

    std::string type = ToLower(Trim(contentType.substr(0, contentType.find(';'))));
    std::string declared = HeaderParam(contentType, "charset");
    if (type == "application/x-www-form-urlencoded") {
      auto rawForm = ParseUrlEncoded(request.body);
      DecodeFields(rawForm, ChooseCharset(declared, rawForm), request.form);
    } else if (type == "multipart/form-data") {
      std::vector<Part> parts;
      ParseMultipart(request.body, HeaderParam(contentType, "boundary"), parts);
      std::vector<std::pair<std::string, std::string>> rawForm;
      for (const auto& part : parts) {
        if (!part.isFile) rawForm.emplace_back(part.name, part.data);
      }
      std::string fallback = ChooseCharset({}, rawForm);
      for (const auto& part : parts) {
        if (part.isFile) continue;
        std::string charset = ChooseCharset(HeaderParam(part.contentType, "charset"), {});
        if (charset == options.codePage) charset = fallback;
        request.form.emplace_back(Decode(part.name, charset), Decode(part.data, charset));
      }
    }

    std::string cookieHeader;
    for (size_t i = 0; i < req.get_header_value_count("Cookie"); ++i) {
      if (!cookieHeader.empty()) cookieHeader += "; ";
      cookieHeader += req.get_header_value("Cookie", i);
    }
    std::string_view rest = cookieHeader;
    while (!rest.empty()) {
      size_t semi = rest.find(';');
      std::string_view pair = Trim(rest.substr(0, semi));
      rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
      size_t eq = pair.find('=');
      if (eq == std::string_view::npos || pair.substr(0, eq) == kSessionCookie) continue;
      request.cookies.emplace_back(Decode(PercentDecode(pair.substr(0, eq)), options.codePage),
                                   Decode(PercentDecode(pair.substr(eq + 1)), options.codePage));
    }

    auto& vars = request.serverVariables;
    for (const auto& [name, value] : req.headers) {
      if (SameText(name, kOriginalContentType)) continue;
      std::string key = "HTTP_";
      for (char c : name) key += c == '-' ? '_' : static_cast<char>(std::toupper(c));
      vars[key] = value;
    }
    std::string host = req.get_header_value("Host");
    vars["REQUEST_METHOD"] = req.method;
    vars["QUERY_STRING"] = queryText;
    vars["URL"] = req.path;
    vars["PATH_INFO"] = req.path;
    vars["SCRIPT_NAME"] = req.path;
    vars["SERVER_PROTOCOL"] = req.version;
    vars["REMOTE_ADDR"] = req.remote_addr;
    vars["REMOTE_HOST"] = req.remote_addr;
    vars["REMOTE_PORT"] = std::to_string(req.remote_port);
    vars["LOCAL_ADDR"] = req.local_addr;
    vars["SERVER_PORT"] = std::to_string(req.local_port);
    vars["SERVER_NAME"] =
        host.substr(0, host.rfind(':') == std::string::npos || host.find(']') != std::string::npos
                           ? host.size()
                           : host.rfind(':'));
    vars["HTTPS"] = "off";
    vars["CONTENT_TYPE"] = contentType;
    vars["CONTENT_LENGTH"] = std::to_string(request.body.size());
    vars["APPL_PHYSICAL_PATH"] = siteRoot + "/";
  }

  void RunCommand(const httplib::Request& req, httplib::Response& res, std::string body,
                  const std::string& className, const std::string& method) {
    auto run = std::make_shared<CommandRun>();
    run->request.body = std::move(body);
    BuildRequest(req, run->request);

    bool created = false;
    auto [sessionId, session] = sessions.Acquire(CookieValue(req, kSessionCookie), created);
    run->session = session;
    std::string adminBefore = session->Get("AdminId").ToText();

    std::string command = className + "." + method;
    std::string site = siteRoot;
    std::shared_ptr<Application> application = app;
    run->worker = std::thread([run, command, site, application] {
      try {
        InProcessHost host(site, application, run->session);
        host.Call(command, run->request, run->response);
      } catch (...) {
        CmsError e = CurrentError();
        std::lock_guard lock(run->mutex);
        run->failure =
            e.Description() + " (" + std::to_string(e.Number()) + ", " + e.Source() + ")";
      }
      std::lock_guard lock(run->mutex);
      run->workerDone = true;
      run->changed.notify_all();
    });

    std::unique_lock lock(run->mutex);
    run->changed.wait(lock, [&] { return run->started || run->workerDone; });
    if (run->workerDone) {
      lock.unlock();
      run->worker.join();
      sessions.Touch(sessionId);
      if (!run->failure.empty() && !run->started) {
        std::fprintf(stderr, "tavro serve: %s: %s\n", command.c_str(), run->failure.c_str());
        SetError(res, 500, run->failure);
      } else {
        Snapshot s = TakeSnapshot(run->response);
        ApplyHeaders(res, s);
        res.set_content(std::move(run->pending), s.contentType);
      }
      // A new sign-in gets a new session identifier, so an identifier known before it is
      // worth nothing afterwards.
      std::string adminAfter = session->Get("AdminId").ToText();
      if (!adminAfter.empty() && adminAfter != adminBefore) {
        sessionId = sessions.Rotate(sessionId, session);
        created = true;
      }
      if (created) res.set_header("Set-Cookie", SessionCookie(sessionId));
      return;
    }

    // Streaming: status and headers as they were at the first delivery, the body as it comes.
    run->streaming = true;
    Snapshot s = run->snapshot;
    lock.unlock();
    ApplyHeaders(res, s);
    if (created) res.set_header("Set-Cookie", SessionCookie(sessionId));
    res.set_header("X-Accel-Buffering", "no");
    SessionStore* store = &sessions;
    res.set_chunked_content_provider(
        s.contentType,
        [run](size_t, httplib::DataSink& sink) {
          std::string chunk;
          {
            std::unique_lock l(run->mutex);
            run->changed.wait(
                l, [&] { return !run->pending.empty() || run->finished || run->workerDone; });
            chunk.swap(run->pending);
            run->changed.notify_all();
          }
          if (!chunk.empty()) {
            if (!sink.write(chunk.data(), chunk.size())) return false;
            tStreamedBytes += chunk.size();
            return true;
          }
          sink.done();
          return true;
        },
        [run, store, sessionId = sessionId](bool success) {
          if (!success) {
            std::lock_guard l(run->mutex);
            run->cancelled = true;
            run->pending.clear();
            run->changed.notify_all();
          }
          if (run->worker.joinable()) run->worker.join();
          store->Touch(sessionId);
        });
  }

  static void ApplyHeaders(httplib::Response& res, const Snapshot& s) {
    res.status = s.status;
    bool cacheControl = false;
    for (const auto& [name, value] : s.headers) {
      if (SameText(name, "Content-Type") || SameText(name, "Content-Length") ||
          SameText(name, "Transfer-Encoding")) {
        continue;
      }
      if (SameText(name, "Cache-Control")) cacheControl = true;
      res.set_header(name, value);
    }
    if (!cacheControl) res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("X-Frame-Options", "SAMEORIGIN");
  }

  // "/cms/call/Class.Method" to its names; nothing for another path.
  static std::optional<std::pair<std::string, std::string>> CommandOf(const std::string& path) {
    static constexpr std::string_view kPrefix = "/cms/call/";
    if (!StartsWithText(path, kPrefix)) return std::nullopt;
    auto names = InProcessHost::SplitCommand(std::string_view(path).substr(kPrefix.size()));
    if (!names) return std::make_pair(std::string(), std::string());
    return names;
  }

  bool IsCrossSite(const httplib::Request& req) const {
    return IsCrossSiteRequest(req.get_header_value("Host"), req.get_header_value("Origin"),
                              req.get_header_value("Referer"),
                              req.get_header_value("Sec-Fetch-Site"));
  }

  // Answers the request here when it is refused: wrong method, unknown class or method, a
  // state-changing command asked for by another site. True when it was answered.
  bool Refuse(const httplib::Request& req, httplib::Response& res) const {
    const std::string& m = req.method;
    auto command = CommandOf(req.path);
    if (command || SameText(req.path, kSignOutPath)) {
      if (m != "GET" && m != "POST") {
        res.set_header("Allow", "GET, POST");
        SetError(res, 405, "命令只接受 GET 或 POST (commands take GET or POST)");
        return true;
      }
      if (command) {
        const Registry& registry = Registry::Instance();
        if (command->first.empty() || !registry.HasClass(command->first)) {
          SetError(res, 404, "没有这个类 (no such class): " + req.path);
          return true;
        }
        if (registry.FindCommand(command->first, command->second) == nullptr) {
          SetError(res, 404, "没有这个方法 (no such method): " + req.path);
          return true;
        }
      }
      bool readOnly = command && IsReadOnlyCommand(command->first, command->second);
      if (!readOnly && IsCrossSite(req)) {
        SetError(res, 403, "拒绝来自其他网站的请求 (refused: the request comes from another site)");
        return true;
      }
      return false;
    }
    if (m != "GET" && m != "HEAD") {
      res.set_header("Allow", "GET, HEAD");
      SetError(res, 405, "文件只接受 GET 或 HEAD (files take GET or HEAD)");
      return true;
    }
    return false;
  }

  // Before routing. A POST is refused only after its body has been read (HandlePost), so that
  // the connection stays usable for the client's next request.
  bool PreRoute(const httplib::Request& req, httplib::Response& res) {
    tStreamedBytes = 0;
    if (req.method != "POST" && Refuse(req, res)) return true;
    auto& writable = const_cast<httplib::Request&>(req);  // routing owns a mutable request
    if (CommandOf(req.path)) {
      // Progress lines must reach the browser as they are written: no compression of command
      // answers.
      writable.headers.erase("Accept-Encoding");
    }
    // A multipart body is read raw (the upload receiver parses it itself), so httplib must not
    // take it apart.
    writable.headers.erase(kOriginalContentType);
    if (req.method == "POST" && writable.is_multipart_form_data()) {
      std::string original = writable.get_header_value("Content-Type");
      writable.headers.erase("Content-Type");
      writable.headers.emplace("Content-Type", "application/octet-stream");
      writable.headers.emplace(kOriginalContentType, original);
    }
    return false;
  }

  void SignOut(const httplib::Request& req, httplib::Response& res) {
    std::string id = CookieValue(req, kSessionCookie);
    if (!id.empty()) sessions.Drop(id);
    res.set_header("Set-Cookie",
                   std::string(kSessionCookie) + "=; Path=/; HttpOnly; SameSite=Lax; Max-Age=0");
    res.set_header("Cache-Control", "no-store");
    res.set_redirect("/cms/default.asp", 302);
  }

  void HandleGet(const httplib::Request& req, httplib::Response& res) {
    if (SameText(req.path, kSignOutPath)) return SignOut(req, res);
    if (auto command = CommandOf(req.path)) {
      return RunCommand(req, res, req.body, command->first, command->second);
    }
    ServeFile(req, res);
  }

  void HandlePost(const httplib::Request& req, httplib::Response& res,
                  const httplib::ContentReader& reader) {
    std::string body;
    bool tooLarge = false;
    bool ok = reader([&](const char* data, size_t length) {
      if (body.size() + length > options.maxBodyBytes) {
        tooLarge = true;
        return false;
      }
      body.append(data, length);
      return true;
    });
    if (tooLarge || res.status == 413) {
      res.set_header("Connection", "close");
      return SetError(res, 413, "请求内容过大 (the request body is too large)");
    }
    if (!ok) return SetError(res, 400, "请求内容不完整 (the request body is incomplete)");
    if (Refuse(req, res)) return;
    if (SameText(req.path, kSignOutPath)) return SignOut(req, res);
    auto command = CommandOf(req.path);
    if (!command) return SetError(res, 405, "文件只接受 GET 或 HEAD (files take GET or HEAD)");
    RunCommand(req, res, std::move(body), command->first, command->second);
  }

  void Log(const httplib::Request& req, const httplib::Response& res) {
    if (options.accessLog == nullptr) return;
    std::string bytes = "-";
    if (res.has_header("Content-Length")) {
      bytes = res.get_header_value("Content-Length");
    } else if (tStreamedBytes > 0) {
      bytes = std::to_string(tStreamedBytes);
    }
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char when[64];
    std::strftime(when, sizeof when, "%d/%b/%Y:%H:%M:%S +0000", &tm);
    auto quoted = [](const std::string& text) {
      std::string out;
      for (char c : text) {
        if (c == '"' || c == '\\') {
          out += '\\';
          out += c;
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          out += '?';
        } else {
          out += c;
        }
      }
      return out;
    };
    std::string line = req.remote_addr + " - - [" + when + "] \"" + quoted(req.method) + " " +
                       quoted(req.target) + " " + quoted(req.version) + "\" " +
                       std::to_string(res.status) + " " + bytes + " \"" +
                       quoted(req.get_header_value("Referer")) + "\" \"" +
                       quoted(req.get_header_value("User-Agent")) + "\"\n";
    tStreamedBytes = 0;
    std::lock_guard lock(logMutex);
    *options.accessLog << line << std::flush;
  }
};

void HttpHost::Impl::Configure() {
  int threads = std::max(1, options.threads);
  server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  server.set_payload_max_length(options.maxBodyBytes);
  server.set_read_timeout(options.readTimeoutSeconds, 0);
  server.set_write_timeout(options.writeTimeoutSeconds, 0);
  server.set_keep_alive_timeout(options.keepAliveSeconds);
  server.set_tcp_nodelay(true);
  server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    return PreRoute(req, res) ? httplib::Server::HandlerResponse::Handled
                              : httplib::Server::HandlerResponse::Unhandled;
  });
  server.Get(".*",
             [this](const httplib::Request& req, httplib::Response& res) { HandleGet(req, res); });
  server.Post(".*", [this](const httplib::Request& req, httplib::Response& res,
                           const httplib::ContentReader& reader) { HandlePost(req, res, reader); });
  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty() && !res.is_chunked_content_provider_ && res.status >= 400) {
      std::string message;
      if (res.status == 413) message = "请求内容过大 (the request body is too large)";
      res.set_content(ErrorPage(res.status, message), "text/html; charset=utf-8");
    }
  });
  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        std::string message;
        try {
          std::rethrow_exception(ep);
        } catch (...) {
          message = CurrentError().Description();
        }
        SetError(res, 500, message);
      });
  server.set_logger(
      [this](const httplib::Request& req, const httplib::Response& res) { Log(req, res); });
}

HttpHost::HttpHost(HttpHostOptions options, std::shared_ptr<Application> app)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(app))) {}

HttpHost::~HttpHost() { Stop(); }

int HttpHost::Bind() {
  const auto& o = impl_->options;
  int port = o.port;
  if (port == 0) {
    port = impl_->server.bind_to_any_port(o.address);
    if (port <= 0) port = -1;
  } else if (!impl_->server.bind_to_port(o.address, port)) {
    port = -1;
  }
  if (port < 0) {
    Raise(ErrNo::Input, "HttpHost.Bind",
          "无法监听 " + o.address + ":" + std::to_string(o.port) +
              " (the address is in use or not available)");
  }
  impl_->server.RaiseBacklog();
  impl_->bound = true;
  return port;
}

void HttpHost::Run() {
  if (!impl_->bound) Bind();
  impl_->runEntered = true;
  if (!impl_->stopRequested) impl_->server.listen_after_bind();
  impl_->runEntered = false;
}

void HttpHost::Stop() {
  impl_->stopRequested = true;
  // Run() may be between its check and the listening loop: wait until it listens or leaves.
  while (impl_->runEntered && !impl_->server.is_running()) std::this_thread::yield();
  impl_->server.stop();
}

size_t HttpHost::SessionCount() const { return impl_->sessions.Count(); }

}  // namespace tavro
