/*
 * Converts HTTP text for the host: percent escapes and urlencoded forms become raw bytes, header
 * parameters and cookie pairs are split out, dates go between seconds and the GMT header form, and
 * file extensions map to content types. HexValue serves PercentDecode, and StatusText and
 * EscapeHtml build ErrorPage, which SetError puts into a response. ClientAddress walks
 * X-Forwarded-For from the right for as long as the address in hand is a trusted proxy.
 */
#include "host/HttpText.h"

#include <httplib.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <vector>

#include "platform/Ascii.h"

namespace tavro::HttpText {

namespace {

// Gives 0 to 15 for a hex digit in either case; -1 tells callers the character cannot be part of
// an escape.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Codes not listed fall back by class: 418 gives "Client Error" and 502 gives "Server Error".
const char* StatusText(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 416:
      return "Range Not Satisfiable";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return status >= 500 ? "Server Error" : "Client Error";
  }
}

// Maps a lower-case extension, without its dot, to a content type; the table is built once, on the
// first call.
const std::map<std::string, std::string, std::less<>>& ContentTypes() {
  static const std::map<std::string, std::string, std::less<>> types = {
      {"html", "text/html"},
      {"htm", "text/html"},
      {"shtml", "text/html"},
      {"shtm", "text/html"},
      {"asp", "text/html"},
      {"css", "text/css"},
      {"js", "application/javascript"},
      {"json", "application/json"},
      {"xml", "text/xml"},
      {"xsl", "text/xsl"},
      {"xslt", "text/xsl"},
      {"txt", "text/plain"},
      {"csv", "text/csv"},
      {"gif", "image/gif"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"jpe", "image/jpeg"},
      {"png", "image/png"},
      {"bmp", "image/bmp"},
      {"ico", "image/x-icon"},
      {"svg", "image/svg+xml"},
      {"webp", "image/webp"},
      {"swf", "application/x-shockwave-flash"},
      {"flv", "video/x-flv"},
      {"mp4", "video/mp4"},
      {"webm", "video/webm"},
      {"avi", "video/x-msvideo"},
      {"wmv", "video/x-ms-wmv"},
      {"asf", "video/x-ms-asf"},
      {"mpg", "video/mpeg"},
      {"mpeg", "video/mpeg"},
      {"rm", "application/vnd.rn-realmedia"},
      {"rmvb", "application/vnd.rn-realmedia-vbr"},
      {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},
      {"wma", "audio/x-ms-wma"},
      {"mid", "audio/midi"},
      {"pdf", "application/pdf"},
      {"zip", "application/zip"},
      {"rar", "application/vnd.rar"},
      {"7z", "application/x-7z-compressed"},
      {"gz", "application/gzip"},
      {"doc", "application/msword"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"xls", "application/vnd.ms-excel"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"ppt", "application/vnd.ms-powerpoint"},
      {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"eot", "application/vnd.ms-fontobject"},
  };
  return types;
}

// Escapes the four characters that matter in element text; every other byte, UTF-8 included,
// passes through unchanged.
std::string EscapeHtml(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

}  // namespace

// "+" becomes a space, and "%" with two hex digits becomes that byte, so "%4E" gives 4*16+14 = 78.
// A "%" without two hex digits after it is copied as it is, so "%zz" stays. The output is never
// longer than the input, hence the reserve.
std::string PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
               HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// Running i up to text.size() lets the end of the text close the last piece. Empty pieces are
// dropped, a piece without "=" gets an empty value, and only the first "=" splits: "a=1&&b&c=x=y"
// gives (a,1), (b,""), (c,x=y). Duplicates are kept in order.
Fields ParseUrlEncoded(std::string_view text) {
  Fields fields;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '&') continue;
    std::string_view piece = text.substr(start, i - start);
    start = i + 1;
    if (piece.empty()) continue;
    size_t eq = piece.find('=');
    if (eq == std::string_view::npos) {
      fields.emplace_back(PercentDecode(piece), std::string());
    } else {
      fields.emplace_back(PercentDecode(piece.substr(0, eq)), PercentDecode(piece.substr(eq + 1)));
    }
  }
  return fields;
}

