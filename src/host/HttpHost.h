#pragma once
// The HTTP front end of `tavro serve`: runs page-object commands requested as
// /cms/call/CLASS.METHOD, keeps visitor sessions, and serves the files of the web root and of
// the administration application.
//
//   HttpHost host(options, app);   // app already started (SystemAction.OnApplicationStart)
//   int port = host.Bind();
//   host.Run();                    // until Stop(), from another thread or a signal watcher

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/Host.h"

namespace tavro {

struct HttpHostOptions {
  // The web root: generated site, templates, data/ (never served).
  std::string siteDir;
  // Folder served at /cms/ (the administration application); empty: the site's own cms/.
  std::string adminDir;
  std::string address = "127.0.0.1";
  int port = 8080;  // 0: any free port
  int threads = 16;
  size_t maxBodyBytes = size_t{64} * 1024 * 1024;
  int sessionIdleMinutes = 20;
  // Code page of request fields that declare no character set of their own.
  std::string codePage = "GB2312";
  int readTimeoutSeconds = 30;
  int writeTimeoutSeconds = 60;
  int keepAliveSeconds = 5;
  // One line per request; nullptr: no access log.
  std::ostream* accessLog = nullptr;
};

// Name of the session cookie.
inline constexpr const char* kSessionCookie = "TavroSession";
// Host page that ends the visitor's session and returns to the sign-in page.
inline constexpr const char* kSignOutPath = "/cms/signout";

// Which commands a page of another site may trigger: a command is read-only when its class is
// one of the XML* list classes (they only answer XML documents) or it is
// SystemAction.verifycode. Every other command changes state.
bool IsReadOnlyCommand(std::string_view className, std::string_view method);

// True when the request comes from a page of another site than `host` (the request's Host
// header): Sec-Fetch-Site says "cross-site", or Origin (first) or else Referer names another
// host and port, or Origin is "null". A request with none of these headers is same-site.
bool IsCrossSiteRequest(std::string_view host, std::string_view origin, std::string_view referer,
                        std::string_view secFetchSite);

// Splits "a=1&b=%E4%B8%AD+x" into fields of raw bytes (percent escapes and "+" decoded).
std::vector<std::pair<std::string, std::string>> ParseUrlEncoded(std::string_view text);

// Every byte except A-Z a-z 0-9 - _ . ~ as %XX: "中 &" gives "%E4%B8%AD%20%26".
std::string PercentEncode(std::string_view bytes);

class HttpHost {
 public:
  HttpHost(HttpHostOptions options, std::shared_ptr<Application> app);
  HttpHost(const HttpHost&) = delete;
  HttpHost& operator=(const HttpHost&) = delete;
  ~HttpHost();

  // Binds the listening socket and answers the port; fails with CmsError when it cannot.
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
