/*
 * Runs one request per call on a fresh easy handle, so Get, Post and Fetch share no libcurl state
 * between calls. Send sets the limits from options_: body size through Sink and WriteBody, allowed
 * protocols, redirects and timeouts, and, when private addresses are not allowed, an open-socket
 * callback that checks each address libcurl connects to. The headers of the last response are
 * gathered by ReadHeader. Failures are raised in a fixed order: size limit, refused address, then
 * any other libcurl error. Fetch adds a 2xx check on top of Get.
 */
#include "platform/HttpClient.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "platform/Ascii.h"
#include "platform/CmsError.h"

namespace tavro {

namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};

// tooLarge tells Send that a stopped transfer came from the size limit and not from another write
// error.
struct Sink {
  std::string* body;
  int64_t maxBytes;
  bool tooLarge = false;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  Sink* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  // Checked before appending, so the body never exceeds maxBytes: with maxBytes 1000, 900 bytes
  // held and a 200-byte chunk, 1100 > 1000 stops and the body stays at 900.
  if (static_cast<int64_t>(sink->body->size() + n) > sink->maxBytes) {
    sink->tooLarge = true;
    return 0;  // makes libcurl stop with CURLE_WRITE_ERROR
  }
  sink->body->append(data, n);
  return n;
}

// Refuses connections to non-public addresses; libcurl asks it for every socket it opens.
struct AddressGuard {
  bool allowPrivate = true;
  bool refused = false;
  std::string refusedAddress;
};

bool IsNonPublicV4(const unsigned char* a) {
  const unsigned b0 = a[0], b1 = a[1];
  return b0 == 0 || b0 == 10 || b0 == 127 || (b0 == 100 && (b1 & 0xC0) == 64) ||
         (b0 == 169 && b1 == 254) || (b0 == 172 && (b1 & 0xF0) == 16) || (b0 == 192 && b1 == 168) ||
         (b0 == 192 && b1 == 0 && a[2] == 0) || (b0 == 198 && (b1 & 0xFE) == 18) || b0 >= 224;
}

bool IsNonPublicV6(const unsigned char* a) {
  static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  static const unsigned char kZero[12] = {0};
  // IPv4-mapped addresses (::ffff:a.b.c.d) are judged by their IPv4 part.
  if (std::memcmp(a, kMapped, 12) == 0) return IsNonPublicV4(a + 12);
  // ::, ::1 and the deprecated IPv4-compatible forms.
  if (std::memcmp(a, kZero, 12) == 0) return true;
  if ((a[0] & 0xFE) == 0xFC) return true;                              // fc00::/7 unique local
  if (a[0] == 0xFE && (a[1] & 0xC0) == 0x80) return true;              // fe80::/10 link-local
  if (a[0] == 0xFE && (a[1] & 0xC0) == 0xC0) return true;              // fec0::/10 site-local
  if (a[0] == 0xFF) return true;                                       // multicast
  if (a[0] == 0x00 && a[1] == 0x64 && a[2] == 0xFF && a[3] == 0x9B) {  // 64:ff9b::/96
    return IsNonPublicV4(a + 12);
  }
  return false;
}

curl_socket_t OpenSocket(void* user, curlsocktype, struct curl_sockaddr* address) {
  AddressGuard* guard = static_cast<AddressGuard*>(user);
  if (!guard->allowPrivate) {
    // Starts as true, so an address family other than IPv4 and IPv6 is refused with empty text.
    bool refuse = true;
    char text[INET6_ADDRSTRLEN] = {0};
    if (address->family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(&address->addr);
      refuse = IsNonPublicV4(reinterpret_cast<const unsigned char*>(&in->sin_addr));
      inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    } else if (address->family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address->addr);
      refuse = IsNonPublicV6(reinterpret_cast<const unsigned char*>(&in6->sin6_addr));
      inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    }
    if (refuse) {
      guard->refused = true;
      guard->refusedAddress = text;
      // The bad socket makes libcurl fail this connection attempt; guard records why, for Send's
      // message.
      return CURL_SOCKET_BAD;
    }
  }
  return socket(address->family, address->socktype, address->protocol);
}

struct HeaderSink {
  std::vector<std::pair<std::string, std::string>>* headers;
};

size_t ReadHeader(char* data, size_t size, size_t count, void* user) {
  HeaderSink* sink = static_cast<HeaderSink*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // Status lines start a new response, so only the headers of the last response remain.
  if (line.rfind("HTTP/", 0) == 0) {
    sink->headers->clear();  // a new response (after a redirect or a 100 Continue)
  } else if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    sink->headers->emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return n;
}

}  // namespace

HttpClient::HttpClient() : HttpClient(Options()) {}
HttpClient::HttpClient(Options options) : options_(std::move(options)) {}

