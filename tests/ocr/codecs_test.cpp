// Tests of the picture codecs: round trips, kept JPEG tables, every format's
// first frame, and damaged or oversized files that must fail cleanly.
#include "ocr/codecs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <zlib.h>

#include "core/errors.h"

namespace tw::ocr {
namespace {

std::vector<uint8_t> read_data(const std::string& name) {
  std::ifstream in(std::string(TW_OCR_TEST_DATA) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

Picture gradient(Mode mode, int w, int h) {
  Picture p(mode, w, h);
  for (size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = static_cast<uint8_t>((i * 7) % 251);
  return p;
}

std::string reason_of(std::span<const uint8_t> bytes) {
  try {
    decode_picture(bytes);
  } catch (const Error& e) {
    return e.tw_reason;
  }
  return "";
}

TEST(Codecs, PngRoundTripsEveryMode) {
  for (Mode m : {Mode::grey, Mode::grey_alpha, Mode::rgb, Mode::rgba}) {
    const Picture p = gradient(m, 13, 5);
    const Decoded d = decode_picture(encode_png(p, 1));
    EXPECT_EQ(d.format, "png");
    EXPECT_EQ(d.picture.mode, m);
    EXPECT_EQ(d.picture.pixels, p.pixels);
  }
  Picture pal(Mode::palette, 3, 1);
  pal.palette = {{1, 2, 3, 255}, {4, 5, 6, 255}};
  pal.pixels = {0, 1, 1};
  const Decoded d = decode_picture(encode_png(pal));
  ASSERT_EQ(d.picture.mode, Mode::palette);
  EXPECT_EQ(d.picture.to_rgb().pixels, pal.to_rgb().pixels);
}

TEST(Codecs, JpegKeepsItsQuantisationTablesAndSubsampling) {
  const Picture p = gradient(Mode::rgb, 40, 24);
  const Decoded first = decode_picture(encode_jpeg(p, nullptr, 35));
  ASSERT_TRUE(first.jpeg);
  ASSERT_EQ(first.jpeg->quant.size(), 2u);
  EXPECT_EQ(first.jpeg->sampling[0], (std::pair{2, 2}));
  // Written again with the kept tables, the copy carries the same tables, not the default quality's.
  const Decoded again = decode_picture(encode_jpeg(first.picture, &*first.jpeg));
  EXPECT_EQ(again.jpeg->quant, first.jpeg->quant);
  EXPECT_EQ(again.jpeg->component_table, first.jpeg->component_table);
  EXPECT_EQ(again.jpeg->sampling, first.jpeg->sampling);
  const Decoded plain = decode_picture(encode_jpeg(first.picture, nullptr, 90));
  EXPECT_NE(plain.jpeg->quant, first.jpeg->quant);
  // Tables that do not fit the picture (three components on a grey picture) fall back to the quality.
  const Decoded grey = decode_picture(encode_jpeg(p.converted(Mode::grey), &*first.jpeg, 90));
  EXPECT_EQ(grey.picture.mode, Mode::grey);
  EXPECT_EQ(grey.jpeg->quant.size(), 1u);
}

TEST(Codecs, ReadsTheFirstFrameOfEachFormat) {
  struct Case {
    const char* file;
    const char* format;
    int width, height, frames;
  };
  const Case cases[] = {
      {"tiny.tif", "tiff", 12, 8, 1},
      {"tiny.webp", "webp", 12, 8, 1},
      {"tiny.heic", "heif", 12, 8, 1},
      {"frames500.gif", "gif", 8, 8, 500},
  };
  for (const auto& c : cases) {
    const Decoded d = decode_picture(read_data(c.file));
    EXPECT_EQ(d.format, c.format) << c.file;
    EXPECT_EQ(d.picture.width, c.width) << c.file;
    EXPECT_EQ(d.picture.height, c.height) << c.file;
    EXPECT_EQ(d.frames, c.frames) << c.file;
    EXPECT_FALSE(d.damaged) << c.file;
    // The gradient runs from red on top to blue at the bottom.
    if (c.format != std::string("gif")) {
      const Picture rgb = d.picture.to_rgb();
      EXPECT_GT(rgb.row(0)[0], rgb.row(0)[2]) << c.file;
      EXPECT_LT(rgb.row(7)[0], rgb.row(7)[2]) << c.file;
    }
  }
  // The GIF's first frame is white with one black dot at (1, 1).
  const Picture gif = decode_picture(read_data("frames500.gif")).picture.to_rgb();
  EXPECT_EQ(gif.row(1)[3], 0);
  EXPECT_EQ(gif.row(0)[0], 255);
}

TEST(Codecs, DamagedInputFailsCleanlyOrIsMarked) {
  // A truncated JPEG decodes to its full size with the rest filled, marked damaged.
  const auto jpeg = encode_jpeg(gradient(Mode::rgb, 64, 64), nullptr, 80);
  const std::vector<uint8_t> half(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2));
  const Decoded d = decode_picture(half);
  EXPECT_TRUE(d.damaged);
  EXPECT_EQ(d.picture.width, 64);
  // Only the header left: no pixels to speak of.
  const std::vector<uint8_t> stub(jpeg.begin(), jpeg.begin() + 20);
  EXPECT_EQ(reason_of(stub), "picture could not be decoded");

  const auto png = encode_png(gradient(Mode::rgb, 64, 64));
  EXPECT_EQ(reason_of(std::vector<uint8_t>(png.begin(), png.begin() + static_cast<long>(png.size() / 2))),
            "picture could not be decoded");
  const auto gif = read_data("frames500.gif");
  EXPECT_EQ(reason_of(std::vector<uint8_t>(gif.begin(), gif.begin() + 12)), "picture could not be decoded");
  EXPECT_EQ(reason_of(std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}), "not a picture");
  EXPECT_EQ(reason_of({}), "not a picture");
}

// A PNG that claims a size without carrying its pixels.
std::vector<uint8_t> png_header(uint32_t w, uint32_t h) {
  std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  auto be32 = [&](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
  };
  be32(w);
  be32(h);
  b.insert(b.end(), {8, 2, 0, 0, 0});
  be32(static_cast<uint32_t>(crc32(0, b.data() + 12, 17)));
  // An empty first data chunk: the reader stops at it to report the size.
  const size_t at = b.size();
  b.insert(b.end(), {0, 0, 0, 0, 'I', 'D', 'A', 'T'});
  be32(static_cast<uint32_t>(crc32(0, b.data() + at + 4, 4)));
  return b;
}

TEST(Codecs, HugeAndTinyPictures) {
  EXPECT_EQ(reason_of(png_header(30000, 30000)), "picture too large");
  const auto one = encode_png(gradient(Mode::rgb, 1, 1));
  const Decoded d = decode_picture(one);
  EXPECT_EQ(d.picture.width, 1);
  EXPECT_EQ(d.picture.pixels.size(), 3u);
  const Decoded j = decode_picture(encode_jpeg(gradient(Mode::rgb, 1, 1)));
  EXPECT_EQ(j.picture.height, 1);
}

}  // namespace
}  // namespace tw::ocr
