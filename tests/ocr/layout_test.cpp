// The line index answers every geometry question as a walk over all lines does.
#include "ocr/layout.h"

#include <gtest/gtest.h>

#include <random>

#include "scripted.h"

namespace tw::ocr {
namespace {

using testing::at;

TEST(Layout, BelowLeftAndRunOnAForm) {
  const std::vector<Line> lines = {
      at(U"Ada Quill", 10, 100),       // 0
      at(U"12 Elm Street", 12, 124),   // 1: under 0
      at(U"Phone:", 200, 100),         // 2: right of 0, far
      at(U"555 0100", 270, 100),       // 3: run after 2
      at(U"Springfield", 400, 300),    // 4: far away
  };
  const Layout layout(lines);
  EXPECT_EQ(layout.below(0, layout.left(0)), std::optional<size_t>(1));
  // Springfield is lower on the page but starts at x 400, so being lower is not enough to count as
  // below.
  EXPECT_EQ(layout.below(1, layout.left(1)), std::nullopt);
  EXPECT_EQ(layout.left_of(3), std::optional<size_t>(2));
  EXPECT_EQ(layout.left_of(2), std::optional<size_t>(0));
  EXPECT_EQ(layout.left_of(2, 3), std::nullopt);  // more than 3 heights away
  EXPECT_EQ(layout.row_run(2), (std::vector<size_t>{2, 3}));
  EXPECT_EQ(layout.row_text(2), U"Phone: 555 0100");
}

TEST(Layout, HeaderAboveKeepsOnlyTheCharactersOverTheRange) {
  const std::vector<Line> lines = {
      at(U"Invoice          Account", 10, 100, 240),
      at(U"A-1001           77004411", 10, 124, 250),
  };
  const Layout layout(lines);
  // The range is counted in characters of the lower line. Both lines are 10 units a character, so
  // 17 to 25 spans x 180 to 260, and "Account" stands at 180 to 250.
  EXPECT_EQ(layout.header_above(1, 17, 25), U"Account");
  EXPECT_EQ(layout.header_above(1, 0, 6), U"Invoice");
  EXPECT_EQ(layout.header_above(0, 0, 6), U"");
}

TEST(Layout, IndexAgreesWithThePlainScanOnRandomLayouts) {
  // The fixed seed lets the same build meet a failing layout again.
  std::mt19937 rng(49);
  for (int round = 0; round < 30; ++round) {
    std::uniform_real_distribution<float> x(0, 600), y(0, 900), w(20, 300), h(8, 40);
    std::vector<Line> lines;
    const int n = 40 + round * 5;
    // Every eleventh line, starting with the first, holds just a blank, so ink_line_above meets
    // lines without ink.
    for (int k = 0; k < n; ++k)
      lines.push_back(at(k % 11 == 0 ? U" " : U"word 123 text", x(rng), y(rng), w(rng), h(rng)));
    const Layout fast(lines), plain(lines, false);
    for (size_t i = 0; i < lines.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(fast.below(i, fast.left(i)), plain.below(i, plain.left(i)));
      EXPECT_EQ(fast.below(i, fast.left(i) + 15, 4.0, std::pair{fast.left(i) - 30.0, double(fast.right(i))}),
                plain.below(i, plain.left(i) + 15, 4.0, std::pair{plain.left(i) - 30.0, double(plain.right(i))}));
      EXPECT_EQ(fast.left_of(i), plain.left_of(i));
      EXPECT_EQ(fast.left_of(i, 40), plain.left_of(i, 40));
      EXPECT_EQ(fast.row_run(i), plain.row_run(i));
      EXPECT_EQ(fast.header_above(i, 2, 8), plain.header_above(i, 2, 8));
      EXPECT_EQ(fast.ink_line_above(i), plain.ink_line_above(i));
      EXPECT_EQ(fast.cell_above(i), plain.cell_above(i));
    }
  }
}

}  // namespace
}  // namespace tw::ocr
