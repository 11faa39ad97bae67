/*
 * Wraps a libgd true-colour picture in Image::Impl, which owns the gdImagePtr and destroys it
 * along with the Image. Open reads the format from the leading bytes and the width and height from
 * the header alone, so an oversized picture is refused before anything is decoded. Only then does
 * libgd decode the picture, and palette pictures are converted to true colour. Resampled, DrawText
 * and DrawImage then work on those pixels, and Encode writes them out again. For text, a font is
 * picked from a directory scan of installed fonts made once per process and checked against the
 * text with FreeType; libgd's font cache is set up once before the first text is drawn.
 */
#include "platform/Image.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "platform/Files.h"

namespace tavro {

namespace fs = std::filesystem;

namespace {

// Source name given to every Raise in this file.
constexpr const char* kSource = "Image";

// Big-endian read of the two bytes at `at`, with no bounds check, so callers make sure at + 1 is
// in range; bytes 0x01 0x2C give 300.
uint32_t Be16(std::string_view b, size_t at) {
  return (static_cast<uint8_t>(b[at]) << 8) | static_cast<uint8_t>(b[at + 1]);
}
// Built from two 16-bit reads with the first shifted up 16, so bytes 00 00 01 00 give 256.
uint32_t Be32(std::string_view b, size_t at) { return (Be16(b, at) << 16) | Be16(b, at + 2); }
// The first byte is the low one, so 0x2C 0x01 gives 300.
uint32_t Le16(std::string_view b, size_t at) {
  return static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8);
}
// The result is cast to signed, so bytes 9C FF FF FF give -100 rather than 4294967196; PeekSize
// then makes it positive with llabs.
int32_t Le32(std::string_view b, size_t at) {
  return static_cast<int32_t>(Le16(b, at) | (Le16(b, at + 2) << 16));
}

// The JPEG frame header (SOFn) gives the size.
std::optional<std::pair<int64_t, int64_t>> JpegSize(std::string_view b) {
  // The walk starts after the two-byte start marker that Sniff has already checked.
  size_t pos = 2;
  // Each step needs a marker pair and a two-byte length inside the buffer; a segment that runs
  // past the end leaves the loop with no size.
  while (pos + 4 <= b.size()) {
    // Every segment must begin with 0xFF, and anything else means the walk has lost its place.
    if (static_cast<uint8_t>(b[pos]) != 0xFF) return std::nullopt;
    const uint8_t marker = static_cast<uint8_t>(b[pos + 1]);
    if (marker == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    // These markers carry no length field, so only the two marker bytes are skipped.
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      pos += 2;
      continue;
    }
    // The length counts its own two bytes but not the marker, so the next marker sits at pos + 2 +
    // length.
    const size_t length = Be16(b, pos + 2);
    // Markers C0 to CF are frame headers, except C4, C8 and CC, which are walked over like any
    // other segment.
    const bool sof =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (sof) {
      // Height is at pos+5 and width at pos+7, so bytes up to pos+8 must exist; the pair is
      // returned as (width, height).
      if (pos + 9 > b.size()) return std::nullopt;
      return std::make_pair<int64_t, int64_t>(Be16(b, pos + 7), Be16(b, pos + 5));
    }
    // A length under 2 cannot even cover its own field, so the header counts as broken.
    if (length < 2) return std::nullopt;
    pos += 2 + length;
  }
  return std::nullopt;
}

// ---- Fonts ----

std::string FontKey(std::string_view name) {
  // Spaces, hyphens and underscores are dropped and letters are lower-cased, so "DejaVu Sans-Bold"
  // and "dejavusans_bold" both give "dejavusansbold".
  std::string key;
  for (char c : name) {
    if (c == ' ' || c == '-' || c == '_') continue;
    key += Ascii::Lower(c);
  }
  return key;
}

// Installed font files by their name without extension, spaces and hyphens, lower case.
const std::map<std::string, std::string>& InstalledFonts() {
  // The table is built on the first call through a function-local static, so building it is
  // thread-safe, and kept for the whole process; fonts installed later are not seen.
  static const std::map<std::string, std::string> fonts = [] {
    std::map<std::string, std::string> found;
    for (const char* folder : {"/usr/share/fonts", "/usr/local/share/fonts"}) {
      std::error_code ec;
      // Errors such as a missing or unreadable folder go to ec instead of throwing, and they end
      // that folder's walk quietly.
      fs::recursive_directory_iterator it(folder, ec), end;
      for (; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        const std::string ext = Ascii::Lower(p.extension().string());
        if (ext != ".ttf" && ext != ".ttc" && ext != ".otf") continue;
        // emplace keeps the first path found for a key, so a later file with the same key, in
        // another folder or with another extension, is ignored.
        found.emplace(FontKey(p.stem().string()), p.string());
      }
    }
    return found;
  }();
  return fonts;
}

// A name containing a slash is treated as a file path and used only if it is a regular file. Any
// other name is matched by key, trying key + "bold" first when bold is asked: ("DejaVu Sans",
// true) looks up "dejavusansbold" and then "dejavusans".
std::optional<std::string> FindFont(std::string_view name, bool bold) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string_view::npos) {
    std::error_code ec;
    if (fs::is_regular_file(std::string(name), ec)) return std::string(name);
    return std::nullopt;
  }
  const auto& fonts = InstalledFonts();
  const std::string key = FontKey(name);
  if (bold) {
    auto it = fonts.find(key + "bold");
    if (it != fonts.end()) return it->second;
  }
  auto it = fonts.find(key);
  if (it != fonts.end()) return it->second;
  return std::nullopt;
}

