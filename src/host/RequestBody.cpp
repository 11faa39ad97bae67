/*
 * Collects a request body over many Append calls and hands it over once through Finish. Bytes stay
 * in one string until memoryLimit_ would be passed; Spill then moves them into a temporary file
 * unlinked at birth, and the string becomes a write buffer for that file. Finish flushes the
 * buffer, maps the whole file read-only and closes the descriptor, leaving MappedBytes as the only
 * holder of the bytes, whose destructor unmaps them.
 */
#include "host/RequestBody.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/CmsError.h"

namespace tavro {

namespace {

namespace fs = std::filesystem;

// After a spill memory_ is reserved to this size, and Append writes to the file only once this
// much has gathered.
constexpr size_t kWriteBuffer = size_t{256} * 1024;

// A body mapped from its temporary file; the file goes with the mapping.
class MappedBytes final : public BodyBytes {
 public:
  MappedBytes(void* data, size_t size) : data_(data), size_(size) {}
  ~MappedBytes() override { ::munmap(data_, size_); }
  std::string_view View() const override {
    return std::string_view(static_cast<const char*>(data_), size_);
  }

 private:
  void* data_;
  size_t size_;
};

// A file without a name in `dir`, or -1.
int NamelessFile(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  std::string pattern = (dir / "body-XXXXXX").string();
  // mkostemp fills in the XXXXXX of pattern in place, hence the writable buffer; O_CLOEXEC keeps
  // the descriptor out of child processes.
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  ::unlink(pattern.c_str());
  return fd;
}

bool WriteAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd, data, length);
    // A write interrupted by a signal is retried; a zero-byte write counts as failure so the loop
    // cannot spin.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

RequestBody::RequestBody(std::string tempDir, size_t memoryLimit)
    : tempDir_(std::move(tempDir)), memoryLimit_(memoryLimit) {}

RequestBody::~RequestBody() {
  if (fd_ >= 0) ::close(fd_);
}

bool RequestBody::Spill() {
  fd_ = tempDir_.empty() ? -1 : NamelessFile(tempDir_);
  if (fd_ < 0) {
    std::error_code ec;
    fs::path system = fs::temp_directory_path(ec);
    if (!ec) fd_ = NamelessFile(system);
  }
  if (fd_ < 0 || !WriteAll(fd_, memory_.data(), memory_.size())) return false;
  std::string().swap(memory_);
  memory_.reserve(kWriteBuffer);
  return true;
}

bool RequestBody::Append(const char* data, size_t length) {
  size_ += length;
  if (fd_ < 0) {
    // With a limit of 1,000,000 and 900,000 bytes held, appending 200,000 makes 1,100,000, so
    // Spill writes the 900,000 and the 200,000 then wait in the buffer.
    if (memory_.size() + length <= memoryLimit_) {
      memory_.append(data, length);
      return true;
    }
    if (!Spill()) return false;
  }
  // Past the threshold the bytes go to the file in blocks.
  memory_.append(data, length);
  if (memory_.size() < kWriteBuffer) return true;
  bool written = WriteAll(fd_, memory_.data(), memory_.size());
  memory_.clear();
  return written;
}

std::shared_ptr<const BodyBytes> RequestBody::Finish() {
  if (fd_ < 0) return BodyBytes::Of(std::move(memory_));
  if (!WriteAll(fd_, memory_.data(), memory_.size())) {
    Raise(ErrNo::InvalidArgument, "HttpHost.RequestBody",
          "无法写入请求内容的临时文件 (the body's temporary file cannot be written)");
  }
  std::string().swap(memory_);
  // size_ counts every appended byte and all of them have reached the file, so the mapping covers
  // the whole body; the mapping keeps the file open after close.
  void* data = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
  if (data == MAP_FAILED) {
    Raise(ErrNo::InvalidArgument, "HttpHost.RequestBody",
          "无法读取请求内容的临时文件 (the body's temporary file cannot be mapped)");
  }
  ::close(fd_);
  fd_ = -1;
  return std::make_shared<MappedBytes>(data, size_);
}

}  // namespace tavro
