// Device-independent bitmaps decoded to RGB and covered pixels packed back
// into their bits, palette entries chosen by nearest colour.
#include "formats/pictures/dib_cover.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace tw::pictures {
namespace {

// The uint8_t casts stop bytes from 0x80 up being sign-extended into the higher bits. Nothing is
// checked here, so the caller must know that both bytes lie inside the buffer.
uint32_t u16(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8;
}
uint32_t u32(const std::string& b, size_t at) { return u16(b, at) | u16(b, at + 2) << 16; }

using Rgb = std::array<uint8_t, 3>;

// Filled by layout_of alone. A returned Layout has all its rows, bits_at to bits_at + stride *
// rows, inside the buffer, which is why pixel and put index without checks.
struct Layout {
  int width = 0, rows = 0;
  bool bottom_up = true;
  int bits = 0;
  bool six_bit_green = false;  // 16 bits in 5-6-5
  std::vector<Rgb> table;
  size_t bits_at = 0;
  uint64_t stride = 0;
};

// The layout of the bitmap, or none when it cannot be checked; `small` is
// set for a bitmap with nothing to read.
std::optional<Layout> layout_of(const std::string& b, const DibPlace& place, bool& small) {
  const size_t h = place.header;
  // The offset is compared first because the unsigned subtraction would wrap if the header began
  // past the end.
  if (h > b.size() || b.size() - h < 40) return std::nullopt;
  const uint32_t header_size = u32(b, h);
  if (header_size < 40 || header_size > b.size() - h) return std::nullopt;
  Layout l;
  const auto width = static_cast<int32_t>(u32(b, h + 4)), height = static_cast<int32_t>(u32(b, h + 8));
  // A negative height means top-down rows. INT32_MIN is turned away here because std::abs cannot
  // represent its positive value.
  if (width <= 0 || height == 0 || height == INT32_MIN) {
    small = true;
    return std::nullopt;
  }
  l.width = width;
  l.rows = std::abs(height);
  l.bottom_up = height > 0;
  // This comes before the depth and compression checks, so a tiny bitmap of an unsupported kind
  // still ends as unchanged, not unreadable.
  if (l.width < DIB_MIN_SIDE || l.rows < DIB_MIN_SIDE) {
    small = true;
    return std::nullopt;
  }
  if (static_cast<long long>(l.width) * l.rows > DIB_MAX_PIXELS) return std::nullopt;
  l.bits = static_cast<int>(u16(b, h + 14));
  const uint32_t compression = u32(b, h + 16), used = u32(b, h + 32);
  if (compression != 0 && compression != 3) return std::nullopt;
  if (l.bits != 1 && l.bits != 4 && l.bits != 8 && l.bits != 16 && l.bits != 24 && l.bits != 32) return std::nullopt;
  size_t table_at = h + header_size;
  if (compression == 3) {
    // The masks follow a 40-byte header, or lie inside a larger one.
    const size_t masks = h + 40;
    if (b.size() - masks < 12) return std::nullopt;
    if (header_size == 40) table_at += 12;
    const uint32_t r = u32(b, masks), g = u32(b, masks + 4), bl = u32(b, masks + 8);
    // pixel and put use fixed channel positions, so only masks matching those positions can be
    // accepted.
    if (l.bits == 32 && !(r == 0xFF0000 && g == 0xFF00 && bl == 0xFF)) return std::nullopt;
    if (l.bits == 16) {
      if (r == 0xF800 && g == 0x7E0 && bl == 0x1F) l.six_bit_green = true;
      else if (!(r == 0x7C00 && g == 0x3E0 && bl == 0x1F)) return std::nullopt;
    }
    if (l.bits != 16 && l.bits != 32) return std::nullopt;
  }
  if (l.bits <= 8) {
    // A zero colour count stands for the full table: 4 bits give 16 entries, 64 bytes. The 64-bit
    // type keeps entries * 4 from overflowing for a huge count.
    const uint64_t entries = used ? used : (1u << l.bits);
    if (table_at > b.size() || entries * 4 > b.size() - table_at) return std::nullopt;
    for (uint64_t i = 0; i < entries; ++i) {
      const size_t e = table_at + 4 * i;
      // Entries are stored blue, green, red and a spare byte; the table keeps them as red, green,
      // blue.
      l.table.push_back({uint8_t(b[e + 2]), uint8_t(b[e + 1]), uint8_t(b[e])});
    }
    table_at += entries * 4;
  }
  // Rows are padded to whole 32-bit words: 10 pixels of 24 bits are 240 bits, which round up to 8
  // words, or 32 bytes.
  l.stride = (uint64_t(l.width) * l.bits + 31) / 32 * 4;
  const uint64_t need = l.stride * l.rows;
  l.bits_at = place.bits.value_or(table_at);
  if (place.bits_length && *place.bits_length < need) return std::nullopt;
  if (l.bits_at > b.size() || need > b.size() - l.bits_at) return std::nullopt;
  return l;
}

// Takes y counted from the top of the picture. In a bottom-up bitmap of 10 rows, y = 0 is the last
// stored row, 9.
size_t row_at(const Layout& l, int y) {
  return l.bits_at + static_cast<size_t>(l.stride) * static_cast<size_t>(l.bottom_up ? l.rows - 1 - y : y);
}

uint32_t index_at(const std::string& b, size_t row, int x, int bits) {
  const uint8_t byte = uint8_t(b[row + static_cast<size_t>(x) * bits / 8]);
  if (bits == 8) return byte;
  // At 4 bits, x = 3 falls in the row's second byte with shift 8 - 4 - 4 = 0, the low half.
  const int shift = 8 - bits - (x * bits) % 8;  // the leftmost pixel in the high bits
  return (byte >> shift) & ((1u << bits) - 1);
}

Rgb pixel(const std::string& b, const Layout& l, size_t row, int x) {
  if (l.bits <= 8) {
    if (l.table.empty()) return {0, 0, 0};
    const uint32_t i = index_at(b, row, x, l.bits);
    // An index past a short table reads as its last entry instead of running off the end.
    return l.table[std::min<size_t>(i, l.table.size() - 1)];
  }
  if (l.bits == 16) {
    const uint32_t v = u16(b, row + 2 * static_cast<size_t>(x));
    if (l.six_bit_green)
      return {uint8_t((v >> 11 & 31) * 255 / 31), uint8_t((v >> 5 & 63) * 255 / 63), uint8_t((v & 31) * 255 / 31)};
    // Each 5-bit channel is stretched to the full byte range: 31 becomes 255 and 16 becomes 131.
    return {uint8_t((v >> 10 & 31) * 255 / 31), uint8_t((v >> 5 & 31) * 255 / 31), uint8_t((v & 31) * 255 / 31)};
  }
  const size_t at = row + static_cast<size_t>(x) * (l.bits / 8);
  return {uint8_t(b[at + 2]), uint8_t(b[at + 1]), uint8_t(b[at])};
}

// Smallest sum of squared channel differences wins, and a tie keeps the lower index. With only
// black and white, grey 100 is 30000 from black and 72075 from white, so it turns black.
uint32_t nearest(const std::vector<Rgb>& table, const Rgb& c) {
  uint32_t best = 0;
  long best_d = -1;
  for (size_t i = 0; i < table.size(); ++i) {
    long d = 0;
    for (int k = 0; k < 3; ++k) d += long(table[i][k] - c[k]) * (table[i][k] - c[k]);
    if (best_d < 0 || d < best_d) {
      best_d = d;
      best = static_cast<uint32_t>(i);
    }
  }
  return best;
}

void put(std::string& b, const Layout& l, size_t row, int x, const Rgb& c, bool opaque) {
  if (l.bits <= 8) {
    const uint32_t i = nearest(l.table, c);
    char& byte = b[row + static_cast<size_t>(x) * l.bits / 8];
    if (l.bits == 8) {
      byte = static_cast<char>(i);
      return;
    }
    const int shift = 8 - l.bits - (x * l.bits) % 8;
    const uint32_t mask = ((1u << l.bits) - 1) << shift;
    // Neighbouring pixels share this byte, so only the masked bits are replaced. At 1 bit, x = 3
    // gives shift 4 and mask 0x10.
    byte = static_cast<char>((uint8_t(byte) & ~mask) | (i << shift & mask));
    return;
  }
  if (l.bits == 16) {
    // The low bits of each channel are dropped to fit: pure red becomes 0xF800 in 5-6-5 and 0x7C00
    // in 5-5-5.
    const uint32_t v = l.six_bit_green ? (uint32_t(c[0] >> 3) << 11 | uint32_t(c[1] >> 2) << 5 | uint32_t(c[2] >> 3))
                                       : (uint32_t(c[0] >> 3) << 10 | uint32_t(c[1] >> 3) << 5 | uint32_t(c[2] >> 3));
    const size_t at = row + 2 * static_cast<size_t>(x);
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
    return;
  }
  const size_t at = row + static_cast<size_t>(x) * (l.bits / 8);
  b[at] = static_cast<char>(c[2]);
  b[at + 1] = static_cast<char>(c[1]);
  b[at + 2] = static_cast<char>(c[0]);
  // Without this, a painted box could stay transparent where the bitmap uses its fourth byte as
  // alpha.
  if (l.bits == 32 && opaque) b[at + 3] = '\xFF';
}

}  // namespace