// Decodes UTF-8 by the lead byte alone, without checking continuation bytes; a sequence cut short
// at the end yields the bits gathered so far. Example: E4 B8 AD gives (0x04<<12)|(0x38<<6)|0x2D =
// 0x4E2D.
std::vector<char32_t> CodePoints(std::string_view utf8) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < utf8.size();) {
    const uint8_t c = static_cast<uint8_t>(utf8[i]);
    int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    char32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
    ++i;
    for (int k = 0; k < extra && i < utf8.size(); ++k, ++i) {
      cp = (cp << 6) | (static_cast<uint8_t>(utf8[i]) & 0x3F);
    }
    out.push_back(cp);
  }
  return out;
}

// True when the font file has a glyph for every printable character of the text.
bool CoversText(const std::string& fontPath, std::string_view text) {
  // A fresh FreeType library is opened for each check and freed before returning, so no FreeType
  // state is shared between calls; a font that fails to load counts as not covering the text.
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return false;
  FT_Face face = nullptr;
  bool covers = FT_New_Face(library, fontPath.c_str(), 0, &face) == 0;
  if (covers) {
    for (char32_t cp : CodePoints(text)) {
      // Control characters such as newline are not required to have glyphs.
      if (cp < 0x20) continue;
      // FreeType answers glyph index 0 for a missing character.
      if (FT_Get_Char_Index(face, cp) == 0) {
        covers = false;
        break;
      }
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return covers;
}

// The font for the text: the one asked for when it is installed and has the characters, else
// WenQuanYi (which has Chinese), else DejaVu Sans.
std::optional<std::string> ChooseFont(std::string_view name, bool bold, std::string_view text,
                                      bool* simulateBold) {
  *simulateBold = false;
  // Candidates are kept in order of preference, each with whether it is a bold face; the first one
  // that covers every character wins.
  std::vector<std::pair<std::string, bool>> candidates;  // path, bold face
  if (auto asked = FindFont(name, bold)) candidates.emplace_back(*asked, bold);
  if (auto wqy = FindFont("wqy-microhei", false)) candidates.emplace_back(*wqy, false);
  if (auto dejavu = FindFont(bold ? "DejaVuSans-Bold" : "DejaVuSans", false)) {
    candidates.emplace_back(*dejavu, bold);
  }
  // simulateBold is set when bold was asked for but the chosen face is not bold, and DrawText then
  // draws the text twice.
  for (const auto& [path, hasBold] : candidates) {
    if (CoversText(path, text)) {
      *simulateBold = bold && !hasBold;
      return path;
    }
  }
  // When no candidate covers the text, the first one found is still used, with simulated bold if
  // bold was asked for; nothing is returned only when no font was found at all.
  if (candidates.empty()) return std::nullopt;
  *simulateBold = bold;
  return candidates.front().first;
}

// std::call_once makes gdFontCacheSetup run at most once, even when the first DrawText calls
// happen at the same time on several threads.
void FontCacheOnce() {
  static std::once_flag once;
  std::call_once(once, [] { gdFontCacheSetup(); });
}

}  // namespace

// Sole owner of the gdImagePtr. Destroying the Impl destroys the picture, and moving an Image
// moves this pointer.
struct Image::Impl {
  gdImagePtr im = nullptr;
  explicit Impl(gdImagePtr image) : im(image) {}
  ~Impl() {
    if (im) gdImageDestroy(im);
  }
};

Image::Image(std::unique_ptr<Impl> impl, Format format) : impl_(std::move(impl)), format_(format) {}
// Defaulted here, where Impl is complete, because unique_ptr<Impl> needs the full type to delete
// it; a moved-from Image holds a null impl_.
Image::Image(Image&&) noexcept = default;
Image& Image::operator=(Image&&) noexcept = default;
Image::~Image() = default;

// Only signature bytes are compared. BMP also needs 26 bytes, so that PeekSize can read its width
// and height at offsets 18 and 22 without checking the length again.
Image::Format Image::Sniff(std::string_view b) {
  if (b.size() >= 3 && static_cast<uint8_t>(b[0]) == 0xFF && static_cast<uint8_t>(b[1]) == 0xD8 &&
      static_cast<uint8_t>(b[2]) == 0xFF) {
    return Format::Jpeg;
  }
  if (b.size() >= 8 && b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) {
    return Format::Png;
  }
  if (b.size() >= 6 && (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a")) {
    return Format::Gif;
  }
  if (b.size() >= 26 && b.substr(0, 2) == "BM") return Format::Bmp;
  return Format::Unknown;
}

std::optional<std::pair<int64_t, int64_t>> Image::PeekSize(std::string_view b) {
  switch (Sniff(b)) {
    case Format::Png:
      // The first PNG chunk must be IHDR, with the width at 16 and the height at 20 as big-endian
      // 32-bit values.
      if (b.size() < 24 || b.substr(12, 4) != "IHDR") return std::nullopt;
      return std::make_pair<int64_t, int64_t>(Be32(b, 16), Be32(b, 20));
    case Format::Gif:
      // GIF width and height are little-endian 16-bit values at offsets 6 and 8.
      if (b.size() < 10) return std::nullopt;
      return std::make_pair<int64_t, int64_t>(Le16(b, 6), Le16(b, 8));
    case Format::Bmp:
      // llabs makes a negative stored size positive, so -100 is read as 100.
      return std::make_pair<int64_t, int64_t>(std::llabs(Le32(b, 18)), std::llabs(Le32(b, 22)));
    case Format::Jpeg:
      return JpegSize(b);
    case Format::Unknown:
      break;
  }
  return std::nullopt;
}

// Only the text after the last dot counts, in any letter case: "a.tar.PNG" gives Png and "README"
// gives Unknown.
Image::Format Image::FormatOfName(std::string_view fileName) {
  const size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos) return Format::Unknown;
  const std::string ext = Ascii::Lower(std::string(fileName.substr(dot + 1)));
  if (ext == "jpg" || ext == "jpeg" || ext == "jpe" || ext == "jfif") return Format::Jpeg;
  if (ext == "png") return Format::Png;
  if (ext == "gif") return Format::Gif;
  if (ext == "bmp") return Format::Bmp;
  return Format::Unknown;
}

// The checks run from cheapest to costliest: signature, header, pixel budget, then decoding. A
// 10000x10000 header with maxPixels 50000000 has 100000000 pixels and is refused before libgd
// allocates anything. A maxPixels of 0 or less turns the budget off, but a zero or negative size
// is always refused.
Image Image::Open(std::string_view bytes, int64_t maxPixels) {
  const Format format = Sniff(bytes);
  if (format == Format::Unknown) Raise(ErrNo::Template, kSource, "不是可以识别的图片");
  auto size = PeekSize(bytes);
  if (!size) Raise(ErrNo::Template, kSource, "图片文件头不完整");
  if (size->first <= 0 || size->second <= 0 ||
      (maxPixels > 0 && size->first * size->second > maxPixels)) {
    Raise(ErrNo::Input, kSource,
          "图片尺寸过大：" + std::to_string(size->first) + "x" + std::to_string(size->second) +
              "，最多只能处理 " + std::to_string(maxPixels) + " 像素");
  }
  // libgd takes the length as int, so larger buffers are refused before the cast.
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) Raise(ErrNo::Template, kSource, "图片太大");
  // The const_cast only meets libgd's non-const parameter type.
  void* data = const_cast<char*>(bytes.data());
  const int n = static_cast<int>(bytes.size());
  gdImagePtr im = nullptr;
  switch (format) {
    case Format::Jpeg:
      // The last argument tells libgd to ignore JPEG warnings, so files with small faults still
      // decode.
      im = gdImageCreateFromJpegPtrEx(n, data, 1);
      break;
    case Format::Png:
      im = gdImageCreateFromPngPtr(n, data);
      break;
    case Format::Gif:
      im = gdImageCreateFromGifPtr(n, data);
      break;
    case Format::Bmp:
      im = gdImageCreateFromBmpPtr(n, data);
      break;
    case Format::Unknown:
      break;
  }
  if (!im) Raise(ErrNo::Template, kSource, "图片无法解码");
  // Drawing and blending work on true-colour pixels.
  if (!gdImageTrueColor(im) && !gdImagePaletteToTrueColor(im)) {
    // Destroyed by hand here because no Impl owns the picture yet.
    gdImageDestroy(im);
    Raise(ErrNo::Template, kSource, "图片无法转换为真彩色");
  }
  // Alpha is kept on save, so PNG transparency survives Encode.
  gdImageSaveAlpha(im, 1);
  return Image(std::make_unique<Impl>(im), format);
}

