// Speed and memory of the language layer: tokens per second of the full
// parse (tokens, syntax, entities with vectors) and of the recognisers on
// English prose, the cost of loading the entity model, and the resident
// memory once everything is loaded.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <unistd.h>

#include "core/text.h"
#include "detect/language.h"
#include "detect/ner.h"
#include "detect/tokenizer.h"
#include "detect/vectors.h"

namespace {

std::u32string prose() {
  static const char* paragraph =
      "Dear Ms Harper, thank you for your letter of 12 March. I spoke with Daniel Okafor at the Leeds office "
      "yesterday and he confirmed that the contract with Northwind Traders will be signed next week. "
      "The shipment left Rotterdam on Monday and should arrive in Manchester before the end of the month. "
      "If you have any questions, please call me or write to my colleague Priya Natarajan, who handles the "
      "accounts for our European customers. We were pleased to hear that the new warehouse near Bristol is "
      "finally open, and that the team there has already processed more than two thousand orders. "
      "Kind regards, Thomas Whitfield, Operations Manager.\n";
  std::u32string t;
  for (int i = 0; i < 20; ++i) t += tw::from_utf8(paragraph);
  return t;
}

void BM_ParseTokensPerSecond(benchmark::State& state) {
  const tw::Analyzer& a = tw::detail::analyzer();
  std::u32string text = prose();
  size_t tokens = tw::lang::tokenize(text).size();
  for (auto _ : state) benchmark::DoNotOptimize(a.parse(text));
  state.counters["tokens/s"] = benchmark::Counter(double(tokens) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseTokensPerSecond)->Unit(benchmark::kMillisecond);

void BM_ParseAndRecognise(benchmark::State& state) {
  const tw::Analyzer& a = tw::detail::analyzer();
  std::u32string text = prose();
  size_t tokens = tw::lang::tokenize(text).size();
  for (auto _ : state) benchmark::DoNotOptimize(a.analyze(a.parse(text)));
  state.counters["tokens/s"] = benchmark::Counter(double(tokens) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseAndRecognise)->Unit(benchmark::kMillisecond);

void BM_TokenizeOnly(benchmark::State& state) {
  std::u32string text = prose();
  size_t tokens = tw::lang::tokenize(text).size();
  for (auto _ : state) benchmark::DoNotOptimize(tw::lang::tokenize(text));
  state.counters["tokens/s"] = benchmark::Counter(double(tokens) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TokenizeOnly)->Unit(benchmark::kMillisecond);

// Start-up: decompressing and indexing the entity model is the whole cost of
// loading (the vector table is used in place from the program image).
void BM_LoadEntityModel(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tw::lang::load_ner_model());
}
BENCHMARK(BM_LoadEntityModel)->Unit(benchmark::kMillisecond);

void BM_ResidentMemoryLoaded(benchmark::State& state) {
  const tw::Analyzer& a = tw::detail::analyzer();
  benchmark::DoNotOptimize(a.analyze(a.parse(prose())));
  for (auto _ : state) benchmark::DoNotOptimize(tw::is_oov(U"harper"));
  long pages = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  state.counters["resident_MiB"] = double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ResidentMemoryLoaded);

}  // namespace
