// Name tables: building the process-wide name lexicon and the Russian name
// lexicon, and making every class map of a new key (the work a first name
// stand-in under a new key waits for). Reports time and resident memory.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <fstream>
#include <string>

#include "core/census_pools.h"
#include "core/name_lexicon.h"
#include "core/tables/ru_morph.h"
#include "core/text.h"
#include "tests/core/probe.h"
#include "bench/peak_memory.h"

namespace tw {
namespace {

// Resident memory now, in megabytes.
double resident_mb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

using bench_memory::peak_mb;

void BM_NameLexiconBuild(benchmark::State& state) {
  detail::_lex();  // the tables it reads, parsed once as in a real process
  const double before = resident_mb();
  double held = 0;
  for (auto _ : state) {
    auto lex = std::make_unique<detail::NameLexicon>();
    held = resident_mb() - before;
    benchmark::DoNotOptimize(lex.get());
  }
  state.counters["held_MB"] = held;
  state.counters["peak_MB"] = peak_mb();
}
BENCHMARK(BM_NameLexiconBuild)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RussianLexiconBuild(benchmark::State& state) {
  ru_morph::lexicon();
  for (auto _ : state) {
    ru_morph::Lex lex;
    benchmark::DoNotOptimize(&lex);
  }
  state.counters["peak_MB"] = peak_mb();
}
BENCHMARK(BM_RussianLexiconBuild)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CensusPoolsBuild(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(&detail::_census());
  state.counters["peak_MB"] = peak_mb();
}
BENCHMARK(BM_CensusPoolsBuild)->Unit(benchmark::kMillisecond)->Iterations(1);

// Every person map (and the street maps of the American classes) of a new key.
void BM_ClassMapsNewKey(benchmark::State& state) {
  detail::_lex();
  const double before = resident_mb();
  int n = 0;
  double held = 0;
  for (auto _ : state) {
    Pseudonymizer p("bench key " + std::to_string(n++));
    PseudonymizerProbe k(p);
    for (const std::string& cid : detail::_lex().sorted_classes) {
      benchmark::DoNotOptimize(&k.class_map(cid, "p"));
      if (cid.rfind("us:", 0) == 0) benchmark::DoNotOptimize(&k.class_map(cid, "s"));
    }
    held = resident_mb() - before;
  }
  state.counters["held_MB"] = held;
  state.counters["peak_MB"] = peak_mb();
}
BENCHMARK(BM_ClassMapsNewKey)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace tw

namespace tw {
namespace {

// The static table of listed names for a new key: class maps, proposals and
// every pending name (the lexicon and census pools are built beforehand).
void BM_StaticTableNewKey(benchmark::State& state) {
  detail::_lex();
  detail::_census_letter();
  int n = 0;
  for (auto _ : state) {
    Pseudonymizer p("static bench key " + std::to_string(n++));
    benchmark::DoNotOptimize(&PseudonymizerProbe(p).static_table());
  }
  state.counters["peak_MB"] = peak_mb();
}
BENCHMARK(BM_StaticTableNewKey)->Unit(benchmark::kMillisecond)->Iterations(3);

// Lone name words through replace: cold (first sight of each word, the key's
// tables already built) and memoised (the same words again).
std::vector<std::u32string> bench_words() {
  std::vector<std::u32string> words;
  for (const auto& [cid, members] : detail::_lex().classes)
    for (size_t i = 0; i < members.size(); i += 7) words.push_back(members[i]);
  for (const char* w : {"Zzyzx", "Qwertyson", "Brumblethorpe", "Kowalska", "Smith-Jones", "O'Reilly", "Tom", "Liz"})
    words.push_back(from_utf8(w));
  return words;
}

void BM_NameWordsCold(benchmark::State& state) {
  const auto words = bench_words();
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto p = std::make_unique<Pseudonymizer>("words bench key");
    p->warm_up_names();
    p->replace(U"Harriet", "PERSON");  // nickname table and first tier built
    ++n;
    state.ResumeTiming();
    for (const std::u32string& w : words) benchmark::DoNotOptimize(p->replace(w, "PERSON"));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * words.size()));
}
BENCHMARK(BM_NameWordsCold)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_NameWordsMemoised(benchmark::State& state) {
  const auto words = bench_words();
  Pseudonymizer p("words bench key");
  for (const std::u32string& w : words) p.replace(w, "PERSON");
  for (auto _ : state)
    for (const std::u32string& w : words) benchmark::DoNotOptimize(p.replace(w, "PERSON"));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * words.size()));
}
BENCHMARK(BM_NameWordsMemoised)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tw
