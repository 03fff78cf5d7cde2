// Seconds per A4 page at 300 dpi for the built-in reader with one and with
// four recogniser threads, and the process's peak memory, with the models the
// program reads on this processor and with the 8-bit models beside them.
// The page is made of the test letter set six times onto an A4 sheet. Goal:
// at most 1 s per page per core. The engine's stages are also timed alone on
// the same page, to show where a page's time goes.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>

#include <sys/resource.h>

#include "ocr/codecs.h"
#include "ocr/paddle_engine.h"
#include "ocr/reader.h"

namespace {

using namespace tw::ocr;

const Picture& a4_page() {
  static const Picture page = [] {
    std::ifstream in(std::string(TW_OCR_TEST_DATA) + "/letter.png", std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    const Picture letter = decode_picture(bytes).picture.converted(Mode::grey);
    Picture p(Mode::grey, 2480, 3508);
    std::fill(p.pixels.begin(), p.pixels.end(), 255);
    for (int cell = 0; cell < 6; ++cell) {
      const int x0 = 60 + (cell % 2) * 1200, y0 = 100 + (cell / 2) * 1100;
      for (int y = 0; y < letter.height && y0 + y < p.height; ++y)
        for (int x = 0; x < letter.width && x0 + x < p.width; ++x) p.row(y0 + y)[x0 + x] = letter.row(y)[x];
    }
    return p.to_rgb();
  }();
  return page;
}

void BM_ReadA4Page(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const bool eight_bit = state.range(1) != 0;
  auto engine = make_paddle_engine(eight_bit ? int8_models() : program_models(), threads);
  const Picture& page = a4_page();
  size_t lines = 0;
  for (auto _ : state) {
    const auto reading = read_upright(page, *engine);
    lines = reading.lines.size();
    benchmark::DoNotOptimize(lines);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["peak_MB"] = usage.ru_maxrss / 1024.0;
  state.SetLabel(std::to_string(threads) + " thread(s)" + (eight_bit ? ", 8-bit models" : ""));
}
BENCHMARK(BM_ReadA4Page)->Args({1, 0})->Args({4, 0})->Args({1, 1})->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);

// The stages on one thread: detection on the whole page, then the angle
// classifier and the recogniser over the page's crops; the recogniser also on
// four threads, which share its crops. Detection and recognition also with
// the pinned models as published, beside the rewritten ones, and recognition
// with the 8-bit models.
struct PageCrops {
  std::unique_ptr<OcrEngine> engine = make_paddle_engine(default_models(), 1);
  std::unique_ptr<OcrEngine> four = make_paddle_engine(default_models(), 4);
  std::unique_ptr<OcrEngine> pinned = make_paddle_engine(pinned_models(), 1);
  std::unique_ptr<OcrEngine> int8 = make_paddle_engine(int8_models(), 1);  // detector and recogniser
  std::vector<Picture> crops;
  PageCrops() {
    for (const Quad& box : sort_boxes(engine->detect(a4_page()))) crops.push_back(crop_box(a4_page(), box));
  }
};

PageCrops& page_crops() {
  static PageCrops c;
  return c;
}

// Argument: 0 the rewritten model, 1 the pinned one, 8 the 8-bit one.
void BM_DetectA4Page(benchmark::State& state) {
  const int64_t arg = state.range(0);
  OcrEngine& engine = arg == 1 ? *page_crops().pinned : arg == 8 ? *page_crops().int8 : *page_crops().engine;
  for (auto _ : state) benchmark::DoNotOptimize(engine.detect(a4_page()));
  state.SetLabel(arg == 1 ? "pinned model" : arg == 8 ? "8-bit model" : "rewritten model");
}
BENCHMARK(BM_DetectA4Page)->Arg(0)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ClassifyA4Crops(benchmark::State& state) {
  PageCrops& c = page_crops();
  for (auto _ : state) benchmark::DoNotOptimize(c.engine->classify(c.crops));
  state.counters["crops"] = static_cast<double>(c.crops.size());
}
BENCHMARK(BM_ClassifyA4Crops)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Argument: recogniser threads (1 or 4), 0 for the pinned model or 8 for the
// 8-bit recogniser, each on one thread.
void BM_RecogniseA4Crops(benchmark::State& state) {
  PageCrops& c = page_crops();
  const int64_t arg = state.range(0);
  OcrEngine& engine = arg == 4 ? *c.four : arg == 0 ? *c.pinned : arg == 8 ? *c.int8 : *c.engine;
  for (auto _ : state) benchmark::DoNotOptimize(engine.recognise(c.crops));
  state.counters["crops"] = static_cast<double>(c.crops.size());
  state.SetLabel(arg == 0 ? "pinned model, 1 thread" : arg == 8 ? "8-bit recogniser, 1 thread" : std::to_string(arg) + " thread(s)");
}
BENCHMARK(BM_RecogniseA4Crops)->Arg(1)->Arg(4)->Arg(0)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
