// Tests of line geometry: character polygons with and without padding, the
// extents from decoding columns, Vision range boxes and the piece map.
#include "ocr/line.h"

#include <gtest/gtest.h>

namespace tw::ocr {
namespace {

// A level line 100 wide and 20 high at (10, 50).
Line level_line(std::u32string text) {
  Line l;
  l.text = std::move(text);
  l.conf = 0.9;
  l.quad = {Point{10, 50}, Point{110, 50}, Point{110, 70}, Point{10, 70}};
  l.frac = uniform_frac(l.text.size());
  l.cconf.assign(l.text.size(), 0.9);
  return l;
}

void expect_points(const std::vector<Point>& got, const std::vector<Point>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i][0], want[i][0], 1e-3) << "corner " << i;
    EXPECT_NEAR(got[i][1], want[i][1], 1e-3) << "corner " << i;
  }
}

TEST(LineRegion, RangesFollowExtentsAndEndsReachTheEdges) {
  Line l = level_line(U"abcd");
  // Extents that leave a margin at both ends: a range with the first or last
  // character still reaches the line's edge.
  l.frac = {{0.1, 0.3}, {0.3, 0.5}, {0.5, 0.7}, {0.7, 0.9}};
  expect_points(l.region(1, 3, false), {{40, 50}, {80, 50}, {80, 70}, {40, 70}});
  expect_points(l.region(0, 1, false), {{10, 50}, {40, 50}, {40, 70}, {10, 70}});
  expect_points(l.region(3, 99, false), {{80, 50}, {110, 50}, {110, 70}, {80, 70}});
  // The whole line with padding: the quad plus 0.3 and 0.12 of its height.
  expect_points(l.region(0, 4), {{4, 47.6f}, {116, 47.6f}, {116, 72.4f}, {4, 72.4f}});
  EXPECT_TRUE(l.region(2, 2).empty());
  EXPECT_TRUE(l.region(3, 1).empty());
}

TEST(LineRegion, EmptyTextCoversTheWholeQuad) {
  const Line l = level_line(U"");
  expect_points(l.region(0, 5, false), {{10, 50}, {110, 50}, {110, 70}, {10, 70}});
  EXPECT_TRUE(l.region(0, 0).empty());
}

TEST(LineRegion, PaddingLeansWithATurnedLine) {
  // A line reading downwards: top edge from (50, 0) to (50, 100), "down" to the left.
  Line l = level_line(U"ab");
  l.quad = {Point{50, 0}, Point{50, 100}, Point{30, 100}, Point{30, 0}};
  expect_points(l.region(0, 1, false), {{50, 0}, {50, 50}, {30, 50}, {30, 0}});
  // Height 20: pads of 6 along (y) and 2.4 across (x).
  expect_points(l.region(1, 2), {{52.4f, 44}, {52.4f, 106}, {27.6f, 106}, {27.6f, 44}});
}

TEST(LineExtents, ColumnsGiveMidpointsAndOuterSteps) {
  // Columns 1, 3, 5 of 10: centres 0.15, 0.35, 0.55, step 0.2.
  const auto e = extents_from_columns({1, 3, 5}, 10);
  ASSERT_EQ(e.size(), 3u);
  const std::pair<double, double> want[] = {{0.0, 0.25}, {0.25, 0.45}, {0.45, 0.70}};
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_NEAR(e[k].first, want[k].first, 1e-9);
    EXPECT_NEAR(e[k].second, want[k].second, 1e-9);
  }
  // One character: a step of 1 reaches both edges.
  const auto one = extents_from_columns({4}, 10);
  EXPECT_NEAR(one[0].first, 0.0, 1e-9);
  EXPECT_NEAR(one[0].second, 1.0, 1e-9);
  EXPECT_TRUE(uniform_frac(0).empty());
  const auto u = uniform_frac(4);
  EXPECT_DOUBLE_EQ(u[1].first, 0.25);
  EXPECT_DOUBLE_EQ(u[3].second, 1.0);
}

// A Vision candidate with fixed answers.
class FixedBoxer : public RangeBoxer {
 public:
  explicit FixedBoxer(std::optional<Quad> q) : q_(q) {}
  std::optional<Quad> range_box(size_t start, size_t length) const override {
    asked = {start, length};
    return q_;
  }
  mutable std::pair<size_t, size_t> asked{};

 private:
  std::optional<Quad> q_;
};

TEST(LineRegion, VisionLinesAskTheirCandidateFirst) {
  Line l = level_line(U"abcd");
  l.source = "vision";
  l.size = {200, 100};
  // Normalised with the origin at the bottom left.
  auto boxer = std::make_shared<FixedBoxer>(Quad{Point{0.1f, 0.5f}, Point{0.3f, 0.5f}, Point{0.3f, 0.3f}, Point{0.1f, 0.3f}});
  l.vision_obs = boxer;
  expect_points(l.region(1, 3, false), {{20, 50}, {60, 50}, {60, 70}, {20, 70}});
  EXPECT_EQ(boxer->asked, (std::pair<size_t, size_t>{1, 2}));
  // Box height 20: the same pads as a line of height 20.
  expect_points(l.region(1, 3), {{14, 47.6f}, {66, 47.6f}, {66, 72.4f}, {14, 72.4f}});
  // A box thinner than a pixel, or none, falls back to the extents.
  l.vision_obs = std::make_shared<FixedBoxer>(Quad{Point{0.1f, 0.5f}, Point{0.1f, 0.5f}, Point{0.1f, 0.3f}, Point{0.1f, 0.3f}});
  expect_points(l.region(1, 3, false), {{35, 50}, {85, 50}, {85, 70}, {35, 70}});
  l.vision_obs = std::make_shared<FixedBoxer>(std::nullopt);
  expect_points(l.region(1, 3, false), {{35, 50}, {85, 50}, {85, 70}, {35, 70}});
}

