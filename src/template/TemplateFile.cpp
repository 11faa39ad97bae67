#include "template/TemplateFile.h"

#include <sys/stat.h>

#include <chrono>
#include <map>
#include <mutex>

#include "platform/Files.h"
#include "site/Site.h"

namespace tavro::TemplateCommon {
namespace {

constexpr size_t kMaxEntries = 512;
// File times move in coarse steps: a file changed this recently may have changed again
// without a new time, so its text is compared too.
constexpr int64_t kRecentNanoseconds = 3'000'000'000;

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

std::vector<std::string> Texts(std::string_view text, const std::vector<TagMatch>& tags) {
  std::vector<std::string> texts;
  texts.reserve(tags.size());
  for (const TagMatch& m : tags) texts.emplace_back(m.Text(text));
  return texts;
}

}  // namespace

TemplateFile::TemplateFile(std::string path_, std::string text)
    : path(std::move(path_)), tags(ScanTags(text)), replacer(text, Texts(text, tags)) {}

std::shared_ptr<const TemplateFile> LoadTemplate(const std::string& path) {
  const std::string codePage = Site::CodePage();
  int64_t modified = 0, size = 0;
  std::shared_ptr<const TemplateFile> cached;
  // One look at the file gives whether it is there, its time and its size.
  struct stat st {};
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
  if (cached && now - modified > kRecentNanoseconds) return cached;
  // Read and scanned outside the lock; two threads loading one file both do the work once.
  std::string text = GetFileContent(path);
  if (cached && cached->Text() == text) return cached;
  auto file = std::make_shared<const TemplateFile>(path, std::move(text));
  std::lock_guard lock(CacheMutex());
  if (Cache().size() >= kMaxEntries) Cache().clear();
  Cache()[path] = Entry{modified, size, codePage, file};
  return file;
}

void ClearTemplateCache() {
  std::lock_guard lock(CacheMutex());
  Cache().clear();
}

}  // namespace tavro::TemplateCommon
