// Overhead of the supervised run: the same folder of 5,000 small generated
// files redacted through a worker process and inside this process; the
// "ratio" counter is supervised / in-process.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/bench_folder.h"
#include "run/engine.h"
#include "run/pipeline.h"
#include "run/supervisor.h"

namespace fs = std::filesystem;

namespace {

using namespace bench_folder;

// Both runs use the program's own registry: the worker is the program itself.
void BM_SupervisedVsInProcess(benchmark::State& state) {
  const fs::path& src = source();
  fs::path work = src.parent_path();
  ::setenv("TW_CONFIG_DIR", (work / "cfg").c_str(), 1);
  tw::set_worker_command({TARNWICK_BIN, "--cli", "--worker"});
  tw::Engine engine;
  double in_process = 0, supervised = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    tw::RunSettings settings;
    settings.dst = work / "in-process";
    tw::Report a = tw::run_folder(src, engine, settings);
    in_process += seconds_since(t0);

    auto t1 = std::chrono::steady_clock::now();
    settings.dst = work / "supervised";
    tw::Report b = tw::run_isolated(src, engine, settings);
    supervised += seconds_since(t1);
    benchmark::DoNotOptimize(a.files.size() + b.files.size());
    if (b.files.size() != a.files.size()) state.SkipWithError("the two runs differ");

    state.PauseTiming();
    fs::remove_all(work / "in-process");
    fs::remove_all(work / "supervised");
    state.ResumeTiming();
  }
  state.counters["in_process_s"] = in_process / static_cast<double>(state.iterations());
  state.counters["supervised_s"] = supervised / static_cast<double>(state.iterations());
  state.counters["ratio"] = supervised / in_process;
  state.counters["files"] = FOLDERS * FILES_PER_FOLDER;
}
BENCHMARK(BM_SupervisedVsInProcess)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(source().parent_path(), ec);
  return 0;
}
