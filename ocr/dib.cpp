// The bitmap reader and writer: headers checked against the data before any
// pixel is read, rows padded to four bytes.
#include "ocr/dib.h"

#include <algorithm>
#include <cstring>

#include "core/errors.h"

namespace tw::ocr {

namespace {

[[noreturn]] void bad() { throw Error("picture could not be decoded", ErrorKind::damaged); }

uint32_t u32(std::span<const uint8_t> b, size_t at) {
  if (at + 4 > b.size()) bad();
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t u16(std::span<const uint8_t> b, size_t at) {
  if (at + 2 > b.size()) bad();
  return uint16_t(b[at] | b[at + 1] << 8);
}

void put16(std::string& s, uint16_t v) { s += {char(v & 0xFF), char(v >> 8)}; }
void put32(std::string& s, uint32_t v) {
  put16(s, uint16_t(v & 0xFFFF));
  put16(s, uint16_t(v >> 16));
}

size_t row_bytes(int width, int bits) { return ((static_cast<size_t>(width) * bits + 31) / 32) * 4; }

}  // namespace

Bitmap decode_bmp(std::span<const uint8_t> b) {
  if (b.size() < 26 || b[0] != 'B' || b[1] != 'M') bad();
  const uint32_t data_at = u32(b, 10);
  const uint32_t header = u32(b, 14);
  if (header < 40 || header > 124) bad();  // the old 12-byte header is not read
  const auto width = static_cast<int32_t>(u32(b, 18));
  const auto raw_height = static_cast<int32_t>(u32(b, 22));
  const int bits = u16(b, 28);
  const uint32_t compression = u32(b, 30);
  Bitmap out;
  out.bits = bits;
  out.x_ppm = static_cast<int32_t>(u32(b, 38));
  out.y_ppm = static_cast<int32_t>(u32(b, 42));
  if (compression != 0 && !(compression == 3 && (bits == 32 || bits == 16)))
    throw Error("compressed bitmaps are not redacted yet");
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) throw Error("compressed bitmaps are not redacted yet");
  if (raw_height == INT32_MIN || width <= 0) bad();
  const bool top_down = raw_height < 0;
  const int height = top_down ? -raw_height : raw_height;
  check_picture_size(width, height);
  const size_t stride = row_bytes(width, bits);
  if (data_at > b.size() || stride * static_cast<size_t>(height) > b.size() - data_at) bad();

  Picture& p = out.picture;
  if (bits <= 8) {
    const uint32_t used = u32(b, 46);
    const size_t entries = used ? used : (size_t(1) << bits);
    if (entries > 256) bad();
    const size_t pal_at = 14 + header + (compression == 3 ? 12 : 0);
    if (pal_at + entries * 4 > data_at) bad();
    p = Picture(Mode::palette, width, height);
    for (size_t i = 0; i < entries; ++i)
      p.palette.push_back({b[pal_at + i * 4 + 2], b[pal_at + i * 4 + 1], b[pal_at + i * 4], 255});
  } else {
    p = Picture(bits == 32 ? Mode::rgba : Mode::rgb, width, height);
  }
  // 32-bit masks: only the usual byte order is read.
  if (bits == 32 && compression == 3) {
    const size_t masks_at = header >= 52 ? 54 : 14 + header;
    if (u32(b, masks_at) != 0x00FF0000 || u32(b, masks_at + 4) != 0x0000FF00 || u32(b, masks_at + 8) != 0x000000FF)
      throw Error("compressed bitmaps are not redacted yet");
  }
  const bool alpha_given = bits == 32 && header >= 56 && compression == 3 && u32(b, 66) == 0xFF000000;
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = b.data() + data_at + stride * static_cast<size_t>(top_down ? y : height - 1 - y);
    uint8_t* dst = p.row(y);
    for (int x = 0; x < width; ++x) {
      if (bits <= 8) {
        const int per = 8 / bits;
        const int v = (src[x / per] >> ((per - 1 - x % per) * bits)) & ((1 << bits) - 1);
        if (v >= static_cast<int>(p.palette.size())) bad();
        dst[x] = static_cast<uint8_t>(v);
      } else {
        const uint8_t* s = src + x * (bits / 8);
        uint8_t* d = dst + x * p.channels();
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
        if (bits == 32) d[3] = alpha_given ? s[3] : 255;
      }
    }
  }
  return out;
}

std::string encode_bmp(const Bitmap& bm) {
  const Picture& p = bm.picture;
  const bool indexed = p.mode == Mode::palette;
  const int bits = indexed ? (bm.bits <= 8 ? bm.bits : 8) : (p.mode == Mode::rgba ? 32 : 24);
  const Picture flat = indexed || p.mode == Mode::rgba || p.mode == Mode::rgb ? p : p.to_rgb();
  const size_t stride = row_bytes(p.width, bits);
  const size_t entries = indexed ? std::min<size_t>(p.palette.size(), size_t(1) << bits) : 0;
  const uint32_t data_at = 14 + 40 + static_cast<uint32_t>(entries * 4);
  std::string out = "BM";
  put32(out, data_at + static_cast<uint32_t>(stride * p.height));
  put32(out, 0);
  put32(out, data_at);
  put32(out, 40);
  put32(out, static_cast<uint32_t>(p.width));
  put32(out, static_cast<uint32_t>(p.height));
  put16(out, 1);
  put16(out, static_cast<uint16_t>(bits));
  put32(out, 0);
  put32(out, static_cast<uint32_t>(stride * p.height));
  put32(out, static_cast<uint32_t>(bm.x_ppm));
  put32(out, static_cast<uint32_t>(bm.y_ppm));
  put32(out, static_cast<uint32_t>(entries));
  put32(out, 0);
  for (size_t i = 0; i < entries; ++i) out += {char(p.palette[i][2]), char(p.palette[i][1]), char(p.palette[i][0]), '\0'};
  std::string row(stride, '\0');
  for (int y = p.height - 1; y >= 0; --y) {
    std::fill(row.begin(), row.end(), '\0');
    const uint8_t* src = flat.row(y);
    for (int x = 0; x < p.width; ++x) {
      if (indexed) {
        const int per = 8 / bits;
        const int v = std::min<int>(src[x], static_cast<int>(entries) - 1);
        row[x / per] = static_cast<char>(row[x / per] | v << ((per - 1 - x % per) * bits));
      } else {
        const uint8_t* s = src + x * flat.channels();
        char* d = row.data() + x * (bits / 8);
        d[0] = char(s[2]);
        d[1] = char(s[1]);
        d[2] = char(s[0]);
        if (bits == 32) d[3] = char(s[3]);
      }
    }
    out += row;
  }
  return out;
}

}  // namespace tw::ocr
