// Picture files redacted file to file with one recogniser thread: an A4
// scan (the test letter set six times onto a 300-dpi sheet) as PNG, a
// 12-megapixel photo without text as JPEG, the small letter photo, and 200
// mixed pictures of eight kinds. Goals:
// an A4 scan in at most 1.2 s, a 12-megapixel photo in 0.5 s. Burn-in and
// writing are also timed alone (the scan's reading given), goal under 5 % of
// the whole.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>

#include "detect/detect.h"
#include "ocr/codecs.h"
#include "ocr/dib.h"
#include "ocr/image_files.h"
#include "ocr/paddle_engine.h"
#include "ocr/reader.h"
#include "ocr/redaction.h"
#include "ocr/tiff_pages.h"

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

// Two hundred pictures of eight kinds, 25 each, every one file to file on
// one recogniser thread: the letter and the letter photo in turn, as PNG,
// JPEG, LZW TIFF, palette GIF, lossless WebP, BMP, HEIC and a two-frame
// animated GIF. Pictures per second overall and by kind.
void BM_MixedPictures(benchmark::State& state) {
  const auto picture_of = [](const std::string& bytes) {
    return decode_picture(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
        .picture.to_rgb();
  };
  const Picture sources[2] = {picture_of(data_file("letter.png")), picture_of(data_file("photo.jpg"))};
  // A grey palette picture of a source, for the GIF kinds.
  const auto greys = [](const Picture& rgb) {
    Picture p(Mode::palette, rgb.width, rgb.height);
    const Picture g = rgb.converted(Mode::grey);
    p.pixels = g.pixels;
    for (int v = 0; v < 256; ++v) p.palette.push_back({uint8_t(v), uint8_t(v), uint8_t(v), 255});
    return p;
  };
  const std::vector<std::pair<std::string, std::function<std::string(const Picture&)>>> kinds = {
      {"png", [](const Picture& p) { return as_string(encode_png(p)); }},
      {"jpeg", [](const Picture& p) { return as_string(encode_jpeg(p, nullptr, 90)); }},
      {"tiff",
       [](const Picture& p) {
         TiffWriter w;
         TiffPage page;
         page.picture = p;
         page.compression = 5;
         w.add(page);
         return w.finish();
       }},
      {"gif", [&](const Picture& p) { return as_string(encode_gif(greys(p))); }},
      {"webp", [](const Picture& p) { return as_string(encode_webp(p, true)); }},
      {"bmp", [](const Picture& p) { return encode_bmp(Bitmap{p, 24, 11811, 11811}); }},
      {"heic", [](const Picture& p) { return as_string(encode_heif(HeifPicture{p, "", {}, {}})); }},
      {"animated_gif",
       [](const Picture& p) {
         GifAnimationWriter w(p.width, p.height, 0);
         Picture shown = p.converted(Mode::rgba);
         for (uint8_t* px = shown.pixels.data(); px < shown.pixels.data() + shown.pixels.size(); px += 4)
           px[0] = px[1] = px[2] = static_cast<uint8_t>(px[0] & 0xF0);  // 16 greys
         w.add(shown, 50);
         shown.pixels[0] ^= 0x10;
         w.add(shown, 50);
         return as_string(w.finish());
       }},
  };
  std::vector<std::pair<size_t, std::string>> files;
  for (size_t k = 0; k < kinds.size(); ++k)
    for (int i = 0; i < 25; ++i) files.emplace_back(k, kinds[k].second(sources[i % 2]));
  DetectOnly engine;
  std::vector<double> seconds(kinds.size(), 0.0);
  for (auto _ : state) {
    for (const auto& [k, bytes] : files) {
      const auto started = std::chrono::steady_clock::now();
      const PictureFile out = redact_picture_file(bytes, engine, &one_thread());
      benchmark::DoNotOptimize(out.bytes.size());
      seconds[k] += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
  }
  double total = 0;
  for (size_t k = 0; k < kinds.size(); ++k) {
    total += seconds[k];
    state.counters[kinds[k].first + "_per_s"] = 25.0 * static_cast<double>(state.iterations()) / seconds[k];
  }
  state.counters["pictures_per_s"] = static_cast<double>(files.size() * state.iterations()) / total;
}

BENCHMARK(BM_A4ScanPng)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MixedPictures)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Photo12MpJpeg)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LetterPhotoJpeg)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_A4BurnInAndWrite)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
