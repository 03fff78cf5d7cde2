// Wall time of a folder run with 1, 2, 4 and 8 file threads over 4,200 generated
// text files that differ from one another (names, addresses, numbers and
// sentences drawn from a seeded generator), so the plan memo cannot spare
// the detection. The "speedup" counter is the one-thread time over this one;
// with four free cores, four threads should reach at least 3.2, and eight on
// eight free cores at least 1.3 times four. "sys_share" is the system time
// the run's threads spent over their user time (at most 0.1 wanted: an
// allocator that keeps trimming and growing its heaps shows there).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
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

// User and system processor seconds this process has spent so far.
std::pair<double, double> processor_seconds() {
  rusage ru{};
  ::getrusage(RUSAGE_SELF, &ru);
  auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return {sec(ru.ru_utime), sec(ru.ru_stime)};
}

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
  double total = 0, user = 0, sys = 0;
  for (auto _ : state) {
    // A fresh engine per run: nothing planned by an earlier run is remembered.
    tw::Engine engine;
    auto t0 = std::chrono::steady_clock::now();
    const auto [user0, sys0] = processor_seconds();
    tw::RunSettings settings;
    settings.dst = work / "run";
    settings.registry = &registry;
    settings.workers = workers;
    tw::Report report = tw::run_folder(src, engine, settings);
    total += bench_folder::seconds_since(t0);
    const auto [user1, sys1] = processor_seconds();
    user += user1 - user0;
    sys += sys1 - sys0;
    if (report.files.size() != VARIED_FOLDERS * VARIED_FILES_PER_FOLDER) state.SkipWithError("files missing from the report");
    state.PauseTiming();
    fs::remove_all(work / "run");
    state.ResumeTiming();
  }
  double per_run = total / static_cast<double>(state.iterations());
  if (workers == 1) one_thread_seconds = per_run;
  state.counters["run_s"] = per_run;
  state.counters["files"] = VARIED_FOLDERS * VARIED_FILES_PER_FOLDER;
  state.counters["user_s"] = user / static_cast<double>(state.iterations());
  state.counters["sys_share"] = user > 0 ? sys / user : 0;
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
