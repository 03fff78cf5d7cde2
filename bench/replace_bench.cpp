// Throughput of replace() on a mix of types: cold (every value new) and
// memoised (the same values again).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/pseudonymizer.h"
#include "core/text.h"

namespace {

std::vector<std::pair<std::u32string, std::string>> mix(int n, int salt) {
  const char* types[] = {"PERSON", "PHONE", "EMAIL", "ZIP", "CREDIT_CARD", "IBAN", "DATE_OF_BIRTH", "IP_ADDRESS"};
  std::vector<std::pair<std::u32string, std::string>> out;
  for (int i = 0; i < n; ++i) {
    std::string v = "Value " + std::to_string(salt) + "-" + std::to_string(i) + " 555-01" + std::to_string(i % 100);
    out.emplace_back(tw::ascii32(v), types[i % 8]);
  }
  return out;
}

void BM_ReplaceCold(benchmark::State& state) {
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    tw::Pseudonymizer p("bench key");
    auto values = mix(1000, round++);
    state.ResumeTiming();
    for (const auto& [v, t] : values) benchmark::DoNotOptimize(p.replace(v, t));
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ReplaceCold);

void BM_ReplaceMemoised(benchmark::State& state) {
  tw::Pseudonymizer p("bench key");
  auto values = mix(1000, 0);
  for (const auto& [v, t] : values) p.replace(v, t);
  for (auto _ : state)
    for (const auto& [v, t] : values) benchmark::DoNotOptimize(p.replace(v, t));
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ReplaceMemoised);

}  // namespace
