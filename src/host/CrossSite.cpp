/*
 * Compares the browser's Origin, Referer and Sec-Fetch-Site headers with the Host header. From
 * them it decides whether a request came from another site, or surely came from the site itself.
 * Both checks reduce URLs and the Host to a lower-case host:port, with default ports dropped,
 * before comparing.
 */
#include "host/CrossSite.h"

#include <string>

#include "platform/Ascii.h"

namespace tavro {

namespace {

// "scheme://host:port/path" to "host:port" in lower case, the default port dropped.
std::string Authority(std::string_view url) {
  // Without "://" there is no authority, and the empty result never equals a non-empty own host.
  size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  std::string_view schemeName = url.substr(0, scheme);
  std::string_view rest = url.substr(scheme + 3);
  size_t end = rest.find_first_of("/?#");
  if (end != std::string_view::npos) rest = rest.substr(0, end);
  size_t at = rest.rfind('@');
  if (at != std::string_view::npos) rest = rest.substr(at + 1);
  std::string authority = Ascii::Lower(rest);
  if (Ascii::EqualsNoCase(schemeName, "http") && Ascii::EndsWithNoCase(authority, ":80")) {
    authority.resize(authority.size() - 3);
  } else if (Ascii::EqualsNoCase(schemeName, "https") && Ascii::EndsWithNoCase(authority, ":443")) {
    authority.resize(authority.size() - 4);
  }
  return authority;
}

std::string HostAuthority(std::string_view host) {
  std::string authority = Ascii::Lower(Ascii::TrimOws(host));
  if (Ascii::EndsWithNoCase(authority, ":80")) authority.resize(authority.size() - 3);
  return authority;
}

}  // namespace

bool IsCrossSiteRequest(std::string_view host, std::string_view origin, std::string_view referer,
                        std::string_view secFetchSite) {
  if (Ascii::EqualsNoCase(Ascii::TrimOws(secFetchSite), "cross-site")) return true;
  std::string own = HostAuthority(host);
  origin = Ascii::TrimOws(origin);
  if (!origin.empty()) {
    if (Ascii::EqualsNoCase(origin, "null")) return true;
    // A request with no Host header treats any Origin as foreign.
    return own.empty() || Authority(origin) != own;
  }
  referer = Ascii::TrimOws(referer);
  if (!referer.empty()) return own.empty() || Authority(referer) != own;
  return false;
}

bool IsSameOriginRequest(std::string_view host, std::string_view origin,
                         std::string_view secFetchSite) {
  if (Ascii::EqualsNoCase(Ascii::TrimOws(secFetchSite), "same-origin")) return true;
  origin = Ascii::TrimOws(origin);
  // A missing or "null" Origin proves nothing, so the answer is no.
  if (origin.empty() || Ascii::EqualsNoCase(origin, "null")) return false;
  std::string own = HostAuthority(host);
  return !own.empty() && Authority(origin) == own;
}

}  // namespace tavro