TEST(LineMeasures, HeightWidthBoxAndCentre) {
  Line l = level_line(U"x");
  l.quad = {Point{0, 0}, Point{30, 40}, Point{30, 41}, Point{0, 1}};
  EXPECT_DOUBLE_EQ(l.width(), 50);
  EXPECT_DOUBLE_EQ(l.height(), 1);  // never below 1
  EXPECT_EQ(l.bbox(), (std::array<float, 4>{0, 0, 30, 41}));
  EXPECT_DOUBLE_EQ(l.cy(), 82.0 / 4);
}

TEST(LineText, MapsRangesBackToLines) {
  LineText t;
  t.add(U"Name:", 0);
  t.add(U" ");
  t.add(U"Ada Quill", 1, 6);
  t.add(U"", 2);  // an empty piece leaves no entry
  t.add(U"\n");
  EXPECT_EQ(t.text(), U"Name: Ada Quill\n");
  EXPECT_EQ(t.entries().size(), 2u);
  using O = LineText::Overlap;
  EXPECT_EQ(t.to_lines(3, 10), (std::vector<O>{{0, 3, 5}, {1, 6, 10}}));
  EXPECT_EQ(t.to_lines(5, 6), (std::vector<O>{}));
  EXPECT_EQ(t.to_lines(10, 100), (std::vector<O>{{1, 10, 15}}));
}

// Small print read with its blanks lost: a blank comes back where words
// plainly meet, and nowhere else.
TEST(LineBlanks, ComeBackWhereWordsPlainlyMeet) {
  const std::vector<std::pair<std::u32string, std::u32string>> cases = {
      {U"MrAlaricPenhallow", U"Mr Alaric Penhallow"},
      {U"31FoxgloveTerrace", U"31 Foxglove Terrace"},
      {U"Pleasecall me on07700900812 to confirm.", U"Pleasecall me on 07700900812 to confirm."},
      {U"is70318246andwe", U"is 70318246 andwe"},
      {U"14RowanClose,BathBA24RT", U"14 Rowan Close, Bath BA24RT"},
      {U"From:ImogenSaltash<imogen.saltash@example.org>", U"From: Imogen Saltash<imogen.saltash@example.org>"},
      {U"at yourhome.Your", U"at yourhome. Your"},
      {U"Paid bytransferfromaccount40-22-1761938205", U"Paid bytransferfromaccount 40-22-1761938205"},
      {U"Customerphone:01629555318", U"Customerphone: 01629555318"},
      {U"ВладимирПетров", U"Владимир Петров"},
      // Left as read: name prefixes, short numbers, capitals, addresses, amounts.
      {U"Dear Mr McDonald and Ms MacKenzie", U"Dear Mr McDonald and Ms MacKenzie"},
      {U"Unit4 LS10 1EF HG27QP 2nd at10:30 Apt5-B", U"Unit4 LS10 1EF HG27QP 2nd at10:30 Apt5-B"},
      {U"P<UTOPOLGLASE<<TAMSIN 5482130671UTO7908127F3108115<<06", U"P<UTOPOLGLASE<<TAMSIN 5482130671UTO7908127F3108115<<06"},
      {U"JohnSmith1985@Example.com www.BrightHomes.co.uk/OurTeam", U"JohnSmith1985@Example.com www.BrightHomes.co.uk/OurTeam"},
      {U"$1,200.00 iPhone J.Smith", U"$1,200.00 iPhone J.Smith"},
  };
  for (const auto& [read, want] : cases) {
    Line l = level_line(read);
    restore_blanks(l);
    EXPECT_EQ(l.text, want) << std::string(read.begin(), read.end()).size();
    ASSERT_EQ(l.cconf.size(), l.text.size());
    ASSERT_EQ(l.frac.size(), l.text.size());
  }
  // An added blank takes no width: the characters keep their places.
  Line l = level_line(U"MrAda");
  const auto before = l.frac;
  restore_blanks(l);
  ASSERT_EQ(l.text, U"Mr Ada");
  EXPECT_EQ(l.frac[2].first, l.frac[2].second);
  EXPECT_EQ(l.frac[1], before[1]);
  EXPECT_EQ(l.frac[3], before[2]);
  expect_points(l.region(3, 6, false), {{50, 50}, {110, 50}, {110, 70}, {50, 70}});
  // A Vision line keeps its text: its boxes are asked by its own offsets.
  Line v = level_line(U"MrAda");
  v.source = "vision";
  restore_blanks(v);
  EXPECT_EQ(v.text, U"MrAda");
}

}  // namespace
}  // namespace tw::ocr
