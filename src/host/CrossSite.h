#pragma once
// The cross-site check: a command that changes state runs only for pages of the site itself.
// Which commands only read is declared where they are registered (TAVRO_REGISTER_READ_COMMAND).

#include <string_view>

namespace tavro {

// True when the request comes from a page of another site than `host` (the request's Host
// header): Sec-Fetch-Site says "cross-site", or Origin (first) or else Referer names another
// host and port, or Origin is "null". A request with none of these headers is same-site.
bool IsCrossSiteRequest(std::string_view host, std::string_view origin, std::string_view referer,
                        std::string_view secFetchSite);

// True when the browser vouches that the request comes from a page of `host` itself:
// Sec-Fetch-Site says "same-origin", or Origin names that host and port. A Referer proves
// nothing (a sandboxed page of the site sends its own address).
bool IsSameOriginRequest(std::string_view host, std::string_view origin,
                         std::string_view secFetchSite);

}  // namespace tavro
