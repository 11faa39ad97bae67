#pragma once
// Site paths ("/news/2006/a.html") and the rules for every file a command writes, renames or
// deletes: inside the web root, reached without a symbolic link, and not in one of the site's
// own folders (/data, /backup, /cms, /templates, any letter case) unless the command's job is
// to write there (backups go to /backup).

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::SitePaths {

// The site's own folders: never served as pages, never written by content commands.
const std::vector<std::string>& ProtectedFolders();

// A site path in its normal form: "/" separators (a "\" counts as one), one leading "/", no
// trailing "/", no "." segments, ".." resolved. "" and "/" give "/". A path that climbs above
// the root or holds a NUL fails with 8000 (source "SitePaths").
std::string Normal(std::string_view sitePath);

// folder + "/" + name with exactly one "/" between them.
std::string Join(std::string_view folder, std::string_view name);

// inner is outer or lies below it, compared on their normal forms on segment boundaries
// ("/news" holds "/news/a" but not "/newsletter"). Letter case counts unless noCase.
bool IsSameOrBelow(std::string_view inner, std::string_view outer, bool noCase = false);

// The two paths name the same place (normal forms equal; false when either leaves the root).
bool IsSame(std::string_view a, std::string_view b);

// inner lies below outer, not being outer itself.
bool IsStrictlyBelow(std::string_view inner, std::string_view outer, bool noCase = false);

// The path is one of the protected folders or lies below one (any letter case).
bool IsProtected(std::string_view sitePath);

// One plain path segment, as a new file or folder name must be: not empty, not "." or "..",
// without "/", "\", NUL or control characters.
bool IsPlainName(std::string_view name);

// The names of a list separated by ",", blanks around each removed, empty pieces left out.
std::vector<std::string> NameList(const std::string& list);

// A regular file reached without a symbolic link.
bool IsPlainFile(const std::filesystem::path& path);

// Deletes the files `names` (a list of NameList) of the site folder `folder`, every name checked
// before the first file goes: fileOf maps a name to its file (refusing a bad name), and a name
// that is not a plain file fails with 10000, source "FileName", missingText + its site path.
// Answers the site paths deleted, joined by ",".
std::string DeleteFiles(std::string_view folder, const std::vector<std::string>& names,
                        const std::function<std::filesystem::path(std::string_view)>& fileOf,
                        std::string_view missingText);

// The physical path of a site path under webRoot, as text (no look at the disk). A folder path
// ending in a separator keeps it. Fails with 8000 (source "Server.MapPath") outside the root.
std::string Map(const std::string& webRoot, std::string_view sitePath);

// What a command that changes files may do with a path.
struct Rules {
  bool allowRoot = false;            // the web root itself may be the target
  std::vector<std::string> allowed;  // protected folders this command may work in ("/backup")
  bool lastMayBeLink = false;        // the last segment may be a link (deleting the link)
};

// The physical path for a file or folder a command will write, rename or delete. Fails with
// 8000 (source "SitePaths", the site path named in the description) when the path leads outside
// the web root, is the root itself, passes through a symbolic link (a link as the last segment
// is refused too unless rules.lastMayBeLink), or is or lies in a protected folder that the rules
// do not allow.
std::filesystem::path ForChange(const std::string& webRoot, std::string_view sitePath,
                                const Rules& rules = {});
// The same test without raising: the reason in Chinese when refused, nothing when allowed.
std::optional<std::string> RefusalOf(const std::string& webRoot, std::string_view sitePath,
                                     const Rules& rules = {});

// ---- Physical paths ----

// A physical path made absolute and lexically normal, without a trailing separator.
std::filesystem::path Normalised(std::filesystem::path path);
// inner is outer itself or lies under it (both normalised physical paths).
bool IsWithinOrSame(const std::filesystem::path& inner, const std::filesystem::path& outer);
// The physical location of a site path with links resolved; nothing for an empty path or one
// that cannot be mapped.
std::optional<std::filesystem::path> Resolve(const std::string& webRoot, std::string_view sitePath);

// The physical folder of sitePath when a command may remove it as a channel's own folder: an
// existing folder strictly inside the web root, reached without symbolic links, neither a
// protected folder nor holding or equal to any path in keep (resolved physical paths). Nothing
// otherwise.
std::optional<std::filesystem::path> OwnFolder(const std::string& webRoot,
                                               std::string_view sitePath,
                                               const std::vector<std::filesystem::path>& keep);

// The resolved physical paths of sitePaths (entries that cannot be mapped are left out),
// together with the protected folders: what a folder removal must leave in place.
std::vector<std::filesystem::path> KeepList(const std::string& webRoot,
                                            const std::vector<std::string>& sitePaths);

}  // namespace tavro::SitePaths
