// Our bitmap reader on hand-made files: run-length coded 8- and 4-bit
// indices (runs, literal stretches, moves, line ends) and colour masks of 16
// and 32 bits, with damaged runs failing rather than passing in part.
#include "ocr/dib.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.h"

namespace tw::ocr {
namespace {

void put16(std::string& s, uint32_t v) { s += {char(v & 0xFF), char(v >> 8 & 0xFF)}; }
void put32(std::string& s, uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

// A BMP file: its header of `header` bytes, the colour masks (inside a
// header of 56 bytes or after one of 40), the palette, then `data`.
std::string bmp(int width, int height, int bits, int compression, const std::vector<uint32_t>& palette,
                const std::vector<uint32_t>& masks, const std::string& data, uint32_t header = 40) {
  std::string head;
  put32(head, header);
  put32(head, static_cast<uint32_t>(width));
  put32(head, static_cast<uint32_t>(height));
  put16(head, 1);
  put16(head, static_cast<uint32_t>(bits));
  put32(head, static_cast<uint32_t>(compression));
  put32(head, static_cast<uint32_t>(data.size()));
  put32(head, 2835);
  put32(head, 2835);
  put32(head, static_cast<uint32_t>(palette.size()));
  put32(head, 0);
  for (uint32_t m : masks) put32(head, m);
  head.resize(std::max<size_t>(head.size(), header), '\0');
  for (uint32_t c : palette) put32(head, c);
  std::string out = "BM";
  put32(out, static_cast<uint32_t>(14 + head.size() + data.size()));
  put32(out, 0);
  put32(out, static_cast<uint32_t>(14 + head.size()));
  return out + head + data;
}

Bitmap read(const std::string& file) {
  return decode_bmp(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(file.data()), file.size()));
}

std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s += static_cast<char>(v);
  return s;
}

const std::vector<uint32_t> FOUR = {0xFFFFFF, 0x000000, 0xFF0000, 0x00FF00};

TEST(Bitmaps, RunLengthAndMaskedBitmapsAreRead) {
  struct Case {
    std::string name, file;
    Mode mode;
    std::vector<uint8_t> pixels;  // top row first
  };
  const std::vector<Case> cases = {
      // Bottom row: a run of three, then three literal indices padded to two
      // bytes; top row: a move two right, a run of two, then the end.
      {"rle8",
       bmp(6, 2, 8, 1, FOUR, {},
           bytes({3, 1, 0, 3, 2, 3, 2, 0, 0, 0, 0, 2, 2, 0, 2, 3, 0, 1})),
       Mode::palette,
       {0, 0, 3, 3, 0, 0, 1, 1, 1, 2, 3, 2}},
      // Runs alternate their two nibbles; a literal stretch of three nibbles.
      {"rle4",
       bmp(6, 2, 4, 2, FOUR, {}, bytes({6, 0x12, 0, 0, 0, 3, 0x31, 0x20, 3, 0x30, 0, 1})),
       Mode::palette,
       {3, 1, 2, 3, 0, 3, 1, 2, 1, 2, 1, 2}},
      // Five-six-five colour in 16 bits: red, green, blue, white.
      {"masks16", bmp(4, 1, 16, 3, {}, {0xF800, 0x07E0, 0x001F}, bytes({0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF})),
       Mode::rgb,
       {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}},
      // Five bits a colour when no masks are given.
      {"plain16", bmp(1, 1, 16, 0, {}, {}, bytes({0x00, 0x7C, 0, 0})), Mode::rgb, {255, 0, 0}},
      // Four-bit colour and alpha in 16 bits, the alpha mask in the
      // alpha-bitfields form: red half see-through.
      {"alpha16", bmp(1, 1, 16, 6, {}, {0x0F00, 0x00F0, 0x000F, 0xF000}, bytes({0x00, 0x8F, 0, 0})), Mode::rgba,
       {255, 0, 0, 136}},
      // Two bits an index.
      {"pal2", bmp(4, 1, 2, 0, FOUR, {}, bytes({0x1B, 0, 0, 0})), Mode::palette, {0, 1, 2, 3}},
      // 32 bits in red-green-blue-alpha byte order, alpha in the header.
      {"masks32", bmp(1, 1, 32, 3, {}, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, bytes({10, 20, 30, 40}), 56),
       Mode::rgba,
       {10, 20, 30, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bitmap b = read(c.file);
    EXPECT_EQ(b.picture.mode, c.mode);
    EXPECT_EQ(b.picture.pixels, c.pixels);
    // Written back uncompressed, it reads the same (16 bits as 24 or, with
    // alpha, 32).
    const Bitmap again = read(encode_bmp(b));
    EXPECT_EQ(again.picture.pixels, c.pixels);
    EXPECT_EQ(again.bits, b.bits == 16 ? (c.mode == Mode::rgba ? 32 : 24) : b.bits);
  }
}

TEST(Bitmaps, DamagedRunsFailAsDamaged) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"no end code", bmp(6, 1, 8, 1, FOUR, {}, bytes({6, 1, 0, 0}))},
      {"run past the edge", bmp(6, 1, 8, 1, FOUR, {}, bytes({7, 1, 0, 1}))},
      {"index past the palette", bmp(6, 1, 8, 1, FOUR, {}, bytes({2, 9, 0, 1}))},
      {"move past the top", bmp(6, 1, 8, 1, FOUR, {}, bytes({0, 2, 0, 5, 0, 1}))},
      {"literal cut short", bmp(6, 1, 8, 1, FOUR, {}, bytes({0, 5, 1, 1}))},
      {"top-down runs", bmp(6, -1, 8, 1, FOUR, {}, bytes({6, 1, 0, 1}))},
  };
  for (const auto& [name, file] : cases) {
    SCOPED_TRACE(name);
    try {
      read(file);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind, ErrorKind::damaged);
    }
  }
  // A bitmap holding a JPEG is a kind not read, not a damaged one.
  try {
    read(bmp(1, 1, 0, 4, {}, {}, "\xFF\xD8\xFF"));
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.tw_reason, "compressed bitmaps are not redacted yet");
  }
}

}  // namespace
}  // namespace tw::ocr
