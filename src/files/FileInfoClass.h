#pragma once
// One received file of an upload: a range of the request body, saved on demand.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/Host.h"

namespace tavro {

class FileInfoClass {
 public:
  std::string formName;  // form field that carried the file
  std::string FileName;  // the client's name after its last "\" or "/"
  std::string filePath;  // the sent name up to and including that separator
  std::string fileExt;   // after the name's last "." (the whole name without one)
  std::string FileType;  // the part's declared content type
  int64_t FileStart = 0;
  int64_t FileSize = 0;
  std::shared_ptr<const BodyBytes> oUpFileStream;  // the body, shared by the request's files

  void SetFileStream(std::shared_ptr<const BodyBytes> value) { oUpFileStream = std::move(value); }

  // The file's bytes (a view into the body; valid while the body lives).
  std::string_view FileData() const;

  // Writes the bytes to the physical path, replacing a file of that name whole (written aside,
  // then renamed). Fails with a CmsError.
  void SaveToFile(const std::string& path) const;
  // Creates the file only when nothing has that name (no link followed): false when the name is
  // taken. Other failures raise a CmsError.
  bool SaveToNewFile(const std::string& path) const;
};

}  // namespace tavro
