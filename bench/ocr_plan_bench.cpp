// The picture's cover rules alone, detection answered from a small table: a
// letter's reading (goal: at most 5 ms) and a 2,000-line spreadsheet
// screenshot (goal: at most 200 ms), on one core; the engine calls per page
// are reported as a counter.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/text.h"
#include "ocr/plan.h"

namespace {

using namespace tw::ocr;

// Lays the text out at 9 units a character, so the nine letters of "Ada Quill" placed at x = 360
// end at 441. The corners run from top left to top right, bottom right and bottom left, with y
// growing downwards.
Line at(std::u32string text, float x, float y, float h = 20) {
  Line l;
  const float w = 9.0f * static_cast<float>(text.size());
  l.quad = {Point{x, y}, Point{x + w, y}, Point{x + w, y + h}, Point{x, y + h}};
  l.conf = 0.95;
  l.cconf.assign(text.size(), 0.95);
  l.frac = uniform_frac(text.size());
  // Moved last, because the width, the confidences and the fractions above are all sized from the
  // text.
  l.text = std::move(text);
  return l;
}

class TableEngine : public tw::HandlerEngine {
 public:
  std::vector<std::pair<std::u32string, std::string>> table{{U"Ada Quill", "PERSON"}, {U"503-555-0188", "PHONE"},
                                                            {U"12 Elm Street", "STREET_ADDRESS"}};
  long calls = 0;
  std::vector<tw::Replacement> plan(std::u32string_view) override { return {}; }
  // Finds come out grouped by table entry, not by their place in the text. Each call counts once,
  // however long the text or many the finds.
  std::vector<tw::Span> spans(std::u32string_view text) override {
    ++calls;
    std::vector<tw::Span> out;
    for (const auto& [value, etype] : table)
      for (size_t at = text.find(value); at != std::u32string_view::npos; at = text.find(value, at + 1))
        out.emplace_back(at, at + value.size(), etype);
    return out;
  }
  std::u32string replace_value(std::u32string_view v, std::string_view) override { return std::u32string(v); }
  std::u32string pseudo_replace(std::u32string_view v, std::string_view) override { return std::u32string(v); }
  std::set<std::u32string> file_persons() override { return {U"Ada Quill"}; }
  // Hands out a reference to the member, so it holds only while the engine lives; nothing here
  // fills it.
  const Renames& file_renames() const override { return renames_; }

 private:
  Renames renames_;
};

std::vector<Line> letter() {
  const std::u32string texts[] = {
      U"Cedar Ridge Mortgage Co.", U"400 Harbor Blvd, Suite 200", U"Portland, OR 97201", U"(503) 555-0100",
      U"March 3, 2024", U"Ada Quill", U"12 Elm Street", U"Springfield, IL 62704", U"Dear Ms Quill,",
      U"Thank you for your application for a mortgage on the property named above.",
      U"Your loan number is 4400-1234 and your account manager can be reached at 503-555-0188.",
      U"Please send the signed form back to us within thirty days.", U"Sincerely,", U"Lena Trevelick",
      U"Loan Officer", U"Name: Ada Quill", U"Date of Birth: 03/04/1980", U"Signature",
  };
  std::vector<Line> out;
  float y = 60;
  for (const auto& t : texts) {
    out.push_back(at(t, 80, y));
    y += 32;
  }
  return out;
}

// 400 rows of five cells make the 2,000 lines. Rows are 22 apart and 16 high, and each cell ends
// before the next column starts: the date spans 10 to 100, the next cell begins at 120.
std::vector<Line> screenshot() {
  std::vector<Line> out;
  for (int r = 0; r < 400; ++r) {
    const float y = 40.0f + 22.0f * r;
    // Counting from 100000 to 100399 keeps six digits in every row, so the cells stay equally wide
    // while their texts differ.
    const std::u32string n = tw::from_utf8(std::to_string(100000 + r));
    out.push_back(at(U"03/14/2024", 10, y, 16));
    out.push_back(at(U"HARBOR FUEL " + n, 120, y, 16));
    out.push_back(at(U"Ada Quill", 360, y, 16));
    out.push_back(at(U"E-" + n, 480, y, 16));
    out.push_back(at(U"1,204.50", 600, y, 16));
  }
  return out;
}

void run(benchmark::State& state, const std::vector<Line>& lines) {
  TableEngine engine;
  plan(lines, engine);  // the word lists load once per process, outside the timing
  // Drops the calls of the untimed plan above, which would otherwise inflate the calls per page.
  engine.calls = 0;
  long pages = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(plan(lines, engine));
    ++pages;
  }
  // The lower bound of 1 avoids a division by zero if the loop never ran.
  state.counters["engine_calls_per_page"] = static_cast<double>(engine.calls) / std::max(pages, 1L);
  state.counters["lines"] = static_cast<double>(lines.size());
}

void BM_PlanLetter(benchmark::State& state) { run(state, letter()); }
void BM_PlanScreenshot2000Lines(benchmark::State& state) { run(state, screenshot()); }

}  // namespace

BENCHMARK(BM_PlanLetter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanScreenshot2000Lines)->Unit(benchmark::kMillisecond)->Iterations(3);
