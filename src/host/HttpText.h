#pragma once
// Text of HTTP requests and answers: percent encoding, form fields, header parameters, dates,
// content types and the host's own error pages.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace httplib {
struct Response;
}

namespace tavro::HttpText {

using Fields = std::vector<std::pair<std::string, std::string>>;

// "%E4%B8%AD+x" to its raw bytes ("+" is a space); malformed escapes stay as they are.
std::string PercentDecode(std::string_view text);

// Splits "a=1&b=%E4%B8%AD+x" into fields of raw bytes (percent escapes and "+" decoded).
Fields ParseUrlEncoded(std::string_view text);

// Every byte except A-Z a-z 0-9 - _ . ~ as %XX: "中 &" gives "%E4%B8%AD%20%26".
std::string PercentEncode(std::string_view bytes);

// The value of parameter `name` in a header such as `text/html; charset="gbk"`; empty when
// absent.
std::string HeaderParam(std::string_view header, std::string_view name);

// The pairs of a Cookie header ("a=1; b=2"), names and values trimmed, not decoded.
Fields CookiePairs(std::string_view header);

// Seconds since 1970 as "Sun, 06 Nov 1994 08:49:37 GMT", and back.
std::string HttpDate(int64_t seconds);
std::optional<int64_t> ParseHttpDate(const std::string& text);

// Content type by file extension (any letter case); application/octet-stream when unknown.
std::string ContentTypeOf(std::string_view path);
// Text types carry the response's character set.
bool IsTextType(std::string_view type);

// A small UTF-8 HTML page for an error status, the message escaped.
std::string ErrorPage(int status, std::string_view message);

// The client's address: the connection's peer, or, when the peer is one of the trusted proxies
// (addresses separated by "," or blanks; empty: none), the address the proxies put last into
// X-Forwarded-For that is not itself a trusted proxy. `forwardedFor` holds every
// X-Forwarded-For header of the request joined by ",".
std::string ClientAddress(std::string_view peer, std::string_view forwardedFor,
                          std::string_view trustedProxies);
void SetError(httplib::Response& res, int status, std::string_view message = {});

}  // namespace tavro::HttpText
