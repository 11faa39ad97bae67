#pragma once
// A request body collected as it arrives: in memory up to a threshold, beyond it in a temporary
// file that has no name from its creation on (nothing is left behind, whatever happens to the
// process) and is mapped for reading once complete.

#include <cstddef>
#include <memory>
#include <string>

#include "host/Host.h"

namespace tavro {

class RequestBody {
 public:
  // tempDir: where a large body goes (created when missing; the system's temporary folder when
  // it cannot be used).
  RequestBody(std::string tempDir, size_t memoryLimit);
  RequestBody(const RequestBody&) = delete;
  RequestBody& operator=(const RequestBody&) = delete;
  ~RequestBody();

  // False when the bytes could not be kept (the temporary file could not be written).
  bool Append(const char* data, size_t length);
  size_t Size() const { return size_; }
  // True once the body went to a file.
  bool OnDisk() const { return fd_ >= 0; }
  // The complete body; raises a CmsError when the file cannot be mapped.
  std::shared_ptr<const BodyBytes> Finish();

 private:
  bool Spill();

  std::string tempDir_;
  size_t memoryLimit_;
  std::string memory_;
  int fd_ = -1;
  size_t size_ = 0;
};

}  // namespace tavro
