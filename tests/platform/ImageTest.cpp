// The picture wrapper: formats by content, sizes from headers, resampling, text and picture
// drawing, refusal of pictures too large to decode.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/CmsError.h"
#include "platform/Image.h"
#include "support/Expect.h"
#include "support/Pictures.h"

namespace tavro::test {
namespace {

// Budget on width times height passed to Open, large enough for every picture here; the limit is
// inclusive, since 100×100 passes a budget of 10000 while 100×101 fails it.
constexpr int64_t kMax = 40'000'000;

// Takes one 8-bit channel out of a 0xRRGGBB value: shift 16 is red, 8 green, 0 blue, so
// Channel(0x336699, 8) is 0x66, or 102.
int Channel(uint32_t rgb, int shift) { return static_cast<int>((rgb >> shift) & 255); }

// Pixels of the region that differ from the colour.
int Changed(const Image& im, uint32_t rgb, int x0, int y0, int x1, int y1) {
  // The region is half-open, columns x0 to x1-1 and rows y0 to y1-1, and a pixel counts only if
  // its PixelRgb differs from the colour exactly.
  int n = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) n += im.PixelRgb(x, y) != rgb;
  }
  return n;
}

TEST(ImageTest, FormatsAndSizesComeFromTheContent) {
  struct Case {
    PictureType type;
    int w, h;
    Image::Format format;
  };
  // Each case checks that Sniff, PeekSize and a full Open agree on the format and size of a
  // picture whose true size is known.
  for (const Case& c : std::vector<Case>{{PictureType::Png, 480, 360, Image::Format::Png},
                                         {PictureType::Jpeg, 300, 300, Image::Format::Jpeg},
                                         {PictureType::Gif, 20, 10, Image::Format::Gif},
                                         {PictureType::Bmp, 33, 17, Image::Format::Bmp}}) {
    const std::string bytes = MakePicture(c.w, c.h, 0x336699, c.type);
    EXPECT_EQ(Image::Sniff(bytes), c.format);
    auto size = Image::PeekSize(bytes);
    ASSERT_TRUE(size);
    EXPECT_EQ(*size, (std::pair<int64_t, int64_t>(c.w, c.h)));
    Image im = Image::Open(bytes, kMax);
    EXPECT_EQ(im.Width(), c.w);
    EXPECT_EQ(im.Height(), c.h);
    EXPECT_EQ(im.SourceFormat(), c.format);
  }
  EXPECT_EQ(Image::Sniff("plain text, no picture"), Image::Format::Unknown);
  // A PNG cut to its first 20 bytes no longer holds a full width and height, so PeekSize gives
  // nothing instead of a wrong size.
  EXPECT_FALSE(Image::PeekSize(MakePicture(8, 8, 0, PictureType::Png).substr(0, 20)));
  // Six bytes of GIF signature are not a picture: Open fails with code 9000.
  ExpectCmsError([&] { Image::Open("GIF89a", kMax); }, 9000);
}

TEST(ImageTest, NamesChooseTheSavedFormat) {
  const std::vector<std::pair<std::string, Image::Format>> cases = {
      {"a.jpg", Image::Format::Jpeg}, {"a.JPEG", Image::Format::Jpeg},
      {"a.png", Image::Format::Png},  {"a.gif", Image::Format::Gif},
      {"a.bmp", Image::Format::Bmp},  {"a.txt", Image::Format::Unknown},
      {"jpg", Image::Format::Unknown}};
  // The extension is matched without regard to case ("a.JPEG"), and a bare "jpg" with no dot names
  // no format.
  for (const auto& [name, format] : cases) EXPECT_EQ(Image::FormatOfName(name), format) << name;
  Image im = Image::Open(MakePicture(40, 30, 0xFF0000, PictureType::Png), kMax);
  for (auto format :
       {Image::Format::Jpeg, Image::Format::Png, Image::Format::Gif, Image::Format::Bmp}) {
    // Round trip: the bytes written for each format sniff as that format and decode back to the
    // original width.
    const std::string bytes = im.Encode(format);
    EXPECT_EQ(Image::Sniff(bytes), format);
    EXPECT_EQ(Image::Open(bytes, kMax).Width(), 40);
  }
  // Asking for no particular format writes PNG.
  EXPECT_EQ(Image::Sniff(im.Encode(Image::Format::Unknown)), Image::Format::Png);
}

TEST(ImageTest, ResamplingKeepsTheRatio) {
  struct Case {
    int w, h, width, height;
  };
  // HeightForWidth scales the height by the width ratio: 360×120/480 is 90, 7×60/120 is 3.5 and
  // yields 3, so a half is not rounded up, while 1×10/100 is 0.1 and still yields 1.
  for (const Case& c : std::vector<Case>{
           {480, 360, 120, 90}, {300, 300, 120, 120}, {100, 1, 10, 1}, {120, 7, 60, 3}}) {
    Image im = Image::Open(MakePicture(c.w, c.h, 0x00FF00, PictureType::Jpeg), kMax);
    EXPECT_EQ(im.HeightForWidth(c.width), c.height);
    Image small = im.Resampled(c.width, im.HeightForWidth(c.width));
    EXPECT_EQ(small.Width(), c.width);
    EXPECT_EQ(small.Height(), c.height);
  }
}

