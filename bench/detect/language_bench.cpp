// Speed and memory of the language layer: tokens per second of the full
// parse (tokens, syntax, entities with vectors) and of the recognisers on
// English prose, the cost of loading the entity model, and the resident
// memory once everything is loaded.
#include <benchmark/benchmark.h>

#include <algorithm>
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

// The same on text whose words rarely repeat (about 20,000 tokens drawn
// evenly from the 50,000 most frequent words, some capitalised, in
// sentences of 12): the tagger's per-word memo seldom helps here, so this
// is the speed on text it has not seen.
void BM_ParseManyDistinctWords(benchmark::State& state) {
  const tw::Analyzer& a = tw::detail::analyzer();
  static const std::u32string text = [] {
    const tw::lang::VectorTable& vt = tw::lang::vector_table();
    uint64_t seed = 2024;
    auto next = [&] { return (seed = seed * 6364136223846793005ull + 1442695040888963407ull) >> 33; };
    std::u32string t;
    for (int s = 0; s < 1700; ++s) {
      for (int w = 0; w < 12; ++w) {
        std::u32string word = tw::from_utf8(vt.word(static_cast<long>(next() % std::min<size_t>(vt.size(), 50000))));
        if (!word.empty() && next() % 4 == 0) word = tw::to_upper(word.substr(0, 1)) + word.substr(1);
        t += word + U' ';
      }
      t += U".\n";
    }
    return t;
  }();
  size_t tokens = tw::lang::tokenize(text).size();
  for (auto _ : state) benchmark::DoNotOptimize(a.parse(text));
  state.counters["tokens/s"] = benchmark::Counter(double(tokens) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseManyDistinctWords)->Unit(benchmark::kMillisecond);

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
