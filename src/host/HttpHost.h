#pragma once
// The HTTP front end of `tavro serve`: runs page-object commands requested as
// /cms/call/CLASS.METHOD, keeps visitor sessions, and serves the files of the web root and of
// the administration application. Request fields without a character set of their own are
// read in the site code page (Site::CodePage()).
//
//   HttpHost host(options, app);   // app already started (SystemAction.OnApplicationStart)
//   int port = host.Bind();
//   host.Run();                    // until Stop(), from another thread or a signal watcher

#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/CrossSite.h"
#include "host/Host.h"
#include "host/HttpText.h"
#include "host/Sessions.h"

namespace tavro {

struct HttpHostOptions {
  // The web root: generated site, templates, data/ (never served).
  std::string siteDir;
  // Folder served at /cms/ (the administration application); empty: the site's own cms/.
  std::string adminDir;
  std::string address = "127.0.0.1";
  int port = 8080;  // 0: any free port
  // Requests answered at once (commands run, files read); more wait their turn.
  int threads = 16;
  // Connections held at once, each on a thread of its own, so that clients that send slowly
  // do not hold back the others; more wait to be read.
  int maxConnections = 512;
  size_t maxBodyBytes = size_t{64} * 1024 * 1024;
  // Largest body from a visitor without a session: the sign-in form is small, uploads come
  // from signed-in sessions.
  size_t maxAnonymousBodyBytes = size_t{1024} * 1024;
  int sessionIdleMinutes = 20;
  // Sessions kept at most; beyond it the longest idle ones are dropped.
  size_t maxSessions = 10000;
  // Each read waits at most this long.
  int readTimeoutSeconds = 30;
  // A request's headers must arrive within this time from their first byte, however slowly
  // they trickle; its body within requestBodySeconds plus its length at minBodyBytesPerSecond.
  // A request that takes longer is answered 408 and its connection closed.
  double requestHeaderSeconds = 10;
  double requestBodySeconds = 10;
  size_t minBodyBytesPerSecond = size_t{16} * 1024;
  // Bodies larger than this wait in a temporary file (in the site's data/tmp, without a name)
  // instead of memory.
  size_t bodyMemoryBytes = size_t{1024} * 1024;
  int writeTimeoutSeconds = 60;
  int keepAliveSeconds = 5;
  // One line per request; nullptr: no access log.
  std::ostream* accessLog = nullptr;
  // Takes a POST before the host's own rules (the receiver of content synchronisation, set by
  // `tavro serve`): given the path, a header reader and the body, it answers true and fills the
  // status, content type and body when the request is its own.
  std::function<bool(
      const std::string& path, const std::function<std::string(const std::string&)>& header,
      std::string_view body, int& status, std::string& contentType, std::string& answer)>
      postHook;
  // A POST whose sender proves itself by its headers before its body is read (the receiver key
  // of content synchronisation, set by `tavro serve`): given the path and a header reader, true
  // lets the body be as large as a signed-in session's.
  std::function<bool(const std::string& path,
                     const std::function<std::string(const std::string&)>& header)>
      trustedSender;
};

// Percent encoding and form fields (host/HttpText.h), as commands build addresses with them.
using HttpText::ParseUrlEncoded;
using HttpText::PercentEncode;

// Host page that ends the visitor's session and returns to the sign-in page.
inline constexpr const char* kSignOutPath = "/cms/signout";

class HttpHost {
 public:
  HttpHost(HttpHostOptions options, std::shared_ptr<Application> app);
  HttpHost(const HttpHost&) = delete;
  HttpHost& operator=(const HttpHost&) = delete;
  ~HttpHost();

  // Binds the listening socket and answers the port; fails with CmsError when it cannot (an
  // address another server listens on is refused: "address in use").
  int Bind();
  // Serves until Stop(); waits for the requests in progress before it returns.
  void Run();
  // Safe from any thread, also before Run() has started listening.
  void Stop();

  // Number of live sessions.
  size_t SessionCount() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavro
