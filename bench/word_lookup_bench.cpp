// Look-ups of words in the reference word lists as detection asks them: the
// English word list, half of the questions about words it does not hold.
// Compares the node-based set the lists were once held in with the flat
// read-only set that holds them now (items_per_second: look-ups a second).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/text.h"
#include "core/text_set.h"
#include "detect/tables_seam.h"

namespace tw {
namespace {

// The list's words and as many words it lacks (each with one letter changed),
// shuffled.
const std::vector<std::u32string>& questions() {
  static const std::vector<std::u32string> q = [] {
    std::vector<std::u32string> out;
    for (const std::u32string& w : tables_seam::english()) {
      out.push_back(w);
      std::u32string other = w;
      other[other.size() / 2] = other[other.size() / 2] == U'q' ? U'x' : U'q';
      out.push_back(other);
    }
    std::shuffle(out.begin(), out.end(), std::mt19937(5));
    return out;
  }();
  return q;
}

template <class Set>
void ask(benchmark::State& state, const Set& set) {
  const auto& q = questions();
  size_t found = 0;
  for (auto _ : state)
    for (const std::u32string& w : q) found += set.count(std::u32string_view(w));
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * q.size()));
}

void BM_LookupNodeSet(benchmark::State& state) {
  static const TextSet set = [] {
    TextSet s;
    s.max_load_factor(0.5f);
    for (const std::u32string& w : tables_seam::english()) s.insert(w);
    return s;
  }();
  ask(state, set);
}
BENCHMARK(BM_LookupNodeSet)->Unit(benchmark::kMillisecond);

void BM_LookupFixedSet(benchmark::State& state) { ask(state, tables_seam::english()); }
BENCHMARK(BM_LookupFixedSet)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tw
