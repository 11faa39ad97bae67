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
// other than 2xx are 9000. With allowPrivateAddresses off, a connection to a loopback,
// private, link-local or otherwise non-public address is refused (checked on the address
// actually connected to, redirects included) with 9000.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavro {

struct HttpResponse {
  long status = 0;          // of the last response, after redirects
  std::string body;         // bytes as received (content encodings decoded)
  std::string contentType;  // the Content-Type header, empty when none
  std::string finalUrl;     // the address that answered, after redirects
  // Headers of the last response, names as sent, in order.
  std::vector<std::pair<std::string, std::string>> headers;

  // First header of that name (any letter case); empty when none.
  std::string Header(std::string_view name) const;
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
    // Off: connections to this machine's own and private ranges are refused.
    bool allowPrivateAddresses = true;
  };

  HttpClient();
  explicit HttpClient(Options options);

  // GET; answers whatever status the server gave.
  HttpResponse Get(std::string_view url) const;
  // GET; a status other than 2xx (and other than 0 for ftp) fails with 9000.
  std::string Fetch(std::string_view url) const;

  // POST of body with the given headers, http and https only, no redirects followed; answers
  // whatever status the server gave.
  HttpResponse Post(std::string_view url, std::string_view body,
                    const std::vector<std::pair<std::string, std::string>>& headers) const;

  const Options& GetOptions() const { return options_; }

  // True for an IPv4 or IPv6 address (numeric text) that is not a public unicast address:
  // unspecified, loopback, private, shared, link-local, multicast, reserved, unique-local, and
  // IPv4 addresses mapped into IPv6 by those rules. Text that is no address counts as private.
  static bool IsNonPublicAddress(std::string_view address);

 private:
  HttpResponse Send(std::string_view url, const std::string_view* postBody,
                    const std::vector<std::pair<std::string, std::string>>& headers) const;
  Options options_;
};

}  // namespace tavro
