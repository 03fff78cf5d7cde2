// Wall time of a folder run with 1, 2 and 4 file threads over 4,200 generated
// text files that differ from one another (names, addresses, numbers and
// sentences drawn from a seeded generator), so the plan memo cannot spare
// the detection. The "speedup" counter is the one-thread time over this one;
// with four free cores, four threads should reach at least 3.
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

constexpr int FOLDERS = 42;
constexpr int FILES_PER_FOLDER = 100;

const std::vector<std::string> FIRST = {"Anna", "John", "Maria", "Peter", "Laura", "David", "Olga", "James",
                                        "Sofia", "Thomas", "Emma", "Lucas", "Hannah", "Mark", "Julia", "Paul"};
const std::vector<std::string> LAST = {"Berg", "Smith", "Garcia", "Johnson", "Palmer", "Cooper", "Ivanova",
                                       "Miller", "Rossi", "Weber", "Taylor", "Novak", "Larsen", "Brown"};
const std::vector<std::string> CITY = {"London", "Bristol", "Leeds", "Manchester", "Glasgow", "Cardiff", "York"};
const std::vector<std::string> WORDS = {"the", "meeting", "report", "project", "budget", "review", "team",
                                        "quarter", "delivery", "client", "schedule", "invoice", "contract",
                                        "agreed", "next", "week", "update", "draft", "approved", "pending"};

// A small deterministic generator, so every run of the benchmark reads the
// same folder.
struct Rng {
  uint64_t s;
  uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  size_t below(size_t n) { return static_cast<size_t>(next() % n); }
  template <class T>
  const T& pick(const std::vector<T>& v) { return v[below(v.size())]; }
};

std::string sentence(Rng& r, int words) {
  std::string out;
  for (int i = 0; i < words; ++i) out += (i ? " " : "") + r.pick(WORDS);
  return out + " " + std::to_string(r.below(100000)) + ".";
}

std::string file_text(Rng& r) {
  std::string first = r.pick(FIRST), last = r.pick(LAST);
  std::string text = "Notes on " + first + " " + last + ", " + r.pick(CITY) + "\n\n";
  int lines = 8 + static_cast<int>(r.below(24));
  for (int i = 0; i < lines; ++i) {
    switch (r.below(6)) {
      case 0: text += "Call " + r.pick(FIRST) + " on 07700 9" + std::to_string(10000 + r.below(89999)) + ".\n"; break;
      case 1: text += "Write to " + first + "." + last + std::to_string(r.below(99)) + "@example.com about the " + r.pick(WORDS) + ".\n"; break;
      case 2: text += r.pick(FIRST) + " " + r.pick(LAST) + " said the " + sentence(r, 6) + "\n"; break;
      case 3: text += "Met on " + std::to_string(1 + r.below(28)) + " March 2024 at " + std::to_string(1 + r.below(200)) + " High Street, " + r.pick(CITY) + ".\n"; break;
      default: text += sentence(r, 8 + static_cast<int>(r.below(10))) + "\n"; break;
    }
  }
  return text;
}

const fs::path& source() {
  static const fs::path dir = [] {
    std::string tmpl = (fs::temp_directory_path() / "tw-bench-workers-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    fs::path src = fs::path(tmpl) / "Case files";
    Rng r{0x9E3779B97F4A7C15ull};
    for (int d = 0; d < FOLDERS; ++d) {
      fs::path folder = src / ("Matter " + std::to_string(d));
      fs::create_directories(folder);
      for (int f = 0; f < FILES_PER_FOLDER; ++f) {
        std::ofstream out(folder / ("note_" + std::to_string(f) + ".txt"), std::ios::binary);
        out << file_text(r);
      }
    }
    return src;
  }();
  return dir;
}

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
    if (report.files.size() != FOLDERS * FILES_PER_FOLDER) state.SkipWithError("files missing from the report");
    state.PauseTiming();
    fs::remove_all(work / "run");
    state.ResumeTiming();
  }
  double per_run = total / static_cast<double>(state.iterations());
  if (workers == 1) one_thread_seconds = per_run;
  state.counters["run_s"] = per_run;
  state.counters["files"] = FOLDERS * FILES_PER_FOLDER;
  if (one_thread_seconds > 0) state.counters["speedup"] = one_thread_seconds / per_run;
}
BENCHMARK(BM_FolderRunByWorkers)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(source().parent_path(), ec);
  return 0;
}