Image Image::OpenFile(const std::string& path, int64_t maxPixels) {
  return Open(Files::ReadBytes(path), maxPixels);
}

int Image::Width() const { return gdImageSX(impl_->im); }
int Image::Height() const { return gdImageSY(impl_->im); }

// The product is taken in 64 bits before dividing: 800x600 at width 200 gives 600*200/800 = 150.
// max(1, Width()) keeps the division defined.
int Image::HeightForWidth(int width) const {
  const int64_t h = static_cast<int64_t>(Height()) * width / std::max(1, Width());
  return static_cast<int>(std::max<int64_t>(1, h));
}

// Blending is off during the copy, so the source's alpha is written into the new picture instead
// of being blended onto its empty background. It is turned back on afterwards for later drawing.
// The copy keeps format_, so Encode(Unknown) still writes the source format.
Image Image::Resampled(int width, int height) const {
  width = std::max(1, width);
  height = std::max(1, height);
  gdImagePtr out = gdImageCreateTrueColor(width, height);
  if (!out) Raise(ErrNo::Template, kSource, "无法创建缩略图");
  gdImageAlphaBlending(out, 0);
  gdImageSaveAlpha(out, 1);
  gdImageCopyResampled(out, impl_->im, 0, 0, 0, 0, width, height, Width(), Height());
  gdImageAlphaBlending(out, 1);
  return Image(std::make_unique<Impl>(out), format_);
}

