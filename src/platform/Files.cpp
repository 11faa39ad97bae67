#include "platform/Files.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/CmsError.h"
#include "platform/Codepage.h"

namespace fs = std::filesystem;

namespace tavro::Files {
namespace {

constexpr const char* kSource = "Files";
constexpr int kFileNotFound = 53;
constexpr int kFileExists = 58;
constexpr int kAccessError = 75;
constexpr int kPathNotFound = 76;

[[noreturn]] void Fail(int number, const std::string& path, const std::string& detail = {}) {
  std::string text;
  switch (number) {
    case kFileNotFound:
      text = "文件未找到";
      break;
    case kFileExists:
      text = "文件已存在";
      break;
    case kPathNotFound:
      text = "路径未找到";
      break;
    default:
      text = "路径/文件访问错误";
      break;
  }
  text += ": " + path;
  if (!detail.empty()) text += " (" + detail + ")";
  Raise(number, kSource, text);
}

fs::path P(const std::string& path) { return fs::path(path); }

bool IsDir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

fs::path ParentOf(const fs::path& p) {
  fs::path parent = p.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// Raises for a path whose own folder is missing (76) or the file itself (53).
[[noreturn]] void FailMissingFile(const std::string& path) {
  Fail(IsDir(ParentOf(P(path))) ? kFileNotFound : kPathNotFound, path);
}

// Number for an error of the operating system on `path`.
[[noreturn]] void FailOs(const std::string& path, const std::error_code& ec, bool isFile) {
  if (ec == std::errc::no_such_file_or_directory) {
    if (isFile) FailMissingFile(path);
    Fail(kPathNotFound, path);
  }
  if (ec == std::errc::file_exists) Fail(kFileExists, path);
  Fail(kAccessError, path, ec.message());
}

// Destination's folder must exist for copying and moving.
void RequireParent(const std::string& path) {
  if (!IsDir(ParentOf(P(path)))) Fail(kPathNotFound, path);
}

void CopyTree(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::create_directories(to, ec);
  if (ec) FailOs(to.string(), ec, false);
  fs::copy(from, to,
           fs::copy_options::recursive | fs::copy_options::overwrite_existing |
               fs::copy_options::copy_symlinks,
           ec);
  if (ec) FailOs(to.string(), ec, false);
}

// Failure of WriteBytes after its temporary file was made: closes it when fd >= 0, removes it.
[[noreturn]] void FailWrite(const std::string& path, const std::string& temp, int fd,
                            const std::string& detail) {
  if (fd >= 0) ::close(fd);
  ::unlink(temp.c_str());
  Fail(kAccessError, path, detail);
}

std::vector<std::string> List(const std::string& folder, bool folders) {
  if (!IsDir(P(folder))) Fail(kPathNotFound, folder);
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(P(folder), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeEc;
    const bool isDir = it->is_directory(typeEc);
    if (typeEc) continue;  // vanished while listing
    if (isDir == folders) names.push_back(it->path().filename().string());
  }
  if (ec) FailOs(folder, ec, false);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

bool FileExists(const std::string& path) {
  std::error_code ec;
  const auto status = fs::status(P(path), ec);
  return !ec && fs::exists(status) && !fs::is_directory(status);
}

bool FolderExists(const std::string& path) { return IsDir(P(path)); }

void CreateFolders(const std::string& path) {
  const fs::path p = P(path);
  if (IsDir(p)) return;
  if (Exists(p)) Fail(kFileExists, path);
  std::error_code ec;
  fs::create_directories(p, ec);
  if (ec) {
    if (IsDir(p)) return;  // made by someone else meanwhile
    // A file where a folder of the path should be.
    Fail(ec == std::errc::not_a_directory || ec == std::errc::file_exists ? kFileExists
                                                                          : kAccessError,
         path, ec.message());
  }
}

std::string ReadBytes(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    if (e == ENOENT) FailMissingFile(path);
    if (e == ENOTDIR) Fail(kPathNotFound, path);
    Fail(kAccessError, path, std::strerror(e));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    Fail(kAccessError, path, "is a folder");
  }
  std::string data;
  data.reserve(st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0);
  char buffer[64 * 1024];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      Fail(kAccessError, path, std::strerror(e));
    }
    data.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

namespace {

// Writes all of bytes; false with errno set when that fails.
bool WriteAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// A file that is not there yet, written unnamed in its existing folder and then given its
// name, so that it appears whole: one folder change instead of a create and a rename. False
// when this way is not open (the file or no folder there, a file system without unnamed
// files, no /proc); the caller then writes the usual way.
bool WriteNewFile(const std::string& path, std::string_view bytes) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 || errno != ENOENT) return false;
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool done = WriteAll(fd, bytes);
  if (done) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    done = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
  }
  ::close(fd);
  return done;
}

// A name beside path for a file written before it takes path's name.
std::string TempNameFor(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  return path + ".~" + std::to_string(::getpid()) + "_" + std::to_string(counter.fetch_add(1)) +
         ".tmp";
}

}  // namespace

