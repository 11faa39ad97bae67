/*
 * Maps request paths to files under the site root or the administration root and sends them, with
 * server-side include directives expanded in HTML pages. Map splits a path into normalised
 * segments, rejects private ones, and picks the root: the administration root for a first segment
 * "cms", or a package folder for cms/vendor/NAME. It then checks that the resolved path stays
 * inside that root. Serve calls Map, turns a folder into its index page and lets the page handler
 * answer administration files. It then either expands and buffers an HTML page or streams any
 * other file. ExpandIncludes and Include recurse through one Expansion, which also records the
 * newest modification time for Last-Modified and the ETag.
 */
#include "host/StaticFiles.h"

#include <httplib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "host/Host.h"
#include "host/HttpText.h"
#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "site/SitePaths.h"

namespace tavro {

namespace {

namespace fs = std::filesystem;

constexpr const char* kIncludeError = "[an error occurred while processing this directive]";
constexpr size_t kIncludeDepth = 8;
// The page size limit when the site names none (as for generated pages).
constexpr int64_t kDefaultPageLimit = int64_t{64} << 20;
constexpr const char* kNoSuchPage = "找不到该页面 (no such page)";

// Normalised segments of a site path, or nothing when it leads outside the root or holds a
// segment that is never served (dot files, back slashes, control characters).
std::optional<std::vector<std::string>> Segments(std::string_view path) {
  std::vector<std::string> segments;
  size_t start = 0;
  // The loop runs one past the end so the last segment, which has no trailing slash, is also cut.
  // Empty and "." segments are dropped, and ".." removes the previous segment. Example:
  // "/a/./b/../c" gives {"a","c"}, while "/../a" gives nothing because ".." has nothing to remove.
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    std::string_view segment = path.substr(start, i - start);
    start = i + 1;
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      if (segments.empty()) return std::nullopt;
      segments.pop_back();
      continue;
    }
    if (segment.front() == '.') return std::nullopt;
    for (char c : segment) {
      if (c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
    }
    segments.emplace_back(segment);
  }
  return segments;
}

std::string Joined(const std::vector<std::string>& segments, size_t first = 0) {
  std::string path;
  for (size_t i = first; i < segments.size(); ++i) path += "/" + segments[i];
  // With no segments left the result is "/" rather than an empty string.
  return path.empty() ? "/" : path;
}

// A file a page write leaves while it writes ("a.html.~1234_5.tmp"), or left by a killed run.
bool IsTemporaryFile(std::string_view name) {
  // Both tests must hold: "a.html.~12_3.tmp" matches, while "x.tmp" or "a.~b.txt" does not. The
  // ending is compared without regard to case.
  return Ascii::EndsWithNoCase(name, ".tmp") && name.find(".~") != std::string_view::npos;
}

// vendor/NAME/ of the administration pages and the folder of web/node_modules/ it serves.
constexpr std::string_view kVendorFolders[][2] = {{"quill", "quill/dist"}};

// Folders of the site that are never served; /cms is the administration application.
bool IsPrivate(const std::vector<std::string>& segments) {
  // Only the last segment is tested for the temporary name. Protected site folders are private
  // unless they are /cms or below it, which Map sends to the administration root.
  if (!segments.empty() && IsTemporaryFile(segments.back())) return true;
  const std::string path = Joined(segments);
  return SitePaths::IsProtected(path) && !SitePaths::IsSameOrBelow(path, "/cms", true);
}

bool IsHtmlType(const std::string& type) { return type == "text/html"; }

int64_t ModifiedSeconds(const std::string& path) {
  struct stat st {};
  // A file that cannot be stat'ed counts as modified at second 0.
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<int64_t>(st.st_mtime);
}

std::string ReadFile(const std::string& path, int64_t& newest) {
  std::ifstream in(path, std::ios::binary);
  // The callers catch this error and answer 404 or the include error text. newest only ever grows,
  // so across includes it keeps the latest time of any file read.
  if (!in) Raise(53, "HttpHost.ReadFile", "文件未找到：" + path + " (file not found)");
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  newest = std::max(newest, ModifiedSeconds(path));
  return bytes;
}

bool NotModified(const httplib::Request& req, const std::string& etag, int64_t modified) {
  // If-None-Match wins over If-Modified-Since when both are sent. The test is a substring search,
  // so a list of several tags matches when any of them is this one.
  if (req.has_header("If-None-Match")) {
    std::string match = req.get_header_value("If-None-Match");
    return match == "*" || match.find(etag) != std::string::npos;
  }
  if (req.has_header("If-Modified-Since")) {
    auto since = HttpText::ParseHttpDate(req.get_header_value("If-Modified-Since"));
    // A date that does not parse never yields 304. The times compare in whole seconds, as
    // Last-Modified and the ETag use.
    return since && modified <= *since;
  }
  return false;
}

}  // namespace