void Image::DrawText(int x, int y, std::string_view text, std::string_view fontName, uint32_t rgb,
                     double sizePt, bool bold) {
  if (text.empty()) return;
  FontCacheOnce();
  bool simulateBold = false;
  auto font = ChooseFont(fontName, bold, text, &simulateBold);
  if (!font) Raise(ErrNo::Template, kSource, "没有可用的字体");
  const int color = gdTrueColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
  // x, y is the top left corner of the text; FreeType draws from the baseline.
  int box[8];
  // gdImageStringFT takes a non-const char*, so the text is copied into a writable buffer.
  std::string copy(text);
  // The baseline is one font size in pixels below y, at 96 pixels per 72 points: 12 pt gives y +
  // 16.
  const int baseline = y + static_cast<int>(std::lround(sizePt * 96.0 / 72.0));
  // Blending is on so that anti-aliased glyph edges mix with the pixels underneath.
  gdImageAlphaBlending(impl_->im, 1);
  // Simulated bold draws the same text a second time, one pixel to the right.
  for (int pass = 0; pass < (simulateBold ? 2 : 1); ++pass) {
    char* err = gdImageStringFT(impl_->im, box, color, const_cast<char*>(font->c_str()), sizePt,
                                0.0, x + pass, baseline, copy.data());
    // gdImageStringFT reports failure as a message string, which becomes part of the error.
    if (err) Raise(ErrNo::Template, kSource, std::string("文字水印失败：") + err);
  }
}

