// Cover boxes painted into bitmaps at every depth and layout: only the
// covered pixel's bits change, in the bitmap's own encoding, palette pixels
// take the nearest entry, and bitmaps that cannot be checked say so.
#include "formats/pictures/dib_cover.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace tw::pictures {
namespace {

std::string le16(uint32_t v) { return {char(v & 0xFF), char(v >> 8 & 0xFF)}; }
// The low half goes first, so 2835 (0x0B13) becomes 13 0B 00 00.
std::string le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }

using Rgb = std::array<uint8_t, 3>;
constexpr Rgb WHITE = {255, 255, 255};
// Eight pixels fill whole bytes at the depths used here. Rows must still be multiples of four
// bytes, so a 1-bit row needs one byte of pixels and three of padding, while a 24-bit row is
// exactly 24 bytes.
constexpr int SIDE = 8;

// A packed bitmap of SIDE × SIDE pixels whose every row is `row`; a negative
// height stores the top row first.
std::string dib(int bits, int height, uint32_t compression, const std::vector<uint32_t>& masks,
                const std::vector<Rgb>& table, const std::string& row, uint32_t header_size = 40) {
  // These fields add up to the 40-byte header. The cast keeps a negative height in two's
  // complement, so -8 is written as F8 FF FF FF.
  std::string b = le32(header_size) + le32(SIDE) + le32(uint32_t(height)) + le16(1) + le16(uint32_t(bits)) +
                  le32(compression) + le32(0) + le32(2835) + le32(2835) + le32(uint32_t(table.size())) + le32(0);
  // A larger header is filled up with zeros; header_size must be at least 40, or the unsigned
  // subtraction wraps.
  b += std::string(header_size - 40, '\0');
  for (uint32_t m : masks) b += le32(m);
  // Palette entries are stored blue, green, red and a zero byte, the reverse of the order in Rgb.
  for (const Rgb& c : table) b += std::string{char(c[2]), char(c[1]), char(c[0]), '\0'};
  for (int y = 0; y < std::abs(height); ++y) b += row;
  return b;
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Paints pixel (1, 0) of the top row black.
std::optional<Pixels> one_black_pixel(const Pixels& p) {
  Pixels out = p;
  // Pixels hold three bytes each, so pixel 1 occupies bytes 3 to 5. Replacing three bytes with
  // three keeps the length in step with the picture's size.
  out.rgb.replace(3, 3, std::string(3, '\0'));
  return out;
}

TEST(DibCover, CoveredPixelsWrittenInTheBitmapsOwnEncoding) {
  // The nearest entry to black is the dark blue at index 2: its squared distance is 90² = 8100,
  // against 3 × 128² = 49152 for the grey.
  const std::vector<Rgb> no_black = {WHITE, {128, 128, 128}, {0, 0, 90}};
  struct Case {
    const char* what;
    int bits;
    bool top_down;
    uint32_t compression;
    std::vector<uint32_t> masks;
    std::vector<Rgb> table;
    std::string row;        // one row, every pixel white
    size_t at;              // where pixel 1 of a row begins
    // Below eight bits the pixel shares its byte with others, leftmost pixel in the highest bits.
    // At 1 bit, index 1 in pixel 1 gives 0x40; at 4 bits, index 2 lands in the low half and gives
    // 0x02.
    std::string expected;   // its bytes once black
  } cases[] = {
      {"1 bit", 1, false, 0, {}, {WHITE, {0, 0, 0}}, std::string(4, '\0'), 0, "\x40"},
      {"4 bits", 4, false, 0, {}, {WHITE, {255, 0, 0}, {0, 0, 0}}, std::string(4, '\0'), 0, "\x02"},
      {"8 bits, no black in the palette", 8, true, 0, {}, no_black, std::string(8, '\0'), 1, "\x02"},
      {"16 bits 5-5-5", 16, false, 0, {}, {}, std::string(16, '\xFF'), 2, std::string(2, '\0')},
      {"16 bits 5-6-5", 16, true, 3, {0xF800, 0x7E0, 0x1F}, {}, std::string(16, '\xFF'), 2, std::string(2, '\0')},
      {"24 bits", 24, false, 0, {}, {}, std::string(24, '\xFF'), 3, std::string(3, '\0')},
      {"32 bits without alpha", 32, true, 0, {}, {}, repeat(std::string("\xFF\xFF\xFF\0", 4), 8), 4,
       std::string(4, '\0')},
      {"32 bits bit fields with alpha", 32, false, 3, {0xFF0000, 0xFF00, 0xFF}, {}, std::string(32, '\x80'), 4,
       std::string("\0\0\0\xFF", 4)},
  };
  for (const Case& c : cases) {
    std::string row = c.row;
    // Sets the three colour bytes to white and leaves the fourth at 0x80. Neighbouring pixels must
    // keep that alpha, while the covered pixel is expected to come out with 0xFF.
    if (c.bits == 32 && c.compression == 3)
      for (size_t k = 0; k < row.size(); k += 4) row.replace(k, 3, std::string(3, '\xFF'));
    const std::string before = dib(c.bits, c.top_down ? -SIDE : SIDE, c.compression, c.masks, c.table, row);
    std::string buffer = before;
    Pixels seen;
    auto cover = [&](const Pixels& p) {
      seen = p;
      return one_black_pixel(p);
    };
    ASSERT_EQ(dib_redact(buffer, {}, cover), DibCover::covered) << c.what;
    EXPECT_EQ(seen.rgb, std::string(SIDE * SIDE * 3, '\xFF')) << c.what << ": read as white";
    // The pixels are the last part of the bitmap, so counting back from the end skips header,
    // masks and palette whatever their sizes.
    const size_t bits_at = before.size() - row.size() * SIDE;
    // Bottom-up bitmaps store the top row last: for 24 bits it starts 24 × 7 = 168 bytes into the
    // pixels.
    const size_t top = bits_at + (c.top_down ? 0 : row.size() * (SIDE - 1));
    std::string expected = before;
    expected.replace(top + c.at, c.expected.size(), c.expected);
    EXPECT_EQ(buffer, expected) << c.what;
  }
}

TEST(DibCover, BitmapsThatCannotBeCheckedOrHoldNothing) {
  const std::string row24(24, '\xFF');
  // 40 header bytes and 8 rows of 24 make 232, with nothing spare, so removing a single byte
  // already cuts the pixels short.
  const std::string good = dib(24, SIDE, 0, {}, {}, row24);
  auto same = [](const Pixels& p) { return std::optional<Pixels>(p); };
  auto none = [](const Pixels&) { return std::optional<Pixels>(); };
  // The returned picture is consistent in itself, 2 × 2 × 3 = 12 bytes, so its differing size is
  // the reason for refusal.
  auto smaller = [](const Pixels&) { return std::optional<Pixels>(Pixels{2, 2, std::string(12, '\0')}); };
  struct Case {
    const char* what;
    std::string data;
    DibPlace place;
    CoverPixels cover;
    DibCover expected;
  } cases[] = {
      {"nothing to cover", good, {}, same, DibCover::unchanged},
      {"no recogniser", good, {}, none, DibCover::unreadable},
      {"a different size back", good, {}, smaller, DibCover::unreadable},
      {"run-length", dib(8, SIDE, 1, {}, {WHITE}, std::string(8, '\0')), {}, one_black_pixel, DibCover::unreadable},
      {"2 bits", dib(2, SIDE, 0, {}, {WHITE}, std::string(4, '\0')), {}, one_black_pixel, DibCover::unreadable},
      {"odd 32-bit masks", dib(32, SIDE, 3, {0xFF, 0xFF00, 0xFF0000}, {}, std::string(32, '\0')), {}, one_black_pixel,
       DibCover::unreadable},
      {"core header", std::string("\x0C\0\0\0", 4) + std::string(200, '\0'), {}, one_black_pixel, DibCover::unreadable},
      {"bits cut short", good.substr(0, good.size() - 1), {}, one_black_pixel, DibCover::unreadable},
      {"bits placed past the end", good, {0, good.size(), std::nullopt}, one_black_pixel, DibCover::unreadable},
      {"bits length too short", good, {0, 40, 10}, one_black_pixel, DibCover::unreadable},
      {"too small to hold text", dib(24, 4, 0, {}, {}, row24), {}, one_black_pixel, DibCover::unchanged},
      {"header past the end", good, {good.size() - 10, std::nullopt, std::nullopt}, one_black_pixel,
       DibCover::unreadable},
  };
  for (const Case& c : cases) {
    // dib_redact works in place, so each case gets a copy and c.data stays available for the
    // comparison.
    std::string buffer = c.data;
    EXPECT_EQ(dib_redact(buffer, c.place, c.cover), c.expected) << c.what;
    EXPECT_EQ(buffer, c.data) << c.what << ": bytes untouched";
  }
}

}  // namespace
}  // namespace tw::pictures