namespace {

// The entry of folder named like `name` in any letter case: the exact name when it exists (or
// nothing matches), else the first match.
std::string NameNoCase(const std::string& folder, const std::string& name) {
  std::error_code ec;
  // Trying the exact name first costs one existence check instead of a folder scan. A folder error
  // ends the scan and keeps the name as given.
  if (fs::exists(folder + "/" + name, ec)) return name;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string entry = it->path().filename().string();
    if (Ascii::EqualsNoCase(entry, name)) return entry;
  }
  return name;
}

}  // namespace

StaticFiles::StaticFiles(std::string siteRoot, std::string adminRoot,
                         std::shared_ptr<Application> app)
    : siteRoot_(std::move(siteRoot)), adminRoot_(std::move(adminRoot)), app_(std::move(app)) {}

std::optional<std::string> StaticFiles::Map(std::string_view sitePath) const {
  auto segments = Segments(sitePath);
  if (!segments || IsPrivate(*segments)) return std::nullopt;
  std::string base = siteRoot_;
  size_t first = 0;
  // first = 1 drops the "cms" segment from the physical path under the administration root.
  if (!adminRoot_.empty() && !segments->empty() && Ascii::EqualsNoCase((*segments)[0], "cms")) {
    base = adminRoot_;
    first = 1;
    // The npm packages of the administration pages: only each package's published folder,
    // under vendor/NAME/ of the administration pages.
    if (segments->size() > 1 && Ascii::EqualsNoCase((*segments)[1], "node_modules")) {
      return std::nullopt;
    }
    // At least cms/vendor/NAME/FILE is needed. Example: /cms/vendor/quill/quill.js becomes
    // ADMIN/node_modules/quill/dist/quill.js, and first = 3 skips the three leading segments. The
    // package name must match exactly.
    if (segments->size() > 3 && Ascii::EqualsNoCase((*segments)[1], "vendor")) {
      const auto vendor = std::find_if(std::begin(kVendorFolders), std::end(kVendorFolders),
                                       [&](const auto& v) { return (*segments)[2] == v[0]; });
      if (vendor == std::end(kVendorFolders)) return std::nullopt;
      base = adminRoot_ + "/node_modules/" + std::string((*vendor)[1]);
      first = 3;
    }
  }
  std::string physical = base;
  for (size_t i = first; i < segments->size(); ++i) {
    // The administration pages are named without regard to letter case.
    physical += "/" + (first == 1 ? NameNoCase(physical, (*segments)[i]) : (*segments)[i]);
  }
  // Links may point elsewhere: the real path must stay inside the same root and pass the
  // same rules there.
  std::error_code ec;
  // weakly_canonical resolves links and ".." and tolerates a missing tail, so a file that does not
  // exist still maps, and Serve then answers 404.
  std::string real = fs::weakly_canonical(physical, ec).generic_string();
  if (ec) return std::nullopt;
  if (real != base) {
    // Comparing with base plus "/" keeps a sibling such as "/srv/site2" from passing as inside
    // "/srv/site". The remainder (for example "/a/b") goes through the same segment rules again.
    if (real.compare(0, base.size() + 1, base + "/") != 0) return std::nullopt;
    auto realSegments = Segments(real.substr(base.size()));
    if (!realSegments) return std::nullopt;
    // The private and cms rules apply only under the site root. The unresolved physical path, not
    // real, is what gets returned.
    if (base == siteRoot_ && IsPrivate(*realSegments)) return std::nullopt;
    if (base == siteRoot_ && !adminRoot_.empty() && !realSegments->empty() &&
        Ascii::EqualsNoCase((*realSegments)[0], "cms")) {
      return std::nullopt;  // the site's own cms/ is hidden behind the administration folder
    }
  }
  return physical;
}

// One answer's expansion: the pages being expanded (outermost first, by their real path), the
// size the answer will have with every directive replaced so far, and its bound.
struct StaticFiles::Expansion {
  // Canonical paths of the pages on the current include chain, the outer page first; used to
  // refuse cycles.
  std::vector<std::string> open;
  int64_t size = 0;
  int64_t limit = 0;
  int64_t newest = 0;

