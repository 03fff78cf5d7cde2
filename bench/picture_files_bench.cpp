// Picture files redacted file to file with one recogniser thread: an A4
// scan (the test letter set six times onto a 300-dpi sheet) as PNG, a
// 12-megapixel photo without text as JPEG, and the small letter photo. Goals:
// an A4 scan in at most 1.2 s, a 12-megapixel photo in 0.5 s. Burn-in and
// writing are also timed alone (the scan's reading given), goal under 5 % of
// the whole.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <random>

#include "detect/detect.h"
#include "ocr/codecs.h"
#include "ocr/image_files.h"
#include "ocr/paddle_engine.h"
#include "ocr/reader.h"
#include "ocr/redaction.h"

namespace {

using namespace tw::ocr;

class DetectOnly : public tw::HandlerEngine {
 public:
  std::vector<tw::Replacement> plan(std::u32string_view) override { return {}; }
  std::vector<tw::Span> spans(std::u32string_view text) override { return tw::detect(text); }
  std::u32string replace_value(std::u32string_view v, std::string_view) override { return std::u32string(v); }
  std::u32string pseudo_replace(std::u32string_view v, std::string_view) override { return std::u32string(v); }
  std::set<std::u32string> file_persons() override { return {}; }
  const Renames& file_renames() const override { return renames_; }

 private:
  Renames renames_;
};

std::string data_file(const std::string& name) {
  std::ifstream in(std::string(TW_OCR_TEST_DATA) + "/" + name, std::ios::binary);
  return std::string{std::istreambuf_iterator<char>(in), {}};
}

std::string as_string(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

const std::string& a4_scan() {
  static const std::string png = [] {
    const std::string letter_png = data_file("letter.png");
    const Picture letter =
        decode_picture(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(letter_png.data()), letter_png.size()))
            .picture.converted(Mode::grey);
    Picture p(Mode::grey, 2480, 3508);
    std::fill(p.pixels.begin(), p.pixels.end(), 255);
    for (int cell = 0; cell < 6; ++cell) {
      const int x0 = 60 + (cell % 2) * 1200, y0 = 100 + (cell / 2) * 1100;
      for (int y = 0; y < letter.height && y0 + y < p.height; ++y)
        for (int x = 0; x < letter.width && x0 + x < p.width; ++x) p.row(y0 + y)[x0 + x] = letter.row(y)[x];
    }
    return as_string(encode_png(p));
  }();
  return png;
}

// A smooth 4000 × 3000 photo without text.
const std::string& photo_12mp() {
  static const std::string jpeg = [] {
    Picture p(Mode::rgb, 4000, 3000);
    std::mt19937 rng(7);
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) {
        uint8_t* px = p.row(y) + x * 3;
        px[0] = static_cast<uint8_t>(80 + x / 40 + rng() % 8);
        px[1] = static_cast<uint8_t>(120 + y / 40 + rng() % 8);
        px[2] = static_cast<uint8_t>(160 + rng() % 8);
      }
    return as_string(encode_jpeg(p, nullptr, 90));
  }();
  return jpeg;
}

OcrEngine& one_thread() {
  static auto engine = make_paddle_engine(default_models(), 1);
  return *engine;
}

void run(benchmark::State& state, const std::string& bytes) {
  DetectOnly engine;
  for (auto _ : state) {
    const PictureFile out = redact_picture_file(bytes, engine, &one_thread());
    benchmark::DoNotOptimize(out.bytes.size());
  }
  state.counters["pictures_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_A4ScanPng(benchmark::State& state) { run(state, a4_scan()); }
void BM_Photo12MpJpeg(benchmark::State& state) { run(state, photo_12mp()); }
void BM_LetterPhotoJpeg(benchmark::State& state) {
  static const std::string photo = data_file("photo.jpg");
  run(state, photo);
}

// Burn-in and writing alone: forty boxes filled on the A4 scan and the page
// encoded again.
void BM_A4BurnInAndWrite(benchmark::State& state) {
  const std::string& png = a4_scan();
  const Picture page =
      decode_picture(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(png.data()), png.size())).picture;
  std::vector<std::vector<Point>> boxes;
  for (int i = 0; i < 40; ++i) {
    const float x = 100.0f + (i % 4) * 550, y = 120.0f + (i / 4) * 330;
    boxes.push_back({{x, y}, {x + 420, y}, {x + 420, y + 60}, {x, y + 60}});
  }
  for (auto _ : state) {
    Picture copy = page;
    const auto mask = fill_polygons(copy, boxes, black_of(copy));
    benchmark::DoNotOptimize(count_regions(mask, copy.width, copy.height));
    benchmark::DoNotOptimize(encode_png(copy).size());
  }
}

BENCHMARK(BM_A4ScanPng)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Photo12MpJpeg)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LetterPhotoJpeg)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_A4BurnInAndWrite)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
