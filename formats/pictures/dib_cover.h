// Cover boxes drawn straight into a device-independent bitmap (the bitmaps
// inside EMF and WMF drawings and old documents): the bitmap is decoded to
// RGB here, handed to a cover function, and only the pixels it changed are
// written back in the bitmap's own encoding, so its size, depth and palette
// never change. A pure function of the bytes: every offset and length is
// checked against the buffer before it is read.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "formats/contract/pictures.h"

namespace tw::pictures {

// Where a bitmap lies in a buffer: its BITMAPINFOHEADER, and its pixel bits
// (none for a packed bitmap, whose bits follow the header and colour table;
// a length of none means as long as the rows need).
struct DibPlace {
  size_t header = 0;
  std::optional<size_t> bits;
  std::optional<size_t> bits_length;
};

// The covered pixels of a picture, same size; none when it cannot be read
// (the recogniser could not load).
using CoverPixels = std::function<std::optional<Pixels>(const Pixels&)>;

enum class DibCover {
  unchanged,   // nothing to cover, or too small to hold text
  covered,     // boxes were painted into the bits
  unreadable,  // a bitmap of a kind or state that cannot be checked
};

// Bitmaps smaller than this on a side hold no readable text.
inline constexpr int DIB_MIN_SIDE = 8;
// The most pixels a bitmap may have to be read.
inline constexpr long long DIB_MAX_PIXELS = 1ll << 27;

// Uncompressed bitmaps of 1, 4, 8, 16 (5-5-5 or 5-6-5), 24 and 32 bits,
// bottom-up or top-down; run-length and embedded JPEG or PNG bitmaps are
// unreadable. Covered pixels of a palette bitmap take the nearest entry.
DibCover dib_redact(std::string& buffer, const DibPlace& place, const CoverPixels& cover);

}  // namespace tw::pictures