TEST(ImageTest, PicturesTooLargeAreRefusedBeforeDecoding) {
  // The PNG header alone claims 100000×100000 pixels, far over the budget, so Open must fail with
  // code 8000 and its message from the header, before any pixel data would be needed.
  ExpectCmsError([&] { Image::Open(PngHeaderOnly(100000, 100000), kMax); }, 8000, "",
                 "图片尺寸过大");
  EXPECT_NO_THROW(Image::Open(MakePicture(100, 100, 0, PictureType::Png), 10000));
  EXPECT_THROW(Image::Open(MakePicture(100, 101, 0, PictureType::Png), 10000), CmsError);
}

TEST(ImageTest, TextIsDrawnWhereItWasPlacedInItsColour) {
  // A named font, a Chinese font name, an empty name and a path that does not exist must all still
  // draw the text.
  for (const char* font : {"DejaVu Sans", "宋体", "", "/no/such/font.ttf"}) {
    SCOPED_TRACE(font);
    Image im = Image::Open(MakePicture(300, 100, 0xFFFFFF, PictureType::Png), kMax);
    im.DrawText(20, 30, "Sample", font, 0x0000FF, 14, true);
    // Ink appears inside the box to the right of and below (20, 30) and nowhere above row 28,
    // below row 65 or left of column 18, so the point given is the top left of the text.
    EXPECT_GT(Changed(im, 0xFFFFFF, 20, 30, 120, 60), 30);
    EXPECT_EQ(Changed(im, 0xFFFFFF, 0, 0, 300, 28), 0);
    EXPECT_EQ(Changed(im, 0xFFFFFF, 0, 65, 300, 100), 0);
    EXPECT_EQ(Changed(im, 0xFFFFFF, 0, 0, 18, 100), 0);
    // The darkest pixel drawn is blue.
    uint32_t darkest = 0xFFFFFF;
    for (int y = 30; y < 60; ++y) {
      for (int x = 20; x < 120; ++x) {
        // The darkest pixel is picked by its red channel; it must be nearly pure blue, which shows
        // the requested colour is used where the glyphs are solid.
        if (Channel(im.PixelRgb(x, y), 16) < Channel(darkest, 16)) darkest = im.PixelRgb(x, y);
      }
    }
    EXPECT_LT(Channel(darkest, 16), 40);
    EXPECT_LT(Channel(darkest, 8), 40);
    EXPECT_GT(Channel(darkest, 0), 200);
  }
}

TEST(ImageTest, ChineseTextDrawsWithAFontThatLacksIt) {
  // DejaVu has no Chinese: the WenQuanYi font takes over.
  for (const char* font : {"DejaVu Sans", "宋体"}) {
    Image im = Image::Open(MakePicture(200, 60, 0xFFFFFF, PictureType::Png), kMax);
    im.DrawText(5, 5, "水印测试", font, 0x000000, 14, true);
    // Only the number of changed pixels is checked, since which fallback glyphs appear is not
    // under test.
    EXPECT_GT(Changed(im, 0xFFFFFF, 0, 0, 200, 60), 100) << font;
  }
}

TEST(ImageTest, ASecondPictureIsBlendedWithItsOpacityAndOwnAlpha) {
  Image base = Image::Open(MakePicture(100, 100, 0xFFFFFF, PictureType::Png), kMax);
  Image mark = Image::Open(MakePicture(20, 20, 0xFF0000, PictureType::Png), kMax);
  // Red at opacity 0.5 over white: red stays 255 while green and blue drop to about 255×0.5, or
  // 128, over exactly the 20×20 square at (10, 10) and nowhere else.
  base.DrawImage(10, 10, mark, 0.5);
  const uint32_t p = base.PixelRgb(15, 15);
  EXPECT_EQ(Channel(p, 16), 255);
  EXPECT_NEAR(Channel(p, 8), 128, 1);
  EXPECT_NEAR(Channel(p, 0), 128, 1);
  EXPECT_EQ(Changed(base, 0xFFFFFF, 30, 0, 100, 100), 0);
  EXPECT_EQ(Changed(base, 0xFFFFFF, 0, 0, 100, 10), 0);
  EXPECT_EQ(Changed(base, 0xFFFFFF, 10, 10, 30, 30), 400);

  // A fully transparent mark with an opaque green square: only the square shows.
  Image clear =
      Image::Open(MakePicture(30, 30, 0xFF0000, PictureType::Png, 10, 0x00FF00, 127), kMax);
  Image base2 = Image::Open(MakePicture(100, 100, 0xFFFFFF, PictureType::Png), kMax);
  // The mark's own alpha is applied as well as the opacity: only its green square replaces white,
  // so exactly 100 pixels change and (55, 55) is pure green.
  base2.DrawImage(50, 50, clear, 1.0);
  EXPECT_EQ(base2.PixelRgb(55, 55), 0x00FF00u);
  EXPECT_EQ(Changed(base2, 0xFFFFFF, 0, 0, 100, 100), 100);
  // Drawn partly outside the picture: clipped, no failure.
  EXPECT_NO_THROW(base2.DrawImage(-10, 95, mark, 0.5));
}

}  // namespace
}  // namespace tavro::test
