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

// Run-length coded indices (4 or 8 bits) into `p`, a palette picture, rows
// stored bottom up. Pixels the runs skip keep index 0. Data that ends before
// its end-of-bitmap code, or a run past the picture's edge, is damaged: its
// unread part must not pass as read.
void decode_runs(std::span<const uint8_t> d, int bits, Picture& p) {
  const int w = p.width, h = p.height;
  LazyZeroed<uint8_t> indices(static_cast<size_t>(w) * h);
  const size_t entries = p.palette.size();
  size_t i = 0;
  int x = 0, y = 0;  // y counts rows from the bottom
  const auto byte = [&]() -> uint8_t {
    if (i >= d.size()) bad();
    return d[i++];
  };
  const auto put = [&](int v) {
    if (x >= w || y >= h || static_cast<size_t>(v) >= entries) bad();
    indices.data()[static_cast<size_t>(h - 1 - y) * w + x++] = static_cast<uint8_t>(v);
  };
  for (;;) {
    const int count = byte();
    const int value = byte();
    if (count > 0) {
      for (int k = 0; k < count; ++k) put(bits == 8 ? value : (k % 2 == 0 ? value >> 4 : value & 0xF));
    } else if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of bitmap
      break;
    } else if (value == 2) {  // move right and up
      x += byte();
      y += byte();
      if (x > w || y > h) bad();
    } else {  // `value` indices as they are, padded to two bytes
      const size_t stored = bits == 8 ? static_cast<size_t>(value) : (static_cast<size_t>(value) + 1) / 2;
      const size_t start = i;
      if (start + stored > d.size()) bad();
      for (int k = 0; k < value; ++k) {
        const uint8_t b = d[start + (bits == 8 ? k : k / 2)];
        put(bits == 8 ? b : (k % 2 == 0 ? b >> 4 : b & 0xF));
      }
      i = start + stored + (stored & 1);
    }
  }
  std::memcpy(p.pixels.data(), indices.data(), p.pixels.size());
}

// The shift and width of a colour mask's run of bits.
struct Field {
  int shift = 0;
  uint32_t top = 0;  // the largest value, 0 for an empty mask
};

Field field(uint32_t mask) {
  Field f;
  if (!mask) return f;
  while (!(mask & 1)) {
    mask >>= 1;
    ++f.shift;
  }
  f.top = mask;
  return f;
}

