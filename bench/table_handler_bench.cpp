// The text handler on big tables, as a run calls it: a staff list as CSV and
// an API export as JSON lines, detection through the run's shared engine
// included, the file read from and written to disk. Reports MB/s and the peak
// memory the call adds, also as a multiple of the file's size. Its own
// program, so that no other benchmark's fixture counts.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "formats/text/handler.h"
#include "run/engine.h"
#include "run/shared_engine.h"
#include "bench/peak_memory.h"

namespace fs = std::filesystem;

namespace {

using bench_memory::peak_mb;

const char* FIRST[] = {"James", "Mary", "Robert", "Patricia", "John", "Jennifer", "Michael", "Linda",
                       "David", "Elizabeth", "William", "Barbara", "Anna", "Zoe", "Lukas", "Olga"};
const char* LAST[] = {"Smith", "Johnson", "Williams", "Brown", "Jones", "Garcia", "Miller", "Davis", "Wilson",
                      "Taylor", "Moore", "Clark", "Berg", "Mueller", "Novak", "Petrova", "Lefevre", "Kowalski"};
const char* DEPTS[] = {"Sales", "Finance", "Engineering", "Support", "Legal", "Marketing"};

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Written row by row, so that the fixture is never in memory whole.
fs::path fixture(const std::string& name, size_t bytes, bool json) {
  fs::path dir = fs::temp_directory_path() / ("tw-bench-table-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path p = dir / name;
  std::ofstream out(p, std::ios::binary);
  size_t written = 0;
  if (!json) {
    std::string head = "Name,Email,Phone,Department,Salary,Company\r\n";
    out << head;
    written += head.size();
  }
  for (size_t i = 0; written < bytes; ++i) {
    std::string f = FIRST[(i * 7) % 16], l = LAST[(i * 5 + i / 16) % 18];
    std::string mail = lower(f) + "." + lower(l) + std::to_string(i % 100) + "@example.org";
    std::string phone = "+1 415 " + std::to_string(200 + i % 700) + " " + std::to_string(1000 + (i * 37) % 9000);
    std::string line;
    if (json)
      line = "{\"id\": " + std::to_string(i) + ", \"customer\": {\"name\": \"" + f + " " + l + "\", \"email\": \"" + mail +
             "\", \"phone\": \"" + phone + "\"}, \"plan\": \"" + DEPTS[i % 6] + "\", \"amount\": " +
             std::to_string(100 + i % 900) + ", \"created_at\": " + std::to_string(1700000000 + i) + "}\n";
    else
      line = f + " " + l + "," + mail + "," + phone + "," + DEPTS[i % 6] + "," + std::to_string(40000 + (i * 113) % 90000) +
             ",Acme Holdings Ltd\r\n";
    out << line;
    written += line.size();
  }
  return p;
}

void run(benchmark::State& state, const std::string& name, bool json) {
  size_t mb = static_cast<size_t>(state.range(0));
  fs::path src = fixture(name, mb << 20, json);
  fs::path dst = src.parent_path() / "out" / name;
  tw::Engine engine(std::string(32, '\x07'));
  tw::SharedEngine shared(engine);
  double before = peak_mb();
  long long replaced = 0;
  for (auto _ : state) {
    tw::FileStats stats = tw::process_text(src, dst, shared);
    replaced = stats.replacements;
    if (stats.status == tw::FileStatus::error) state.SkipWithError("the table could not be read");
  }
  double file_mb = static_cast<double>(fs::file_size(src)) / (1024.0 * 1024.0);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(src)));
  state.counters["replacements"] = static_cast<double>(replaced);
  state.counters["peak_rss_MB"] = peak_mb();
  state.counters["added_MB"] = peak_mb() - before;
  state.counters["added_per_file_size"] = (peak_mb() - before) / file_mb;
  std::error_code ec;
  fs::remove_all(src.parent_path(), ec);
}

void BM_CsvStaffList(benchmark::State& state) { run(state, "staff.csv", false); }
void BM_JsonLinesExport(benchmark::State& state) { run(state, "export.jsonl", true); }

// Sizes in MB. Peak memory only grows within a process: run one at a time
// (--benchmark_filter=BM_CsvStaffList/100) for its own figure. The 200 MB
// staff list is the big-input check.
BENCHMARK(BM_CsvStaffList)->Arg(100)->Arg(200)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_JsonLinesExport)->Arg(100)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
