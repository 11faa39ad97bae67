#include "host/HttpHost.h"

#include <httplib.h>
#include <netdb.h>
#include <openssl/crypto.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "host/AccessLog.h"
#include "host/CommandList.h"
#include "host/CommandRun.h"
#include "host/ConnectionPool.h"
#include "host/HttpText.h"
#include "host/InProcessHost.h"
#include "host/ListPages.h"
#include "host/Registry.h"
#include "host/RequestBody.h"
#include "host/StaticFiles.h"
#include "host/TimedStream.h"
#include "platform/Ascii.h"
#include "platform/CmsError.h"

namespace tavro {

namespace {

namespace fs = std::filesystem;
using HttpText::SetError;

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds Milliseconds(double seconds) {
  return std::chrono::milliseconds(static_cast<int64_t>(std::max(0.0, seconds) * 1000));
}

// The library's server with connections read through TimedStream, so that receiving one
// request has a total bound, apart from the idle time between requests.
class Listener final : public httplib::Server {
 public:
  // The library listens with a backlog of 5: a burst of new connections overflows it and the
  // kernel resets some of them. Listening again on the bound socket raises the backlog.
  void RaiseBacklog() {
    socket_t sock = svr_sock_;
    if (sock != INVALID_SOCKET) ::listen(sock, SOMAXCONN);
  }

  std::chrono::milliseconds headerTime{10000};