HttpResponse HttpClient::Get(std::string_view url) const { return Send(url, nullptr, {}); }

HttpResponse HttpClient::Post(
    std::string_view url, std::string_view body,
    const std::vector<std::pair<std::string, std::string>>& headers) const {
  return Send(url, &body, headers);
}

HttpResponse HttpClient::Send(
    std::string_view url, const std::string_view* postBody,
    const std::vector<std::pair<std::string, std::string>>& headers) const {
  GlobalInit();
  const std::string address(url);
  // The deleter frees the handle on every exit from Send, Raise included.
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) Raise(CURLE_FAILED_INIT, "HttpClient", "无法初始化 HTTP 请求：" + address);
  CURL* h = easy.get();

  HttpResponse response;
  Sink sink{&response.body, options_.maxBytes};
  char errorBuffer[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(h, CURLOPT_URL, address.c_str());
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> headerList(nullptr, curl_slist_free_all);
  for (const auto& [name, value] : headers) {
    // Release hands the old head to curl_slist_append, and the unique_ptr takes the returned head;
    // the list must outlive the perform and is freed when Send returns.
    headerList.reset(curl_slist_append(headerList.release(), (name + ": " + value).c_str()));
  }
  if (headerList) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList.get());
  if (postBody) {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // libcurl does not copy these fields, so the caller's body must stay valid until perform
    // returns.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, postBody->data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postBody->size()));
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
  // A post goes to http or https only and is not sent on to another address.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, postBody ? "http,https" : options_.protocols.c_str());
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, postBody ? 0L : 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, options_.maxRedirects);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, options_.connectTimeoutSeconds);
  // Caps the whole transfer, redirects included, besides the connect time.
  curl_easy_setopt(h, CURLOPT_TIMEOUT, options_.timeoutSeconds);
  // Rejects early when the server announces a larger size; WriteBody enforces the limit for the
  // rest.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options_.maxBytes));
  // An empty string offers every encoding libcurl supports and decodes the body, so the size limit
  // applies to decoded bytes.
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(h, CURLOPT_USERAGENT, options_.userAgent.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &WriteBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  HeaderSink headerSink{&response.headers};
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &ReadHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &headerSink);
  AddressGuard guard;
  guard.allowPrivate = options_.allowPrivateAddresses;
  if (!guard.allowPrivate) {
    // A proxy would connect on our behalf, out of the guard's sight.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &OpenSocket);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &guard);
  }

  const CURLcode rc = curl_easy_perform(h);
  // Checked first, because a stop by WriteBody also surfaces as a libcurl error.
  if (sink.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
    Raise(ErrNo::Template, "HttpClient",
          "远程文件超过大小限制（" + std::to_string(options_.maxBytes) + " 字节）：" + address);
  }
  // A refusal counts only when the request failed; if libcurl then connected to another address,
  // the response is used.
  if (guard.refused && rc != CURLE_OK) {
    Raise(ErrNo::Template, "HttpClient",
          "不允许访问本机或内网地址（" + guard.refusedAddress + "）：" + address);
  }
  if (rc != CURLE_OK) {
    std::string message = errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc);
    Raise(static_cast<int>(rc), "HttpClient", "远程请求失败：" + address + " (" + message + ")");
  }

  // Read only after success; nothing from a failed request reaches the caller.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  char* contentType = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK && contentType) {
    response.contentType = contentType;
  }
  char* effective = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) {
    response.finalUrl = effective;
  } else {
    response.finalUrl = address;
  }
  return response;
}

// The first header with that name, compared without case; a missing header and an empty one both
// give an empty string.
std::string HttpResponse::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (Ascii::EqualsNoCase(key, name)) return value;
  }
  return {};
}

bool HttpClient::IsNonPublicAddress(std::string_view address) {
  const std::string text(address);
  unsigned char bytes[16];
  if (inet_pton(AF_INET, text.c_str(), bytes) == 1) return IsNonPublicV4(bytes);
  if (inet_pton(AF_INET6, text.c_str(), bytes) == 1) return IsNonPublicV6(bytes);
  return true;
}

std::string HttpClient::Fetch(std::string_view url) const {
  HttpResponse response = Get(url);
  // libcurl itself fails an FTP transfer that did not succeed.
  const bool ftp = Ascii::StartsWithNoCase(response.finalUrl, "ftp:");
  // An FTP reply code is not an HTTP status, so only other protocols are checked: 404 raises,
  // while 204 returns an empty body.
  if (!ftp && (response.status < 200 || response.status > 299)) {
    Raise(ErrNo::Template, "HttpClient",
          "远程文件下载失败：HTTP " + std::to_string(response.status) + " " + std::string(url));
  }
  return std::move(response.body);
}

}  // namespace tavro
