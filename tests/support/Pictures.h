#pragma once
// Pictures made in the test: one colour, a size, PNG or JPEG bytes.

#include <gd.h>

#include <cstdint>
#include <string>

namespace tavro::test {

enum class PictureType { Png, Jpeg, Gif, Bmp };

// A picture of one colour (0xRRGGBB), optionally with a square of another colour at its top
// left corner, encoded as asked.
inline std::string MakePicture(int width, int height, uint32_t rgb, PictureType type,
                               int squareSize = 0, uint32_t squareRgb = 0, int alpha = 0) {
  gdImagePtr im = gdImageCreateTrueColor(width, height);
  gdImageAlphaBlending(im, 0);
  gdImageSaveAlpha(im, 1);
  gdImageFilledRectangle(im, 0, 0, width - 1, height - 1,
                         gdTrueColorAlpha((rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255, alpha));
  if (squareSize > 0) {
    gdImageFilledRectangle(
        im, 0, 0, squareSize - 1, squareSize - 1,
        gdTrueColor((squareRgb >> 16) & 255, (squareRgb >> 8) & 255, squareRgb & 255));
  }
  int size = 0;
  void* data = type == PictureType::Png    ? gdImagePngPtr(im, &size)
               : type == PictureType::Jpeg ? gdImageJpegPtr(im, &size, 90)
               : type == PictureType::Gif  ? gdImageGifPtr(im, &size)
                                           : gdImageBmpPtr(im, &size, 0);
  std::string bytes(static_cast<const char*>(data), static_cast<size_t>(size));
  gdFree(data);
  gdImageDestroy(im);
  return bytes;
}

// The PNG header of a picture announcing width x height (the rest is cut short).
inline std::string PngHeaderOnly(uint32_t width, uint32_t height) {
  std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (uint32_t v : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((v >> shift) & 255);
  }
  bytes += std::string("\x08\x06\0\0\0", 5);
  bytes += std::string(64, '\0');
  return bytes;
}

}  // namespace tavro::test
