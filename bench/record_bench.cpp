// Run overhead of the record of stand-ins: the same folder of 5,000 small
// files, each naming a person with an e-mail address and a phone number, run
// without a project (no record) and with a project that keeps its record.
// Counters: seconds per run, the pairs the record holds, and the ratio of the
// run with a record to the run without.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "run/engine.h"
#include "app/format_handlers.h"
#include "run/pipeline.h"
#include "run/projects.h"
#include "run/registry.h"

namespace fs = std::filesystem;

namespace {

// The counts multiply to the 5,000 files of a run; the "files" counter is worked out from them,
// not from the report.
constexpr int FOLDERS = 50, FILES_PER_FOLDER = 100;
const char* FIRST[] = {"Anna", "Ola", "Kari", "Per", "Ingrid", "Lars", "Marit", "Jonas", "Sofie", "Erik"};
const char* LAST[] = {"Berg", "Nordmann", "Hansen", "Olsen", "Larsen", "Moe", "Dahl", "Lund", "Strand", "Bakke"};

// The first call makes the folder and writes all the letters; later calls only return the path.
// The benchmark makes that first call before any clock starts, so writing the letters is never
// timed.
const fs::path& work() {
  static const fs::path dir = [] {
    std::string tmpl = (fs::temp_directory_path() / "tw-record-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    fs::path src = fs::path(tmpl) / "Letters";
    for (int d = 0; d < FOLDERS; ++d) {
      fs::path folder = src / ("Batch " + std::to_string(d));
      fs::create_directories(folder);
      for (int f = 0; f < FILES_PER_FOLDER; ++f) {
        int n = d * FILES_PER_FOLDER + f;
        std::string first = FIRST[n % 10], last = LAST[(n / 10) % 10];
        std::ofstream out(folder / ("letter_" + std::to_string(f) + ".txt"), std::ios::binary);
        out << "Dear " << first << " " << last << ",\n\nthank you for your letter of last week. Please write to "
            << "me at " << "case" << n << "@example.org or call +47 912 " << 10 + n % 90 << " " << 100 + n % 900
            << ".\n\nKind regards,\nThe office\n";
      }
    }
    return fs::path(tmpl);
  }();
  return dir;
}

// Gives 0 when the database cannot be opened or queried, so a count of 0 does not prove an empty
// table.
long long pairs_in(const fs::path& db) {
  sqlite3* h = nullptr;
  long long n = 0;
  if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(h, "SELECT count(*) FROM pairs", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
      n = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
  }
  // SQLite can hand out a handle even when opening fails, so the close stands outside the if.
  sqlite3_close(h);
  return n;
}

// Times run_folder alone: the clock stops before the copy is deleted, and the deletion lets the
// next run start without an old copy.
double run_once(tw::Engine& engine, tw::Registry& registry, const std::optional<tw::RunOptions>& options) {
  tw::RunSettings settings;
  settings.dst = work() / "copy";
  settings.registry = &registry;
  settings.options = options;
  auto t0 = std::chrono::steady_clock::now();
  tw::Report report = tw::run_folder(work() / "Letters", engine, settings);
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  benchmark::DoNotOptimize(report.files.size());
  fs::remove_all(work() / "copy");
  return s;
}

void BM_RecordOverhead(benchmark::State& state) {
  ::setenv("TW_CONFIG_DIR", (work() / "cfg").c_str(), 1);
  tw::Registry registry;
  tw::install_format_handlers(registry);
  std::string project = tw::create_project("Benchmark");
  tw::RunOptions::Fields f;
  f.project = project;
  tw::RunOptions with_record(f);
  double plain = 0, recorded = 0;
  for (auto _ : state) {
    // Fresh engines, so that neither run profits from the other's memory.
    {
      tw::Engine engine;
      plain += run_once(engine, registry, std::nullopt);
    }
    {
      // The same options go to the engine and, through run_once, to the run settings. All
      // iterations share the one project.
      tw::Engine engine(std::nullopt, with_record);
      recorded += run_once(engine, registry, with_record);
    }
  }
  double n = static_cast<double>(state.iterations());
  state.counters["no_project_s"] = plain / n;
  state.counters["project_s"] = recorded / n;
  // Both sums cover the same number of iterations, so their ratio equals that of the averages.
  state.counters["ratio"] = recorded / plain;
  state.counters["pairs"] = static_cast<double>(pairs_in(tw::project_dir(project) / "mapping.sqlite"));
  state.counters["files"] = FOLDERS * FILES_PER_FOLDER;
}
// Three fixed iterations of two runs each, so the folder is processed six times.
BENCHMARK(BM_RecordOverhead)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  // With the error code a failed deletion does not throw, and the program still returns 0.
  fs::remove_all(work(), ec);
  return 0;
}
