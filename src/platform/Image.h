#pragma once
// Pictures over libgd with FreeType: open by content (JPEG, PNG, GIF, BMP), measure, resample,
// draw text and a second picture, save in the format of a file name's extension. Failures raise
// CmsError 9000 (source "Image").

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tavro {

class Image {
 public:
  enum class Format { Unknown, Jpeg, Png, Gif, Bmp };

  // The format the bytes start with.
  static Format Sniff(std::string_view bytes);
  // Width and height read from the header alone (nothing decoded); nothing when the header is
  // not one of the four formats or is cut short.
  static std::optional<std::pair<int64_t, int64_t>> PeekSize(std::string_view bytes);
  // The format a file name's extension asks for ("a.JPG" gives Jpeg); Unknown otherwise.
  static Format FormatOfName(std::string_view fileName);

  // Decodes a picture. A header announcing more than maxPixels pixels is refused before
  // anything is decoded (8000, "图片尺寸过大"); bytes that are no picture fail with 9000.
  static Image Open(std::string_view bytes, int64_t maxPixels);
  static Image OpenFile(const std::string& path, int64_t maxPixels);

  Image(Image&&) noexcept;
  Image& operator=(Image&&) noexcept;
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  ~Image();

  int Width() const;
  int Height() const;
  Format SourceFormat() const { return format_; }

  // A copy resampled to width x height (each at least 1).
  Image Resampled(int width, int height) const;
  // Height that keeps the ratio at the given width: floor(height * width / this width), >= 1.
  int HeightForWidth(int width) const;

  // Draws UTF-8 text with its baseline-left corner near (x, y + size): x, y is the top left of
  // the text as a picture component places it. fontName is a font file, or a family looked up
  // among the installed fonts; when neither is found (or the font lacks the characters) the
  // WenQuanYi font is used, else DejaVu Sans. rgb is 0xRRGGBB; sizePt in points.
  void DrawText(int x, int y, std::string_view text, std::string_view fontName, uint32_t rgb,
                double sizePt, bool bold);
  // Draws another picture with its top left at (x, y), blended with the given opacity (0..1)
  // and the picture's own transparency.
  void DrawImage(int x, int y, const Image& other, double opacity);

  // Pixel at (x, y) as 0xRRGGBB (tests, diagnostics).
  uint32_t PixelRgb(int x, int y) const;

  // Encoded in a format (Unknown: the format the picture was read from); JPEG at the quality.
  std::string Encode(Format format, int jpegQuality = 85) const;

 private:
  struct Impl;
  explicit Image(std::unique_ptr<Impl> impl, Format format);
  std::unique_ptr<Impl> impl_;
  Format format_ = Format::Unknown;
};

}  // namespace tavro
