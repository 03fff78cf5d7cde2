// Decoding picture files into a Picture and encoding one back, over the raw
// codec libraries (libjpeg-turbo, libpng, libtiff, libwebp, giflib, libheif).
// A JPEG keeps its quantisation tables and chroma subsampling so that a
// covered copy can be written at the quality the original had.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ocr/picture.h"

namespace tw::ocr {

// What a JPEG was written with: its quantisation tables by table number, and
// for each component the table it uses and its sampling factors.
struct JpegTables {
  std::vector<std::array<uint16_t, 64>> quant;  // natural (row-major) order
  std::vector<int> component_table;
  std::vector<std::pair<int, int>> sampling;  // (horizontal, vertical)
};

struct Decoded {
  Picture picture;
  std::string format;  // "jpeg", "png", "tiff", "webp", "gif" or "heif"
  int frames = 1;      // frames of an animation or pages of a TIFF; the first is decoded
  std::optional<JpegTables> jpeg;
  bool damaged = false;  // the data ended early or held errors the codec stepped over
};

// The format of a file's bytes by their signature, or empty.
std::string sniff_picture(std::span<const uint8_t> bytes);

// The first frame of a picture file. Throws tw::Error with a short reason
// ("not a picture", "picture could not be decoded", "picture too large") on
// input it cannot read; never reads or allocates past MAX_PICTURE_PIXELS.
Decoded decode_picture(std::span<const uint8_t> bytes);

// PNG bytes of a picture at zlib level 0-9.
std::vector<uint8_t> encode_png(const Picture& picture, int level = 6);
// JPEG bytes of a grey or colour picture; with tables, written with those
// quantisation tables and that subsampling, else at the given quality;
// progressive when asked.
std::vector<uint8_t> encode_jpeg(const Picture& picture, const JpegTables* tables = nullptr, int quality = 90,
                                 bool progressive = false);

// WebP bytes of a picture: lossless when asked, else lossy at `quality`.
std::vector<uint8_t> encode_webp(const Picture& picture, bool lossless, float quality = 95);

// GIF bytes of a palette picture (256 entries at most); an entry with no
// opacity becomes the transparent colour.
std::vector<uint8_t> encode_gif(const Picture& picture);

}  // namespace tw::ocr
