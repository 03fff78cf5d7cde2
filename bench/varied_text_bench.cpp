// The whole program on one worker over 40 MB of varied text in 200 files of
// 200 KB (no two alike, so the plan memo spares nothing), against `gzip -6`
// over the same files, both in the same run so the ratio sees the same
// machine: goal at most 8 times gzip's time. The ratio is given of wall time
// and of processor time (user and system); on a loaded machine the second is
// the one to read.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_folder.h"
#include "bench/program_run.h"

namespace fs = std::filesystem;

namespace {

constexpr int FILES = 200;
constexpr size_t FILE_BYTES = 200'000;

// The folder's files, made once per run of the benchmark.
std::vector<fs::path> write_folder(const fs::path& src) {
  fs::create_directories(src);
  bench_folder::Rng r{0x2545F4914F6CDD1Dull};
  std::vector<fs::path> files;
  for (int f = 0; f < FILES; ++f) {
    std::string text;
    while (text.size() < FILE_BYTES) text += bench_folder::varied_text(r) + "\n";
    fs::path file = src / ("notes_" + std::to_string(f) + ".txt");
    std::ofstream out(file, std::ios::binary);
    out << text;
    if (!out.flush()) throw std::runtime_error("a file could not be written");
    files.push_back(file);
  }
  return files;
}

void BM_VariedTextAgainstGzip(benchmark::State& state) {
  std::string tmpl = (fs::temp_directory_path() / "tw-bench-gzip-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  const fs::path work = tmpl;
  ::setenv("TW_CONFIG_DIR", (work / "cfg").c_str(), 1);
  const std::vector<fs::path> files = write_folder(work / "Notes");
  std::vector<std::string> gzip = {"gzip", "-6", "-c", "--"};
  for (const fs::path& f : files) gzip.push_back(f.string());
  const std::vector<std::string> program = {TARNWICK_BIN, "--cli", (work / "Notes").string(), (work / "out").string(),
                                            "--workers", "1", "-q"};
  bench_program::Ran ours, theirs;
  for (auto _ : state) {
    ours = bench_program::run(program);
    theirs = bench_program::run(gzip);
    state.SetIterationTime(ours.seconds);
    state.PauseTiming();
    fs::remove_all(work / "out");
    state.ResumeTiming();
  }
  double bytes = 0;
  for (const fs::path& f : files) bytes += static_cast<double>(fs::file_size(f));
  state.counters["MB"] = bytes / 1e6;
  state.counters["program_s"] = ours.seconds;
  state.counters["program_cpu_s"] = ours.cpu;
  state.counters["program_MB_per_s"] = bytes / 1e6 / ours.seconds;
  state.counters["gzip_s"] = theirs.seconds;
  state.counters["gzip_cpu_s"] = theirs.cpu;
  state.counters["wall_ratio"] = ours.seconds / theirs.seconds;
  state.counters["cpu_ratio"] = ours.cpu / theirs.cpu;
  fs::remove_all(work);
}
BENCHMARK(BM_VariedTextAgainstGzip)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