void WriteBytes(const std::string& path, std::string_view bytes) {
  if (WriteNewFile(path, bytes)) return;
  // Written beside the target and renamed over it, so readers never see half a file and the
  // later of two writers wins whole. The usual case costs open, stat, write, close and rename
  // (and fchmod when a file is replaced); folders are looked at only when the open fails.
  const std::string temp = TempNameFor(path);
  const auto openTemp = [&] {
    return ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  };
  int fd = openTemp();
  if (fd < 0) {
    if (IsDir(P(path))) Fail(kAccessError, path, "is a folder");
    CreateFolders(ParentOf(P(path)).string());
    fd = openTemp();
    if (fd < 0) Fail(kAccessError, path, std::strerror(errno));
  }
  // A replaced file keeps its mode.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) FailWrite(path, temp, fd, "is a folder");
    ::fchmod(fd, st.st_mode & 07777);
  }
  if (!WriteAll(fd, bytes)) FailWrite(path, temp, fd, std::strerror(errno));
  if (::close(fd) != 0) FailWrite(path, temp, -1, std::strerror(errno));
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    // EISDIR: a folder put in the way since the look above.
    FailWrite(path, temp, -1, errno == EISDIR ? "is a folder" : std::strerror(errno));
  }
}

void CreateWhole(const std::string& path, const std::function<void(const std::string& temp)>& write,
                 unsigned mode) {
  const std::string temp = TempNameFor(path);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT) Fail(kPathNotFound, path);
    Fail(kAccessError, path, std::strerror(error));
  }
  ::close(fd);
  try {
    write(temp);
    // The bytes are on the disk before the name appears.
    const int sync = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
    if (sync < 0 || ::fsync(sync) != 0) {
      const int error = errno;
      if (sync >= 0) ::close(sync);
      Fail(kAccessError, path, std::strerror(error));
    }
    ::close(sync);
    // Named without replacing anything; where the file system cannot rename so, a second name
    // is made instead (which cannot replace either).
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
      int error = errno;
      if (error == EINVAL || error == ENOSYS || error == ENOTSUP) {
        error = ::link(temp.c_str(), path.c_str()) == 0 ? 0 : errno;
      }
      if (error == EEXIST) Fail(kFileExists, path);
      if (error != 0) Fail(kAccessError, path, std::strerror(error));
    }
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  ::unlink(temp.c_str());  // the second name, when one was made; nothing otherwise
}

bool IsWriteTemp(std::string_view name, int64_t* pid) {
  // name + ".~" + pid + "_" + counter + ".tmp", as WriteBytes makes it.
  constexpr std::string_view kEnd = ".tmp";
  if (name.size() <= kEnd.size() || !name.ends_with(kEnd)) return false;
  const std::string_view core = name.substr(0, name.size() - kEnd.size());
  const size_t mark = core.rfind(".~");
  if (mark == std::string_view::npos || mark == 0) return false;
  const std::string_view numbers = core.substr(mark + 2);
  const size_t under = numbers.find('_');
  if (under == 0 || under == std::string_view::npos || under + 1 == numbers.size()) return false;
  int64_t value = 0;
  for (size_t i = 0; i < numbers.size(); ++i) {
    const char c = numbers[i];
    if (i == under) continue;
    if (c < '0' || c > '9' || i > 18) return false;
    if (i < under) value = value * 10 + (c - '0');
  }
  if (pid) *pid = value;
  return true;
}

size_t RemoveStaleTemps(const std::string& folder, int64_t maxAgeSeconds) {
  std::error_code ec;
  fs::directory_iterator it(P(folder), ec), end;
  if (ec) return 0;
  const auto now = fs::file_time_type::clock::now();
  size_t removed = 0;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    int64_t pid = 0;
    if (!IsWriteTemp(name, &pid) || !it->is_regular_file(ec)) continue;
    const bool gone =
        pid <= 0 || pid > INT32_MAX || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH);
    const auto written = it->last_write_time(ec);
    if (ec) continue;
    const bool old = now - written > std::chrono::seconds(maxAgeSeconds);
    if ((gone || old) && fs::remove(it->path(), ec)) ++removed;
  }
  return removed;
}

