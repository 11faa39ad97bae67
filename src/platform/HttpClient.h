#pragma once
// HTTP(S) requests on libcurl: a synchronous GET that yields the body bytes, with time-outs,
// redirects followed and a size limit.
//
//   HttpClient client;
//   HttpResponse r = client.Get("http://127.0.0.1:8080/a.jpg");   // any status
//   std::string bytes = client.Fetch("http://127.0.0.1:8080/a.jpg");  // 2xx only
//
// Failures become CmsError with source "HttpClient" and the address in the description:
// transport failures (no connection, time-out, too many redirects, a scheme that is not
// allowed) keep libcurl's error number; a body beyond the size limit and, for Fetch, a status
// other than 2xx are 9000.

#include <cstdint>
#include <string>
#include <string_view>

namespace tavro {

struct HttpResponse {
  long status = 0;          // of the last response, after redirects
  std::string body;         // bytes as received (content encodings decoded)
  std::string contentType;  // the Content-Type header, empty when none
  std::string finalUrl;     // the address that answered, after redirects
};

class HttpClient {
 public:
  struct Options {
    long connectTimeoutSeconds = 15;
    long timeoutSeconds = 60;  // the whole transfer
    long maxRedirects = 5;
    int64_t maxBytes = 32 * 1024 * 1024;
    std::string userAgent = "Mozilla/4.0 (compatible; TavroCMS)";
    // Schemes a request (and a redirect) may use, as libcurl names them.
    std::string protocols = "http,https,ftp";
  };

  HttpClient();
  explicit HttpClient(Options options);

  // GET; answers whatever status the server gave.
  HttpResponse Get(std::string_view url) const;
  // GET; a status other than 2xx (and other than 0 for ftp) fails with 9000.
  std::string Fetch(std::string_view url) const;

  const Options& GetOptions() const { return options_; }

 private:
  Options options_;
};

}  // namespace tavro