 private:
  bool process_and_close_socket(socket_t sock) override {
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    TimedStream stream(
        sock,
        std::chrono::duration_cast<milliseconds>(seconds(read_timeout_sec_)) +
            std::chrono::duration_cast<milliseconds>(std::chrono::microseconds(read_timeout_usec_)),
        std::chrono::duration_cast<milliseconds>(seconds(write_timeout_sec_)) +
            std::chrono::duration_cast<milliseconds>(
                std::chrono::microseconds(write_timeout_usec_)));
    TimedStream::Current() = &stream;
    bool ok = false;
    const milliseconds idle = seconds(keep_alive_timeout_sec_);
    for (size_t left = keep_alive_max_count_; left > 0; --left) {
      if (!stream.WaitForRequest(idle, svr_sock_)) break;
      stream.SetDeadline(Clock::now() + headerTime);
      bool closed = false;
      ok = process_request(stream, left == 1, closed, nullptr);
      if (stream.TimedOut()) {
        // Cut off while its request line came in: nothing has been answered yet.
        if (stream.Written() == 0) {
          static constexpr std::string_view kTimeout =
              "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
          stream.write(kTimeout.data(), kTimeout.size());
        }
        break;
      }
      if (!ok || closed || stream.Closing()) break;
    }
    TimedStream::Current() = nullptr;
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
  }
};

// The library's default socket options add SO_REUSEPORT, which lets a second server listen on
// an address already in use and share its visitors. Only SO_REUSEADDR is kept (a restarted
// server may take its address back at once).
void SocketOptions(socket_t sock) {
  int yes = 1;
  ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

// True when another socket listens on address:port (binding there fails with EADDRINUSE).
bool AddressInUse(const std::string& address, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (::getaddrinfo(address.empty() ? nullptr : address.c_str(), service.c_str(), &hints, &found) !=
      0) {
    return false;
  }
  bool inUse = false;
  for (addrinfo* ai = found; ai != nullptr && !inUse; ai = ai->ai_next) {
    int sock = ::socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
    if (sock < 0) continue;
    SocketOptions(sock);
    if (::bind(sock, ai->ai_addr, ai->ai_addrlen) != 0 && errno == EADDRINUSE) inUse = true;
    ::close(sock);
  }
  ::freeaddrinfo(found);
  return inUse;
}

// "/cms/call/Class.Method" to its names (both empty when malformed); nothing for another path.
std::optional<std::pair<std::string, std::string>> CommandOf(const std::string& path) {
  static constexpr std::string_view kPrefix = "/cms/call/";
  if (!Ascii::StartsWithNoCase(path, kPrefix)) return std::nullopt;
  auto names = InProcessHost::SplitCommand(std::string_view(path).substr(kPrefix.size()));
  if (!names) return std::make_pair(std::string(), std::string());
  return names;
}

// The sign-in page and the files it and every page need (styles, scripts, style sheets,
// pictures) are open to anybody; every other address of the administration folder needs a
// signed-in session.
bool IsOpenAdminFile(const std::string& path) {
  if (Ascii::EqualsNoCase(path, "/cms") || Ascii::EqualsNoCase(path, "/cms/") ||
      Ascii::EqualsNoCase(path, "/cms/default.asp")) {
    return true;
  }
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  const std::string extension = Ascii::Lower(std::string_view(path).substr(dot + 1));
  for (const char* open : {"css", "js", "xsl", "png", "gif", "jpg", "jpeg", "svg", "ico"}) {
    if (extension == open) return true;
  }
  return false;
}

bool IsAdminPath(const std::string& path) {
  return Ascii::StartsWithNoCase(path, "/cms/") || Ascii::EqualsNoCase(path, "/cms");
}

std::string CanonicalFolder(const fs::path& folder) {
  std::error_code ec;
  std::string path = fs::weakly_canonical(fs::absolute(folder), ec).generic_string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

struct HttpHost::Impl {
  HttpHostOptions options;
  std::shared_ptr<Application> app;
  std::unique_ptr<SessionStore> sessions;
  Listener server;
  std::string siteRoot;   // canonical web root
  std::string adminRoot;  // canonical folder served at /cms/, or empty
  StaticFiles files;
  WorkLimit work;
  std::mutex logMutex;
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> runEntered{false};
  bool bound = false;

  Impl(HttpHostOptions o, std::shared_ptr<Application> a)
      : options(std::move(o)),
        app(std::move(a)),
        sessions(MakeSessionStore(*app, std::chrono::minutes(options.sessionIdleMinutes),
                                  options.maxSessions)),
        siteRoot(CanonicalFolder(options.siteDir.empty() ? fs::current_path()
                                                         : fs::path(options.siteDir))),
        adminRoot(options.adminDir.empty() ? std::string() : CanonicalFolder(options.adminDir)),
        files(siteRoot, adminRoot, app),
        work(static_cast<size_t>(std::max(1, options.threads))) {
    files.SetPageHandler(
        [this](const httplib::Request& req, httplib::Response& res, const std::string& physical) {
          auto command = PageCommandOf(physical);
          if (!command) return false;
          RunListPage(Commands(), files, req, res, *command);
          return true;
        });
    Configure();
  }

  void Configure();

  CommandHost Commands() { return CommandHost{siteRoot, app, sessions.get()}; }

  bool IsCrossSite(const httplib::Request& req) const {
    return IsCrossSiteRequest(req.get_header_value("Host"), req.get_header_value("Origin"),
                              req.get_header_value("Referer"),
                              req.get_header_value("Sec-Fetch-Site"));
  }

  // The browser says the request comes from a page of this site, or the request carries the
  // token of its session (sent by the administration pages).
  bool HasSameOriginProof(const httplib::Request& req) const {
    if (IsSameOriginRequest(req.get_header_value("Host"), req.get_header_value("Origin"),
                            req.get_header_value("Sec-Fetch-Site"))) {
      return true;
    }
    const std::string sent = req.get_header_value(kTokenHeader);
    if (sent.empty()) return false;
    const std::string token = sessions->Token(SessionIdOf(req));
    return !token.empty() && token.size() == sent.size() &&
           CRYPTO_memcmp(token.data(), sent.data(), token.size()) == 0;
  }

  // The request's session has an administrator signed in.
  bool SignedIn(const httplib::Request& req) const {
    std::shared_ptr<Session> session = sessions->Find(SessionIdOf(req));
    return session != nullptr && !session->Get("AdminId").ToText().empty();
  }

  // Answers the request here when it is refused: wrong method, unknown class or method, a
  // command that changes state asked for by another site. True when it was answered.
  bool Refuse(const httplib::Request& req, httplib::Response& res) const {
    const std::string& m = req.method;
    auto command = CommandOf(req.path);
    if (command || Ascii::EqualsNoCase(req.path, kSignOutPath)) {
      if (m != "GET" && m != "POST") {
        res.set_header("Allow", "GET, POST");
        SetError(res, 405, "命令只接受 GET 或 POST (commands take GET or POST)");
        return true;
      }
      const Registry& registry = Registry::Instance();
      if (command) {
        if (command->first.empty() || !registry.HasClass(command->first)) {
          SetError(res, 404, "没有这个类 (no such class): " + req.path);
          return true;
        }
        if (registry.FindCommand(command->first, command->second) == nullptr) {
          SetError(res, 404, "没有这个方法 (no such method): " + req.path);
          return true;
        }
      }
      if (command && CommandList::NeedsSignIn(command->first, command->second) && !SignedIn(req)) {
        SetError(res, 403, "请先登入 (sign in first)");
        return true;
      }
      bool readOnly = command && CommandList::IsReadOnly(command->first, command->second);
      if (!readOnly && IsCrossSite(req)) {
        SetError(res, 403, "拒绝来自其他网站的请求 (refused: the request comes from another site)");
        return true;
      }
      if (command && !readOnly && !HasSameOriginProof(req)) {
        SetError(res, 403,
                 "拒绝无法证明来自本站页面的请求 (refused: a command that changes state needs a "
                 "same-origin Origin, Sec-Fetch-Site: same-origin or the session's X-Tavro-Token)");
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

  // The largest body this request may send: smaller for a visitor without a session or a
  // sender that proved itself.
  size_t BodyLimit(const httplib::Request& req) {
    if (sessions->Find(SessionIdOf(req)) != nullptr) return options.maxBodyBytes;
    if (req.method == "POST" && options.trustedSender) {
      auto header = [&](const std::string& name) { return req.get_header_value(name); };
      if (options.trustedSender(req.path, header)) return options.maxBodyBytes;
    }
    return std::min(options.maxBodyBytes, options.maxAnonymousBodyBytes);
  }

  // A request whose body could be read two ways is refused and its connection closed, so that no
  // proxy in front reads it another way: two Content-Length headers that differ, Content-Length
  // beside Transfer-Encoding, or a transfer coding other than one "chunked".
  bool RefuseFraming(const httplib::Request& req, httplib::Response& res) {
    const size_t lengths = req.get_header_value_count("Content-Length");
    const size_t codings = req.get_header_value_count("Transfer-Encoding");
    bool bad = codings > 0 && (lengths > 0 || codings > 1 ||
                               req.get_header_value("Transfer-Encoding") != "chunked");
    for (size_t i = 1; i < lengths && !bad; ++i) {
      bad = req.get_header_value("Content-Length", i) != req.get_header_value("Content-Length");
    }
    if (!bad) return false;
    res.set_header("Connection", "close");
    SetError(res, 400, "请求内容的长度不明确 (ambiguous message framing)");
    return true;
  }

  // A body announced over the limit is refused at once from its Content-Length (not after
  // it has been read), a Content-Length that is no number is a bad request; either closes the
  // connection.

  bool RefuseBodySize(const httplib::Request& req, httplib::Response& res) {
    if (!req.has_header("Content-Length")) return false;
    const std::string text = req.get_header_value("Content-Length");
    bool digits = !text.empty() && text.size() <= 18;
    for (char c : text) digits = digits && Ascii::IsDigit(c);
    if (!digits) {
      res.set_header("Connection", "close");
      SetError(res, 400, "请求内容长度无效 (bad Content-Length)");
      return true;
    }
    if (std::stoull(text) > BodyLimit(req)) {
      res.set_header("Connection", "close");
      SetError(res, 413, "请求内容过大 (the request body is too large)");
      return true;
    }
    return false;
  }

  // The headers are in: the body (if any) gets its own bound, from its announced length or,
  // when it comes in chunks, from the largest body allowed.
  void SetBodyDeadline(const httplib::Request& req) {
    TimedStream* stream = TimedStream::Current();
    if (stream == nullptr) return;
    size_t length = 0;
    if (req.has_header("Content-Length")) {
      length = static_cast<size_t>(std::stoull(req.get_header_value("Content-Length")));
    } else if (Ascii::FindNoCase(req.get_header_value("Transfer-Encoding"), "chunked") !=
               std::string::npos) {
      length = BodyLimit(req);
    }
    if (length == 0) return stream->ClearDeadline();
    const double rate = static_cast<double>(std::max<size_t>(1, options.minBodyBytesPerSecond));
    stream->SetDeadline(Clock::now() + Milliseconds(options.requestBodySeconds +
                                                    static_cast<double>(length) / rate));
  }

  // Before routing. A POST is refused only after its body has been read (HandlePost), so that
  // the connection stays usable for the client's next request.
  bool PreRoute(const httplib::Request& req, httplib::Response& res) {
    AccessLog::StreamedBytes() = 0;
    if (RefuseFraming(req, res)) return true;
    if (RefuseBodySize(req, res)) return true;
    SetBodyDeadline(req);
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
    std::string id = SessionIdOf(req);
    if (!id.empty()) sessions->Drop(id);
    res.set_header("Set-Cookie", ExpiredSessionCookie());
    res.set_header("Set-Cookie", ExpiredTokenCookie());
    res.set_header("Cache-Control", "no-store");
    res.set_redirect("/cms/default.asp", 302);
  }

  void HandleGet(const httplib::Request& req, httplib::Response& res) {
    WorkLimit::Hold hold(work);
    if (Ascii::EqualsNoCase(req.path, kSignOutPath)) return SignOut(req, res);
    if (auto command = CommandOf(req.path)) {
      return RunCommand(Commands(), req, res, BodyBytes::Of(req.body), command->first,
                        command->second);
    }
    // The public pages get an origin of their own (opaque): their scripts run, but requests
    // they make are not the site's, so they cannot use an administrator's session.
    if (!IsAdminPath(req.path)) {
      res.set_header("Content-Security-Policy", kPublicPagePolicy);
    } else if (!IsOpenAdminFile(req.path)) {
      // Without a signed-in session an administration page (the shell, a list, a form) sends
      // the visitor to the sign-in page, which comes back here afterwards.
      res.set_header("Cache-Control", "no-store");
      if (!SignedIn(req)) {
        res.set_redirect("/cms/default.asp?from=" + HttpText::PercentEncode(req.target), 302);
        return;
      }
    }
    files.Serve(req, res);
  }

  void HandlePost(const httplib::Request& req, httplib::Response& res,
                  const httplib::ContentReader& reader) {
    RequestBody collected(siteRoot + "/data/tmp", options.bodyMemoryBytes);
    bool tooLarge = false;
    bool kept = true;
    const size_t limit = BodyLimit(req);
    bool ok = reader([&](const char* data, size_t length) {
      if (collected.Size() + length > limit) {
        tooLarge = true;
        return false;
      }
      kept = collected.Append(data, length);
      return kept;
    });
    if (tooLarge || res.status == 413) {
      res.set_header("Connection", "close");
      return SetError(res, 413, "请求内容过大 (the request body is too large)");
    }
    if (TimedStream::Current() != nullptr && TimedStream::Current()->TimedOut()) {
      res.set_header("Connection", "close");
      return SetError(res, 408, "接收请求超时 (the request was not received in time)");
    }
    if (!kept) {
      res.set_header("Connection", "close");
      return SetError(res, 507, "无法保存请求内容 (the request body cannot be kept)");
    }
    if (!ok) {
      res.set_header("Connection", "close");
      return SetError(res, 400, "请求内容不完整 (the request body is incomplete)");
    }
    std::shared_ptr<const BodyBytes> body = collected.Finish();
    WorkLimit::Hold hold(work);
    if (options.postHook) {
      int status = 200;
      std::string contentType, answer;
      auto header = [&](const std::string& name) { return req.get_header_value(name); };
      if (options.postHook(req.path, header, body->View(), status, contentType, answer)) {
        res.status = status;
        res.set_content(answer, contentType);
        return;
      }
    }
    if (Refuse(req, res)) return;
    if (Ascii::EqualsNoCase(req.path, kSignOutPath)) return SignOut(req, res);
    auto command = CommandOf(req.path);
    if (!command) return SetError(res, 405, "文件只接受 GET 或 HEAD (files take GET or HEAD)");
    RunCommand(Commands(), req, res, std::move(body), command->first, command->second);
  }

  static constexpr const char* kPublicPagePolicy = "sandbox allow-scripts allow-forms allow-popups";

  void Log(const httplib::Request& req, const httplib::Response& res) {
    if (options.accessLog == nullptr) return;
    AccessLog::Entry entry;
    entry.remoteAddr = req.remote_addr;
    entry.method = req.method;
    entry.target = req.target;
    entry.version = req.version;
    entry.status = res.status;
    entry.bytes = "-";
    if (res.has_header("Content-Length")) {
      entry.bytes = res.get_header_value("Content-Length");
    } else if (AccessLog::StreamedBytes() > 0) {
      entry.bytes = std::to_string(AccessLog::StreamedBytes());
    }
    entry.referer = req.get_header_value("Referer");
    entry.userAgent = req.get_header_value("User-Agent");
    AccessLog::StreamedBytes() = 0;
    std::string line = AccessLog::Line(entry, std::time(nullptr));
    std::lock_guard lock(logMutex);
    *options.accessLog << line << std::flush;
  }
};

void HttpHost::Impl::Configure() {
  const size_t connections = static_cast<size_t>(std::max(options.threads, options.maxConnections));
  server.new_task_queue = [connections] { return NewConnectionPool(connections); };
  server.set_socket_options(SocketOptions);
  server.set_payload_max_length(options.maxBodyBytes);
  server.set_read_timeout(options.readTimeoutSeconds, 0);
  server.set_write_timeout(options.writeTimeoutSeconds, 0);
  server.set_keep_alive_timeout(options.keepAliveSeconds);
  server.headerTime = Milliseconds(options.requestHeaderSeconds);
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
    // The request was cut off at its time bound (its headers, or a body read by the library).
    if (TimedStream::Current() != nullptr && TimedStream::Current()->TimedOut() &&
        res.status != 408) {
      res.status = 408;
      res.body.clear();
      res.set_header("Connection", "close");
      res.set_content(
          HttpText::ErrorPage(408, "接收请求超时 (the request was not received in time)"),
          "text/html; charset=utf-8");
      return;
    }
    if (res.body.empty() && !res.is_chunked_content_provider_ && res.status >= 400) {
      std::string message;
      if (res.status == 413) message = "请求内容过大 (the request body is too large)";
      res.set_content(HttpText::ErrorPage(res.status, message), "text/html; charset=utf-8");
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
  server.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
    if (TimedStream::Current() != nullptr && res.get_header_value("Connection") == "close") {
      TimedStream::Current()->CloseAfterAnswer();
    }
    Log(req, res);
  });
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
    const std::string where = o.address + ":" + std::to_string(o.port);
    if (o.port != 0 && AddressInUse(o.address, o.port)) {
      Raise(ErrNo::Input, "HttpHost.Bind",
            "无法监听 " + where + "：地址已被占用 (address in use: another server listens there)");
    }
    Raise(ErrNo::Input, "HttpHost.Bind", "无法监听 " + where + " (the address is not available)");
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

size_t HttpHost::SessionCount() const { return impl_->sessions->Count(); }

}  // namespace tavro