  // Replaces a directive of `directive` bytes by `bytes` bytes, when the answer stays within
  // its bound.
  bool Fits(size_t directive, size_t bytes) const {
    // Example: with size 1000, a 30-byte directive replaced by 500 bytes gives 1470, which fits
    // only when limit is at least 1470.
    return size - static_cast<int64_t>(directive) + static_cast<int64_t>(bytes) <= limit;
  }
  void Replace(size_t directive, size_t bytes) {
    size += static_cast<int64_t>(bytes) - static_cast<int64_t>(directive);
  }
};

void StaticFiles::ExpandIncludes(std::string_view content, const std::string& docSitePath,
                                 Expansion& run, std::string& out) const {
  size_t pos = 0;
  while (true) {
    // A directive runs from "<!--#include" to the first "-->" after it. An opening with no closing
    // ends the scan, and the rest is copied unchanged.
    size_t start = content.find("<!--#include", pos);
    if (start == std::string::npos) break;
    size_t end = content.find("-->", start);
    if (end == std::string::npos) break;
    out.append(content, pos, start - pos);
    pos = end + 3;
    Include(content.substr(start, end + 3 - start), docSitePath, run, out);
  }
  out.append(content, pos, std::string::npos);
}

void StaticFiles::Include(std::string_view whole, const std::string& docSitePath, Expansion& run,
                          std::string& out) const {
  const size_t length = whole.size();
  // Each failure still takes the directive's bytes off the running size, so size stays exact
  // whether the error text or nothing replaces it.
  auto fail = [&] {
    // The error text, or nothing when even that would pass the bound.
    const size_t error = std::char_traits<char>::length(kIncludeError);
    if (run.Fits(length, error)) {
      out += kIncludeError;
      run.Replace(length, error);
    } else {
      run.Replace(length, 0);
    }
  };
  // 12 is the length of "<!--#include", and 15 adds the 3 of "-->". For `<!--#include file="a.txt"
  // -->` this leaves `file="a.txt"`.
  std::string_view directive = Ascii::TrimOws(whole.substr(12, length - 15));
  size_t eq = directive.find('=');
  if (eq == std::string_view::npos) return fail();
  std::string kind = Ascii::Lower(Ascii::TrimOws(directive.substr(0, eq)));
  std::string_view value = Ascii::TrimBlanks(directive.substr(eq + 1));
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  if (value.empty() || (kind != "file" && kind != "virtual")) return fail();
  std::string target(value);
  std::replace(target.begin(), target.end(), '\\', '/');
  // Relative targets resolve against the including page's folder: from "/news/a.html", "b.html"
  // becomes "/news/b.html".
  std::string folder = docSitePath.substr(0, docSitePath.rfind('/') + 1);
  // A leading "/" names a site address for both kinds: extra pages are included that way.
  std::string sitePath = target.front() == '/' ? target : folder + target;
  if (run.open.size() > kIncludeDepth) return fail();
  // Going through Map applies every serving rule to included files.
  auto physical = Map(sitePath);
  std::error_code ec;
  if (!physical || !fs::is_regular_file(*physical, ec)) return fail();
  const std::string real = fs::weakly_canonical(*physical, ec).generic_string();
  // A page already open is refused, so no page includes itself, directly or through other pages.
  if (ec || std::find(run.open.begin(), run.open.end(), real) != run.open.end()) return fail();
  // The size on disk is checked before reading, and the length actually read is checked again
  // afterwards.
  if (!run.Fits(length, static_cast<size_t>(fs::file_size(*physical, ec))) || ec) return fail();
  std::string included;
  try {
    included = ReadFile(*physical, run.newest);
  } catch (...) {
    return fail();
  }
  if (!run.Fits(length, included.size())) return fail();  // it grew meanwhile
  run.Replace(length, included.size());
  // Files that are not HTML are pasted as they are, without looking for directives inside.
  if (!IsHtmlType(HttpText::ContentTypeOf(*physical))) {
    out += included;
    return;
  }
  run.open.push_back(real);
  // The page is pushed only while its own includes expand, so sibling directives may include the
  // same page again.
  ExpandIncludes(included, Joined(*Segments(sitePath)), run, out);
  run.open.pop_back();
}

