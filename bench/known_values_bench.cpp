// The second look at names after a run: 20,000 known values compiled and
// 10,000 file names looked at again (goal: under 2 s on one core, compiling
// included), half of them holding a known surname.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/text.h"
#include "run/known_values.h"

namespace tw {
namespace {

// Detection that finds nothing: the first pass leaves every name as it is.
class Quiet : public Engine {
 public:
  Quiet() : Engine(std::string(32, '\x07')) {}
  std::vector<Span> detected(std::u32string_view) override { return {}; }
};

// Made-up family names that no word list holds: "Zqaaaa", "Zqbaaa", ...
std::u32string surname(size_t i) {
  std::u32string last = U"Zq";
  for (size_t k = i; k > 0 || last.size() < 6; k /= 26) last += static_cast<char32_t>(U'a' + k % 26);
  return last;
}

std::vector<std::pair<std::u32string, std::string>> known_values() {
  std::vector<std::pair<std::u32string, std::string>> out;
  for (size_t i = 0; i < 10'000; ++i) {
    out.emplace_back(U"Orla " + surname(i), "PERSON");
    out.emplace_back(to_lower(surname(i)) + U".o@example.org", "EMAIL");
  }
  return out;
}

std::vector<std::u32string> file_names() {
  std::vector<std::u32string> out;
  for (size_t i = 0; i < 10'000; ++i)
    out.push_back(i % 2 ? to_lower(surname(i)) + U"_offer_" + from_utf8(std::to_string(i)) + U".pdf"
                        : U"quarterly report " + from_utf8(std::to_string(i)) + U" final.docx");
  return out;
}

void BM_SecondLook(benchmark::State& state) {
  Quiet engine;
  SharedEngine shared(engine);
  const auto seen = known_values();
  const auto names = file_names();
  const NameRecord none;
  size_t renamed = 0;
  for (auto _ : state) {
    KnownValues known(seen);
    renamed = 0;
    for (const auto& name : names) renamed += known_value_pass(name, shared, true, known, none).has_value();
  }
  state.counters["renamed"] = static_cast<double>(renamed);
}
BENCHMARK(BM_SecondLook)->Unit(benchmark::kMillisecond)->Iterations(3);

// The compiling alone, for telling the two costs apart.
void BM_Compile(benchmark::State& state) {
  const auto seen = known_values();
  for (auto _ : state) benchmark::DoNotOptimize(KnownValues(seen).empty());
}
BENCHMARK(BM_Compile)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace tw