DibCover dib_redact(std::string& buffer, const DibPlace& place, const CoverPixels& cover) {
  bool small = false;
  const std::optional<Layout> found = layout_of(buffer, place, small);
  if (!found) return small ? DibCover::unchanged : DibCover::unreadable;
  const Layout& l = *found;
  Pixels source{l.width, l.rows, {}};
  source.rgb.reserve(static_cast<size_t>(l.width) * l.rows * 3);
  bool alpha = false;
  for (int y = 0; y < l.rows; ++y) {
    const size_t row = row_at(l, y);
    for (int x = 0; x < l.width; ++x) {
      const Rgb c = pixel(buffer, l, row, x);
      source.rgb.append(reinterpret_cast<const char*>(c.data()), 3);
      // One nonzero fourth byte anywhere marks the byte as alpha. If all are zero, put leaves them
      // zero.
      if (l.bits == 32 && buffer[row + 4 * static_cast<size_t>(x) + 3] != 0) alpha = true;
    }
  }
  const std::optional<Pixels> covered = cover(source);
  if (!covered) return DibCover::unreadable;
  // The loop below reads both pictures at the same offsets, so a result of another size is refused
  // before any byte of the buffer changes.
  if (covered->width != l.width || covered->height != l.rows || covered->rgb.size() != source.rgb.size())
    return DibCover::unreadable;
  bool changed = false;
  for (int y = 0; y < l.rows; ++y) {
    const size_t row = row_at(l, y);
    for (int x = 0; x < l.width; ++x) {
      const size_t at = (static_cast<size_t>(y) * l.width + x) * 3;
      // Comparing with the decoded source leaves untouched pixels unwritten, so they keep their
      // exact bits and are not rounded or matched to the palette again.
      if (covered->rgb.compare(at, 3, source.rgb, at, 3) == 0) continue;
      const Rgb c = {uint8_t(covered->rgb[at]), uint8_t(covered->rgb[at + 1]), uint8_t(covered->rgb[at + 2])};
      put(buffer, l, row, x, c, alpha);
      changed = true;
    }
  }
  return changed ? DibCover::covered : DibCover::unchanged;
}

}  // namespace tw::pictures
