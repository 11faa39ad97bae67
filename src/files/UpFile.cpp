/*
 * Receives the editor's uploads into a site folder. Action checks the signed-in administrator and
 * the folder purview, creates the folder when missing, reads the allowed extensions and the size
 * limit from application settings, then parses the multipart body with UpFileClass. Each file is
 * vetted for size, extension and name, saved under its own name or a drawn one, and, when asked,
 * passed to MakePictures for a thumbnail and a text or image watermark. Each file is answered with
 * an alert plus a script that hands a saved site path to the parent page or the dialog's return
 * value.
 */
#include "files/UpFile.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <random>
#include <system_error>

#include "files/UpFileClass.h"
#include "frame/Purview.h"
#include "frame/ScriptText.h"
#include "frame/SystemCommon.h"
#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/Image.h"
#include "site/Site.h"
#include "site/SitePaths.h"

namespace tavro {

TAVRO_REGISTER_CLASS(UpFile);
TAVRO_REGISTER_COMMAND(UpFile, Action);

namespace fs = std::filesystem;
using namespace SystemCommon;

namespace {

constexpr const char* kChooseFile = "请先选择你要上传的文件！";
constexpr const char* kSucceeded = "上传文件成功！";
constexpr const char* kFailed = "上传文件失败！";

// A whole number written in the text, or nothing (blanks around it allowed).
std::optional<int64_t> WholeNumber(std::string_view text) {
  // For example, " 42 " gives 42, while "4x" or blank text gives nothing.
  text = Ascii::TrimSpaces(text);
  if (text.empty()) return std::nullopt;
  try {
    return TextToInt(text, "number");
  } catch (const CmsError&) {
    return std::nullopt;
  }
}

// A 16-bit coordinate as the picture component takes it; nothing when it is no such number.
std::optional<int> Coordinate(std::string_view text) {
  auto n = WholeNumber(text);
  // The range is checked before the cast, so 40000 gives nothing rather than a wrapped value.
  if (!n || *n < -32768 || *n > 32767) return std::nullopt;
  return static_cast<int>(*n);
}

// The year, month, day, hour, minute and second without leading zeros, then 100..999.
std::string DrawnName() {
  // The generator is seeded once per thread. Fields are not zero-padded, so month 3 and day 15
  // give "315" and name lengths vary.
  thread_local std::mt19937 generator(std::random_device{}());
  const DateTime now = DateTime::Now();
  std::uniform_int_distribution<int> pick(100, 999);
  return std::to_string(now.year) + std::to_string(now.month) + std::to_string(now.day) +
         std::to_string(now.hour) + std::to_string(now.minute) + std::to_string(now.second) +
         std::to_string(pick(generator));
}

std::string RemoveAll(std::string text, const std::string& piece) {
  // An empty piece leaves the text unchanged. Each search restarts at the erase point, so ".jpg"
  // turns "x.jpg.jpg" into "x".
  if (piece.empty()) return text;
  for (size_t pos = text.find(piece); pos != std::string::npos; pos = text.find(piece, pos)) {
    text.erase(pos, piece.size());
  }
  return text;
}

}  // namespace

void UpFile::OutScript(std::string_view str) {
  // history.back() returns the browser to the form after the alert; Flush sends each file's answer
  // as soon as it is written.
  Response_->Write("<script language=javascript>alert(\"" + ScriptText::JsLiteral(str) +
                   "\");history.back()</script>");
  Response_->Flush();
}

void UpFile::OutScriptNoBack(std::string_view str) {
  // The text is written inside the script tag as given, with no escaping here; the caller escapes
  // any value it embeds.
  Response_->Write("<script language=javascript>" + std::string(str) + "</script>");
  Response_->Flush();
}

void UpFile::CreateImgPath(std::string& ImgPath) {
  Chained("UpFile.CreateImgPath()", [&] {
    // ImgPath is changed in place, so the caller's later Normal(imgPath) sees forward slashes.
    std::replace(ImgPath.begin(), ImgPath.end(), '\\', '/');
    std::string built;
    size_t start = 0;
    // The folder is built one segment at a time: "a\b//c" creates /a, /a/b and /a/b/c. Empty
    // segments are skipped, each prefix passes ForChange first, and folders already present are
    // left alone; the loop ends once start passes the end.
    while (start <= ImgPath.size()) {
      size_t slash = ImgPath.find('/', start);
      if (slash == std::string::npos) slash = ImgPath.size();
      const std::string piece = ImgPath.substr(start, slash - start);
      start = slash + 1;
      if (piece.empty()) continue;
      built += "/" + piece;
      const fs::path physical = SitePaths::ForChange(Server_->WebRoot(), built);
      std::error_code ec;
      if (!fs::is_directory(fs::symlink_status(physical, ec))) {
        fs::create_directory(physical, ec);
        if (ec) Raise(76, "ImgPath", "创建文件夹失败：" + built + "：" + ec.message());
      }
    }
  });
}

void UpFile::Action() {
  RunCommand(*Response_, "UpFile.Action()", "上传文件", [&] {
    // This command needs a signed-in administrator rather than the Admin purview; access to the
    // target folder is checked against the database below.
    SignedInAdmin(*Session_);
    std::string imgPath = GetQueryString(*Request_, "ImgPath");
    const std::string type = GetQueryString(*Request_, "type");
    const std::string& root = Server_->WebRoot();

    // The target folder: inside the site, no link, no protected folder.
    SitePaths::Rules folderRules;
    // allowRoot lets the site root itself be the upload folder.
    folderRules.allowRoot = true;
    const fs::path folderPhysical = SitePaths::ForChange(root, imgPath, folderRules);
    {
      auto conn = Site::Connect(*Application_);
      CheckFolderPurview(*conn, *Session_, imgPath);
    }
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(folderPhysical, ec))) CreateImgPath(imgPath);
    std::string folder = SitePaths::Normal(imgPath);
    // A trailing slash lets file names be appended directly to the folder.
    if (folder.back() != '/') folder += '/';

    // Any unrecognised type uses the image list; commas become '|' so the list splits on bars and
    // reads that way in the refusal text.
    const char* listKey = type == "flash"   ? "AllowFlashTypes"
                          : type == "file"  ? "AllowFileTypes"
                          : type == "media" ? "AllowMediaTypes"
                                            : "AllowImgTypes";
    std::string allowed = Application_->Get(listKey).ToText();
    std::replace(allowed.begin(), allowed.end(), ',', '|');

    const Variant limitSetting = Application_->Get("UploadLimit");
    // An empty, unreadable, zero or negative UploadLimit falls back to kDefaultLimitKb; "500"
    // gives 500 × 1024 = 512000 bytes.
    int64_t limitKb = limitSetting.IsEmpty()
                          ? kDefaultLimitKb
                          : WholeNumber(limitSetting.ToText()).value_or(kDefaultLimitKb);
    if (limitKb <= 0) limitKb = kDefaultLimitKb;
    const int64_t limit = limitKb * 1024;

    UpFileClass up;
    up.onLoad(*objSC_);
    up.GetData(limit);
    // Errors 1 and 2 end the whole response before any file is handled.
    if (up.Err == 1) {
      OutScript(kChooseFile);
      Response_->End();
      return;
    }
    if (up.Err == 2) {
      OutScript("你上传的文件总大小超出了最大限制");
      Response_->End();
      return;
    }

    const bool rename = up.FormText("ReName") == "true";
    const bool thumbnail = up.FormText("simg") == "true";
    const std::string watermark = up.FormText("watermark");
    // reported lives outside the loop, so a file that fails hands on the path saved for an earlier
    // file, or an empty path before the first save.
    std::string reported;
    for (const auto& [field, file] : up.File.Entries()) {
      std::string message;
      bool error = false;
      const std::string ext = Ascii::Lower(file.fileExt);
      const std::string_view data = file.FileData();
      // A file under 10 bytes is answered as if none was chosen.
      if (file.FileSize < 10) {
        message = kChooseFile;
        error = true;
      } else if (file.FileSize > limit) {
        message = "文件大小超过了限制，最大只能上传" + std::to_string(limitKb) + "K的文件！";
        error = true;
      } else {
        bool typeAllowed = false;
        size_t start = 0;
        while (start <= allowed.size()) {
          size_t bar = allowed.find('|', start);
          if (bar == std::string::npos) bar = allowed.size();
          // Entries are trimmed and compared as written against the lowercased extension, and an
          // empty extension never matches; asp, asa and aspx are refused whatever the list says.
          if (!ext.empty() && Ascii::TrimSpaces(allowed.substr(start, bar - start)) == ext) {
            typeAllowed = true;
          }
          start = bar + 1;
        }
        if (ext == "asp" || ext == "asa" || ext == "aspx") typeAllowed = false;
        if (!typeAllowed) {
          message = "这种文件类型不允许上传！\n\n只允许上传这几种文件类型：" + allowed;
          error = true;
        }
      }
      std::string name;
      if (!error && !rename) {
        // Every occurrence of the extension is removed from the client's name, then anything up to
        // a last slash or backslash: "photo.jpg" with ext "jpg" gives "photo". An empty or
        // non-plain result is refused.
        name = RemoveAll(file.FileName, "." + ext);
        name = name.substr(
            name.find_last_of("/\\") == std::string::npos ? 0 : name.find_last_of("/\\") + 1);
        if (name.empty() || !SitePaths::IsPlainName(name + "." + ext)) {
          message = "文件名不正确，不能上传！";
          error = true;
        }
      }
      const bool imageStep = thumbnail || !watermark.empty();
      // The pixel cap is tested only when a picture step was asked for and the bytes sniff as a
      // known image format; a size PeekSize cannot read passes.
      if (!error && imageStep && Image::Sniff(data) != Image::Format::Unknown) {
        auto size = Image::PeekSize(data);
        if (size && size->first * size->second > kMaxPixels) {
          message =
              "图片尺寸太大，无法处理！最多只能处理" + std::to_string(kMaxPixels) + "像素的图片。";
          error = true;
        }
      }

      if (!error) {
        std::string sitePath;
        bool saved = false;
        try {
          if (rename) {
            // A drawn name that is taken is drawn again: never replaces another upload.
            for (int attempt = 0; attempt < 200 && !saved; ++attempt) {
              name = DrawnName();
              sitePath = folder + name + "." + ext;
              saved = file.SaveToNewFile(SitePaths::ForChange(root, sitePath).string());
            }
          } else {
            sitePath = folder + name + "." + ext;
            // Keeping the client's name, SaveToFile replaces any file already under that name.
            file.SaveToFile(SitePaths::ForChange(root, sitePath).string());
            saved = true;
          }
        } catch (const CmsError&) {
          saved = false;
        }
        if (!saved) {
          message = kFailed;
        } else {
          reported = sitePath;
          if (imageStep) {
            if (auto thumb = MakePictures(data, folder, name, ext, thumbnail, watermark, up)) {
              // The reported address becomes the thumbnail's only when MakePictures returns one.
              reported = *thumb;
            }
          }
          message = kSucceeded;
        }
      }
      OutScript(message);
      const std::string address = ScriptText::JsLiteral(reported);
      // The callback gets the reported path; without a parent that defines UploadSaved, the path
      // becomes the dialog's return value and the window closes.
      OutScriptNoBack("try{parent.UploadSaved('" + address + "'); }catch(e){window.returnValue='" +
                      address + "';window.close();}");
    }
  });
}

