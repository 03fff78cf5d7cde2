// Wall time of a folder run over 5,000 small generated files against a plain
// recursive copy of the same folder; the "ratio" counter is run / copy.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "run/cli.h"
#include "run/format_handlers.h"
#include "run/engine.h"
#include "run/pipeline.h"
#include "run/registry.h"

namespace fs = std::filesystem;

namespace {

constexpr int FOLDERS = 50;
constexpr int FILES_PER_FOLDER = 100;

// The generated source folder, made once per process.
const fs::path& source() {
  static const fs::path dir = [] {
    std::string tmpl = (fs::temp_directory_path() / "tw-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    fs::path src = fs::path(tmpl) / "Client files";
    for (int d = 0; d < FOLDERS; ++d) {
      fs::path folder = src / ("Project " + std::to_string(d));
      fs::create_directories(folder);
      for (int f = 0; f < FILES_PER_FOLDER; ++f) {
        std::ofstream out(folder / ("record_" + std::to_string(f) + ".dat"), std::ios::binary);
        for (int line = 0; line < 4; ++line) out << "entry " << d << "-" << f << "-" << line << " of a small file\n";
      }
    }
    return src;
  }();
  return dir;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

void BM_FolderRunVsCopy(benchmark::State& state) {
  const fs::path& src = source();
  fs::path work = src.parent_path();
  ::setenv("TW_CONFIG_DIR", (work / "cfg").c_str(), 1);
  tw::Registry registry;
  tw::install_format_handlers(registry);
  tw::Engine engine;
  double copy_total = 0, run_total = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    fs::copy(src, work / "copy", fs::copy_options::recursive);
    copy_total += seconds_since(t0);

    auto t1 = std::chrono::steady_clock::now();
    tw::RunSettings settings;
    settings.dst = work / "run";
    settings.registry = &registry;
    tw::Report report = tw::run_folder(src, engine, settings);
    run_total += seconds_since(t1);
    benchmark::DoNotOptimize(report.files.size());

    state.PauseTiming();
    fs::remove_all(work / "copy");
    fs::remove_all(work / "run");
    state.ResumeTiming();
  }
  state.counters["copy_s"] = copy_total / static_cast<double>(state.iterations());
  state.counters["run_s"] = run_total / static_cast<double>(state.iterations());
  state.counters["ratio"] = run_total / copy_total;
  state.counters["files"] = FOLDERS * FILES_PER_FOLDER;
}
BENCHMARK(BM_FolderRunVsCopy)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(source().parent_path(), ec);
  return 0;
}
