// Seconds a page of the PDF handler's own picture work on a 50-page scanned
// PDF (each page one 300 dpi A4 grey JPEG with a patch the scripted
// recogniser boxes): decoding, compositing, JPEG writing and the save; the
// recogniser is a cheap fixed stand-in whose one copy of each page is
// counted with the rest. Peak memory is the process's high-water mark after
// the run.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "formats/pdf/handler.h"
#include "formats/pdf/pixels.h"
#include "formats/pdf/scripted_engine.h"
#include "tests/formats/pdf/pdf_builder.h"

namespace {

namespace fs = std::filesystem;
using tw::pdf::Raster;

constexpr int PAGES = 50, W = 2480, H = 3508;

// Boxes the darkest band of every picture it is shown, like a recogniser
// that finds one name a page.
class BandPictures : public tw::Pictures {
 public:
  tw::PictureRedaction redact(std::string_view, const std::string&, tw::HandlerEngine&) override { return {}; }
  std::optional<std::string> blank(std::string_view) override { return std::nullopt; }
  tw::PixelRedaction redact_pixels(const tw::Pixels& p, tw::HandlerEngine&) override {
    tw::PixelRedaction r;
    r.status = tw::PictureStatus::redacted;
    r.pixels = p;
    for (int y = p.height / 10; y < p.height / 10 + 60 && y < p.height; ++y)
      std::fill_n(r.pixels.rgb.begin() + static_cast<long>(y) * p.width * 3 + 300, 3 * 900, '\0');
    r.stats.boxes = 1;
    r.stats.ocr = true;
    return r;
  }
};

fs::path scanned_pdf() {
  static const fs::path path = [] {
    fs::path dir = fs::temp_directory_path() / ("tw-bench-scans-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    Raster page(W, H, 1, 245);
    for (int y = 300; y < 3200; y += 50)
      for (int x = 250; x < 2200; ++x)
        if ((x / 7 + y / 50) % 3) page.px[static_cast<size_t>(y) * W + static_cast<size_t>(x)] = 30;
    const std::string jpeg = tw::pdf::encode_jpeg(page, 85);
    tw::pdf::testing::Builder b;
    for (int i = 0; i < PAGES; ++i) {
      const int im = b.stream("<</Type/XObject/Subtype/Image/Width 2480/Height 3508/ColorSpace/DeviceGray"
                              "/BitsPerComponent 8/Filter/DCTDecode>>",
                              jpeg);
      b.page("<</XObject<</Im1 " + std::to_string(im) + " 0 R>>>>", "q 595 0 0 842 0 0 cm /Im1 Do Q", 0, 595, 842);
    }
    b.save((dir / "in.pdf").string());
    return dir / "in.pdf";
  }();
  return path;
}

void BM_ScannedPagesScripted(benchmark::State& state) {
  const fs::path in = scanned_pdf();
  tw::pdf::ScriptedEngine engine;
  BandPictures pictures;
  for (auto _ : state)
    benchmark::DoNotOptimize(tw::pdf::process_pdf(in, in.parent_path() / "out.pdf", engine, nullptr, &pictures));
  state.counters["s/page"] = benchmark::Counter(static_cast<double>(state.iterations()) * PAGES,
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  state.counters["peak MB"] = static_cast<double>(use.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_ScannedPagesScripted)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
