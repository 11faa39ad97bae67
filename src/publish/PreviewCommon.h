#pragma once
// What the previews share: a private temporary folder for the pages a preview makes (removed
// with the object) and the answer that shows such a page sandboxed.

#include <filesystem>
#include <string>

namespace tavro {

class Response;

class PreviewFolder {
 public:
  PreviewFolder();
  ~PreviewFolder();
  PreviewFolder(const PreviewFolder&) = delete;
  PreviewFolder& operator=(const PreviewFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The page (in the site's code page) as the whole answer, under a sandbox policy: its scripts
// do not run and it gets no access to the administration's origin.
void SendPreviewPage(Response& response, const std::string& page);

}  // namespace tavro
