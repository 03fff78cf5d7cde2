// Wall time of a folder run with 1, 2, 4 and 8 file threads over 4,200 generated
// text files that differ from one another (names, addresses, numbers and
// sentences drawn from a seeded generator), so the plan memo cannot spare
// the detection. The "speedup" counter is the one-thread time over this one;
// with four free cores, four threads should reach at least 3.2, and eight on
// eight free cores at least 1.3 times four.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/format_handlers.h"
#include "bench/bench_folder.h"
#include "run/engine.h"
#include "run/pipeline.h"
#include "run/registry.h"

namespace fs = std::filesystem;

namespace {

using bench_folder::VARIED_FILES_PER_FOLDER;
using bench_folder::VARIED_FOLDERS;

const fs::path& source() { return bench_folder::varied(); }

double one_thread_seconds = 0;

void BM_FolderRunByWorkers(benchmark::State& state) {
  const fs::path& src = source();
  fs::path work = src.parent_path();
  ::setenv("TW_CONFIG_DIR", (work / "cfg").c_str(), 1);
  tw::Registry registry;
  tw::install_format_handlers(registry);
  int workers = static_cast<int>(state.range(0));
  // The tables and the language model load on first use; not a run's cost.
  static const bool warm = [] {
    tw::Engine engine;
    return !engine.plan(U"Warm up: John Smith, john@example.com, London.").empty();
  }();
  benchmark::DoNotOptimize(warm);
  double total = 0;
  for (auto _ : state) {
    // A fresh engine per run: nothing planned by an earlier run is remembered.
    tw::Engine engine;
    auto t0 = std::chrono::steady_clock::now();
    tw::RunSettings settings;
    settings.dst = work / "run";
    settings.registry = &registry;
    settings.workers = workers;
    tw::Report report = tw::run_folder(src, engine, settings);
    total += bench_folder::seconds_since(t0);
    if (report.files.size() != VARIED_FOLDERS * VARIED_FILES_PER_FOLDER) state.SkipWithError("files missing from the report");
    state.PauseTiming();
    fs::remove_all(work / "run");
    state.ResumeTiming();
  }
  double per_run = total / static_cast<double>(state.iterations());
  if (workers == 1) one_thread_seconds = per_run;
  state.counters["run_s"] = per_run;
  state.counters["files"] = VARIED_FOLDERS * VARIED_FILES_PER_FOLDER;
  if (one_thread_seconds > 0) state.counters["speedup"] = one_thread_seconds / per_run;
}
BENCHMARK(BM_FolderRunByWorkers)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(source().parent_path(), ec);
  return 0;
}
