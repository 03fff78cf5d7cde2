// The text handler on a 50 MB log, as a run calls it: detection through the
// run's shared engine included, the file read from and written to disk.
// Reports MB/s and the peak memory the call adds, also as a multiple of the
// file's size. Its own program, so that no other benchmark's fixture counts.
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

constexpr size_t LOG_BYTES = 50u << 20;

using bench_memory::peak_mb;

// A service log of four interleaved templates: logins with addresses,
// transfers with IBANs, profile links (or, without links, profile views) and
// closed sessions. Written line by line so that the fixture is never in
// memory whole.
fs::path log_file(bool links) {
  fs::path dir = fs::temp_directory_path() / ("tw-bench-text-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path p = dir / "service.log";
  {
    std::ofstream out(p, std::ios::binary);
    const char* users[] = {"anna.berg", "j.mueller", "francois.lefevre", "zoe.odegard", "john.smith"};
    const char* ibans[] = {"DE89370400440532013000", "GB29NWBK60161331926819", "FR1420041010050500013M02606"};
    size_t written = 0;
    for (size_t i = 0; written < LOG_BYTES; ++i) {
      std::string line = "2024-03-" + std::to_string(10 + i % 20) + " 12:" + std::to_string(10 + i % 50) +
                         ":01 INFO [worker-" + std::to_string(i % 8) + "] ";
      switch (i % 4) {
        case 0:
          line += "login ok for " + std::string(users[i % 5]) + "@example.org from 10.0." + std::to_string(i % 256) +
                  "." + std::to_string((i * 7) % 256);
          break;
        case 1:
          line += "transfer " + std::to_string(100000 + i) + " to IBAN: " + ibans[i % 3] + " done";
          break;
        case 2:
          if (links)
            line += "profile https://www.linkedin.com/in/" + std::string(users[i % 5]) + "-" + std::to_string(i % 97);
          else
            line += "profile of " + std::string(users[i % 5]) + " viewed " + std::to_string(i % 97) + " times";
          break;
        default:
          line += "session=" + std::to_string(100000 + i) + " closed after " + std::to_string(i % 600) + " s";
      }
      line += "\r\n";
      out << line;
      written += line.size();
    }
  }
  return p;
}

void BM_TextHandlerLog(benchmark::State& state) {
  fs::path src = log_file(state.range(0) == 1);
  fs::path dst = src.parent_path() / "out" / "service.log";
  tw::Engine engine(std::string(32, '\x07'));
  tw::SharedEngine shared(engine);
  double before = peak_mb();
  long long replaced = 0;
  for (auto _ : state) {
    tw::FileStats stats = tw::process_text(src, dst, shared);
    replaced = stats.replacements;
    if (stats.status == tw::FileStatus::error) state.SkipWithError("the log could not be read");
  }
  double file_mb = static_cast<double>(fs::file_size(src)) / (1024.0 * 1024.0);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(src)));
  state.counters["replacements"] = static_cast<double>(replaced);
  state.counters["peak_rss_MB"] = peak_mb();
  state.counters["added_MB"] = peak_mb() - before;
  state.counters["added_per_file_size"] = (peak_mb() - before) / file_mb;
  state.SetLabel(state.range(0) == 1 ? "with profile links" : "without links");
  std::error_code ec;
  fs::remove_all(src.parent_path(), ec);
}
// Peak memory only grows within a process: run one argument at a time
// (--benchmark_filter=BM_TextHandlerLog/0 or /1) for its own figure.
BENCHMARK(BM_TextHandlerLog)->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