std::string PercentEncode(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (char ch : bytes) {
    // The byte is read as unsigned so that bytes above 0x7F index the digit table by their high
    // and low four bits; a space gives "%20".
    unsigned char c = static_cast<unsigned char>(ch);
    if (Ascii::IsAlpha(ch) || Ascii::IsDigit(ch) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += ch;
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

// Skips the value before the first ";", then reads the parameters in turn. Keys are trimmed and
// compared in any letter case. A value is either a quoted string, where a backslash takes the next
// character literally, or the trimmed text up to the next ";". The first match wins, and a
// parameter without "=" ends the search with an empty result. For form-data; name="a\"b" the name
// is a"b.
std::string HeaderParam(std::string_view header, std::string_view name) {
  size_t pos = header.find(';');
  while (pos != std::string_view::npos) {
    std::string_view rest = header.substr(pos + 1);
    size_t eq = rest.find('=');
    if (eq == std::string_view::npos) return {};
    std::string_view key = Ascii::TrimOws(rest.substr(0, eq));
    std::string_view value = rest.substr(eq + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
      value.remove_prefix(1);
    }
    std::string parsed;
    size_t used = 0;
    if (!value.empty() && value.front() == '"') {
      for (used = 1; used < value.size() && value[used] != '"'; ++used) {
        if (value[used] == '\\' && used + 1 < value.size()) ++used;
        parsed += value[used];
      }
      // Steps over the closing quote so that the search for the next ";" starts after it.
      if (used < value.size()) ++used;
    } else {
      while (used < value.size() && value[used] != ';') ++used;
      parsed = std::string(Ascii::TrimOws(value.substr(0, used)));
    }
    if (Ascii::EqualsNoCase(key, name)) return parsed;
    size_t next = value.find(';', used);
    if (next == std::string_view::npos) return {};
    // value views the text of header, so this turns the ";" back into an offset within header.
    pos = static_cast<size_t>(value.data() + next - header.data());
  }
  return {};
}

// An entry without "=" is skipped and only the first "=" splits: "a=1; flag; b=x=y" gives (a,1)
// and (b,x=y).
Fields CookiePairs(std::string_view header) {
  Fields pairs;
  while (!header.empty()) {
    size_t semi = header.find(';');
    std::string_view pair = Ascii::TrimOws(header.substr(0, semi));
    header = semi == std::string_view::npos ? std::string_view() : header.substr(semi + 1);
    size_t eq = pair.find('=');
    if (eq == std::string_view::npos) continue;
    pairs.emplace_back(Ascii::TrimOws(pair.substr(0, eq)), Ascii::TrimOws(pair.substr(eq + 1)));
  }
  return pairs;
}

std::string HttpDate(int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  // gmtime_r fills a local tm, so concurrent calls share no buffer.
  gmtime_r(&t, &tm);
  char buffer[64];
  std::strftime(buffer, sizeof buffer, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buffer;
}

std::optional<int64_t> ParseHttpDate(const std::string& text) {
  std::tm tm{};
  const char* end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
  if (end == nullptr) return std::nullopt;
  // timegm reads the fields as UTC, which undoes HttpDate.
  return static_cast<int64_t>(timegm(&tm));
}

std::string ContentTypeOf(std::string_view path) {
  size_t dot = path.rfind('.');
  size_t slash = path.rfind('/');
  // An extension counts only when the last dot follows the last slash: "/img.d/readme" is unknown,
  // while "/a/Logo.PNG" gives image/png.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  auto it = ContentTypes().find(Ascii::Lower(path.substr(dot + 1)));
  return it == ContentTypes().end() ? "application/octet-stream" : it->second;
}

bool IsTextType(std::string_view type) {
  // Counts any text/ type as text, along with any type naming xml, javascript or json:
  // "image/svg+xml" qualifies and "image/png" does not.
  std::string t = Ascii::Lower(type);
  return t.rfind("text/", 0) == 0 || t.find("xml") != std::string::npos ||
         t.find("javascript") != std::string::npos || t.find("json") != std::string::npos;
}

std::string ErrorPage(int status, std::string_view message) {
  // Builds a title such as "404 Not Found"; it needs no escaping because it holds only digits and
  // fixed phrases.
  std::string title = std::to_string(status) + " " + StatusText(status);
  std::string text = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title +
                     "</title></head><body><h1>" + title + "</h1>";
  if (!message.empty()) text += "<p>" + EscapeHtml(message) + "</p>";
  text += "</body></html>\n";
  return text;
}

void SetError(httplib::Response& res, int status, std::string_view message) {
  res.status = status;
  res.set_content(ErrorPage(status, message), "text/html; charset=utf-8");
}

std::string ClientAddress(std::string_view peer, std::string_view forwardedFor,
                          std::string_view trustedProxies) {
  std::vector<std::string_view> trusted;
  // Splits at commas, spaces and tabs; the empty pieces left by repeated separators are dropped.
  for (size_t at = 0; at < trustedProxies.size();) {
    const size_t end = trustedProxies.find_first_of(", \t", at);
    const std::string_view one =
        trustedProxies.substr(at, end == std::string_view::npos ? end : end - at);
    if (!one.empty()) trusted.push_back(one);
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  auto isTrusted = [&](std::string_view address) {
    return std::find(trusted.begin(), trusted.end(), address) != trusted.end();
  };
  std::string address(peer);
  // From the right: each trusted proxy names the address it got the request from.
  size_t end = forwardedFor.size();
  // Empty entries are passed over. With trusted "p q", peer "p" and forwardedFor "c, q", the
  // address goes from p to q to c and stops at c, which is untrusted. When every entry is trusted,
  // the leftmost entry is returned.
  while (isTrusted(address) && end > 0) {
    const size_t comma = forwardedFor.rfind(',', end - 1);
    const size_t start = comma == std::string_view::npos ? 0 : comma + 1;
    const std::string_view entry = Ascii::TrimOws(forwardedFor.substr(start, end - start));
    end = comma == std::string_view::npos ? 0 : comma;
    if (!entry.empty()) address = std::string(entry);
  }
  return address;
}

}  // namespace tavro::HttpText
