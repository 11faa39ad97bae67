#pragma once
// multipart/form-data bodies taken apart into their parts.

#include <string>
#include <string_view>
#include <vector>

namespace tavro::Multipart {

struct Part {
  std::string name;
  std::string filename;
  bool isFile = false;  // the part has a filename parameter (an upload)
  std::string contentType;
  std::string data;
};

// Splits a body at `boundary` (the Content-Type's boundary parameter); false when it is not
// well formed (the parts found before the fault are kept). Without `fileData` the data of file
// parts is left empty (the form fields alone are wanted).
bool Parse(std::string_view body, std::string_view boundary, std::vector<Part>& parts,
           bool fileData = true);

}  // namespace tavro::Multipart
