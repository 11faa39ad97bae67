/*
 * Fetches foreign pages for collection and turns them into UTF-8 text, resolves the links found in
 * them, and supplies small download, naming and folder helpers. Every fetch builds a new
 * HttpClient from the FetchOptions it is given, so limits and the private-address switch go with
 * each call and no client state is shared. Decoding goes through DetectCharset, which tries
 * byte-order marks, the Content-Type charset, a meta declaration and then uchardet, and otherwise
 * answers GB18030. Link resolution splits a reference and its base into UrlParts, merges them by
 * the RFC 3986 rules, removes dot segments and joins the parts back into one address.
 */
#include "collect/PickCommon.h"

#include <uchardet/uchardet.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/Ascii.h"
#include "platform/Codepage.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/HttpClient.h"
#include "platform/Regex.h"
#include "platform/ValueStore.h"

namespace tavro::PickCommon {

namespace {

// The allowed protocols are fixed to http and https whatever the options say; the other fields are
// copied one to one.
HttpClient ClientOf(const FetchOptions& options) {
  HttpClient::Options o;
  o.connectTimeoutSeconds = options.connectTimeoutSeconds;
  o.timeoutSeconds = options.timeoutSeconds;
  o.maxRedirects = options.maxRedirects;
  o.maxBytes = options.maxBytes;
  o.protocols = "http,https";
  o.allowPrivateAddresses = options.allowPrivate;
  return HttpClient(o);
}

// The value of charset=... in a Content-Type header; empty when none.
std::string CharsetOfContentType(std::string_view contentType) {
  // The search ignores letter case, and 8 is the length of "charset=". Example: "text/html;
  // Charset=\"gbk\"; x" gives gbk: the value is trimmed, its opening quote dropped, and it is cut
  // at the closing quote.
  const size_t at = Ascii::FindNoCase(contentType, "charset=");
  if (at == std::string_view::npos) return {};
  std::string_view value = contentType.substr(at + 8);
  value = Ascii::TrimBlanks(value);
  if (!value.empty() && (value.front() == '"' || value.front() == '\'')) value.remove_prefix(1);
  const size_t end = value.find_first_of("\"'; \t");
  return std::string(value.substr(0, end));
}

// A charset name the decoder knows, or empty text.
std::string Usable(std::string name) {
  // Maps names the decoder spells differently onto names it takes; ASCII is read as UTF-8 because
  // every ASCII byte means the same in UTF-8. Any other name is kept, spelled as given, only when
  // Codepage knows it, so an unknown name in a header falls through to the next source instead of
  // failing the decode.
  name = std::string(Ascii::TrimBlanks(name));
  if (name.empty()) return {};
  const std::string lower = Ascii::Lower(name);
  if (lower == "ascii" || lower == "us-ascii") return "UTF-8";
  if (lower == "x-euc-cn" || lower == "euc-cn" || lower == "windows-936") return "GB2312";
  return Codepage::IsKnown(name) ? name : std::string();
}

std::string CharsetOfMeta(std::string_view bytes) {
  // Only the first 64 KiB are searched, and the lazy [^>]*? keeps a match inside one meta tag, so
  // both <meta charset="utf-8"> and the content="text/html; charset=gbk" form are found; the first
  // such tag decides.
  static const Regex meta(R"(<meta[^>]*?charset\s*=\s*["']?\s*([A-Za-z0-9_.:-]+))",
                          Regex::Options{.ignoreCase = true});
  RegexMatch match;
  if (meta.FindFirst(bytes.substr(0, 64 * 1024), match)) return match.groups[0];
  return {};
}

// Detection is trusted only on a page with at least this many bytes outside ASCII (32 GB2312
// or 21 UTF-8 Chinese characters): on a handful of characters uchardet often names a
// single-byte code page for GB2312 text ("公告" and "欢迎" read as windows-1252).
constexpr size_t kDetectionMinBytes = 64;

size_t NonAsciiBytes(std::string_view bytes) {
  size_t n = 0;
  // Counts bytes of 0x80 and above; a pure ASCII page gives 0 and so never reaches the detector.
  for (char c : bytes) n += static_cast<unsigned char>(c) >= 0x80 ? 1 : 0;
  return n;
}

// True when at most one in a hundred of the page's bytes outside ASCII is invalid in charset
// (a page cut inside its last character, a stray byte), counting the U+FFFD the decoder gives.
bool DecodesWell(std::string_view bytes, const std::string& charset) {
  std::string text;
  try {
    // A charset the converter rejects counts as a bad guess and does not end the fetch.
    text = Codepage::ToUtf8(bytes, charset);
  } catch (const CmsError&) {
    return false;
  }
  // Each U+FFFD in the output marks one spot that would not decode. Example: 300 bytes outside
  // ASCII allow 3 replacements; a fourth makes 400 > 300 and the guess is refused.
  size_t bad = 0;
  for (size_t at = text.find("\xEF\xBF\xBD"); at != std::string::npos;
       at = text.find("\xEF\xBF\xBD", at + 3)) {
    ++bad;
  }
  return bad * 100 <= NonAsciiBytes(bytes);
}

std::string Detected(std::string_view bytes) {
  // uchardet_delete is the deleter, so the detector is freed on every return path, the early ones
  // included.
  std::unique_ptr<std::remove_pointer_t<uchardet_t>, void (*)(uchardet_t)> detector(
      uchardet_new(), &uchardet_delete);
  if (!detector) return {};
  // A nonzero result means the detector did not take the data; the empty answer sends
  // DetectCharset on to its fallback.
  if (uchardet_handle_data(detector.get(), bytes.data(), bytes.size()) != 0) return {};
  uchardet_data_end(detector.get());
  const char* name = uchardet_get_charset(detector.get());
  return name ? std::string(name) : std::string();
}

// ---- RFC 3986 references ----

struct UrlParts {
  std::string scheme;
  bool hasAuthority = false;
  std::string authority;
  std::string path;
  bool hasQuery = false;
  std::string query;
  bool hasFragment = false;
  std::string fragment;
};

bool IsSchemeText(std::string_view s) {
  if (s.empty() || !Ascii::IsAlpha(s[0])) return false;
  for (char c : s) {
    if (!(Ascii::IsAlpha(c) || Ascii::IsDigit(c) || c == '+' || c == '-' || c == '.')) return false;
  }
  return true;
}

UrlParts Split(std::string_view url) {
  UrlParts p;
  const size_t colon = url.find(':');
  const size_t firstDelim = url.find_first_of("/?#");
  if (colon != std::string_view::npos && colon < firstDelim && IsSchemeText(url.substr(0, colon))) {
    p.scheme = std::string(url.substr(0, colon));
    url.remove_prefix(colon + 1);
  }
  if (const size_t hash = url.find('#'); hash != std::string_view::npos) {
    p.hasFragment = true;
    p.fragment = std::string(url.substr(hash + 1));
    url = url.substr(0, hash);
  }
  if (const size_t q = url.find('?'); q != std::string_view::npos) {
    p.hasQuery = true;
    p.query = std::string(url.substr(q + 1));
    url = url.substr(0, q);
  }
  if (url.substr(0, 2) == "//") {
    p.hasAuthority = true;
    url.remove_prefix(2);
    const size_t slash = url.find('/');
    p.authority = std::string(url.substr(0, slash));
    url = slash == std::string_view::npos ? std::string_view() : url.substr(slash);
  }
  p.path = std::string(url);
  return p;
}

// Works on a copy, moving segments from input to output. Example: "/a/b/../c/./d" becomes
// "/a/c/d": "/b" is moved and then dropped again by "/../", and "/./" shrinks to "/".
std::string RemoveDotSegments(std::string_view input) {
  std::string in(input);
  std::string out;
  while (!in.empty()) {
    if (in.rfind("../", 0) == 0) {
      in.erase(0, 3);
    } else if (in.rfind("./", 0) == 0) {
      in.erase(0, 2);
    } else if (in.rfind("/./", 0) == 0) {
      in.erase(0, 2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.rfind("/../", 0) == 0 || in == "/..") {
      in = in == "/.." ? "/" : in.substr(3);
      // Drops the last output segment with its slash; at the root there is nothing to drop, so
      // "/../x" becomes "/x".
      const size_t last = out.rfind('/');
      out.erase(last == std::string::npos ? 0 : last);
    } else if (in == "." || in == "..") {
      in.clear();
    } else {
      // Moves one segment, with its leading slash when it has one, from input to output.
      const size_t next = in.find('/', in[0] == '/' ? 1 : 0);
      out += in.substr(0, next);
      in.erase(0, next == std::string::npos ? in.size() : next);
    }
  }
  return out;
}

std::string Join(const UrlParts& p) {
  std::string out;
  // Each part is written only when present, so an empty query ("?") or fragment ("#") keeps its
  // sign.
  if (!p.scheme.empty()) out += p.scheme + ":";
  if (p.hasAuthority) out += "//" + p.authority;
  out += p.path;
  if (p.hasQuery) out += "?" + p.query;
  if (p.hasFragment) out += "#" + p.fragment;
  return out;
}

// An address ResolveRelativeUrls leaves alone.
bool KeepsAddress(std::string_view address) {
  // Left unchanged: empty addresses, fragment-only ones, and any with a scheme (http:, mailto:,
  // javascript:), by the same scheme test Split uses.
  if (address.empty() || address.front() == '#') return true;
  const size_t colon = address.find(':');
  return colon != std::string_view::npos && colon < address.find_first_of("/?#") &&
         IsSchemeText(address.substr(0, colon));
}

}  // namespace

FetchOptions FetchOptionsOf(const ValueStore& app) {
  FetchOptions options;
  const Variant allow = app.Get("AllowPrivateFetch");
  // Only a value that is set and true allows private addresses; a missing or null key keeps them
  // blocked.
  options.allowPrivate = !allow.IsEmpty() && !allow.IsNull() && allow.ToBool();
  return options;
}

std::string GetHttpPage(std::string_view url, const FetchOptions& options, CmsError* failure) {
  try {
    // The body is decoded whatever the status; an exception from either the fetch or the decoding
    // ends up in the handler below.
    const HttpResponse response = ClientOf(options).Get(url);
    return BytesToText(response.body, response.contentType);
  } catch (...) {
    // Takes the exception in flight as a CmsError so its source and description can be passed on
    // under this function's name.
    CmsError error = CurrentError();
    if (failure) {
      *failure = CmsError(ErrNo::Template, "PickCommon.GetHttpPage() - " + error.Source(),
                          error.Description());
    }
    return {};
  }
}

std::string DetectCharset(std::string_view bytes, std::string_view contentType) {
  // A byte-order mark comes before any declaration in the header or the page.
  auto starts = [&](std::string_view bom) { return bytes.substr(0, bom.size()) == bom; };
  if (starts("\xEF\xBB\xBF")) return "UTF-8";
  if (starts("\xFF\xFE")) return "UTF-16LE";
  if (starts("\xFE\xFF")) return "UTF-16BE";
  if (std::string name = Usable(CharsetOfContentType(contentType)); !name.empty()) return name;
  if (std::string name = Usable(CharsetOfMeta(bytes)); !name.empty()) return name;
  // Detection runs only on pages with enough bytes outside ASCII, and its answer must also decode
  // with few replacements; otherwise GB18030, which covers GB2312 and GBK, is the answer.
  if (NonAsciiBytes(bytes) >= kDetectionMinBytes) {
    if (std::string name = Usable(Detected(bytes)); !name.empty() && DecodesWell(bytes, name)) {
      return name;
    }
  }
  return "GB18030";
}

std::string BytesToText(std::string_view bytes, std::string_view contentType) {
  const std::string charset = DetectCharset(bytes, contentType);
  const std::string lower = Ascii::Lower(charset);
  // The mark is removed so the decoded text does not start with U+FEFF.
  if (lower == "utf-8" && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  if ((lower == "utf-16le" || lower == "utf-16be") && bytes.size() >= 2) bytes.remove_prefix(2);
  return Codepage::ToUtf8(bytes, charset);
}

void DownloadFile(const std::string& physicalPath, std::string_view url,
                  const FetchOptions& options) {
  // Errors of the fetch reach the caller, and then nothing is written.
  const std::string bytes = ClientOf(options).Fetch(url);
  Files::WriteBytes(physicalPath, bytes);
}

std::string ResolveUrl(std::string_view base, std::string_view ref) {
  if (KeepsAddress(ref)) return std::string(ref);
  const UrlParts r = Split(ref);
  const UrlParts b = Split(base);
  UrlParts t;
  if (!r.scheme.empty()) {
    t = r;
    t.path = RemoveDotSegments(r.path);
  } else {
    if (r.hasAuthority) {
      t.hasAuthority = true;
      t.authority = r.authority;
      t.path = RemoveDotSegments(r.path);
      t.hasQuery = r.hasQuery;
      t.query = r.query;
    } else {
      // A ref like "?x" keeps the base path and takes its own query.
      if (r.path.empty()) {
        t.path = b.path;
        t.hasQuery = r.hasQuery || b.hasQuery;
        t.query = r.hasQuery ? r.query : b.query;
      } else {
        if (r.path[0] == '/') {
          t.path = RemoveDotSegments(r.path);
        } else {
          std::string merged;
          if (b.hasAuthority && b.path.empty()) {
            merged = "/" + r.path;
          } else {
            // Everything after the base's last slash is replaced: base path "/a/b.html" and ref
            // "c.html" give "/a/c.html".
            const size_t slash = b.path.rfind('/');
            merged =
                (slash == std::string::npos ? std::string() : b.path.substr(0, slash + 1)) + r.path;
          }
          t.path = RemoveDotSegments(merged);
        }
        t.hasQuery = r.hasQuery;
        t.query = r.query;
      }
      t.hasAuthority = b.hasAuthority;
      t.authority = b.authority;
    }
    t.scheme = b.scheme;
  }
  t.hasFragment = r.hasFragment;
  t.fragment = r.fragment;
  return Join(t);
}

std::string ResolveRelativeUrls(std::string_view html, std::string_view pageUrl) {
  // Group 0 is the attribute name, group 1 any opening quotes, group 2 the lazily matched address,
  // group 3 the character that ends it; an unquoted address ends at a space or '>'.
  static const Regex link(R"((href|src)\s*=\s*(['"]*)(.*?)("|'| |>))",
                          Regex::Options{.ignoreCase = true, .global = true});
  std::string out;
  size_t done = 0;
  for (const RegexMatch& m : link.FindAll(html)) {
    const std::string& address = m.groups[2];
    if (KeepsAddress(address)) continue;
    // The start is counted back from the end of the match. Example: in href="a.html" the match is
    // 13 characters, the terminator 1 and the address 6, so the address starts 6 characters into
    // the match.
    const size_t start = m.position + m.value.size() - m.groups[3].size() - address.size();
    out.append(html.substr(done, start - done));
    out += ResolveUrl(pageUrl, address);
    done = start + address.size();
  }
  // Text after the last replaced address is copied unchanged.
  out.append(html.substr(done));
  return out;
}

std::string RemoveByPattern(std::string_view text, std::string_view pattern) {
  // The pattern is compiled anew on each call.
  return Regex(pattern, Regex::Options{.ignoreCase = true, .global = true})
      .Replace(text, std::string_view());
}

std::string GetUniqueName() {
  return GetUniqueName([](const std::string&) { return false; });
}

std::string GetUniqueName(const std::function<bool(const std::string&)>& taken) {
  // Each thread has its own generator, seeded from the clock mixed with random_device.
  static thread_local std::mt19937 random(static_cast<unsigned>(
      std::chrono::steady_clock::now().time_since_epoch().count() ^ std::random_device()()));
  std::uniform_int_distribution<int> draw(100, 999);
  for (;;) {
    const DateTime now = DateTime::Now();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", now.year, now.month, now.day,
                  now.hour, now.minute, now.second);
    // 900 numbers a second: past that many draws the next second brings new names.
    for (int i = 0; i < 2000; ++i) {
      std::string name = std::string(stamp) + "_" + std::to_string(draw(random));
      if (!taken(name)) return name;
    }
    // After 2000 taken draws the loop waits, so that the timestamp can change before the next
    // round.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

void CreateFolderPath(const std::string& physicalPath) {
  if (!Files::FolderExists(physicalPath)) Files::CreateFolders(physicalPath);
}

}  // namespace tavro::PickCommon