uint8_t sample(uint32_t v, const Field& f) {
  if (!f.top) return 0;
  return static_cast<uint8_t>(((v >> f.shift) & f.top) * 255 / f.top);
}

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
  // Run-length coded 8- and 4-bit bitmaps and colour masks are read; a
  // bitmap holding a JPEG or PNG is not.
  const bool runs = (compression == 1 && bits == 8) || (compression == 2 && bits == 4);
  // Colour masks: three after the header, or four (alpha too) in the
  // alpha-bitfields form.
  const bool masked = (compression == 3 || compression == 6) && (bits == 16 || bits == 32);
  if (compression != 0 && !runs && !masked) throw Error("compressed bitmaps are not redacted yet");
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    throw Error("picture could not be decoded", ErrorKind::damaged);
  if (raw_height == INT32_MIN || width <= 0) bad();
  const bool top_down = raw_height < 0;
  if (runs && top_down) bad();  // run-length bitmaps are stored bottom up
  const int height = top_down ? -raw_height : raw_height;
  check_picture_size(width, height);
  const size_t stride = row_bytes(width, bits);
  if (data_at > b.size() || (!runs && stride * static_cast<size_t>(height) > b.size() - data_at)) bad();

  Picture& p = out.picture;
  if (bits <= 8) {
    const uint32_t used = u32(b, 46);
    const size_t entries = used ? used : (size_t(1) << bits);
    if (entries > 256) bad();
    const size_t pal_at = 14 + header;
    if (pal_at + entries * 4 > data_at) bad();
    p = Picture(Mode::palette, width, height);
    for (size_t i = 0; i < entries; ++i)
      p.palette.push_back({b[pal_at + i * 4 + 2], b[pal_at + i * 4 + 1], b[pal_at + i * 4], 255});
  } else {
    // 16 bits with an alpha mask keep their alpha.
    const bool alpha16 = bits == 16 && masked && (compression == 6 || header >= 56) && u32(b, 66) != 0;
    p = Picture(bits == 32 || alpha16 ? Mode::rgba : Mode::rgb, width, height);
  }
  if (runs) {
    decode_runs(b.subspan(data_at), bits, p);
    return out;
  }
  // The colour masks, right after the 40 bytes of the header in every
  // version; without them 16 bits are five a colour and 32 bits BGRX.
  uint32_t masks[4] = {0x7C00, 0x03E0, 0x001F, 0};
  if (bits == 32) {
    masks[0] = 0x00FF0000;
    masks[1] = 0x0000FF00;
    masks[2] = 0x000000FF;
  }
  if (masked) {
    for (int k = 0; k < 3; ++k) masks[k] = u32(b, 54 + 4 * k);
    if (header >= 56 || compression == 6) masks[3] = u32(b, 66);
  }
  const Field fields[4] = {field(masks[0]), field(masks[1]), field(masks[2]), field(masks[3])};
  const bool plain32 = bits == 32 && masks[0] == 0x00FF0000 && masks[1] == 0x0000FF00 && masks[2] == 0x000000FF &&
                       (masks[3] == 0 || masks[3] == 0xFF000000);
  const bool alpha_given = masks[3] != 0 && p.mode == Mode::rgba;
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = b.data() + data_at + stride * static_cast<size_t>(top_down ? y : height - 1 - y);
    uint8_t* dst = p.row(y);
    for (int x = 0; x < width; ++x) {
      if (bits <= 8) {
        const int per = 8 / bits;
        const int v = (src[x / per] >> ((per - 1 - x % per) * bits)) & ((1 << bits) - 1);
        if (v >= static_cast<int>(p.palette.size())) bad();
        dst[x] = static_cast<uint8_t>(v);
      } else if (bits == 16 || (bits == 32 && !plain32)) {
        const uint8_t* s = src + x * (bits / 8);
        const uint32_t v = bits == 16 ? uint32_t(s[0] | s[1] << 8) : uint32_t(s[0] | s[1] << 8 | s[2] << 16 | uint32_t(s[3]) << 24);
        uint8_t* d = dst + x * p.channels();
        for (int k = 0; k < 3; ++k) d[k] = sample(v, fields[k]);
        if (p.mode == Mode::rgba) d[3] = alpha_given ? sample(v, fields[3]) : 255;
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
  // 32 bits with any see-through pixel carry their alpha under a version 4
  // header with colour masks; under the plain header readers take the fourth
  // byte as unused.
  bool see_through = false;
  if (bits == 32)
    for (size_t i = 3; i < flat.pixels.size() && !see_through; i += 4) see_through = flat.pixels[i] != 255;
  const uint32_t header = see_through ? 108 : 40;
  const uint32_t data_at = 14 + header + static_cast<uint32_t>(entries * 4);
  std::string out = "BM";
  put32(out, data_at + static_cast<uint32_t>(stride * p.height));
  put32(out, 0);
  put32(out, data_at);
  put32(out, header);
  put32(out, static_cast<uint32_t>(p.width));
  put32(out, static_cast<uint32_t>(p.height));
  put16(out, 1);
  put16(out, static_cast<uint16_t>(bits));
  put32(out, see_through ? 3 : 0);
  put32(out, static_cast<uint32_t>(stride * p.height));
  put32(out, static_cast<uint32_t>(bm.x_ppm));
  put32(out, static_cast<uint32_t>(bm.y_ppm));
  put32(out, static_cast<uint32_t>(entries));
  put32(out, 0);
  if (see_through) {
    for (uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u}) put32(out, mask);
    put32(out, 0x73524742);  // "sRGB": no end points or gamma follow
    out.append(48, '\0');
  }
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
        if (bits == 32) d[3] = see_through ? char(s[3]) : 0;  // else the reserved byte, 0
      }
    }
    out += row;
  }
  return out;
}

}  // namespace tw::ocr
