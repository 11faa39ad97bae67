/*
 * Checks site paths (the "/"-rooted paths of the web site) and maps them onto files under a web
 * root. Segments is the core: it splits on "/" or "\", drops empty and "." pieces, applies "..",
 * and fails when a path climbs above the root. Normal, Map, the comparisons and RefusalOf all work
 * on its result, so they agree on what a path means. RefusalOf adds the protected-folder and
 * symbolic-link checks, ForChange raises on its answer, and OwnFolder with KeepList decides which
 * physical folders a removal may take.
 */
#include "site/SitePaths.h"

#include <system_error>

#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "platform/Files.h"

namespace tavro::SitePaths {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSource = "SitePaths";

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The segments of a site path with "." dropped and ".." applied; nothing when it climbs above
// the root or holds a NUL.
std::optional<std::vector<std::string_view>> Segments(std::string_view sitePath) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  // i runs one past the end so the last piece is closed like the others.
  for (size_t i = 0; i <= sitePath.size(); ++i) {
    if (i < sitePath.size() && !IsSeparator(sitePath[i])) continue;
    std::string_view part = sitePath.substr(start, i - start);
    start = i + 1;
    if (part.empty() || part == ".") continue;
    if (part.find('\0') != std::string_view::npos) return std::nullopt;
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  return parts;
}

// Rebuilds the normal form from segments; no segments give "/".
std::string Joined(const std::vector<std::string_view>& parts) {
  if (parts.empty()) return "/";
  std::string out;
  for (std::string_view part : parts) {
    out += '/';
    out.append(part);
  }
  return out;
}

}  // namespace

const std::vector<std::string>& ProtectedFolders() {
  static const std::vector<std::string> kFolders = {"/data", "/backup", "/cms", "/templates"};
  return kFolders;
}

std::string Normal(std::string_view sitePath) {
  auto parts = Segments(sitePath);
  if (!parts) {
    Raise(ErrNo::Input, kSource,
          "路径超出网站根目录：" + std::string(sitePath) + " (not a path inside the site)");
  }
  return Joined(*parts);
}

std::string Join(std::string_view folder, std::string_view name) {
  while (!folder.empty() && IsSeparator(folder.back())) folder.remove_suffix(1);
  while (!name.empty() && IsSeparator(name.front())) name.remove_prefix(1);
  std::string out(folder);
  out += '/';
  out.append(name);
  return out;
}

// A segment-wise prefix test: a path that fails Segments is inside nothing, and an inner with
// fewer segments than outer cannot lie below it.
bool IsSameOrBelow(std::string_view inner, std::string_view outer, bool noCase) {
  auto a = Segments(inner);
  auto b = Segments(outer);
  if (!a || !b || a->size() < b->size()) return false;
  for (size_t i = 0; i < b->size(); ++i) {
    const bool same = noCase ? Ascii::EqualsNoCase((*a)[i], (*b)[i]) : (*a)[i] == (*b)[i];
    if (!same) return false;
  }
  return true;
}

bool IsSame(std::string_view a, std::string_view b) {
  auto x = Segments(a);
  auto y = Segments(b);
  return x && y && *x == *y;
}

bool IsStrictlyBelow(std::string_view inner, std::string_view outer, bool noCase) {
  auto a = Segments(inner);
  auto b = Segments(outer);
  // The size test excludes the equal case that IsSameOrBelow accepts.
  return a && b && a->size() > b->size() && IsSameOrBelow(inner, outer, noCase);
}

// Letter case is ignored, so "/DATA/x" counts as protected too.
bool IsProtected(std::string_view sitePath) {
  for (const std::string& folder : ProtectedFolders()) {
    if (IsSameOrBelow(sitePath, folder, true)) return true;
  }
  return false;
}

// Empty input gives an empty list, and "a, ,b," gives {"a","b"}.
std::vector<std::string> NameList(const std::string& list) {
  std::vector<std::string> out;
  size_t start = 0;
  // The <= lets the piece after a final comma be read; start then moves past each comma.
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    std::string name(Ascii::TrimBlanks(std::string_view(list).substr(start, comma - start)));
    if (!name.empty()) out.push_back(std::move(name));
    start = comma + 1;
  }
  return out;
}

// symlink_status does not follow links, so a link to a file answers false; a status error also
// answers false.
bool IsPlainFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(path, ec));
}

std::string DeleteFiles(std::string_view folder, const std::vector<std::string>& names,
                        const std::function<fs::path(std::string_view)>& fileOf,
                        std::string_view missingText) {
  // Every name is mapped and checked before any file is deleted, so one bad name leaves all files
  // in place.
  std::vector<fs::path> paths;
  for (const std::string& name : names) {
    paths.push_back(fileOf(name));
    if (!IsPlainFile(paths.back())) {
      Raise(ErrNo::Missing, "FileName", std::string(missingText) + Join(folder, name));
    }
  }
  std::string deleted;
  for (size_t i = 0; i < paths.size(); ++i) {
    Files::DeleteFile(paths[i].string());
    deleted += (i ? "," : "") + Join(folder, names[i]);
  }
  return deleted;
}

bool IsPlainName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  return true;
}

