// The folder's person registry over 10 MB of office prose: where its names
// stand as persons, with 10 and with 20,000 registered names (goal: 20 MB/s
// on one core, the two within 2x), and the cost of building it.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/text.h"
#include "detect/registry.h"

namespace tw {
namespace {

// Made-up family names that no word list holds: "Zqaaaa", "Zqbaaa", ...
std::vector<std::u32string> names(size_t n) {
  std::vector<std::u32string> out;
  for (size_t i = 0; i < n; ++i) {
    std::u32string last = U"Zq";
    for (size_t k = i; k > 0 || last.size() < 6; k /= 26) last += static_cast<char32_t>(U'a' + k % 26);
    out.push_back(U"Orla " + last);
  }
  return out;
}

// About 10 MB of memo lines, a registered surname in one line of eight.
const std::u32string& prose() {
  static const std::u32string text = [] {
    const std::u32string lines[] = {
        U"Minutes of the Finance Committee, held at the Harbour Office on Tuesday.\n",
        U"Zqbaaa approved the budget for the coming quarter after a short review.\n",
        U"The committee noted the invoices from Halvard Freight Ltd and Brightwater Energy.\n",
        U"PAYMENT TO SUPPLIERS: 14,250.00 GBP settled on 3 March, reference INV-2231.\n",
        U"Questions about the new tariff go to support@brightwater.co.uk before Friday.\n",
        U"We met on Tregarrow Street to walk the site and agree the delivery windows.\n",
        U"Action: circulate the revised schedule and the signed contract to all parties.\n",
        U"- Next meeting: the first Monday of the month, in the usual room upstairs.\n",
    };
    std::u32string out;
    while (out.size() < 10'000'000 / 4 * 4)
      for (const auto& l : lines) out += l;
    return out;
  }();
  return text;
}

void run_hits(benchmark::State& state) {
  const PersonRegistry reg(names(static_cast<size_t>(state.range(0))));
  const std::u32string& text = prose();
  const size_t bytes = to_utf8(text).size();
  size_t found = 0;
  for (auto _ : state) found += reg.hits(text).size();
  benchmark::DoNotOptimize(found);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(run_hits)->Name("BM_RegistryHits")->Arg(10)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RegistryBuild(benchmark::State& state) {
  const auto all = names(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    PersonRegistry reg(all);
    benchmark::DoNotOptimize(static_cast<bool>(reg));
  }
}
BENCHMARK(BM_RegistryBuild)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tw