// Republishing a site mostly meets pages that are already as generated.
bool TouchIfSame(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
      static_cast<uint64_t>(st.st_size) != bytes.size()) {
    return false;
  }
  thread_local std::string held;
  held.resize(bytes.size());
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, held.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  if (std::string_view(held) != bytes) return false;
  return ::futimens(fd, nullptr) == 0;
}

std::string ReadText(const std::string& path, std::string_view codePage) {
  std::string bytes = ReadBytes(path);
  // A byte-order mark says UTF-8 whatever the code page.
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
    return Codepage::ToUtf8(std::string_view(bytes).substr(3), "UTF-8");
  return Codepage::ToUtf8(bytes, codePage);
}

void WriteText(const std::string& path, std::string_view utf8, std::string_view codePage) {
  WriteBytes(path, Codepage::FromUtf8(utf8, codePage));
}

void CopyFile(const std::string& from, const std::string& to, bool overwrite) {
  if (!FileExists(from)) FailMissingFile(from);
  if (IsDir(P(to))) Fail(kAccessError, to, "is a folder");
  RequireParent(to);
  std::error_code ec;
  if (Exists(P(to)) && fs::equivalent(P(from), P(to), ec)) {
    if (!overwrite) Fail(kFileExists, to);
    return;
  }
  if (!overwrite && Exists(P(to))) Fail(kFileExists, to);
  fs::copy_file(P(from), P(to),
                overwrite ? fs::copy_options::overwrite_existing : fs::copy_options::none, ec);
  if (ec) FailOs(to, ec, true);
}

void MoveFile(const std::string& from, const std::string& to) {
  if (!FileExists(from)) FailMissingFile(from);
  if (Exists(P(to))) Fail(kFileExists, to);
  RequireParent(to);
  std::error_code ec;
  fs::rename(P(from), P(to), ec);
  if (ec == std::errc::cross_device_link) {
    fs::copy_file(P(from), P(to), ec);
    if (ec) FailOs(to, ec, true);
    fs::remove(P(from), ec);
  }
  if (ec) FailOs(from, ec, true);
}

void CopyFolder(const std::string& from, const std::string& to) {
  if (!IsDir(P(from))) Fail(kPathNotFound, from);
  if (Exists(P(to)) && !IsDir(P(to))) Fail(kFileExists, to);
  RequireParent(to);
  std::error_code ec;
  const fs::path src = fs::weakly_canonical(P(from), ec);
  const fs::path dst = fs::weakly_canonical(P(to), ec);
  // Copying a folder into itself would never end.
  auto [a, b] = std::mismatch(src.begin(), src.end(), dst.begin(), dst.end());
  if (a == src.end()) Fail(kAccessError, to, "inside " + from);
  CopyTree(P(from), P(to));
}

void MoveFolder(const std::string& from, const std::string& to) {
  if (!IsDir(P(from))) Fail(kPathNotFound, from);
  if (Exists(P(to))) Fail(kFileExists, to);
  RequireParent(to);
  std::error_code ec;
  fs::rename(P(from), P(to), ec);
  if (ec == std::errc::cross_device_link) {
    CopyTree(P(from), P(to));
    fs::remove_all(P(from), ec);
  }
  if (ec) FailOs(from, ec, false);
}

void DeleteFile(const std::string& path) {
  if (!FileExists(path)) FailMissingFile(path);
  std::error_code ec;
  fs::remove(P(path), ec);
  if (ec) FailOs(path, ec, true);
}

void DeleteFolder(const std::string& path) {
  if (!IsDir(P(path))) Fail(kPathNotFound, path);
  std::error_code ec;
  fs::remove_all(P(path), ec);
  if (ec) FailOs(path, ec, false);
}

std::vector<std::string> ListFiles(const std::string& folder) { return List(folder, false); }

std::vector<std::string> ListFolders(const std::string& folder) { return List(folder, true); }

int64_t FileSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) FailMissingFile(path);
  if (S_ISDIR(st.st_mode)) Fail(kFileNotFound, path);
  return static_cast<int64_t>(st.st_size);
}

int64_t ModifiedTime(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) FailMissingFile(path);
    Fail(kAccessError, path, std::strerror(errno));
  }
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

std::string Join(std::string_view a, std::string_view b) {
  std::string whole(a);
  if (!b.empty() && !whole.empty()) whole += '/';
  whole += b;
  for (char& c : whole)
    if (c == '\\') c = '/';
  const bool absolute = !whole.empty() && whole.front() == '/';
  std::vector<std::string_view> parts;
  std::string_view rest = whole;
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  if (out.empty()) out = ".";
  return out;
}

}  // namespace tavro::Files