std::optional<std::string> UpFile::MakePictures(std::string_view data, const std::string& folder,
                                                const std::string& name, const std::string& ext,
                                                bool thumbnail, const std::string& watermark,
                                                const UpFileClass& up) {
  // Returns the thumbnail's site path, or nothing when no thumbnail was written; the watermark is
  // drawn in memory and written back over the saved file only after a successful draw.
  const std::string& root = Server_->WebRoot();
  std::optional<Image> picture;
  try {
    picture = Image::Open(data, kMaxPixels);
  } catch (const CmsError&) {
    return std::nullopt;  // not a picture the library reads: the file stays as it came
  }
  // The output format follows the saved extension, not the sniffed content.
  const Image::Format format = Image::FormatOfName("." + ext);
  bool drawn = false;
  // Watermark 1 draws the configured image and 0 draws the text field at markX/markY; both need
  // valid coordinates, and any other value draws nothing.
  if (auto kind = WholeNumber(watermark)) {
    auto x = Coordinate(up.FormText("markX"));
    auto y = Coordinate(up.FormText("markY"));
    try {
      if (*kind == 1 && x && y) {
        const std::string markPath = Application_->Get("watermarkImagePath").ToText();
        auto resolved = SitePaths::Resolve(root, markPath);
        // The mark image is used only when its path resolves inside the web root; otherwise it is
        // skipped silently.
        if (resolved && SitePaths::IsWithinOrSame(*resolved, SitePaths::Normalised(root))) {
          Image mark = Image::OpenFile(resolved->string(), kMaxPixels);
          picture->DrawImage(*x, *y, mark, 0.5);
          drawn = true;
        }
      } else if (*kind == 0 && x && y) {
        const std::string color = Application_->Get("watermarkTextColor").ToText();
        // The colour is read from its last six characters as hex: "#FF8000" gives 0xFF8000. Text
        // stoul cannot read throws, and the catch below drops the watermark.
        const std::string hex = color.size() > 6 ? color.substr(color.size() - 6) : color;
        const uint32_t rgb = static_cast<uint32_t>(std::stoul(hex, nullptr, 16));
        picture->DrawText(*x, *y, up.FormText("mark"),
                          Application_->Get("watermarkTextFont").ToText(), rgb, 14, true);
        drawn = true;
      }
    } catch (...) {
      // A watermark that cannot be drawn is left out.
    }
  }
  std::optional<std::string> thumbPath;
  // The thumbnail is resampled after the watermark is drawn, so it carries the mark as well.
  if (thumbnail) {
    int width = picture->Width();
    int height = picture->Height();
    // A positive Swidth is capped at kMaxThumbWidth and sets the height by the picture's
    // proportions; otherwise the thumbnail keeps the full size.
    if (auto asked = WholeNumber(up.FormText("Swidth")); asked && *asked > 0) {
      width = static_cast<int>(std::min<int64_t>(*asked, kMaxThumbWidth));
      height = picture->HeightForWidth(width);
    }
    try {
      // Going over kMaxPixels raises, and the catch below turns that into no thumbnail.
      if (static_cast<int64_t>(width) * height > kMaxPixels) {
        Raise(ErrNo::Input, "Swidth", "缩略图太大");
      }
      // The thumbnail sits beside the file under an "s_" prefix and replaces any file of that
      // name.
      const std::string sitePath = folder + "s_" + name + "." + ext;
      const Image small = picture->Resampled(width, height);
      Files::WriteBytes(SitePaths::ForChange(root, sitePath).string(), small.Encode(format));
      thumbPath = sitePath;
    } catch (const CmsError&) {
      // No thumbnail: the address stays the file's own.
    }
  }
  if (drawn) {
    try {
      const std::string sitePath = folder + name + "." + ext;
      Files::WriteBytes(SitePaths::ForChange(root, sitePath).string(), picture->Encode(format));
    } catch (const CmsError&) {
      // The file keeps its bytes as uploaded.
    }
  }
  return thumbPath;
}

}  // namespace tavro
