// The built-in recogniser on small pictures rendered for these tests: a
// letter (also turned by each quarter), the letter photographed at an angle,
// a receipt and a two-column page. Each reports its character error rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "core/text.h"
#include "ocr/codecs.h"
#include "ocr/paddle_engine.h"
#include "ocr/reader.h"

namespace tw::ocr {
namespace {

std::vector<uint8_t> read_bytes(const std::string& name) {
  std::ifstream in(std::string(TW_OCR_TEST_DATA) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The expected cells of a text file: its lines, cut at runs of three or more blanks.
std::vector<std::u32string> expected_cells(const std::string& name, size_t max_lines) {
  std::ifstream in(std::string(TW_OCR_TEST_DATA) + "/" + name);
  std::vector<std::u32string> out;
  size_t lines = 0;
  for (std::string line; std::getline(in, line) && lines < max_lines; ++lines) {
    size_t at = 0;
    while (at <= line.size()) {
      const size_t gap = line.find("   ", at);
      const std::u32string piece = collapse_spaces(from_utf8(line.substr(at, gap == std::string::npos ? gap : gap - at)));
      if (!piece.empty()) out.push_back(piece);
      if (gap == std::string::npos) break;
      at = line.find_first_not_of(' ', gap);
      if (at == std::string::npos) break;
    }
  }
  return out;
}

size_t edit_distance(const std::u32string& a, const std::u32string& b) {
  std::vector<size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (size_t j = 1; j <= b.size(); ++j)
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

std::u32string without_blanks(std::u32string_view s) {
  std::u32string out;
  for (char32_t c : s)
    if (!is_space(c)) out += c;
  return out;
}

// Character error rate: each expected cell (a line, or a part of it set off
// by a wide gap) against the recognised line nearest to it, so that the order
// of columns does not count; edits over the expected characters. A missing
// cell counts whole. `blanks` false leaves blanks out of both sides.
std::pair<size_t, size_t> edits_and_chars(const std::vector<std::u32string>& want,
                                           const std::vector<std::u32string>& got, bool blanks) {
  size_t edits = 0, chars = 0;
  for (const auto& w : want) {
    const std::u32string a = blanks ? w : without_blanks(w);
    size_t best = a.size();
    for (const auto& text : got)
      best = std::min(best, edit_distance(a, blanks ? collapse_spaces(text) : without_blanks(text)));
    edits += best;
    chars += a.size();
  }
  return {edits, chars};
}

double cer(const std::vector<std::u32string>& want, const std::vector<Line>& got, bool blanks) {
  std::vector<std::u32string> texts;
  for (const Line& l : got) texts.push_back(l.text);
  const auto [edits, chars] = edits_and_chars(want, texts, blanks);
  return chars ? double(edits) / chars : 0;
}

// The top rows of a picture: enough lines to show orientation at a quarter of the cost.
Picture top_rows(const Picture& p, int rows) {
  Picture out(p.mode, p.width, rows);
  std::copy_n(p.pixels.begin(), out.pixels.size(), out.pixels.begin());
  return out;
}

struct PictureCase {
  const char* file;
  const char* text;
  int turn;         // counter-clockwise turn put on the picture before reading
  int rows;         // rows of the picture read (0: all)
  size_t lines;     // lines of the text they hold
  double max_cer;   // with blanks
  double max_cer_letters;  // blanks left out
};

class RealEngine : public ::testing::TestWithParam<PictureCase> {};

TEST_P(RealEngine, ReadsTheTextUpright) {
  const PictureCase& c = GetParam();
  Picture picture = decode_picture(read_bytes(c.file)).picture;
  if (c.rows) picture = top_rows(picture, c.rows);
  const UprightReading r = read_upright(picture.turned(c.turn));
  const auto want = expected_cells(c.text, c.lines);
  const double rate = cer(want, r.lines, true), letters = cer(want, r.lines, false);
  std::cout << "[ CER ] " << c.file << " turned " << c.turn << ": " << rate * 100 << " % (blanks left out: "
            << letters * 100 << " %)\n";
  RecordProperty("cer_percent", std::to_string(rate * 100));
  EXPECT_LE(rate, c.max_cer);
  EXPECT_LE(letters, c.max_cer_letters);
  EXPECT_EQ(r.degrees, (360 - c.turn) % 360);
  for (const Line& l : r.lines) {
    EXPECT_EQ(l.frac.size(), l.text.size());
    EXPECT_EQ(l.cconf.size(), l.text.size());
    // Upright lines read left to right.
    if (trim(l.text).size() > 3) {
      EXPECT_GT(l.quad[1][0], l.quad[0][0]) << to_utf8(l.text);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Pictures, RealEngine,
                         ::testing::Values(PictureCase{"letter.png", "letter.txt", 0, 0, 99, 0.03, 0.02},
                                           PictureCase{"letter.png", "letter.txt", 90, 290, 5, 0.03, 0.02},
                                           PictureCase{"letter.png", "letter.txt", 180, 290, 5, 0.03, 0.02},
                                           PictureCase{"letter.png", "letter.txt", 270, 290, 5, 0.03, 0.02},
                                           PictureCase{"photo.jpg", "letter.txt", 0, 0, 99, 0.1, 0.03},
                                           PictureCase{"receipt.png", "receipt.txt", 0, 0, 99, 0.08, 0.08},
                                           PictureCase{"twocol.png", "twocol.txt", 0, 0, 99, 0.03, 0.02}),
                         [](const ::testing::TestParamInfo<PictureCase>& info) {
                           std::string name = info.param.file;
                           name = name.substr(0, name.find('.'));
                           return name + "_turned" + std::to_string(info.param.turn);
                         });

TEST(RealEngine, CharacterExtentsFollowTheGlyphs) {
  const Picture picture = decode_picture(read_bytes("letter.png")).picture;
  const UprightReading r = read_upright(picture);
  const auto it = std::find_if(r.lines.begin(), r.lines.end(), [](const Line& l) { return l.text == U"14 March 2024"; });
  ASSERT_NE(it, r.lines.end());
  // The year's digits sit in the last third of the line; its polygon starts past the middle.
  const auto year = it->region(9, 13, false);
  const double mid = (it->quad[0][0] + it->quad[1][0]) / 2;
  EXPECT_GT(year[0][0], mid);
  EXPECT_NEAR(year[1][0], it->quad[1][0], 1e-3);
  // Extents rise along the line.
  for (size_t k = 1; k < it->frac.size(); ++k) EXPECT_GE(it->frac[k].first, it->frac[k - 1].first);
}

TEST(RealEngine, BadPicturesGiveNoTextAndNoCrash) {
  Picture one(Mode::rgb, 1, 1);
  EXPECT_TRUE(read_upright(one).lines.empty());
  Picture flat(Mode::grey, 640, 480);
  std::fill(flat.pixels.begin(), flat.pixels.end(), 255);
  EXPECT_TRUE(read_upright(flat).lines.empty());
  // A long thin strip is read without a huge tensor.
  Picture strip(Mode::grey, 20000, 3);
  std::fill(strip.pixels.begin(), strip.pixels.end(), 0);
  EXPECT_NO_THROW(read_upright(strip));
}

// The program reads the detector and recogniser as rewritten by the tools:
// on every test picture they must find the same boxes and read the same text,
// character by character, as the pinned models.
TEST(RealEngine, RewrittenModelsReadAsThePinnedOnes) {
  auto pinned = make_paddle_engine(pinned_models(), 1);
  auto rewritten = make_paddle_engine(default_models(), 1);
  ASSERT_NE(pinned_models().recognition, default_models().recognition);
  for (const char* file : {"letter.png", "photo.jpg", "receipt.png", "twocol.png"}) {
    SCOPED_TRACE(file);
    const Picture rgb = decode_picture(read_bytes(file)).picture.to_rgb();
    const std::vector<Quad> boxes = sort_boxes(pinned->detect(rgb));
    const std::vector<Quad> again = sort_boxes(rewritten->detect(rgb));
    ASSERT_GT(boxes.size(), 5u);
    ASSERT_EQ(again.size(), boxes.size());
    for (size_t i = 0; i < boxes.size(); ++i)
      for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(again[i][k][0], boxes[i][k][0], 1.0) << "box " << i;
        EXPECT_NEAR(again[i][k][1], boxes[i][k][1], 1.0) << "box " << i;
      }
    std::vector<Picture> crops;
    for (const Quad& box : boxes) crops.push_back(crop_box(rgb, box));
    const auto want = pinned->recognise(crops), got = rewritten->recognise(crops);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(to_utf8(got[i].text), to_utf8(want[i].text));
      EXPECT_NEAR(got[i].conf, want[i].conf, 1e-3);
      ASSERT_EQ(got[i].detail.has_value(), want[i].detail.has_value());
      if (want[i].detail) {
        EXPECT_EQ(got[i].detail->word_columns, want[i].detail->word_columns) << to_utf8(want[i].text);
      }
    }
  }
}

// The 8-bit detector and recogniser read the test pictures with a character
// error rate at most half a point above the float models', over all the
// pictures together.
TEST(RealEngine, EightBitModelsReadAsWellAsTheFloatOnes) {
  auto fp = make_paddle_engine(default_models(), 1);
  auto q8 = make_paddle_engine(int8_models(), 1);
  size_t fp_edits = 0, q8_edits = 0, chars = 0;
  for (auto [file, text] : {std::pair{"letter.png", "letter.txt"}, std::pair{"photo.jpg", "letter.txt"},
                            std::pair{"receipt.png", "receipt.txt"}, std::pair{"twocol.png", "twocol.txt"}}) {
    const Picture picture = decode_picture(read_bytes(file)).picture;
    std::vector<std::u32string> fp_text, q8_text;
    for (const Line& l : read_upright(picture, *fp).lines) fp_text.push_back(l.text);
    for (const Line& l : read_upright(picture, *q8).lines) q8_text.push_back(l.text);
    const auto want = expected_cells(text, 99);
    const auto [e1, n] = edits_and_chars(want, fp_text, true);
    const auto [e2, n2] = edits_and_chars(want, q8_text, true);
    std::cout << "[ CER ] " << file << ": float " << 100.0 * e1 / n << " %, 8-bit " << 100.0 * e2 / n2 << " %\n";
    fp_edits += e1;
    q8_edits += e2;
    chars += n;
  }
  ASSERT_GT(chars, 900u);
  const double fp_rate = 100.0 * fp_edits / chars, q8_rate = 100.0 * q8_edits / chars;
  RecordProperty("cer_float_percent", std::to_string(fp_rate));
  RecordProperty("cer_8bit_percent", std::to_string(q8_rate));
  EXPECT_LE(q8_rate, fp_rate + 0.5);
}

}  // namespace
}  // namespace tw::ocr