void StaticFiles::Serve(const httplib::Request& req, httplib::Response& res) const {
  std::string sitePath = req.path;
  auto physical = Map(sitePath);
  if (!physical) return HttpText::SetError(res, 404, kNoSuchPage);
  std::error_code ec;
  if (fs::is_directory(*physical, ec)) {
    // The redirect keeps the query string, so relative links in the folder's index page resolve
    // against the folder.
    if (sitePath.empty() || sitePath.back() != '/') {
      size_t q = req.target.find('?');
      res.set_redirect(sitePath + "/" + (q == std::string::npos ? "" : req.target.substr(q)), 301);
      return;
    }
    std::optional<std::string> index;
    std::vector<std::string> names;
    std::string configured = app_->Get("indexName").ToText();
    if (!configured.empty() && configured.find('/') == std::string::npos) {
      names.push_back(configured);
    }
    for (const char* name : {"index.html", "index.htm", "index.shtml", "default.html",
                             "default.htm", "default.asp", "index.asp"}) {
      names.emplace_back(name);
    }
    for (const auto& name : names) {
      // Names that start with a dot are skipped, as Segments never serves dot files.
      if (name.front() == '.') continue;
      std::string candidate = *physical + (physical->back() == '/' ? "" : "/") + name;
      if (fs::is_regular_file(candidate, ec)) {
        index = candidate;
        // Appending the index name lets that page's relative includes resolve inside the folder.
        sitePath += name;
        break;
      }
    }
    if (!index) return HttpText::SetError(res, 404, kNoSuchPage);
    physical = index;
  }
  if (!fs::is_regular_file(*physical, ec)) return HttpText::SetError(res, 404, kNoSuchPage);
  // Only files under the administration root are offered to the handler, and a true return means
  // it has already answered.
  if (pageHandler_ && !adminRoot_.empty() &&
      physical->compare(0, adminRoot_.size() + 1, adminRoot_ + "/") == 0 &&
      pageHandler_(req, res, *physical)) {
    return;
  }

  std::string type = HttpText::ContentTypeOf(*physical);
  int64_t modified = 0;
  std::string body;
  uint64_t size = 0;
  bool expanded = IsHtmlType(type);
  if (expanded) {
    try {
      body = ReadFile(*physical, modified);
    } catch (...) {
      return HttpText::SetError(res, 404, kNoSuchPage);
    }
    if (body.find("<!--#include") != std::string::npos) {
      Expansion run;
      const int64_t limit = app_->Get("PageLimit").ToInt64();
      // The bound is never below the page's own size, so a large page still goes out and only its
      // includes get cut. A limit of zero or less uses 64 MiB.
      run.limit = std::max<int64_t>(limit > 0 ? limit : kDefaultPageLimit,
                                    static_cast<int64_t>(body.size()));
      run.size = static_cast<int64_t>(body.size());
      run.newest = modified;
      run.open.push_back(fs::weakly_canonical(*physical, ec).generic_string());
      std::string expanded;
      ExpandIncludes(body, sitePath, run, expanded);
      body = std::move(expanded);
      // Including newer files moves Last-Modified and the ETag forward.
      modified = run.newest;
    }
    size = body.size();
  } else {
    modified = ModifiedSeconds(*physical);
    size = fs::file_size(*physical, ec);
    if (ec) return HttpText::SetError(res, 404, kNoSuchPage);
  }

  char etag[64];
  // Size and modification seconds in hex: 255 bytes at second 16 give "ff-10".
  std::snprintf(etag, sizeof etag, "\"%llx-%llx\"", static_cast<unsigned long long>(size),
                static_cast<unsigned long long>(modified));
  res.set_header("Last-Modified", HttpText::HttpDate(modified));
  res.set_header("ETag", etag);
  res.set_header("X-Content-Type-Options", "nosniff");
  // The headers are set first so that a 304 carries them too.
  if (NotModified(req, etag, modified)) {
    res.status = 304;
    return;
  }
  if (expanded) {
    res.set_content(std::move(body), type);
    return;
  }
  auto file = std::make_shared<std::ifstream>(*physical, std::ios::binary);
  if (!*file) return HttpText::SetError(res, 404, kNoSuchPage);
  res.set_content_provider(static_cast<size_t>(size), type,
                           [file](size_t offset, size_t length, httplib::DataSink& sink) {
                             char buffer[65536];
                             // clear resets end-of-file flags left by an earlier chunk so seekg
                             // works. Each call reads at most 64 KiB at the requested offset, and
                             // a read of no bytes ends the transfer.
                             file->clear();
                             file->seekg(static_cast<std::streamoff>(offset));
                             size_t n = std::min(length, sizeof buffer);
                             file->read(buffer, static_cast<std::streamsize>(n));
                             std::streamsize got = file->gcount();
                             if (got <= 0) return false;
                             return sink.write(buffer, static_cast<size_t>(got));
                           });
}

}  // namespace tavro
