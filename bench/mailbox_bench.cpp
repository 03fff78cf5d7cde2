// The mailbox reading on a 100 MB .mbox, as a run calls it: detection through
// the run's shared engine included, the file read from and written to disk.
// The messages are a mix of plain, quoted-printable and base64 text parts with
// addresses in their heads and bodies, and a base64 attachment of a type no
// handler reads. Reports MB/s and the peak memory the call adds.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "formats/text/handler.h"
#include "formats/text/mail_transfer.h"
#include "run/engine.h"
#include "run/shared_engine.h"
#include "bench/peak_memory.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t MBOX_BYTES = 100u << 20;

using bench_memory::peak_mb;

std::string wrap76(const std::string& b64) {
  std::string out;
  for (size_t i = 0; i < b64.size(); i += 76) out += b64.substr(i, 76) + "\r\n";
  return out;
}

// Written message by message, so that the fixture is never in memory whole.
fs::path mbox_file() {
  fs::path dir = fs::temp_directory_path() / ("tw-bench-mbox-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path p = dir / "archive.mbox";
  std::ofstream out(p, std::ios::binary);
  const char* users[] = {"anna.berg", "j.mueller", "francois.lefevre", "zoe.odegard", "john.smith"};
  std::string attachment = wrap76(tw::base64_encode(std::string(6000, '\x01')));
  size_t written = 0;
  for (size_t i = 0; written < MBOX_BYTES; ++i) {
    std::string from = std::string(users[i % 5]) + "@example.org";
    std::string to = std::string(users[(i + 2) % 5]) + "@example.org";
    std::string body = "Hello,\r\n\r\nthe figures for week " + std::to_string(i % 52) +
                       " are attached. Please reply to " + from + " before Friday.\r\n" +
                       std::string(600, 'x') + "\r\nRegards\r\n";
    std::string m = "From " + from + " Mon Jan  1 00:00:00 2024\r\n"
                    "From: <" + from + ">\r\nTo: <" + to + ">\r\nSubject: Week " + std::to_string(i % 52) +
                    "\r\nMessage-ID: <" + std::to_string(i) + "." + users[i % 5] + "@mail.example>\r\n"
                    "Content-Type: multipart/mixed; boundary=\"b" + std::to_string(i) + "\"\r\n\r\n"
                    "--b" + std::to_string(i) + "\r\nContent-Type: text/plain; charset=utf-8\r\n"
                    "Content-Transfer-Encoding: " + (i % 2 ? "base64" : "quoted-printable") + "\r\n\r\n" +
                    (i % 2 ? wrap76(tw::base64_encode(body)) : body) +
                    "--b" + std::to_string(i) + "\r\nContent-Type: application/octet-stream; name=\"data.bin\"\r\n"
                    "Content-Transfer-Encoding: base64\r\n\r\n" + attachment +
                    "--b" + std::to_string(i) + "--\r\n\r\n";
    out << m;
    written += m.size();
  }
  return p;
}

void BM_Mailbox(benchmark::State& state) {
  fs::path src = mbox_file();
  fs::path dst = src.parent_path() / "out" / "archive.mbox";
  tw::Engine engine(std::string(32, '\x07'));
  tw::SharedEngine shared(engine);
  double before = peak_mb();
  long long replaced = 0;
  for (auto _ : state) {
    tw::FileStats stats = tw::process_text(src, dst, shared);
    replaced = stats.replacements;
    if (stats.status == tw::FileStatus::error) state.SkipWithError("the mailbox could not be read");
  }
  double file_mb = static_cast<double>(fs::file_size(src)) / (1024.0 * 1024.0);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(src)));
  state.counters["replacements"] = static_cast<double>(replaced);
  state.counters["peak_rss_MB"] = peak_mb();
  state.counters["added_per_file_size"] = (peak_mb() - before) / file_mb;
  std::error_code ec;
  fs::remove_all(src.parent_path(), ec);
}
BENCHMARK(BM_Mailbox)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
