#pragma once
// Shared procedures of collection: fetching foreign pages as text, downloading files, resolving
// links, removing text by pattern, unique names and folders.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/CmsError.h"

namespace tavro {
class ValueStore;
}

namespace tavro::PickCommon {

// How collection reaches foreign servers: http and https only, time-outs, a size limit, and
// (unless the site allows it) no address of this machine or of a private network.
struct FetchOptions {
  bool allowPrivate = false;
  long connectTimeoutSeconds = 15;
  long timeoutSeconds = 60;
  long maxRedirects = 5;
  int64_t maxBytes = 8 * 1024 * 1024;
};

// The options of a site: allowPrivate from the application key AllowPrivateFetch.
FetchOptions FetchOptionsOf(const ValueStore& app);

// The page at url (any status) decoded to text. On failure answers empty text and, when
// failure is given, stores there the error (9000, source "PickCommon.GetHttpPage() - " + the
// failing step's source).
std::string GetHttpPage(std::string_view url, const FetchOptions& options,
                        CmsError* failure = nullptr);

// A page body decoded to UTF-8 by, in order: a byte-order mark, the charset of contentType,
// a <meta> charset declaration, else GB18030 — unless the page has at least 64 bytes outside
// ASCII and charset detection names a code page in which at most one in a hundred of them is
// invalid.
std::string BytesToText(std::string_view bytes, std::string_view contentType = {});
// The name of the code page BytesToText would use (for tests and messages).
std::string DetectCharset(std::string_view bytes, std::string_view contentType = {});

// Fetches url and saves the body at the physical path (folders created); only a 2xx answer is
// saved, anything else fails.
void DownloadFile(const std::string& physicalPath, std::string_view url,
                  const FetchOptions& options);

// The address ref resolved against base as a browser does (RFC 3986); a ref with a scheme, an
// empty one and a fragment-only one ("#top") come back unchanged.
std::string ResolveUrl(std::string_view base, std::string_view ref);

// The text with the relative href and src addresses made absolute against pageUrl. Addresses
// with a scheme, fragment-only links ("#top") and empty addresses stay as they are; only the
// address itself is replaced, in place.
std::string ResolveRelativeUrls(std::string_view html, std::string_view pageUrl);

// Every match of pattern removed (case-insensitive).
std::string RemoveByPattern(std::string_view text, std::string_view pattern);

// Date and time digits (year, then month, day, hour, minute, second as two digits each), "_"
// and a random number from 100 to 999: "20060305140709_537". A name for which taken(name)
// answers true is drawn again.
std::string GetUniqueName();
std::string GetUniqueName(const std::function<bool(const std::string&)>& taken);

// Creates every missing folder of the physical path.
void CreateFolderPath(const std::string& physicalPath);

}  // namespace tavro::PickCommon
