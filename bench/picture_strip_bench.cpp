// The byte-level strip of pictures inside documents: bytes a second through
// a 12-megapixel JPEG (its scan data searched for markers) and a large PNG
// (chunks walked). Goal: at least 300 MB/s on one core.
#include <benchmark/benchmark.h>

#include <random>

#include "formats/pictures/strip.h"
#include "ocr/codecs.h"

namespace {

using namespace tw::ocr;

Picture noise(int width, int height) {
  Picture p(Mode::rgb, width, height);
  std::mt19937 rng(7);
  for (auto& v : p.pixels) v = static_cast<uint8_t>(rng() % 64 + 96);
  return p;
}

std::string bytes_of(const std::vector<uint8_t>& b) { return {b.begin(), b.end()}; }

void strip(benchmark::State& state, const std::string& picture) {
  for (auto _ : state) benchmark::DoNotOptimize(tw::pictures::strip_picture_meta(picture));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(picture.size()));
}

void BM_StripJpeg(benchmark::State& state) {
  // A comment segment in front, so the strip has something to take out.
  static const std::string jpeg = std::string("\xFF\xD8\xFF\xFE\x00\x05" "Ada", 9) +
                                  bytes_of(encode_jpeg(noise(4000, 3000), nullptr, 95)).substr(2);
  strip(state, jpeg);
}
BENCHMARK(BM_StripJpeg)->Unit(benchmark::kMillisecond);

void BM_StripPng(benchmark::State& state) {
  static const std::string png = bytes_of(encode_png(noise(2000, 1500), 1));
  strip(state, png);
}
BENCHMARK(BM_StripPng)->Unit(benchmark::kMillisecond);

}  // namespace
