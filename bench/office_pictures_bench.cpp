// Pictures inside an Office file through the whole package road with the
// program's own recogniser: a .pptx of 40 slide pictures (scanned letters,
// receipts, a two-column page and a photo, each carrying a comment the strip
// takes out) redacted file to file, detection included; pictures a second is
// the figure. The byte-level strip alone is measured in bench_picture_strip.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/pictures.h"
#include "formats/office/handler.h"
#include "formats/zip/zip.h"
#include "run/engine.h"
#include "run/shared_engine.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string{std::istreambuf_iterator<char>(in), {}};
}

// A PNG with a text chunk after its header, or a JPEG with a comment segment
// after its start marker.
std::string with_comment(const std::string& picture) {
  if (picture.starts_with("\xFF\xD8")) return picture.substr(0, 2) + std::string("\xFF\xFE\x00\x0B" "Ada Quill", 13) + picture.substr(2);
  const std::string chunk("\x00\x00\x00\x10tEXtAuthor\0Ada Quill\x00\x00\x00\x00", 28);
  return picture.substr(0, 33) + chunk + picture.substr(33);
}

void BM_DeckOfFortyPictures(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / ("tw-bench-office-pictures-" + std::to_string(::getpid()));
  fs::create_directories(dir / "out");
  const std::string plain = slurp(fs::path(OFFICE_FIXTURES) / "plain.pptx");
  const fs::path data(TW_OCR_TEST_DATA);
  const std::pair<std::string, std::string> sources[] = {{"letter.png", ".png"},
                                                         {"receipt.png", ".png"},
                                                         {"twocol.png", ".png"},
                                                         {"photo.jpg", ".jpeg"}};
  tw::zip::Reader deck(tw::zip::memory_source(plain));
  tw::zip::StringSink sink;
  {
    tw::zip::Writer w(sink);
    for (const auto& e : deck.entries()) w.copy(deck, e);
    for (size_t k = 0; k < 40; ++k) {
      const auto& [file, ext] = sources[k % std::size(sources)];
      tw::zip::NewMember m;
      m.raw_name = "ppt/media/image" + std::to_string(k + 1) + ext;
      w.add(m, with_comment(slurp(data / file)));
    }
    w.finish("");
  }
  std::ofstream(dir / "deck.pptx", std::ios::binary) << sink.bytes;
  tw::Engine engine(std::string(32, '\x07'));
  tw::SharedEngine shared(engine);
  // Once before timing: the recogniser loads its models on the first picture.
  tw::process_office(dir / "deck.pptx", dir / "out" / "deck.pptx", shared, nullptr, &tw::program_pictures());
  long long boxes = 0;
  for (auto _ : state) {
    tw::FileStats s =
        tw::process_office(dir / "deck.pptx", dir / "out" / "deck.pptx", shared, nullptr, &tw::program_pictures());
    boxes += s.boxes.value_or(0);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["pictures_per_s"] = benchmark::Counter(40 * n, benchmark::Counter::kIsRate);
  state.counters["boxes"] = static_cast<double>(boxes) / n;
  fs::remove_all(dir);
}
BENCHMARK(BM_DeckOfFortyPictures)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
