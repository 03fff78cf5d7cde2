// Tests of the built-in reader's rules on a scripted engine: working scale,
// enlarged second readings, page orientation, flipped crops, lines running
// downwards and character extents from the engine's detail.
#include "ocr/reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <functional>

#include "core/errors.h"
#include "ocr/vision.h"

namespace tw::ocr {
namespace {

Quad rect(float x, float y, float w, float h) { return {Point{x, y}, Point{x + w, y}, Point{x + w, y + h}, Point{x, y + h}}; }

Recognition plain(std::u32string text, double conf) { return {std::move(text), conf, std::nullopt}; }

// An engine whose every stage answers from a script and remembers what it saw.
class ScriptedEngine : public OcrEngine {
 public:
  std::function<std::vector<Quad>(const Picture&)> boxes = [](const Picture&) { return std::vector<Quad>{}; };
  std::function<AngleLabel(const Picture&)> angle = [](const Picture&) { return AngleLabel{"0", 1.0}; };
  // Called with the picture being read, the crop and whether it is a second, turned try.
  std::function<Recognition(const Picture& page, const Picture& crop, bool turned)> read =
      [](const Picture&, const Picture&, bool) { return plain(U"text", 0.9); };

  std::vector<std::pair<int, int>> pages_seen;
  size_t classified = 0;  // crops given to the classifier

  std::vector<Quad> detect(const Picture& rgb) override {
    pages_seen.emplace_back(rgb.width, rgb.height);
    page_ = rgb;
    reads_ = 0;
    return boxes(rgb);
  }
  std::vector<AngleLabel> classify(const std::vector<Picture>& crops) override {
    std::vector<AngleLabel> out;
    for (const auto& c : crops) out.push_back(angle(c));
    classified += crops.size();
    return out;
  }
  // The first reading of a page's crops, then the turned ones.
  std::vector<Recognition> recognise(const std::vector<Picture>& crops) override {
    std::vector<Recognition> out;
    for (const auto& c : crops) out.push_back(read(page_, c, reads_ > 0));
    ++reads_;
    return out;
  }

