// Throughput of reading a large text file losslessly and writing it back:
// decode_bytes + encode_text over a generated 50 MB log, in UTF-8, in UTF-8
// with stray bytes and in cp1252. Reports MB/s and the process's peak memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>

#include "formats/text/codecs.h"
#include "formats/text/decoding.h"
#include "formats/text/entry.h"

namespace {

constexpr size_t LOG_BYTES = 50u << 20;

// A log of repeated templates with names, numbers and some accented letters.
std::string make_log(bool stray) {
  const char* names[] = {"Jürgen Müller", "Anna Berg", "François Lefèvre", "Zoë Ødegård", "John Smith"};
  std::string out;
  out.reserve(LOG_BYTES + 256);
  for (size_t i = 0; out.size() < LOG_BYTES; ++i) {
    out += "2024-03-";
    out += std::to_string(10 + i % 20);
    out += " 12:";
    out += std::to_string(10 + i % 50);
    out += ":01 INFO [worker-";
    out += std::to_string(i % 8);
    out += "] user ";
    out += names[i % 5];
    out += " logged in from 10.0.";
    out += std::to_string(i % 256);
    out += ".";
    out += std::to_string((i * 7) % 256);
    out += " session=";
    out += std::to_string(100000 + i);
    if (stray && i % 5000 == 0) out += " caf\xE9";  // a byte from another page
    out += "\r\n";
  }
  return out;
}

// Built on first use, one per benchmark, so that each run's peak memory
// counts its own fixture only (plus those of earlier runs).
const std::string& log_bytes(int which) {
  if (which == 0) {
    static const std::string utf8 = make_log(false);
    return utf8;
  }
  if (which == 1) {
    static const std::string marked = make_log(true);
    return marked;
  }
  static const std::string cp1252 = tw::encode_codec(tw::decode_codec(make_log(false), "utf-8").value(), "cp1252").value();
  return cp1252;
}

void BM_DecodeEncode(benchmark::State& state) {
  const std::string& raw = log_bytes(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto [text, enc] = tw::decode_bytes(raw);
    std::string back = tw::encode_text(text, enc);
    if (back != raw) state.SkipWithError("round trip changed the bytes");
    benchmark::DoNotOptimize(back.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * raw.size()));
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  state.counters["peak_rss_MB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
  state.SetLabel(state.range(0) == 0 ? "utf-8" : state.range(0) == 1 ? "utf-8 with stray bytes" : "cp1252");
}
BENCHMARK(BM_DecodeEncode)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The whole plain-text entry over the same log, with an engine that finds
// nothing: what the handler itself costs around detection (chunking, log
// templates, fields, links, decoding and encoding).
void BM_PlainTextEntry(benchmark::State& state) {
  const std::string& raw = log_bytes(0);
  tw::FieldEngine engine;
  size_t planned = 0;
  engine.plan = [&](std::u32string_view t) {
    planned += t.size();
    return std::vector<tw::Edit>{};
  };
  for (auto _ : state) {
    tw::FileStats stats;
    std::string out = tw::redact_text_bytes(raw, ".log", engine, &stats);
    if (out.size() != raw.size()) state.SkipWithError("an engine that finds nothing changed the bytes");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * raw.size()));
  state.counters["planned_share"] = static_cast<double>(planned) / static_cast<double>(state.iterations() * raw.size());
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  state.counters["peak_rss_MB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_PlainTextEntry)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
