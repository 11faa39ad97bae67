#pragma once
// A small HTTP client for the tests: one connection to a loopback port that keeps the session
// cookie the server hands out, as a browser would. Like the administration pages in a browser
// it shows that its requests come from the site itself: "Sec-Fetch-Site: same-origin" (unless
// the request names its own Origin or Sec-Fetch-Site), the site's Origin on POSTs and, once it
// holds a session token, X-Tavro-Token. Browser(port, false) sends only what it is given (a page
// of another site, a script or a bare client).

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "host/HttpHost.h"
#include "host/HttpText.h"
#include "platform/Codepage.h"

namespace tavro::test {

class Browser {
 public:
  explicit Browser(int port, bool ownPages = true)
      : client_("127.0.0.1", port),
        origin_("http://127.0.0.1:" + std::to_string(port)),
        ownPages_(ownPages) {
    client_.set_connection_timeout(30, 0);
    client_.set_read_timeout(120, 0);
    client_.set_write_timeout(60, 0);
  }

  httplib::Result Get(const std::string& path, httplib::Headers extra = {}) {
    return Keep(client_.Get(path.c_str(), WithCookie(std::move(extra))));
  }

  httplib::Result Post(const std::string& path, const std::string& body,
                       const std::string& contentType, httplib::Headers extra = {}) {
    if (ownPages_ && extra.find("Origin") == extra.end()) extra.emplace("Origin", origin_);
    return Keep(client_.Post(path.c_str(), WithCookie(std::move(extra)), body, contentType));
  }

  // A URL-encoded form whose values are sent as UTF-8 and declared so.
  httplib::Result PostForm(const std::string& path,
                           const std::vector<std::pair<std::string, std::string>>& fields,
                           httplib::Headers extra = {}) {
    std::string body = "_charset_=UTF-8";
    for (const auto& [name, value] : fields) {
      body += "&" + HttpText::PercentEncode(name) + "=" + HttpText::PercentEncode(value);
    }
    return Post(path, body, "application/x-www-form-urlencoded", std::move(extra));
  }

  httplib::Client& Client() { return client_; }
  httplib::Headers WithCookie(httplib::Headers extra) const {
    if (!cookie_.empty()) extra.emplace("Cookie", cookie_);
    if (!ownPages_) return extra;
    if (!token_.empty() && extra.find(kTokenHeader) == extra.end()) {
      extra.emplace(kTokenHeader, token_);
    }
    if (extra.find("Origin") == extra.end() && extra.find("Sec-Fetch-Site") == extra.end()) {
      extra.emplace("Sec-Fetch-Site", "same-origin");
    }
    return extra;
  }

  // The session's token given by the server, or empty.
  const std::string& Token() const { return token_; }
  // The site's own origin, "http://127.0.0.1:PORT".
  const std::string& Origin() const { return origin_; }

  // "TavroSession=..." or empty.
  const std::string& Cookie() const { return cookie_; }
  void SetCookie(std::string cookie) { cookie_ = std::move(cookie); }

  // Remembers the session cookie and token a response sets (or clears).
  httplib::Result Keep(httplib::Result result) {
    if (!result) return result;
    for (size_t i = 0; i < result->get_header_value_count("Set-Cookie"); ++i) {
      std::string header = result->get_header_value("Set-Cookie", i);
      std::string prefix = std::string(kSessionCookie) + "=";
      std::string tokenPrefix = std::string(kTokenCookie) + "=";
      if (header.rfind(prefix, 0) == 0) {
        std::string value = header.substr(prefix.size(), header.find(';') - prefix.size());
        cookie_ = value.empty() ? std::string() : prefix + value;
      } else if (header.rfind(tokenPrefix, 0) == 0) {
        token_ = header.substr(tokenPrefix.size(), header.find(';') - tokenPrefix.size());
      }
    }
    return result;
  }

 private:
  httplib::Client client_;
  std::string origin_;
  bool ownPages_;
  std::string cookie_;
  std::string token_;
};

// A response body in the code page its Content-Type names (GB2312 when it names none).
inline std::string BodyText(const httplib::Response& response) {
  std::string type = response.get_header_value("Content-Type");
  size_t at = type.find("charset=");
  std::string charset = at == std::string::npos ? "GB2312" : type.substr(at + 8);
  return Codepage::ToUtf8(response.body, charset);
}

// Sends request bytes exactly as given on a new connection and answers everything the server
// sends back until it closes the connection (send "Connection: close").
inline std::string RawExchange(int port, const std::string& request) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return {};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(request.size())) {
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, n);
  }
  ::close(fd);
  return answer;
}

}  // namespace tavro::test
