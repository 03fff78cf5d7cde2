// Drawings inside Office files: MB/s reading and rebuilding a 50 MB EMF of
// text records with one string in a hundred changed, planning left out (goal:
// at least 100 MB/s on one core); and a .pptx holding 30 EMF drawings of an
// org chart's names and phone numbers through the whole package road,
// planning included (seconds per file).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/text.h"
#include "formats/office/emf.h"
#include "formats/office/handler.h"
#include "formats/zip/zip.h"
#include "run/engine.h"
#include "run/shared_engine.h"
#include "tests/formats/office/drawing_fixtures.h"

namespace fs = std::filesystem;
namespace E = tw::test::emf;

namespace {

const char* PEOPLE[] = {"Anna Berg", "Peter Smith", "Maria Kowalska", "John Miller", "Eva Novak", "Tom Hughes"};

// An org chart: a name and a phone number under each box.
std::string org_chart(size_t boxes, size_t seed) {
  std::vector<std::string> recs;
  for (size_t i = 0; i < boxes; ++i) {
    int32_t x = int32_t(i % 8) * 300, y = int32_t(i / 8) * 120;
    std::string name = PEOPLE[(i + seed) % 6];
    recs.push_back(E::text_w(x, y, tw::from_utf8(name), std::vector<int32_t>(name.size(), 9)));
    recs.push_back(E::text_w(x, y + 30, U"Tel. 020 7946 " + tw::from_utf8(std::to_string(1000 + i))));
  }
  return E::emf(recs);
}

void BM_EmfReadAndRebuild(benchmark::State& state) {
  static const std::string emf = org_chart(200000, 0);  // about 50 MB
  for (auto _ : state) {
    tw::office::DrawingSink sink;
    tw::office::Emf drawing(emf, sink);
    for (size_t i = 0; i < drawing.emf_items.size(); i += 100) drawing.emf_items[i].text = U"Jo Li";
    benchmark::DoNotOptimize(drawing.build());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * emf.size()));
  state.counters["file_MB"] = static_cast<double>(emf.size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_EmfReadAndRebuild)->Unit(benchmark::kMillisecond);

void BM_EmfReadOnly(benchmark::State& state) {
  static const std::string emf = org_chart(200000, 0);
  for (auto _ : state) {
    tw::office::DrawingSink sink;
    tw::office::Emf drawing(emf, sink);
    benchmark::DoNotOptimize(drawing.emf_items.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * emf.size()));
}
BENCHMARK(BM_EmfReadOnly)->Unit(benchmark::kMillisecond);

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void BM_DeckWithThirtyDrawings(benchmark::State& state) {
  fs::path dir = fs::temp_directory_path() / ("tw-bench-drawings-" + std::to_string(::getpid()));
  fs::create_directories(dir / "out");
  const std::string plain = slurp(fs::path(OFFICE_FIXTURES) / "plain.pptx");
  tw::zip::Reader deck(tw::zip::memory_source(plain));
  tw::zip::StringSink sink;
  {
    tw::zip::Writer w(sink);
    for (const auto& e : deck.entries()) w.copy(deck, e);
    for (size_t k = 0; k < 30; ++k) {
      tw::zip::NewMember m;
      m.raw_name = "ppt/media/image" + std::to_string(k + 1) + ".emf";
      w.add(m, org_chart(24, k));
    }
    w.finish("");
  }
  std::ofstream(dir / "deck.pptx", std::ios::binary) << sink.bytes;
  tw::Engine engine(std::string(32, '\x07'));
  tw::SharedEngine shared(engine);
  long long replaced = 0;
  for (auto _ : state) replaced += tw::process_office(dir / "deck.pptx", dir / "out" / "deck.pptx", shared, nullptr).replacements;
  state.counters["replacements"] = static_cast<double>(replaced) / static_cast<double>(state.iterations());
  fs::remove_all(dir);
}
BENCHMARK(BM_DeckWithThirtyDrawings)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