// Each segment follows exactly one "/", whatever webRoot ends with: "/srv/site" with "/news/"
// gives "/srv/site/news/", and with "/" gives "/srv/site".
std::string Map(const std::string& webRoot, std::string_view sitePath) {
  auto parts = Segments(sitePath);
  if (!parts) {
    Raise(ErrNo::Input, "Server.MapPath",
          "路径超出网站根目录：" + std::string(sitePath) + " (path leads outside the web root)");
  }
  std::string result = webRoot;
  for (std::string_view part : *parts) {
    if (result.empty() || result.back() != '/') result += '/';
    result.append(part);
  }
  // A folder path keeps its closing separator so that a file name can be appended.
  if (!parts->empty() && !sitePath.empty() && IsSeparator(sitePath.back())) result += '/';
  return result;
}

std::optional<std::string> RefusalOf(const std::string& webRoot, std::string_view sitePath,
                                     const Rules& rules) {
  // The order is: inside the root, not the root unless allowed, protected folders only where
  // rules.allowed names them, then links on disk.
  auto parts = Segments(sitePath);
  if (!parts) return "路径超出网站根目录";
  const std::string normal = Joined(*parts);
  if (parts->empty() && !rules.allowRoot) return "不能操作网站根目录";
  if (IsProtected(normal)) {
    bool allowed = false;
    for (const std::string& folder : rules.allowed) {
      if (IsSameOrBelow(normal, folder, true)) allowed = true;
    }
    if (!allowed) return "不能操作网站的系统目录";
  }
  // Every segment that exists must be a real file or folder, not a symbolic link.
  fs::path path = fs::path(webRoot);
  for (size_t i = 0; i < parts->size(); ++i) {
    path /= std::string((*parts)[i]);
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec || status.type() == fs::file_type::not_found) break;
    if (status.type() == fs::file_type::symlink) {
      // A link as the last segment passes only with rules.lastMayBeLink, so the link itself can be
      // removed.
      if (i + 1 == parts->size() && rules.lastMayBeLink) break;
      return "路径经过符号链接";
    }
  }
  return std::nullopt;
}

fs::path ForChange(const std::string& webRoot, std::string_view sitePath, const Rules& rules) {
  if (auto refusal = RefusalOf(webRoot, sitePath, rules)) {
    Raise(ErrNo::Input, kSource, *refusal + "：" + std::string(sitePath));
  }
  // RefusalOf has accepted the path, so Normal and Map do not raise here.
  return fs::path(Map(webRoot, Normal(sitePath)));
}

// "/srv/site/./news/" becomes "/srv/site/news", while a root such as "/" stays as it is.
fs::path Normalised(fs::path path) {
  path = path.lexically_normal();
  if (!path.has_filename() && path.has_parent_path() && path != path.root_path()) {
    path = path.parent_path();
  }
  return path;
}

bool IsWithinOrSame(const fs::path& inner, const fs::path& outer) {
  // lexically_relative gives an empty path when the two cannot be related, "." when they are
  // equal, and a path starting with ".." when inner lies outside outer.
  const fs::path rel = inner.lexically_relative(outer);
  if (rel.empty()) return false;
  const auto first = rel.begin();
  return first == rel.end() || *first != "..";
}

std::optional<fs::path> Resolve(const std::string& webRoot, std::string_view sitePath) {
  // Blank paths give nothing. A path leaving the root makes Map raise, and the catch turns that
  // into nothing. weakly_canonical resolves links in the part that exists.
  if (Ascii::TrimBlanks(sitePath).empty()) return std::nullopt;
  try {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::path(Map(webRoot, sitePath)), ec);
    if (ec) return std::nullopt;
    return Normalised(p);
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<fs::path> OwnFolder(const std::string& webRoot, std::string_view sitePath,
                                  const std::vector<fs::path>& keep) {
  if (Ascii::TrimBlanks(sitePath).empty()) return std::nullopt;
  auto parts = Segments(sitePath);
  if (!parts || parts->empty()) return std::nullopt;  // outside, or the root itself
  // With default rules, a protected folder or any symbolic link on the way refuses the folder.
  if (RefusalOf(webRoot, sitePath)) return std::nullopt;
  std::error_code ec;
  // The root is canonicalised so the folder built from it compares correctly with the resolved
  // keep paths.
  const fs::path root = Normalised(fs::weakly_canonical(Normalised(fs::path(webRoot)), ec));
  if (ec) return std::nullopt;
  fs::path folder = root;
  for (std::string_view part : *parts) folder /= std::string(part);
  // symlink_status keeps a link to a folder from counting as a folder.
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return std::nullopt;
  // A folder that is, or holds, any kept path is refused.
  for (const fs::path& p : keep) {
    if (IsWithinOrSame(p, folder)) return std::nullopt;
  }
  return folder;
}

std::vector<fs::path> KeepList(const std::string& webRoot,
                               const std::vector<std::string>& sitePaths) {
  std::vector<fs::path> keep;
  // Protected folders come first; sitePaths that cannot be resolved are skipped.
  for (const std::string& folder : ProtectedFolders()) {
    if (auto p = Resolve(webRoot, folder)) keep.push_back(std::move(*p));
  }
  for (const std::string& s : sitePaths) {
    if (auto p = Resolve(webRoot, s)) keep.push_back(std::move(*p));
  }
  return keep;
}

}  // namespace tavro::SitePaths
