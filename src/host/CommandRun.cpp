#include "host/CommandRun.h"

#include <httplib.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "host/AccessLog.h"
#include "host/HttpText.h"
#include "host/InProcessHost.h"
#include "host/RequestFields.h"
#include "host/Sessions.h"
#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "site/Site.h"

namespace tavro {

namespace {

// A client that reads slower than the command writes holds the command back at this much.
constexpr size_t kPendingLimit = size_t{4} * 1024 * 1024;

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
  std::string pending;       // delivered, not yet sent
  bool started = false;      // something was delivered while the command runs
  bool finished = false;     // the response has ended
  bool workerDone = false;   // the command has returned
  bool streaming = false;    // the connection sends what is delivered as it comes
  bool cancelled = false;    // the client is gone: deliveries are dropped
  Snapshot snapshot;         // status and headers as they were at the first delivery
  std::string failure;       // an error the command let escape
  bool sessionKept = false;  // the streamed answer's session was kept (on the sending thread)

  InProcessRequest request;
  HttpResponse response;
  std::shared_ptr<Session> session;
  std::thread worker;
};

std::string FullContentType(const Response& response) {
  std::string type = response.ContentType().empty() ? "text/html" : response.ContentType();
  if (!response.CharSet().empty() && HttpText::IsTextType(type) &&
      Ascii::FindNoCase(type, "charset") == std::string::npos) {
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
  run_.changed.wait(lock, [&] {
    return run_.cancelled || !run_.streaming || run_.pending.size() <= kPendingLimit;
  });
}

void HttpResponse::Finish() {
  std::lock_guard lock(run_.mutex);
  run_.finished = true;
  run_.changed.notify_all();
}

void ApplyHeaders(httplib::Response& res, const Snapshot& s) {
  res.status = s.status;
  bool cacheControl = false;
  for (const auto& [name, value] : s.headers) {
    if (Ascii::EqualsNoCase(name, "Content-Type") || Ascii::EqualsNoCase(name, "Content-Length") ||
        Ascii::EqualsNoCase(name, "Transfer-Encoding")) {
      continue;
    }
    if (Ascii::EqualsNoCase(name, "Cache-Control")) cacheControl = true;
    res.set_header(name, value);
  }
  if (!cacheControl) res.set_header("Cache-Control", "no-store");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("X-Frame-Options", "SAMEORIGIN");
}

std::string CookieHeader(const httplib::Request& req) {
  std::string header;
  for (size_t i = 0; i < req.get_header_value_count("Cookie"); ++i) {
    if (!header.empty()) header += "; ";
    header += req.get_header_value("Cookie", i);
  }
  return header;
}

}  // namespace

std::string ClientContentType(const httplib::Request& req) {
  return req.has_header(kOriginalContentType) ? req.get_header_value(kOriginalContentType)
                                              : req.get_header_value("Content-Type");
}

std::string SessionIdOf(const httplib::Request& req) {
  for (const auto& [name, value] : HttpText::CookiePairs(CookieHeader(req))) {
    if (name == kSessionCookie) return value;
  }
  return {};
}

void BuildRequest(const httplib::Request& req, const std::string& siteRoot,
                  std::shared_ptr<const BodyBytes> body, InProcessRequest& request) {
  const std::string codePage = Site::CodePage();
  const std::string contentType = ClientContentType(req);
  size_t q = req.target.find('?');
  std::string queryText = q == std::string::npos ? std::string() : req.target.substr(q + 1);
  for (auto& [name, value] : RequestFields::Query(queryText, codePage)) {
    request.Query(std::move(name), std::move(value));
  }
  for (auto& [name, value] : RequestFields::Form(contentType, body->View(), codePage)) {
    request.Form(std::move(name), std::move(value));
  }
  for (auto& [name, value] : RequestFields::Cookies(CookieHeader(req), codePage, kSessionCookie)) {
    request.Cookie(std::move(name), std::move(value));
  }

  for (const auto& [name, value] : req.headers) {
    if (Ascii::EqualsNoCase(name, kOriginalContentType)) continue;
    std::string key = "HTTP_";
    for (char c : name) key += c == '-' ? '_' : Ascii::Upper(c);
    request.SetServerVariable(key, value);
  }
  std::string host = req.get_header_value("Host");
  size_t colon = host.rfind(':');
  bool hasPort = colon != std::string::npos && host.find(']', colon) == std::string::npos;
  request.SetServerVariable("REQUEST_METHOD", req.method);
  request.SetServerVariable("QUERY_STRING", queryText);
  request.SetServerVariable("URL", req.path);
  request.SetServerVariable("PATH_INFO", req.path);
  request.SetServerVariable("SCRIPT_NAME", req.path);
  request.SetServerVariable("SERVER_PROTOCOL", req.version);
  request.SetServerVariable("REMOTE_ADDR", req.remote_addr);
  request.SetServerVariable("REMOTE_HOST", req.remote_addr);
  request.SetServerVariable("REMOTE_PORT", std::to_string(req.remote_port));
  request.SetServerVariable("LOCAL_ADDR", req.local_addr);
  request.SetServerVariable("SERVER_PORT", std::to_string(req.local_port));
  request.SetServerVariable("SERVER_NAME", hasPort ? host.substr(0, colon) : host);
  request.SetServerVariable("HTTPS", "off");
  request.SetServerVariable("CONTENT_TYPE", contentType);
  request.SetServerVariable("CONTENT_LENGTH", std::to_string(body->View().size()));
  request.SetServerVariable("APPL_PHYSICAL_PATH", siteRoot + "/");
  request.Body(std::move(body));
}

void RunCommand(const CommandHost& host, const httplib::Request& req, httplib::Response& res,
                std::shared_ptr<const BodyBytes> body, const std::string& className,
                const std::string& method) {
  auto run = std::make_shared<CommandRun>();
  BuildRequest(req, host.siteRoot, std::move(body), run->request);
  // Settings another server changed reach this one before its next command.
  Site::RefreshSettings(*host.app);
  // Behind a proxy that host.conf trusts, the client is the one the proxy names.
  const std::string trusted = host.app->Get("TrustedProxy").ToText();
  if (!trusted.empty()) {
    std::string forwarded;
    for (size_t i = 0; i < req.get_header_value_count("X-Forwarded-For"); ++i) {
      forwarded += (i ? "," : "") + req.get_header_value("X-Forwarded-For", i);
    }
    const std::string client = HttpText::ClientAddress(req.remote_addr, forwarded, trusted);
    run->request.SetServerVariable("REMOTE_ADDR", client);
    run->request.SetServerVariable("REMOTE_HOST", client);
  }

  SessionStore& sessions = *host.sessions;
  std::string sessionId = SessionIdOf(req);
  std::shared_ptr<Session> session = sessions.Find(sessionId);
  const bool known = session != nullptr;
  if (!known) {
    sessionId.clear();
    session = std::make_shared<Session>();
  }
  run->session = session;
  std::string adminBefore = session->Get("AdminId").ToText();

  std::string command = className + "." + method;
  std::string site = host.siteRoot;
  std::shared_ptr<Application> application = host.app;
  run->worker = std::thread([run, command, site, application] {
    try {
      InProcessHost inProcess(site, application, run->session);
      inProcess.Call(command, run->request, run->response);
    } catch (...) {
      CmsError e = CurrentError();
      std::lock_guard lock(run->mutex);
      run->failure = e.Description() + " (" + std::to_string(e.Number()) + ", " + e.Source() + ")";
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
    if (!run->failure.empty() && !run->started) {
      std::fprintf(stderr, "tavro serve: %s: %s\n", command.c_str(), run->failure.c_str());
      HttpText::SetError(res, 500, run->failure);
    } else {
      Snapshot s = TakeSnapshot(run->response);
      ApplyHeaders(res, s);
      res.set_content(std::move(run->pending), s.contentType);
    }
    // A new sign-in gets a new session identifier, so an identifier known before it is worth
    // nothing afterwards. A new visitor's session is kept only when the command stored
    // something in it.
    std::string adminAfter = session->Get("AdminId").ToText();
    bool signedIn = !adminAfter.empty() && adminAfter != adminBefore;
    std::string newId;
    if (known && signedIn) {
      newId = sessions.Rotate(sessionId, session);
    } else if (known) {
      sessions.Keep(sessionId, session);
    } else if (!session->Items().empty()) {
      newId = sessions.Add(session);
    }
    if (!newId.empty()) {
      res.set_header("Set-Cookie", SessionCookie(newId));
      res.set_header("Set-Cookie", TokenCookie(sessions.Token(newId)));
    }
    return;
  }

  // Streaming: status and headers as they were at the first delivery, the body as it comes. A
  // new visitor's session is kept when it holds something by now, as its cookie goes out with
  // the headers (what a command stores later for a visitor without a session is lost; commands
  // that stream need a signed-in session anyway).
  run->streaming = true;
  Snapshot s = run->snapshot;
  lock.unlock();
  ApplyHeaders(res, s);
  if (!known && !session->Items().empty()) {
    sessionId = sessions.Add(session);
    res.set_header("Set-Cookie", SessionCookie(sessionId));
    res.set_header("Set-Cookie", TokenCookie(sessions.Token(sessionId)));
  }
  res.set_header("X-Accel-Buffering", "no");
  SessionStore* store = &sessions;
  res.set_chunked_content_provider(
      s.contentType,
      [run, store, sessionId, session](size_t, httplib::DataSink& sink) {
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
          AccessLog::StreamedBytes() += chunk.size();
          return true;
        }
        // The session is kept before the answer ends, so that the browser's next request
        // finds what the command stored (a store in the database is written only now).
        if (run->worker.joinable()) run->worker.join();
        if (!sessionId.empty()) store->Keep(sessionId, session);
        run->sessionKept = true;
        sink.done();
        return true;
      },
      [run, store, sessionId, session](bool success) {
        if (!success) {
          std::lock_guard l(run->mutex);
          run->cancelled = true;
          run->pending.clear();
          run->changed.notify_all();
        }
        if (run->worker.joinable()) run->worker.join();
        if (!run->sessionKept && !sessionId.empty()) store->Keep(sessionId, session);
      });
}

}  // namespace tavro
