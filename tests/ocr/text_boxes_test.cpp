// Tests of text boxes from a probability map: growth by the unclip ratio,
// scaling to the picture, turned lines and the regions that are dropped.
#include "ocr/text_boxes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tw::ocr {
namespace {

struct Map {
  int w, h;
  std::vector<float> p;
  Map(int w_, int h_) : w(w_), h(h_), p(static_cast<size_t>(w_) * h_, 0.0f) {}
  void fill(int x0, int y0, int x1, int y1, float v) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) p[static_cast<size_t>(y) * w + x] = v;
  }
};

TEST(TextBoxes, BoxesGrowByTheUnclipRatioAndScaleToThePicture) {
  Map m(200, 100);
  m.fill(20, 40, 120, 50, 0.9f);
  const auto boxes = text_boxes(m.p, m.w, m.h, 400, 200);
  ASSERT_EQ(boxes.size(), 1u);
  // The core spans 99 × 9 between pixel centres; it grows by 99·9·2 / (2·108)
  // = 8.25 on every side, and the map is half the picture's size.
  const Quad want = {Point{24, 64}, Point{255, 64}, Point{255, 115}, Point{24, 115}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(boxes[0][i][0], want[i][0], 1) << i;
    EXPECT_NEAR(boxes[0][i][1], want[i][1], 1) << i;
  }
  DetectionSettings tight;
  tight.unclip_ratio = 1.0;
  const auto smaller = text_boxes(m.p, m.w, m.h, 400, 200, tight);
  ASSERT_EQ(smaller.size(), 1u);
  EXPECT_GT(smaller[0][0][1], boxes[0][0][1]);
}

TEST(TextBoxes, WeakTinyAndSeparateRegions) {
  Map m(300, 100);
  m.fill(10, 10, 110, 20, 0.9f);   // a line
  m.fill(150, 10, 250, 20, 0.9f);  // another, apart from it
  m.fill(10, 60, 110, 70, 0.45f);  // above the pixel threshold, below the box threshold
  m.fill(200, 80, 202, 82, 0.9f);  // too small
  const auto boxes = text_boxes(m.p, m.w, m.h, 300, 100);
  ASSERT_EQ(boxes.size(), 2u);
  for (const Quad& q : boxes) EXPECT_LT(q[2][1], 40);
  EXPECT_TRUE(text_boxes(std::vector<float>(100, 0.0f), 10, 10, 10, 10).empty());
}

TEST(TextBoxes, TurnedLinesGiveTurnedBoxesCornersClockwise) {
  Map m(300, 300);
  // A bar rising at about 20 degrees, 8 pixels thick.
  const double a = 20 * M_PI / 180;
  for (int t = 0; t < 200; ++t)
    for (int k = 0; k < 8; ++k) {
      const int x = static_cast<int>(50 + t * std::cos(a) + k * std::sin(a));
      const int y = static_cast<int>(200 - t * std::sin(a) + k * std::cos(a));
      m.p[static_cast<size_t>(y) * m.w + x] = 0.9f;
    }
  const auto boxes = text_boxes(m.p, m.w, m.h, 300, 300);
  ASSERT_EQ(boxes.size(), 1u);
  const Quad& q = boxes[0];
  const double slope = std::atan2(q[0][1] - q[1][1], q[1][0] - q[0][0]) * 180 / M_PI;
  EXPECT_NEAR(slope, 20, 3);
  EXPECT_LT(q[0][0], q[1][0]);  // top left, then top right
  EXPECT_GT(q[3][1], q[0][1]);  // bottom left below top left
}

}  // namespace
}  // namespace tw::ocr
