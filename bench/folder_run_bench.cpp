// Wall time of a folder run over 5,000 small generated files against a plain
// recursive copy of the same folder; the "ratio" counter is run / copy.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/format_handlers.h"
#include "bench/bench_folder.h"
#include "run/cli.h"
#include "run/engine.h"
#include "run/pipeline.h"
#include "run/registry.h"

namespace fs = std::filesystem;

namespace {

using namespace bench_folder;

void BM_FolderRunVsCopy(benchmark::State& state) {
  const fs::path& src = source();
  // The parent is the temporary folder made for this process, so the copy, the run's output and
  // the configuration land beside the source, not inside the tree being read.
  fs::path work = src.parent_path();
  ::setenv("TW_CONFIG_DIR", (work / "cfg").c_str(), 1);
  // Registry and engine are built once before the loop, so their construction counts in neither
  // total.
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

    // The copy must go before the next iteration, since fs::copy without an overwrite option fails
    // on files that already exist. Pausing keeps the deletion out of the benchmark's own time.
    state.PauseTiming();
    fs::remove_all(work / "copy");
    fs::remove_all(work / "run");
    state.ResumeTiming();
  }
  state.counters["copy_s"] = copy_total / static_cast<double>(state.iterations());
  state.counters["run_s"] = run_total / static_cast<double>(state.iterations());
  // The iteration count cancels out, so totals suffice: 6 s of runs over 2 s of copies gives 3.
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
  // Removes source, configuration and any leftovers together; with the error code, a failed
  // removal does not throw.
  fs::remove_all(source().parent_path(), ec);
  return 0;
}