 private:
  Picture page_;
  int reads_ = 0;
};

Picture blank(int w, int h) {
  Picture p(Mode::grey, w, h);
  std::fill(p.pixels.begin(), p.pixels.end(), 255);
  return p;
}

TEST(ReadUpright, NothingDetectedGivesNoLinesUpright) {
  ScriptedEngine e;
  const auto r = read_upright(blank(300, 200), e);
  EXPECT_TRUE(r.lines.empty());
  EXPECT_EQ(r.degrees, 0);
  EXPECT_EQ(r.scale, 1.0);
  EXPECT_EQ(e.pages_seen.size(), 1u);
}

TEST(ReadUpright, LargePagesAreReadScaledDownAndMappedBack) {
  ScriptedEngine e;
  e.boxes = [](const Picture&) { return std::vector<Quad>{rect(840, 84, 420, 84)}; };
  const auto r = read_upright(blank(5000, 3000), e);
  ASSERT_EQ(e.pages_seen.size(), 1u);
  EXPECT_EQ(e.pages_seen[0], (std::pair{4200, 2520}));
  EXPECT_DOUBLE_EQ(r.scale, 0.84);
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_NEAR(r.lines[0].quad[0][0], 1000, 1e-3);
  EXPECT_NEAR(r.lines[0].quad[2][1], 200, 1e-3);
}

TEST(ReadUpright, SmallTextIsReadAgainEnlargedOnlyWhenItScoresHigher) {
  for (const bool better : {true, false}) {
    ScriptedEngine e;
    // Lines 12 pixels high at the picture's own size, scaling with it.
    e.boxes = [](const Picture& p) {
      const float f = p.width / 1000.0f;
      return std::vector<Quad>{rect(10 * f, 10 * f, 200 * f, 12 * f), rect(10 * f, 40 * f, 200 * f, 12 * f)};
    };
    e.read = [better](const Picture& page, const Picture&, bool) {
      const bool big = page.width > 1000;
      return plain(U"Some words", big == better ? 0.95 : 0.5);
    };
    const auto r = read_upright(blank(1000, 800), e);
    ASSERT_EQ(e.pages_seen.size(), 2u);
    EXPECT_EQ(e.pages_seen[1], (std::pair{2500, 2000}));  // factor 2.5, the cap
    if (better) {
      EXPECT_DOUBLE_EQ(r.scale, 2.5);
      EXPECT_NEAR(r.lines[0].quad[2][1], 22, 1e-3);  // mapped back to the picture's own size
      EXPECT_DOUBLE_EQ(r.lines[0].conf, 0.95);
    } else {
      EXPECT_DOUBLE_EQ(r.scale, 1.0);
      EXPECT_DOUBLE_EQ(r.lines[0].conf, 0.95);
    }
  }
  // A picture whose longer side is 2200 pixels is never enlarged.
  ScriptedEngine e;
  e.boxes = [](const Picture&) { return std::vector<Quad>{rect(10, 10, 200, 12)}; };
  read_upright(blank(2200, 1000), e);
  EXPECT_EQ(e.pages_seen.size(), 1u);
}

TEST(ReadUpright, BoxesWithoutTextAreNotReadAgain) {
  // Small boxes but no text on any of them: there is no median height to
  // enlarge by, and nothing to vote with.
  ScriptedEngine e;
  e.boxes = [](const Picture&) { return std::vector<Quad>{rect(10, 10, 100, 8)}; };
  e.read = [](const Picture&, const Picture&, bool) { return plain(U"  ", 0.4); };
  const auto r = read_upright(blank(1000, 800), e);
  EXPECT_EQ(e.pages_seen.size(), 1u);
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_EQ(r.degrees, 0);
}

// Lines whose top edges run downwards on a portrait picture, level on the
// picture turned a quarter counter-clockwise.
std::vector<Quad> sideways_text(const Picture& p) {
  if (p.height > p.width) return {rect(600, 100, 30, 400), rect(540, 100, 30, 400)};  // tall boxes
  return {rect(100, 100, 400, 30), rect(100, 160, 400, 30)};
}

TEST(ReadUpright, TextRunningDownwardsTurnsThePageAQuarter) {
  ScriptedEngine e;
  e.boxes = sideways_text;
  const auto r = read_upright(blank(800, 1000), e);
  ASSERT_EQ(e.pages_seen.size(), 2u);
  EXPECT_EQ(e.pages_seen[1], (std::pair{1000, 800}));
  EXPECT_EQ(r.degrees, 90);
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_EQ(r.lines[0].quad[0], (Point{100, 100}));  // in the turned frame
}

TEST(ReadUpright, TallBoxesAreRenumberedToReadDownwards) {
  ScriptedEngine e;
  e.boxes = [](const Picture&) { return std::vector<Quad>{rect(600, 100, 30, 400)}; };
  const auto lines = rapid_lines(blank(800, 1000).to_rgb(), e);
  ASSERT_EQ(lines.size(), 1u);
  // The former second corner (top right) comes first; the top edge runs down.
  EXPECT_EQ(lines[0].quad[0], (Point{630, 100}));
  EXPECT_EQ(lines[0].quad[1], (Point{630, 500}));
  EXPECT_EQ(page_direction(lines), 90);
}

TEST(ReadUpright, UpsideDownPageIsTurnedOnlyWhenTheSecondReadingHolds) {
  struct Case {
    double turned_conf;
    bool turned_votes_level;
    int degrees;
  };
  const Case cases[] = {
      {0.9, true, 180},    // as good and level: turned
      {0.85, true, 180},   // at least 90 % of the first reading's score
      {0.5, true, 0},      // much worse: kept as read
      {0.9, false, 0},     // the turned reading still votes for a turn
  };
  for (const auto& c : cases) {
    ScriptedEngine e;
    int reading = 0;
    e.boxes = [&](const Picture&) {
      ++reading;
      // First reading: top edges run right to left. Second: level, unless the case says otherwise.
      const bool level = reading > 1 && c.turned_votes_level;
      const Quad upside = {Point{500, 300}, Point{100, 300}, Point{100, 270}, Point{500, 270}};
      return std::vector<Quad>{level ? rect(100, 100, 400, 30) : upside};
    };
    e.read = [&](const Picture&, const Picture&, bool) { return plain(U"A line of text", reading > 1 ? c.turned_conf : 0.9); };
    const auto r = read_upright(blank(600, 400), e);
    EXPECT_EQ(r.degrees, c.degrees) << c.turned_conf;
    EXPECT_EQ(e.pages_seen.size(), 2u);
  }
}

TEST(RapidLines, FlippedCropsNeedAClearlyBetterTurnedReading) {
  // The first box's confidence as read and turned, whether the turned reading
  // wins and whether the crop is classified at all: a first reading so
  // confident that no turned one can beat it by the margin is not. The
  // second box (taller) reads poorly upright and well turned every time.
  struct Case {
    double first, turned;
    bool flipped, classified;
  };
  for (const Case c : {Case{0.9, 0.93, true, true}, Case{0.9, 0.92, false, true}, Case{0.97, 1.0, true, true},
                       Case{0.985, 1.0, false, false}, Case{0.999, 1.0, false, false}, Case{0.0, 0.5, true, true}}) {
    ScriptedEngine e;
    e.boxes = [](const Picture&) { return std::vector<Quad>{rect(10, 10, 200, 30), rect(10, 60, 200, 36)}; };
    e.angle = [](const Picture&) { return AngleLabel{"180", 0.99}; };
    size_t turned_reads = 0;
    e.read = [&](const Picture&, const Picture& crop, bool turned) {
      if (turned) ++turned_reads;
      if (crop.height == 36) return turned ? plain(U"second turned", 0.95) : plain(U"second", 0.4);
      return turned ? plain(U"turned", c.turned) : plain(U"as read", c.first);
    };
    const auto lines = rapid_lines(blank(300, 100).to_rgb(), e);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, c.flipped ? U"turned" : U"as read") << c.first << " " << c.turned;
    // A flipped line starts at the former third corner.
    EXPECT_EQ(lines[0].quad[0], c.flipped ? (Point{210, 40}) : (Point{10, 10})) << c.first << " " << c.turned;
    EXPECT_EQ(lines[1].text, U"second turned") << c.first;
    EXPECT_EQ(lines[1].quad[0], (Point{210, 96})) << c.first;
    EXPECT_EQ(e.classified, c.classified ? 2u : 1u) << c.first;
    EXPECT_EQ(turned_reads, e.classified) << c.first;
  }
}

TEST(RapidLines, ExtentsComeFromDecodingColumnsWhenTheyFit) {
  ScriptedEngine e;
  e.boxes = [](const Picture&) { return std::vector<Quad>{rect(0, 0, 100, 20)}; };
  Recognition r{U"ab c", 0.8, RecognitionDetail{10, {U"ab", U" ", U"c"}, {{1, 2}, {4}, {7}}, {0.7, 0.8, 0.9, 0.6}}};
  e.read = [&](const Picture&, const Picture&, bool) { return r; };
  auto lines = rapid_lines(blank(100, 20).to_rgb(), e);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].cconf, (std::vector<double>{0.7, 0.8, 0.9, 0.6}));
  EXPECT_NEAR(lines[0].frac[1].first, 0.2, 1e-9);  // midway between columns 1 and 2
  EXPECT_EQ(lines[0].source, "rapid");

  struct Case {
    const char* why;
    Recognition rec;
    bool uniform;
    double char_conf;
  };
  const Case cases[] = {
      {"no detail", plain(U"abcd", 0.8), true, 0.8},
      {"columns miss a character", {U"abcd", 0.8, RecognitionDetail{10, {U"abc"}, {{1, 2, 3}}, {0.1, 0.1, 0.1, 0.1}}}, true, 0.8},
      {"no columns", {U"abcd", 0.8, RecognitionDetail{0, {U"abcd"}, {{1, 2, 3, 4}}, {0.1, 0.1, 0.1, 0.1}}}, true, 0.8},
      {"confidences miscounted", {U"abcd", 0.8, RecognitionDetail{10, {U"abcd"}, {{1, 2, 3, 4}}, {0.1}}}, false, 0.8},
      {"no text", plain(U"", 0.7), true, 0.0},
  };
  for (const auto& c : cases) {
    r = c.rec;
    lines = rapid_lines(blank(100, 20).to_rgb(), e);
    ASSERT_EQ(lines.size(), 1u) << c.why;
    EXPECT_EQ(lines[0].frac == uniform_frac(r.text.size()), c.uniform) << c.why;
    for (double v : lines[0].cconf) EXPECT_DOUBLE_EQ(v, c.char_conf) << c.why;
    if (r.text.empty()) {
      EXPECT_EQ(lines[0].conf, 0.0);
    }
  }
}

