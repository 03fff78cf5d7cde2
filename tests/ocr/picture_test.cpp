// Tests of the picture type: quarter turns, mode changes, planes and Lanczos resizing.
#include "ocr/picture.h"

#include <gtest/gtest.h>

#include "core/errors.h"

namespace tw::ocr {
namespace {

// A grey picture whose sample at (x, y) is 10 * y + x.
Picture numbered(int w, int h) {
  Picture p(Mode::grey, w, h);
  // Samples stay distinct up to a width of 10, and values past 255 would wrap in the byte; keep
  // test pictures small enough for both.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p.row(y)[x] = static_cast<uint8_t>(10 * y + x);
  return p;
}

TEST(PictureTurn, QuarterTurnsAreCounterClockwise) {
  const Picture p = numbered(3, 2);  // rows: 0 1 2 / 10 11 12
  struct Case {
    int degrees;
    int w, h;
    std::vector<uint8_t> samples;
  };
  const Case cases[] = {
      {0, 3, 2, {0, 1, 2, 10, 11, 12}},
      {90, 2, 3, {2, 12, 1, 11, 0, 10}},  // the right edge comes to the top
      {180, 3, 2, {12, 11, 10, 2, 1, 0}},
      {270, 2, 3, {10, 0, 11, 1, 12, 2}},
      {-90, 2, 3, {10, 0, 11, 1, 12, 2}},
  };
  // Besides the samples, width and height must swap on the odd quarter turns. A turn of -90 has to
  // equal 270.
  for (const auto& c : cases) {
    const Picture t = p.turned(c.degrees);
    EXPECT_EQ(t.width, c.w) << c.degrees;
    EXPECT_EQ(t.height, c.h) << c.degrees;
    EXPECT_EQ(t.pixels, c.samples) << c.degrees;
  }
  // Two turns adding up to 360 degrees must give back each sample, which a mirrored turn would
  // also have to satisfy; the table above fixes the direction.
  EXPECT_EQ(p.turned(90).turned(270).pixels, p.pixels);
  EXPECT_THROW(p.turned(45), Error);
}

TEST(PictureTurn, KeepsPaletteAndInterleavedChannels) {
  Picture p(Mode::rgb, 2, 1);
  p.pixels = {1, 2, 3, 4, 5, 6};
  // The right pixel comes to the top as a whole: 4, 5, 6 keep their order, so samples move by
  // pixel and not by byte.
  const Picture t = p.turned(90);
  EXPECT_EQ(t.pixels, (std::vector<uint8_t>{4, 5, 6, 1, 2, 3}));
  Picture q(Mode::palette, 1, 1);
  q.palette = {{9, 8, 7, 255}};
  EXPECT_EQ(q.turned(180).palette, q.palette);
}

TEST(PictureModes, ConvertsThroughPaletteAndAlpha) {
  Picture pal(Mode::palette, 2, 1);
  pal.palette = {{255, 0, 0, 255}, {0, 0, 255, 0}};
  pal.pixels = {0, 1};
  // A see-through entry lands on white when alpha goes.
  EXPECT_EQ(pal.to_rgb().pixels, (std::vector<uint8_t>{255, 0, 0, 255, 255, 255}));
  // Going to RGBA the second entry keeps its blue and its zero alpha; only dropping alpha blends
  // with white.
  EXPECT_EQ(pal.converted(Mode::rgba).pixels, (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 255, 0}));
  Picture rgb(Mode::rgb, 1, 1);
  rgb.pixels = {255, 255, 255};
  // White must stay exactly 255, so the grey weights may not lose anything in rounding.
  EXPECT_EQ(rgb.converted(Mode::grey).pixels, (std::vector<uint8_t>{255}));
  Picture ga(Mode::grey_alpha, 1, 1);
  ga.pixels = {0, 128};
  // Black at alpha 128 over white leaves 255 - 128 = 127.
  EXPECT_EQ(ga.to_rgb().pixels[0], 127);
  // Palette is a mode to convert from, not to.
  EXPECT_THROW(rgb.converted(Mode::palette), Error);
}

TEST(PictureModes, PlanesSplitChannels) {
  Picture p(Mode::rgba, 2, 1);
  p.pixels = {1, 2, 3, 4, 5, 6, 7, 8};
  // Planes count from 0, so an RGBA picture has 0 to 3 and asking for 4 throws.
  EXPECT_EQ(p.plane(1).pixels, (std::vector<uint8_t>{2, 6}));
  EXPECT_EQ(p.plane(3).pixels, (std::vector<uint8_t>{4, 8}));
  EXPECT_THROW(p.plane(4), Error);
}

TEST(PictureResize, FlatStaysFlatAndSizesAreExact) {
  Picture p(Mode::rgb, 50, 30);
  std::fill(p.pixels.begin(), p.pixels.end(), 200);
  // The sizes shrink both ways, stretch one way while shrinking the other, collapse to one pixel
  // and grow by a single pixel. In each the filter weights must add up to one, also at the
  // borders, or 200 would drift.
  for (auto [w, h] : {std::pair{25, 15}, {120, 7}, {1, 1}, {51, 31}}) {
    const Picture r = p.resized(w, h);
    EXPECT_EQ(r.width, w);
    EXPECT_EQ(r.height, h);
    for (uint8_t v : r.pixels) ASSERT_EQ(v, 200) << w << "x" << h;
  }
}

TEST(PictureResize, ShrinkingAveragesAndEnlargingKeepsEdges) {
  // A fine black and white checker shrunk to a quarter turns mid grey.
  Picture p(Mode::grey, 64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) p.row(y)[x] = ((x + y) % 2) ? 255 : 0;
  const Picture small = p.resized(16, 16);
  // Each result averages equal shares of 0 and 255, about 127.5; the tolerance of 3 leaves room
  // for the filter's uneven weights.
  for (uint8_t v : small.pixels) EXPECT_NEAR(v, 128, 3);
  // A black left half and white right half keeps its step when enlarged.
  Picture step(Mode::grey, 8, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 8; ++x) step.row(y)[x] = x < 4 ? 0 : 255;
  const Picture big = step.resized(32, 8);
  // Each source column becomes four, so the step falls between columns 15 and 16. Columns 2 and 29
  // lie well away from it, where Lanczos ringing is small, and 14 and 17 lie on either side.
  EXPECT_LE(big.row(4)[2], 10);
  EXPECT_GE(big.row(4)[29], 245);
  EXPECT_GT(big.row(4)[17], big.row(4)[14]);
}

TEST(PictureSize, RefusesHugeAndEmptyPictures) {
  EXPECT_THROW(Picture(Mode::rgb, 30000, 30000), Error);
  EXPECT_THROW(Picture(Mode::grey, 0, 10), Error);
  // The exception is caught by hand because its tw_reason is checked, which EXPECT_THROW cannot
  // do. FAIL reports the case where nothing is thrown.
  try {
    check_picture_size(30000, 30000);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.tw_reason, "picture too large");
  }
  Picture one(Mode::grey, 1, 1);
  // With a single source pixel the filter reaches past the picture on every side and must still
  // fill all 9 samples.
  EXPECT_EQ(one.resized(3, 3).pixels.size(), 9u);
  // The size limit holds for a resize target too, however small the source.
  EXPECT_THROW(one.resized(30000, 30000), Error);
}

}  // namespace
}  // namespace tw::ocr
