#pragma once
// Page class UpFile: receives the files the upload dialog posts as multipart/form-data, stores
// them in the folder the dialog names, makes thumbnails and watermarks for pictures as asked,
// and answers with an alert and a call that hands the stored file's address back to the page.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/Registry.h"

namespace tavro {

class UpFileClass;

class UpFile : public PageObject {
 public:
  // Query: ImgPath (site folder), type ("flash", "file", "media", else pictures). Body fields:
  // the files, ReName, simg, Swidth, watermark, markX, markY, mark. Signed-in administrator.
  void Action();

  // Creates the missing folders of a site folder path ("\" becomes "/" in the caller's value).
  void CreateImgPath(std::string& ImgPath);
  // <script language=javascript>alert("str");history.back()</script>, flushed.
  void OutScript(std::string_view str);
  // <script language=javascript>str</script>, flushed.
  void OutScriptNoBack(std::string_view str);

  // Upload limit in kilobytes when the application store has no "UploadLimit".
  static constexpr int64_t kDefaultLimitKb = 51200;
  // Pictures with more pixels than this are not decoded (thumbnail and watermark).
  static constexpr int64_t kMaxPixels = 40'000'000;
  // Widest thumbnail made.
  static constexpr int kMaxThumbWidth = 4096;

 private:
  // Watermark and thumbnail of a stored picture; answers the thumbnail's site path when one
  // was written. Each step that fails is left out.
  std::optional<std::string> MakePictures(std::string_view data, const std::string& folder,
                                          const std::string& name, const std::string& ext,
                                          bool thumbnail, const std::string& watermark,
                                          const UpFileClass& up);
};

}  // namespace tavro