TEST(PageDirection, VotesByTopEdgesWeightedByCharacters) {
  auto line = [](std::u32string text, double conf, Point a, Point b) {
    Line l;
    l.text = std::move(text);
    l.conf = conf;
    l.quad = {a, b, b, a};
    return l;
  };
  const Line right = line(U"level text", 1, {0, 0}, {100, 0});
  const Line down = line(U"down text", 1, {0, 0}, {0, 100});
  const Line up = line(U"rising", 1, {0, 100}, {0, 0});
  const Line left = line(U"backwards text", 1, {100, 0}, {0, 0});
  const Line one = line(U" x ", 1, {100, 0}, {0, 0});
  struct Case {
    std::vector<Line> lines;
    int want;
  };
  const Case cases[] = {
      {{}, 0},
      {{one}, 0},                       // a single character does not vote
      {{down}, 90},
      {{up}, 270},
      {{left, left, right}, 180},
      {{left, right}, 180},             // 14 of 24 votes: more than half
      {{down, right}, 0},               // a tie goes to 0
      {{down, right, left}, 0},         // no direction holds more than half
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(page_direction(cases[i].lines), cases[i].want) << i;
  }
  EXPECT_DOUBLE_EQ(score({right, one}), 10 + 1);
}

TEST(RapidLines, OnePageAtATimeInTheEngine) {
  // Every engine stage of a page runs under the recogniser's lock, so pages
  // of several threads never meet inside the engine.
  struct Counting : ScriptedEngine {
    std::atomic<int> inside{0}, most{0};
    std::vector<Quad> detect(const Picture& rgb) override {
      const int now = ++inside;
      most = std::max(most.load(), now);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      --inside;
      return {rect(0, 0, 50, 10)};
    }
  } e;
  std::vector<std::thread> threads;
  const Picture page = blank(60, 20).to_rgb();
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i) EXPECT_EQ(rapid_lines(page, e).size(), 1u);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(e.most.load(), 1);
}

TEST(Vision, UnavailableHereAndWhenTheBuiltInReaderIsAskedFor) {
  set_built_in_reader_requested(true);
  EXPECT_FALSE(vision_available());
  set_built_in_reader_requested(false);
  EXPECT_FALSE(vision_available());
  EXPECT_THROW(vision_lines(blank(10, 10)), Error);
}

}  // namespace
}  // namespace tw::ocr
