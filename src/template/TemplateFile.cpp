/*
 * Loads template files through a process-wide cache keyed by path, so later loads reuse the
 * scanned tags and replacer while the file's modification time, size and the site code page are
 * unchanged. LoadTemplate stats the file and looks up the cache under one mutex, then rereads the
 * file whenever an entry is missing or stale, or the file changed within the last three seconds. A
 * freshly built file whose bytes do not fit the code page is reported on standard error, and
 * CodePageWarning and ReportCodePage give the same warning for the page response.
 */
#include "template/TemplateFile.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>

#include "frame/SystemCommon.h"
#include "host/Host.h"
#include "platform/Files.h"
#include "site/Site.h"

namespace tavro::TemplateCommon {
namespace {

// Once the cache holds this many paths, it is emptied whole instead of dropping single entries.
constexpr size_t kMaxEntries = 512;
// File times move in coarse steps: a file changed this recently may have changed again
// without a new time, so its text is compared too.
constexpr int64_t kRecentNanoseconds = 3'000'000'000;

// Modification time, size and code page must all equal the current ones for the entry to be
// reused; the file is shared, so callers keep it even after the cache is cleared.
struct Entry {
  int64_t modified = 0;
  int64_t size = 0;
  std::string codePage;
  std::shared_ptr<const TemplateFile> file;
};

std::mutex& CacheMutex() {
  static std::mutex m;
  return m;
}
std::map<std::string, Entry>& Cache() {
  static std::map<std::string, Entry> cache;
  return cache;
}

// The text of each tag, in scan order, for the replacer.
std::vector<std::string> Texts(std::string_view text, const std::vector<TagMatch>& tags) {
  std::vector<std::string> texts;
  texts.reserve(tags.size());
  for (const TagMatch& m : tags) texts.emplace_back(m.Text(text));
  return texts;
}

// The warning for standard error, in the words of the shell user.
void WarnOnStandardError(const TemplateFile& file) {
  std::string line = "tavro: warning: template " + file.path;
  if (file.fit == TextFit::ReadsAsUtf8) {
    line += " is UTF-8 text but the site's code page is " + file.codePage +
            ": its pages come out garbled (save it in " + file.codePage +
            ", or start it with a UTF-8 byte-order mark)";
  } else {
    line += " is not valid " + file.codePage +
            " text: the bytes that are not become U+FFFD in its pages (save it in " +
            file.codePage + ")";
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

TemplateFile::TemplateFile(std::string path_, std::string text, TextFit fit_, std::string codePage_)
    : path(std::move(path_)),
      fit(fit_),
      codePage(std::move(codePage_)),
      tags(ScanTags(text)),
      replacer(text, Texts(text, tags)) {}

// Empty when the file fits. Otherwise the path is shown relative to the web root: with root
// "/srv/www/" and path "/srv/www/t/a.htm", the root is trimmed to "/srv/www" and the path shown is
// "/t/a.htm".
std::string CodePageWarning(const TemplateFile& file, std::string_view webRoot) {
  if (file.fit == TextFit::Fits) return {};
  std::string shown = file.path;
  std::string root(webRoot);
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  if (!root.empty() && shown.size() > root.size() && shown.compare(0, root.size(), root) == 0 &&
      shown[root.size()] == '/') {
    shown.erase(0, root.size());
  }
  if (file.fit == TextFit::ReadsAsUtf8) {
    return "警告：模板文件[" + shown + "]是 UTF-8 编码的文本，而站点的代码页是 " + file.codePage +
           "，生成的页面会是乱码（请以 " + file.codePage + " 保存模板）";
  }
  return "警告：模板文件[" + shown + "]不是有效的 " + file.codePage +
         " 文本，无法识别的字节在页面中成为乱码（请以 " + file.codePage + " 保存模板）";
}

void ReportCodePage(ScriptingContext& objSC, const TemplateFile& file) {
  const std::string warning = CodePageWarning(file, objSC.Srv().WebRoot());
  if (!warning.empty()) SystemCommon::WriteInfo(objSC.Resp(), SystemCommon::InfoText(warning));
}

std::shared_ptr<const TemplateFile> LoadTemplate(const std::string& path) {
  const std::string codePage = Site::CodePage();
  int64_t modified = 0, size = 0;
  std::shared_ptr<const TemplateFile> cached;
  // One look at the file gives whether it is there, its time and its size.
  struct stat st {};
  // A missing or non-regular file bypasses the cache, and GetFileContent then fails or reads it.
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    size = static_cast<int64_t>(st.st_size);
    std::lock_guard lock(CacheMutex());
    auto it = Cache().find(path);
    if (it != Cache().end() && it->second.modified == modified && it->second.size == size &&
        it->second.codePage == codePage)
      cached = it->second.file;
  }
  const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  // For example, a file stamped one second ago is read again even on a cache hit.
  if (cached && now - modified > kRecentNanoseconds) return cached;
  // Read and scanned outside the lock; two threads loading one file both do the work once.
  TextFit fit = TextFit::Fits;
  std::string text = GetFileContent(path, fit);
  // The text is unchanged, so the cached object is returned and its entry is left as it was.
  if (cached && cached->Text() == text) return cached;
  auto file = std::make_shared<const TemplateFile>(path, std::move(text), fit, codePage);
  if (fit != TextFit::Fits) WarnOnStandardError(*file);
  std::lock_guard lock(CacheMutex());
  if (Cache().size() >= kMaxEntries) Cache().clear();
  // The time and size stored are from the stat before the read, so a change during the read makes
  // the next load reread the file.
  Cache()[path] = Entry{modified, size, codePage, file};
  return file;
}

void ClearTemplateCache() {
  std::lock_guard lock(CacheMutex());
  Cache().clear();
}

}  // namespace tavro::TemplateCommon