// Each source pixel is weighted by opacity times its own opacity. In libgd, alpha 0 is opaque and
// gdAlphaMax is fully transparent. Example: at opacity 0.5 an opaque source red of 200 over a
// destination red of 100 gives 150. Pixels that fall outside the destination are skipped, and the
// destination keeps its own alpha.
void Image::DrawImage(int x, int y, const Image& other, double opacity) {
  opacity = std::clamp(opacity, 0.0, 1.0);
  gdImagePtr dst = impl_->im;
  gdImagePtr src = other.impl_->im;
  // gdImageCopyMerge ignores the source's own alpha: blend by hand.
  for (int sy = 0; sy < gdImageSY(src); ++sy) {
    const int dy = y + sy;
    if (dy < 0 || dy >= gdImageSY(dst)) continue;
    for (int sx = 0; sx < gdImageSX(src); ++sx) {
      const int dx = x + sx;
      if (dx < 0 || dx >= gdImageSX(dst)) continue;
      const int s = gdImageTrueColorPixel(src, sx, sy);
      const int d = gdImageTrueColorPixel(dst, dx, dy);
      const double a = opacity * (gdAlphaMax - gdTrueColorGetAlpha(s)) / double(gdAlphaMax);
      // A fully transparent source pixel, or opacity 0, leaves the destination pixel unchanged.
      if (a <= 0.0) continue;
      auto mix = [a](int from, int to) {
        return static_cast<int>(std::lround(to * (1 - a) + from * a));
      };
      gdImageTrueColorPixel(dst, dx, dy) = gdTrueColorAlpha(
          mix(gdTrueColorGetRed(s), gdTrueColorGetRed(d)),
          mix(gdTrueColorGetGreen(s), gdTrueColorGetGreen(d)),
          mix(gdTrueColorGetBlue(s), gdTrueColorGetBlue(d)), gdTrueColorGetAlpha(d));
    }
  }
}

// Alpha is dropped; only red, green and blue are packed.
uint32_t Image::PixelRgb(int x, int y) const {
  const int p = gdImageTrueColorPixel(impl_->im, x, y);
  return (static_cast<uint32_t>(gdTrueColorGetRed(p)) << 16) |
         (static_cast<uint32_t>(gdTrueColorGetGreen(p)) << 8) |
         static_cast<uint32_t>(gdTrueColorGetBlue(p));
}

// Unknown falls back to the format the picture was read from. libgd's buffer is copied into the
// string and then released with gdFree. BMP is written with compression 0.
std::string Image::Encode(Format format, int jpegQuality) const {
  if (format == Format::Unknown) format = format_;
  int size = 0;
  void* data = nullptr;
  switch (format) {
    case Format::Jpeg:
      data = gdImageJpegPtr(impl_->im, &size, jpegQuality);
      break;
    case Format::Png:
      data = gdImagePngPtr(impl_->im, &size);
      break;
    case Format::Gif:
      data = gdImageGifPtr(impl_->im, &size);
      break;
    case Format::Bmp:
      data = gdImageBmpPtr(impl_->im, &size, 0);
      break;
    case Format::Unknown:
      break;
  }
  if (!data) Raise(ErrNo::Template, kSource, "图片无法编码");
  std::string out(static_cast<const char*>(data), static_cast<size_t>(size));
  gdFree(data);
  return out;
}

}  // namespace tavro
