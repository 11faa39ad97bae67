/*
 * Exposes one uploaded file's bytes as a slice of the shared request body, and writes them either
 * over any file of that name or only as a file that does not yet exist.
 */
#include "files/FileInfoClass.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/CmsError.h"
#include "platform/Files.h"

namespace tavro {

std::string_view FileInfoClass::FileData() const {
  // With no body attached, the file reads as empty.
  if (!oUpFileStream) return {};
  return oUpFileStream->View().substr(static_cast<size_t>(FileStart),
                                      static_cast<size_t>(FileSize));
}

void FileInfoClass::SaveToFile(const std::string& path) const {
  Files::WriteBytes(path, FileData());
}

bool FileInfoClass::SaveToNewFile(const std::string& path) const {
  // O_EXCL with O_NOFOLLOW makes creation fail on any existing name, link included; only EEXIST
  // becomes false, so a caller can try another name.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    Raise(75, "FileInfoClass.SaveToNewFile()", path + "：" + std::strerror(errno));
  }
  std::string_view data = FileData();
  // write may take only part of the data, so this loops. EINTR retries; any other failure closes
  // the descriptor, removes the partial file and raises 75.
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = errno;
      ::close(fd);
      ::unlink(path.c_str());
      Raise(75, "FileInfoClass.SaveToNewFile()", path + "：" + std::strerror(err));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(path.c_str());
    Raise(75, "FileInfoClass.SaveToNewFile()", path + "：" + std::strerror(err));
  }
  return true;
}

}  // namespace tavro
