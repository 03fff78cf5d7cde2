// Burn-in of a picture's covers: fills in every mode, boxes on a page read
// upside down, merged covers and region counts, the trim against neighbour
// lines, and the pictures that are not read at all.
#include "ocr/redaction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "core/text.h"

#include "ocr/signatures.h"
#include "placed_reader.h"
#include "scripted.h"

namespace tw::ocr {
namespace {

using testing::box;
using testing::FixedOptions;
using testing::PlacedReader;
using testing::TableEngine;

// A white upright page (its top-left pixel dark, the reader's upright mark)
// in the given mode.
Picture page(Mode mode, int w = 240, int h = 120) {
  Picture rgb(Mode::rgb, w, h);
  std::fill(rgb.pixels.begin(), rgb.pixels.end(), 255);
  rgb.row(0)[0] = rgb.row(0)[1] = rgb.row(0)[2] = 0;
  if (mode == Mode::palette) {
    Picture p(Mode::palette, w, h);
    p.palette = {{200, 200, 200, 255}, {255, 255, 255, 255}, {10, 20, 5, 255}, {10, 20, 5, 255}, {90, 0, 0, 255}};
    std::fill(p.pixels.begin(), p.pixels.end(), 1);
    p.pixels[0] = 2;
    return p;
  }
  return rgb.converted(mode);
}

std::vector<uint8_t> pixel(const Picture& p, int x, int y) {
  const uint8_t* at = p.row(y) + static_cast<size_t>(x) * p.channels();
  return std::vector<uint8_t>(at, at + p.channels());
}

struct Fixture {
  PlacedReader reader;
  TableEngine engine;
  Fixture() {
    // "Dear Ada Quill": 14 characters of 10 pixels from x = 20, 30 high.
    reader.lines = {{box(20, 45, 140, 30), U"Dear Ada Quill"}};
    engine.table = {{U"Ada Quill", "PERSON"}};
  }
};

struct ModeCase {
  Mode mode;
  bool keep_mode;
  Mode result;
  std::vector<uint8_t> fill;
};

TEST(BurnIn, FillsTheNameWithTheBlackOfEveryMode) {
  const std::vector<ModeCase> cases = {
      {Mode::rgb, false, Mode::rgb, {0, 0, 0}},
      {Mode::rgba, false, Mode::rgba, {0, 0, 0, 255}},
      {Mode::grey_alpha, false, Mode::grey_alpha, {0, 255}},
      {Mode::grey, false, Mode::rgb, {0, 0, 0}},  // grey comes back as RGB
      {Mode::grey, true, Mode::grey, {0}},
      {Mode::palette, false, Mode::palette, {2}},  // darkest entry, lowest index of a tie
  };
  for (const auto& c : cases) {
    Fixture f;
    const Picture in = page(c.mode);
    const auto out = redact_image(in, f.engine, f.reader, c.keep_mode);
    SCOPED_TRACE(static_cast<int>(c.mode));
    EXPECT_EQ(out.picture.mode, c.result);
    ASSERT_EQ(out.picture.width, in.width);
    ASSERT_EQ(out.picture.height, in.height);
    EXPECT_EQ(pixel(out.picture, 110, 60), c.fill);  // inside "Ada Quill"
    EXPECT_EQ(pixel(out.picture, 35, 60), pixel(in.converted(c.result), 35, 60));  // "Dear" untouched
    EXPECT_EQ(out.stats.boxes, 1);
    EXPECT_TRUE(out.stats.text_found);
    EXPECT_EQ(out.stats.pii, (std::vector<std::pair<std::string, int>>{{"PERSON", 1}}));
    EXPECT_GT(out.stats.covered_fraction, 0.0);
    EXPECT_EQ(pixel(in, 110, 60), pixel(page(c.mode), 110, 60));  // the input is never changed
  }
}

TEST(BurnIn, EveryPixelOutsideTheBoxKeepsItsValue) {
  Fixture f;
  const Picture in = page(Mode::rgb);
  const auto out = redact_image(in, f.engine, f.reader);
  size_t changed = 0;
  for (size_t i = 0; i < in.pixels.size(); ++i) changed += in.pixels[i] != out.picture.pixels[i];
  // The padded box over "Ada Quill" and nothing else: 3 samples a pixel.
  const double covered = double(changed) / 3 / (in.width * in.height);
  EXPECT_NEAR(covered, out.stats.covered_fraction, 0.0001);
  EXPECT_LT(covered, 0.2);
}

TEST(BurnIn, BoxesOfAPageReadUpsideDownLandOnTheTextAsGiven) {
  Fixture f;
  f.reader.lines = {{box(20, 10, 140, 30), U"Dear Ada Quill"}};
  const Picture upright = page(Mode::rgb);
  const Picture given = upright.turned(180);
  const auto out = redact_image(given, f.engine, f.reader);
  EXPECT_EQ(out.stats.rotation, 180);
  // "Ada Quill" at (110, 25) upright lies at (240 - 110, 120 - 25) as given;
  // nothing is drawn where it stood upright.
  EXPECT_EQ(pixel(out.picture, 130, 95), (std::vector<uint8_t>{0, 0, 0}));
  EXPECT_EQ(pixel(out.picture, 110, 25), (std::vector<uint8_t>{255, 255, 255}));
  EXPECT_EQ(pixel(out.picture, 205, 95), (std::vector<uint8_t>{255, 255, 255}));  // "Dear"
  EXPECT_EQ(out.stats.boxes, 1);
}

TEST(BurnIn, PicturesWithoutTextOrTooSmallAreNotCovered) {
  Fixture f;
  f.reader.lines.clear();
  const Picture blank = page(Mode::rgb);
  const auto none = redact_image(blank, f.engine, f.reader);
  EXPECT_EQ(none.picture.pixels, blank.pixels);
  EXPECT_FALSE(none.stats.text_found);
  EXPECT_EQ(none.stats.boxes, 0);
  EXPECT_EQ(none.stats.covered_fraction, 0.0);
  EXPECT_EQ(none.stats.note, "no text found");
  EXPECT_TRUE(none.stats.to_json().contains("by_type"));

  const Picture tiny = page(Mode::rgb, 100, 7);
  const auto small = redact_image(tiny, f.engine, f.reader);
  EXPECT_EQ(small.picture.pixels, tiny.pixels);
  EXPECT_EQ(small.stats.note, "image too small for text");
  EXPECT_FALSE(small.stats.to_json().contains("by_type"));
  EXPECT_TRUE(small.stats.engines.empty());
}

TEST(BurnIn, CoversOfALineMergeWhenAtMostOneCharacterApart) {
  struct Case {
    std::vector<CoverEntry> cover;
    std::vector<std::pair<size_t, size_t>> merged;
  };
  const std::vector<Case> cases = {
      {{{0, 0, 3, "PERSON"}, {0, 3, 6, "PERSON"}}, {{0, 6}}},
      {{{0, 4, 8, "PERSON"}, {0, 0, 3, "PERSON"}}, {{0, 8}}},  // one character between
      {{{0, 0, 3, "PERSON"}, {0, 5, 8, "PERSON"}}, {{0, 3}, {5, 8}}},
      {{{0, 0, 6, "PERSON"}, {0, 2, 4, "ID_NUMBER"}}, {{0, 6}}},
  };
  for (const auto& c : cases) EXPECT_EQ(merge_covers(1, c.cover)[0], c.merged);
}

TEST(BurnIn, OverlappingPolygonsCountAsOneRegion) {
  Picture p(Mode::grey, 50, 50);
  const std::vector<std::vector<Point>> polys = {
      {{5, 5}, {20, 5}, {20, 15}, {5, 15}},
      {{15, 10}, {30, 10}, {30, 20}, {15, 20}},  // overlaps the first
      {{30, 20}, {35, 20}, {35, 25}, {30, 25}},  // touches it at a corner only
      {{40, 40}, {45, 40}, {45, 45}, {40, 45}},
  };
  const auto mask = fill_polygons(p, polys, {200});
  EXPECT_EQ(count_regions(mask, 50, 50), 2);
  EXPECT_EQ(p.row(12)[17], 200);
  EXPECT_EQ(p.row(30)[10], 0);
  size_t n = 0;
  for (size_t i = 0; i < mask.size(); ++i) {
    n += mask[i];
    EXPECT_EQ(mask[i] != 0, p.pixels[i] == 200);  // fill and mask agree
  }
  EXPECT_GT(n, 0u);
}

TEST(BurnIn, APaddedBoxIsKeptOffTheLineBelow) {
  // A big heading right above a small line: the heading's padded box would
  // reach into the line below.
  std::vector<Line> lines = {testing::at(U"Ada Quill", 20, 20, 180, 60), testing::at(U"Office hours", 20, 84, 120, 20)};
  const auto merged = merge_covers(2, {{0, 0, 9, "PERSON"}});
  const auto poly = clip_to_neighbours(lines[0].region(0, 9, true), lines, 0, merged);
  float bottom = 0;
  for (const auto& p : poly) bottom = std::max(bottom, p[1]);
  EXPECT_LE(bottom, 83.0f);
  EXPECT_GE(bottom, 20 + 30 + 0.42f * 60 - 0.01f);
  // A line that is itself covered almost whole does not hold the box back.
  const auto both = merge_covers(2, {{0, 0, 9, "PERSON"}, {1, 0, 12, "PERSON"}});
  const auto free_poly = clip_to_neighbours(lines[0].region(0, 9, true), lines, 0, both);
  float free_bottom = 0;
  for (const auto& p : free_poly) free_bottom = std::max(free_bottom, p[1]);
  EXPECT_GT(free_bottom, 84.0f);
}

TEST(BurnIn, PointsOfTheUprightPictureMapBackToTheGivenFrame) {
  struct Case {
    int degrees;
    Point expected;
  };
  // Upright picture 100 wide and 50 high; the point (10, 20).
  for (const auto& c : std::vector<Case>{{0, {10, 20}}, {90, {30, 10}}, {180, {90, 30}}, {270, {20, 90}}})
    EXPECT_EQ(to_original({10, 20}, c.degrees, 100, 50), c.expected) << c.degrees;
}

TEST(BurnIn, HandwritingByACaptionOrUnderAClosingIsBoxed) {
  struct Case {
    std::u32string line;
    Quad where;
    int x0, x1;  // the scribble's columns, rows 50 to 70
    bool covered;
  };
  const std::vector<Case> cases = {
      {U"Yours sincerely,", box(20, 10, 160, 30), 30, 120, true},
      {U"Signature:", box(20, 40, 100, 30), 140, 220, true},
      {U"Thank you for your letter", box(20, 10, 200, 30), 30, 120, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(to_utf8(c.line));
    Fixture f;
    f.engine.table.clear();
    f.reader.lines = {{c.where, c.line}};
    Picture in = page(Mode::rgb);
    std::vector<std::pair<int, int>> ink;
    for (int x = c.x0; x < c.x1; ++x) {
      const int y = 60 + static_cast<int>(8 * std::sin(x / 7.0));
      for (int t = 0; t < 3; ++t) ink.emplace_back(x, y + t);
    }
    if (c.line == U"Signature:")  // ink clear of the caption's own box
      for (auto& p : ink) p.second += 20;
    for (const auto& [x, y] : ink) std::fill_n(in.row(y) + x * 3, 3, 20);
    const auto out = redact_image(in, f.engine, f.reader);
    size_t hidden = 0;
    for (const auto& [x, y] : ink) hidden += pixel(out.picture, x, y) == std::vector<uint8_t>{0, 0, 0};
    EXPECT_EQ(hidden, c.covered ? ink.size() : 0u);
    EXPECT_EQ(out.stats.signatures >= 1, c.covered);
  }
}

// The run's options withdraw covers of a switched-off group or over a kept
// phrase and add the rules' own phrases; an unreadable line stays covered.
TEST(BurnIn, TheRunsOptionsWithdrawAndAddCovers) {
  struct Case {
    const char* name;
    std::set<std::string> off;
    std::vector<std::u32string> keep;
    std::vector<std::pair<std::u32string, std::string>> replace;
    bool dear, ada, signature;  // covered: "Dear", "Ada Quill", the ink under the closing
  };
  const std::vector<Case> cases = {
      {"no options", {}, {}, {}, false, true, true},
      {"names off", {"names"}, {}, {}, false, false, false},
      {"another group off", {"ids"}, {}, {}, false, true, true},
      {"name kept", {}, {U"Ada Quill"}, {}, false, false, true},
      {"surname kept", {}, {U"Quill"}, {}, false, false, true},
      {"phrase replaced", {}, {}, {{U"Dear", "PERSON"}}, true, true, true},
      {"rule beside names off", {"names"}, {}, {{U"Dear", "PERSON"}}, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    FixedOptions options;
    options.off = c.off;
    options.keep = c.keep;
    options.replace = c.replace;
    if (!c.off.empty() || !c.keep.empty() || !c.replace.empty()) f.engine.run_options = &options;
    f.reader.lines = {{box(20, 10, 140, 30), U"Dear Ada Quill"},
                      {box(20, 55, 100, 20), U"~~~~~~~~~~"},  // read as nothing: always covered
                      {box(20, 90, 160, 20), U"Yours sincerely,"}};
    Picture in = page(Mode::rgb, 240, 200);
    std::vector<std::pair<int, int>> ink;
    for (int x = 30; x < 120; ++x)
      for (int t = 0; t < 3; ++t) ink.emplace_back(x, 140 + static_cast<int>(8 * std::sin(x / 7.0)) + t);
    for (const auto& [x, y] : ink) std::fill_n(in.row(y) + x * 3, 3, 20);
    const auto out = redact_image(in, f.engine, f.reader);
    const auto black = [&](int x, int y) { return pixel(out.picture, x, y) == std::vector<uint8_t>{0, 0, 0}; };
    EXPECT_EQ(black(35, 25), c.dear);
    EXPECT_EQ(black(115, 25), c.ada);
    EXPECT_TRUE(black(70, 65));
    size_t hidden = 0;
    for (const auto& [x, y] : ink) hidden += black(x, y);
    EXPECT_EQ(hidden, c.signature ? ink.size() : 0u);
  }
}

TEST(BurnIn, WhatIsWrittenOnARuledSignatureLineIsBoxed) {
  struct Case {
    std::u32string caption;
    bool covered;
  };
  // On an RGB page and on a grey one (searched as it is, without a round trip through RGB).
  for (const auto& [c, mode] : std::vector<std::pair<Case, Mode>>{{{U"Tenant", true}, Mode::rgb},
                                                                  {{U"Tenant", true}, Mode::grey},
                                                                  {{U"2. Tenant's signature / Date", true}, Mode::rgb},
                                                                  {{U"Signature of applicant", true}, Mode::rgb},
                                                                  {{U"Total amount", false}, Mode::rgb},
                                                                  {{U"Total amount", false}, Mode::grey}}) {
    SCOPED_TRACE(to_utf8(c.caption) + (mode == Mode::grey ? " grey" : " rgb"));
    Fixture f;
    f.engine.table.clear();
    // A 400 × 240 page: a rule at y 150 from x 40 to 300, the caption under it.
    f.reader.lines = {{box(40, 156, 200, 24), c.caption}};
    Picture in(Mode::rgb, 400, 240);
    std::fill(in.pixels.begin(), in.pixels.end(), 255);
    std::fill_n(in.pixels.begin(), 3, 0);
    for (int x = 40; x < 300; ++x)
      for (int y = 150; y < 152; ++y) std::fill_n(in.row(y) + x * 3, 3, 0);
    std::vector<std::pair<int, int>> ink;  // a scribble signed on the rule
    for (int x = 60; x < 200; ++x)
      for (int t = 0; t < 3; ++t) ink.emplace_back(x, 125 + static_cast<int>(12 * std::sin(x / 9.0)) + t);
    for (const auto& [x, y] : ink) std::fill_n(in.row(y) + x * 3, 3, 30);
    if (mode == Mode::grey) in = in.converted(Mode::grey);
    const auto out = redact_image(in, f.engine, f.reader);
    const Picture shown = out.picture.to_rgb();  // an unboxed grey page stays grey
    size_t hidden = 0;
    for (const auto& [x, y] : ink) hidden += pixel(shown, x, y) == std::vector<uint8_t>{0, 0, 0};
    EXPECT_EQ(hidden, c.covered ? ink.size() : 0u);
  }
  for (const auto& [text, caption] : std::vector<std::pair<std::u32string, bool>>{
           {U"X", true}, {U"__Tenant__", false}, {U"Co-Signer(s)", true}, {U"Sign here", true}, {U"Tenants", false}})
    EXPECT_EQ(signature_caption(text), caption) << to_utf8(text);
}

TEST(BurnIn, DetectionFailurePassesToTheCaller) {
  Fixture f;
  f.engine.fail = true;
  EXPECT_THROW(redact_image(page(Mode::rgb), f.engine, f.reader), std::exception);
}

}  // namespace
}  // namespace tw::ocr
