// What learning the folder before reading it, and reading files again after,
// cost a folder run over the varied folder of 4,200 text files: the pre-scan's
// MB/s and its share of the run's wall time (goal: at most 10 %), and the
// second reading's time beside the first pass's when one file in ten names a
// rare surname alone that another file writes in full. The registry's own
// speed is bench_person_registry's.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/format_handlers.h"
#include "bench/bench_folder.h"
#include "run/engine.h"
#include "run/org_scan.h"
#include "run/pipeline.h"
#include "run/registry.h"
#include "run/source_walk.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
using bench_folder::seconds_since;

long long folder_bytes(const fs::path& src) {
  long long bytes = 0;
  for (const auto& e : fs::recursive_directory_iterator(src))
    if (e.is_regular_file()) bytes += static_cast<long long>(e.file_size());
  return bytes;
}

// The program's formats and scan reader, and the tables loaded: a run's cost
// starts after them.
tw::Registry& program_registry() {
  static tw::Registry* registry = [] {
    auto* r = new tw::Registry;
    tw::install_format_handlers(*r);
    tw::install_program_scan(*r);
    tw::Engine engine;
    engine.plan(U"Warm up: John Smith, john@example.com, London.");
    return r;
  }();
  return *registry;
}

// The pre-scan alone, as the run calls it, then the whole run with the same
// number of file threads; "share" is the first over the second.
void BM_PreScanShareOfTheRun(benchmark::State& state) {
  const fs::path& src = bench_folder::varied();
  fs::path work = src.parent_path();
  ::setenv("TW_CONFIG_DIR", (work / "cfg").c_str(), 1);
  tw::Registry& registry = program_registry();
  const long long bytes = folder_bytes(src);
  double scan_total = 0, run_total = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    tw::SourceTree tree = tw::walk_source(src);
    tw::OrgVocabulary learned = tw::learn_vocabulary(src, tree.folders, tree.files);
    scan_total += seconds_since(t0);
    benchmark::DoNotOptimize(learned.org_words.size());

    tw::Engine engine;
    tw::RunSettings settings;
    settings.dst = work / "run";
    settings.registry = &registry;
    settings.workers = static_cast<int>(state.range(0));
    auto t1 = Clock::now();
    tw::Report report = tw::run_folder(src, engine, settings);
    run_total += seconds_since(t1);
    benchmark::DoNotOptimize(report.files.size());
    state.PauseTiming();
    fs::remove_all(work / "run");
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["scan_s"] = scan_total / n;
  state.counters["scan_MB_per_s"] = static_cast<double>(bytes) / 1e6 / (scan_total / n);
  state.counters["run_s"] = run_total / n;
  state.counters["share"] = scan_total / run_total;
}
BENCHMARK(BM_PreScanShareOfTheRun)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Rare family names that detection alone does not take for names.
const std::vector<std::string> RARE = {"Tregarrow", "Penwarden", "Carnsew", "Trevanion", "Polglaze", "Rosewarne",
                                       "Chenoweth"};

// The varied folder where one file in ten signs with a full name of a rare
// family name, and another one in ten writes such a family name alone, as a
// memo does ("Tregarrow approved the budget."): those files are read again.
const fs::path& lone_surnames() {
  static const fs::path dir = bench_folder::make_varied("again", [](int i) {
    const std::string& name = RARE[static_cast<size_t>(i / 10) % RARE.size()];
    if (i % 10 == 0) return "Signed: Orla " + name + "\n";
    if (i % 10 == 5) return name + " approved the budget.\n";
    return std::string();
  });
  return dir;
}

// The first pass from the first file's start to the last file's end, the
// second reading likewise, from the run's own signals.
void BM_SecondReadingBesideFirstPass(benchmark::State& state) {
  const fs::path& src = lone_surnames();
  fs::path work = src.parent_path();
  ::setenv("TW_CONFIG_DIR", (work / "cfg").c_str(), 1);
  tw::Registry& registry = program_registry();
  double first_total = 0, again_total = 0;
  long long again_files = 0;
  for (auto _ : state) {
    std::mutex lock;
    std::optional<Clock::time_point> first_start, first_end, again_start, again_end;
    long long again_here = 0;
    tw::Engine engine;
    tw::RunSettings settings;
    settings.dst = work / "run";
    settings.registry = &registry;
    settings.workers = static_cast<int>(state.range(0));
    settings.on_progress = [&](long long, long long, const std::string&, const tw::FileStats* stats) {
      std::lock_guard g(lock);
      if (!stats && !first_start) first_start = Clock::now();
      if (stats) first_end = Clock::now();
    };
    settings.on_again = [&](const std::string&, const tw::FileStats* stats) {
      std::lock_guard g(lock);
      if (!stats && !again_start) again_start = Clock::now();
      if (stats) {
        again_end = Clock::now();
        ++again_here;
      }
    };
    tw::Report report = tw::run_folder(src, engine, settings);
    benchmark::DoNotOptimize(report.files.size());
    if (first_start && first_end) first_total += std::chrono::duration<double>(*first_end - *first_start).count();
    if (again_start && again_end) again_total += std::chrono::duration<double>(*again_end - *again_start).count();
    again_files = again_here;
    state.PauseTiming();
    fs::remove_all(work / "run");
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["first_pass_s"] = first_total / n;
  state.counters["again_s"] = again_total / n;
  state.counters["again_files"] = static_cast<double>(again_files);
  state.counters["again_over_first"] = first_total > 0 ? again_total / first_total : 0;
}
BENCHMARK(BM_SecondReadingBesideFirstPass)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(bench_folder::varied().parent_path(), ec);
  fs::remove_all(lone_surnames().parent_path(), ec);
  return 0;
}
