// Name propagation over a workbook naming many people: every cell's name is
// learned, then every cell is searched for all of them. The matcher files
// names by their leading word, so the time per cell should stay flat from
// 5,000 to 50,000 names (the counter "ns_per_cell").
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "formats/office/name_propagation.h"

namespace {

// Distinct made-up given names and surnames from syllables.
std::u32string word(size_t n, size_t salt) {
  static const char32_t* SYL[] = {U"ba", U"ke", U"lor", U"min", U"sa", U"tu", U"ven", U"dri", U"qo", U"hal",
                                  U"nes", U"pi", U"ro", U"zu", U"mat", U"cle"};
  std::u32string w;
  n = n * 2654435761u + salt;
  for (int i = 0; i < 4; ++i) {
    w += SYL[n % 16];
    n /= 16;
  }
  w[0] = static_cast<char32_t>(w[0] - 32);
  return w;
}

void BM_PropagateWorkbook(benchmark::State& state) {
  const size_t names = static_cast<size_t>(state.range(0));
  std::vector<std::u32string> cells;
  std::vector<tw::office::Rep> finds;
  for (size_t i = 0; i < names; ++i) {
    std::u32string name = word(i, 1) + U" " + word(i, 7) + U"son";
    cells.push_back(name + U", team " + std::u32string(1, static_cast<char32_t>(U'A' + i % 26)));
    finds.push_back({0, name.size(), name, U"X", "PERSON"});
  }
  double ns_per_cell = 0;
  for (auto _ : state) {
    tw::office::NamePropagator p([](std::u32string_view v) { return std::u32string(v.rbegin(), v.rend()); });
    for (size_t i = 0; i < names; ++i) p.learn(cells[i], {finds[i]});
    p.compile();
    auto t0 = std::chrono::steady_clock::now();
    size_t changes = 0;
    for (const auto& c : cells) changes += p.extend(c, {}, true).size();
    auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(changes);
    ns_per_cell = std::chrono::duration<double, std::nano>(t1 - t0).count() / static_cast<double>(names);
  }
  state.counters["ns_per_cell"] = ns_per_cell;
  state.counters["cells"] = static_cast<double>(names);
}
BENCHMARK(BM_PropagateWorkbook)->Arg(5000)->Arg(50000)->Unit(benchmark::kSecond)->Iterations(1);

// One line naming many people, each with a phone number, the line's own
// changes already found: every further occurrence is weighed against them.
// The time per name should stay flat from 4,000 to 32,000 names (the counter
// "ns_per_name"); it grew with the line's length while each occurrence
// looked through all of the line's changes.
void BM_PropagateOneLine(benchmark::State& state) {
  const size_t names = static_cast<size_t>(state.range(0));
  std::u32string line = U"Attendees: ";
  std::vector<tw::office::Rep> finds;
  for (size_t i = 0; i < names; ++i) {
    std::u32string name = word(i % 500, 1) + U" " + word(i % 500, 7) + U"son";
    finds.push_back({line.size(), line.size() + name.size(), name, U"X", "PERSON"});
    line += name;
    std::u32string phone = U"020 7946 " + std::u32string(1, static_cast<char32_t>(U'0' + i % 10)) + U"000";
    finds.push_back({line.size() + 8, line.size() + 8 + phone.size(), phone, U"Y", "PHONE"});
    line += U" (phone " + phone + U"), ";
  }
  double ns_per_name = 0;
  for (auto _ : state) {
    tw::office::NamePropagator p([](std::u32string_view v) { return std::u32string(v.rbegin(), v.rend()); });
    for (size_t i = 0; i < 500 && i < names; ++i) {
      const std::u32string& name = finds[2 * i].original;
      p.learn(name, {{0, name.size(), name, U"X", "PERSON"}});
    }
    p.compile();
    // Every other name left out of the line's own changes, for the learned
    // names to find.
    std::vector<tw::office::Rep> own;
    for (size_t k = 0; k < finds.size(); ++k)
      if (k % 4 != 0) own.push_back(finds[k]);
    auto t0 = std::chrono::steady_clock::now();
    size_t changes = p.extend(line, own, true).size();
    auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(changes);
    ns_per_name = std::chrono::duration<double, std::nano>(t1 - t0).count() / static_cast<double>(names);
  }
  state.counters["ns_per_name"] = ns_per_name;
}
BENCHMARK(BM_PropagateOneLine)->Arg(4000)->Arg(32000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
