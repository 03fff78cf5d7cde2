// Windows bitmaps (BMP files and the device-independent bitmaps inside
// documents) read into a Picture and written back with the same bit depth
// and resolution. Run-length coded and colour-masked bitmaps are read and
// written back uncompressed (a 16-bit one as 24 bits); one holding a JPEG or
// PNG is refused.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "ocr/picture.h"

namespace tw::ocr {

struct Bitmap {
  Picture picture;        // palette for 1, 4 and 8 bits, RGB for 16 and 24, RGBA for 32
  int bits = 24;          // bits a pixel as stored
  int x_ppm = 0, y_ppm = 0;  // pixels per metre, 0 when not given
};

// A BMP file. Throws a damaged tw::Error "picture could not be decoded" on
// data that does not hold together (a run-length bitmap whose runs end before
// their end code included), and "compressed bitmaps are not redacted yet" for
// an embedded JPEG or PNG.
Bitmap decode_bmp(std::span<const uint8_t> bytes);

// A BMP file of the bitmap, bottom-up, uncompressed, with a plain header.
std::string encode_bmp(const Bitmap& bitmap);

}  // namespace tw::ocr
