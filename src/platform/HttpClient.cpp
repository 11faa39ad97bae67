#include "platform/HttpClient.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <mutex>
#include <string>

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

struct Sink {
  std::string* body;
  int64_t maxBytes;
  bool tooLarge = false;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  Sink* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  if (static_cast<int64_t>(sink->body->size() + n) > sink->maxBytes) {
    sink->tooLarge = true;
    return 0;  // makes libcurl stop with CURLE_WRITE_ERROR
  }
  sink->body->append(data, n);
  return n;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

HttpClient::HttpClient() : HttpClient(Options()) {}
HttpClient::HttpClient(Options options) : options_(std::move(options)) {}

HttpResponse HttpClient::Get(std::string_view url) const {
  GlobalInit();
  const std::string address(url);
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) Raise(CURLE_FAILED_INIT, "HttpClient", "无法初始化 HTTP 请求：" + address);
  CURL* h = easy.get();

  HttpResponse response;
  Sink sink{&response.body, options_.maxBytes};
  char errorBuffer[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(h, CURLOPT_URL, address.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, options_.protocols.c_str());
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, options_.maxRedirects);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, options_.connectTimeoutSeconds);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, options_.timeoutSeconds);
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options_.maxBytes));
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(h, CURLOPT_USERAGENT, options_.userAgent.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &WriteBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);

  const CURLcode rc = curl_easy_perform(h);
  if (sink.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
    Raise(ErrNo::Template, "HttpClient",
          "远程文件超过大小限制（" + std::to_string(options_.maxBytes) + " 字节）：" + address);
  }
  if (rc != CURLE_OK) {
    std::string message = errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc);
    Raise(static_cast<int>(rc), "HttpClient", "远程请求失败：" + address + " (" + message + ")");
  }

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

std::string HttpClient::Fetch(std::string_view url) const {
  HttpResponse response = Get(url);
  // libcurl itself fails an FTP transfer that did not succeed.
  const bool ftp = StartsWithNoCase(response.finalUrl, "ftp:");
  if (!ftp && (response.status < 200 || response.status > 299)) {
    Raise(ErrNo::Template, "HttpClient",
          "远程文件下载失败：HTTP " + std::to_string(response.status) + " " + std::string(url));
  }
  return std::move(response.body);
}

}  // namespace tavro
