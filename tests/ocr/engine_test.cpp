// Tests of the geometry every engine shares: reading order of boxes and
// straightened crops.
#include "ocr/engine.h"

#include <gtest/gtest.h>

namespace tw::ocr {
namespace {

Quad rect(float x, float y, float w, float h) { return {Point{x, y}, Point{x + w, y}, Point{x + w, y + h}, Point{x, y + h}}; }

TEST(ReadingOrder, TopToBottomThenLeftToRightWithinABand) {
  const std::vector<Quad> boxes = {rect(300, 105, 50, 20), rect(10, 100, 50, 20), rect(10, 200, 50, 20),
                                   rect(150, 108, 50, 20), rect(5, 150, 50, 20)};
  const auto sorted = sort_boxes(boxes);
  // The first three start within 10 pixels of each other in height: one band.
  const std::vector<float> xs = {10, 150, 300, 5, 10};
  const std::vector<float> ys = {100, 108, 105, 150, 200};
  for (size_t i = 0; i < sorted.size(); ++i) {
    EXPECT_EQ(sorted[i][0][0], xs[i]) << i;
    EXPECT_EQ(sorted[i][0][1], ys[i]) << i;
  }
}

// A picture whose red sample is x and green sample is y.
Picture coordinates(int w, int h) {
  Picture p(Mode::rgb, w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      p.row(y)[x * 3] = static_cast<uint8_t>(x);
      p.row(y)[x * 3 + 1] = static_cast<uint8_t>(y);
    }
  return p;
}

TEST(Crops, StraightBoxesCropExactlyAndTallOnesTurn) {
  const Picture p = coordinates(100, 80);
  const Picture c = crop_box(p, rect(10, 20, 30, 12));
  ASSERT_EQ(c.width, 30);
  ASSERT_EQ(c.height, 12);
  EXPECT_EQ(c.row(0)[0], 10);
  EXPECT_EQ(c.row(0)[1], 20);
  EXPECT_EQ(c.row(11)[29 * 3], 39);
  EXPECT_EQ(c.row(11)[29 * 3 + 1], 31);
  // A box 1.5 times as high as wide reads downwards: turned a quarter counter-clockwise,
  // so its top right corner comes to the top left.
  const Picture t = crop_box(p, rect(50, 10, 10, 15));
  ASSERT_EQ(t.width, 15);
  ASSERT_EQ(t.height, 10);
  EXPECT_EQ(t.row(0)[0], 59);
  EXPECT_EQ(t.row(0)[1], 10);
  EXPECT_EQ(t.row(9)[14 * 3 + 1], 24);
}

TEST(Crops, SkewedAndOutOfPictureBoxes) {
  const Picture p = coordinates(100, 80);
  // A parallelogram leaning right: each row of the crop starts further right.
  const Quad lean = {Point{10, 10}, Point{50, 10}, Point{60, 30}, Point{20, 30}};
  const Picture c = crop_box(p, lean);
  EXPECT_LT(c.row(0)[0], c.row(c.height - 1)[0]);
  // Corners outside the picture repeat its border, never read past it.
  const Picture out = crop_box(p, rect(-20, -20, 200, 30));
  EXPECT_EQ(out.row(0)[0], 0);
  EXPECT_EQ(out.row(0)[(out.width - 1) * 3], 99);
}

}  // namespace
}  // namespace tw::ocr
