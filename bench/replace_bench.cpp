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

// Throughput of replace() per number, identifier, postcode, IP and date type:
// one stand-in maker, every value new (memo misses), so each item runs its
// handler. The shared tables (last four, ZIP prefixes) are built on first use
// and then reused, as in a real run.
namespace {

std::string pad(long v, int width) {
  std::string s = std::to_string(v);
  return std::string(width > static_cast<int>(s.size()) ? width - s.size() : 0, '0') + s;
}

std::string number_value(std::string_view type, long i) {
  long a = i % 10000, b = (i / 10000) % 10000;
  if (type == "PHONE") {
    switch (i % 3) {
      case 0: return "+44 20 " + pad(b, 4) + " " + pad(a, 4);
      case 1: return "(212) " + pad(200 + b % 800, 3) + "-" + pad(a, 4);
      default: return "020 " + pad(b, 4) + " " + pad(a, 4) + " ext. 12";
    }
  }
  if (type == "CREDIT_CARD") return i % 2 ? "4111 1111 " + pad(b, 4) + " " + pad(a, 4) : "**** **** **** " + pad(a, 4);
  if (type == "IBAN")
    return i % 2 ? "DE89 3704 0044 " + pad(b, 4) + " " + pad(a, 4) + " 00" : "GB29 NWBK 6016 13" + pad(b, 2) + " " + pad(a, 4) + " 19";
  if (type == "ACCOUNT_NUMBER") return i % 2 ? pad(b, 4) + pad(a, 4) : pad(b % 100, 2) + "-" + pad(a % 100, 2) + "-" + pad(a / 100, 2);
  if (type == "SSN") return i % 2 ? pad(1 + b % 899, 3) + "-" + pad(1 + a % 99, 2) + "-" + pad(1 + a, 4) : "AB " + pad(b % 100, 2) + " " + pad(a / 100, 2) + " " + pad(a % 100, 2) + " C";
  if (type == "TAX_ID") return i % 2 ? "12-" + pad(b * 1000 + a % 1000, 7) : "DE" + pad(b, 4) + pad(a, 5);
  if (type == "PASSPORT") return "X" + pad(b, 4) + pad(a, 4);
  if (type == "DRIVER_LICENSE") return "CA D" + pad(b, 3) + pad(a, 4);
  if (type == "ZIP") {
    static const char* AREAS[] = {"SW", "M", "LS", "EC", "B", "AB", "NW", "G"};
    static const std::string INWARD = "ABDEFGHJLNPQRSTUWXYZ";
    if (i % 2) return pad(b % 100, 2) + pad(a % 1000, 3) + "-" + pad(a, 4);
    return AREAS[i % 8] + std::to_string(1 + b % 99) + " " + std::to_string(a % 10) + INWARD[(a / 10) % 20] +
           INWARD[(a / 200) % 20];
  }
  if (type == "IP_ADDRESS")
    return i % 2 ? "10." + std::to_string(b % 256) + "." + std::to_string(a % 256) + "." + std::to_string(1 + a % 254)
                 : "2001:db8::" + std::to_string(b) + ":" + std::to_string(a);
  // DATE_OF_BIRTH
  switch (i % 3) {
    case 0: return pad(1 + a % 12, 2) + "/" + pad(1 + b % 28, 2) + "/" + pad(1930 + b % 90, 4);
    case 1: return "June " + std::to_string(1 + a % 30) + "th, " + pad(1930 + b % 90, 4);
    default: return pad(1930 + b % 90, 4) + pad(1 + a % 12, 2) + pad(1 + b % 28, 2);
  }
}

void BM_ReplaceNumberType(benchmark::State& state, const char* type) {
  tw::Pseudonymizer p("bench key");
  long next = 0;
  constexpr int BATCH = 1000;
  std::vector<std::u32string> values(BATCH);
  for (auto _ : state) {
    state.PauseTiming();
    // Every value new, so the memo never answers. Dates repeat sooner, so
    // they get a label word (kept as written) that spells the counter.
    for (int k = 0; k < BATCH; ++k, ++next) {
      std::string v = number_value(type, next);
      if (std::string_view(type) == "DATE_OF_BIRTH") {
        std::string label = "q";
        for (long n = next; n; n /= 26) label += static_cast<char>('a' + n % 26);
        v = label + ": " + v;
      }
      values[k] = tw::ascii32(v);
    }
    state.ResumeTiming();
    for (const auto& v : values) benchmark::DoNotOptimize(p.replace(v, type));
  }
  state.SetItemsProcessed(state.iterations() * BATCH);
}

}  // namespace

BENCHMARK_CAPTURE(BM_ReplaceNumberType, phone, "PHONE");
BENCHMARK_CAPTURE(BM_ReplaceNumberType, credit_card, "CREDIT_CARD");
BENCHMARK_CAPTURE(BM_ReplaceNumberType, iban, "IBAN");
BENCHMARK_CAPTURE(BM_ReplaceNumberType, account_number, "ACCOUNT_NUMBER");
BENCHMARK_CAPTURE(BM_ReplaceNumberType, ssn, "SSN");
BENCHMARK_CAPTURE(BM_ReplaceNumberType, tax_id, "TAX_ID");
BENCHMARK_CAPTURE(BM_ReplaceNumberType, passport, "PASSPORT");
BENCHMARK_CAPTURE(BM_ReplaceNumberType, driver_license, "DRIVER_LICENSE");
BENCHMARK_CAPTURE(BM_ReplaceNumberType, zip, "ZIP");
BENCHMARK_CAPTURE(BM_ReplaceNumberType, ip_address, "IP_ADDRESS");
BENCHMARK_CAPTURE(BM_ReplaceNumberType, date_of_birth, "DATE_OF_BIRTH");

// Throughput of replace() on the name-bearing types of a realistic document:
// people, organisations, e-mail addresses, street addresses and towns. Cold:
// a fresh stand-in maker of a key whose name table is built, every value new
// to it; memoised: the same values again. Goals: 50,000 cold and 3 million
// memoised values per second on one core.
namespace {

const char* const GIVEN[] = {"John", "Mary", "Olivia", "James", "Sofia", "Liam", "Emma", "Noah", "Ava", "Lucas",
                             "Grace", "Ethan", "Chloe", "Mason", "Isla", "Oscar", "Ruby", "Henry", "Alice", "Jack"};
const char* const SURNAMES[] = {"Smith", "Johnson", "Williams", "Brown", "Jones", "Garcia", "Miller", "Davis",
                                "Wilson", "Anderson", "Taylor", "Thomas", "Moore", "Martin", "Jackson", "Thompson",
                                "White", "Harris", "Clark", "Lewis", "Walker", "Young", "Allen", "King", "Wright"};
const char* const TRADES[] = {"Plumbing Ltd", "& Sons", "Dental Care", "Consulting LLC", "Bakery", "Law Group"};
const char* const STREETS[] = {"Maple Street", "Oak Avenue", "Church Road", "Mill Lane", "High Street", "Park Drive"};
const char* const TOWNS[] = {"Boston", "Springfield", "Leeds", "Austin", "Portland", "Quarrington", "Denver"};

std::vector<std::pair<std::u32string, std::string>> name_mix(int n, int salt) {
  std::vector<std::pair<std::u32string, std::string>> out;
  for (int i = 0; i < n; ++i) {
    const int k = i + salt * n;
    const std::string given = GIVEN[k % 20], sur = SURNAMES[(k / 20) % 25];
    // Two middle initials keep the people of later rounds new to the memo.
    const std::string middle = {static_cast<char>('A' + (k / 500) % 26), '.', ' ',
                                static_cast<char>('A' + (k / 13000) % 26), '.', ' '};
    std::string v, t;
    switch (i % 5) {
      case 0: v = given + " " + middle + sur, t = "PERSON"; break;
      case 1: v = sur + " " + TRADES[k % 6], t = "ORG"; break;
      case 2: v = std::string(1, static_cast<char>(given[0] + 32)) + sur + std::to_string(k % 97) + "@example.com", t = "EMAIL"; break;
      case 3: v = std::to_string(10 + k % 900) + " " + STREETS[k % 6] + ", " + TOWNS[k % 7], t = "STREET_ADDRESS"; break;
      default: v = std::string(TOWNS[k % 7]) + (k % 2 ? "" : ", MA"), t = "CITY"; break;
    }
    out.emplace_back(tw::from_utf8(v), t);
  }
  return out;
}

void BM_ReplaceNamesCold(benchmark::State& state) {
  { tw::Pseudonymizer warm("bench key"); warm.warm_up_names(); }
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    tw::Pseudonymizer p("bench key");
    p.warm_up_names();
    auto values = name_mix(1000, round++);
    state.ResumeTiming();
    for (const auto& [v, t] : values) benchmark::DoNotOptimize(p.replace(v, t));
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ReplaceNamesCold)->Unit(benchmark::kMillisecond);

// Every value new, as in a long run: one stand-in maker whose word caches
// fill as the documents repeat their words.
void BM_ReplaceNamesNewValues(benchmark::State& state) {
  tw::Pseudonymizer p("bench key");
  p.warm_up_names();
  for (const auto& [v, t] : name_mix(1000, 0)) p.replace(v, t);
  int round = 1;
  for (auto _ : state) {
    state.PauseTiming();
    auto values = name_mix(1000, round++);
    state.ResumeTiming();
    for (const auto& [v, t] : values) benchmark::DoNotOptimize(p.replace(v, t));
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ReplaceNamesNewValues)->Unit(benchmark::kMillisecond);

void BM_ReplaceNamesMemoised(benchmark::State& state) {
  tw::Pseudonymizer p("bench key");
  auto values = name_mix(1000, 0);
  for (const auto& [v, t] : values) p.replace(v, t);
  for (auto _ : state)
    for (const auto& [v, t] : values) benchmark::DoNotOptimize(p.replace(v, t));
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ReplaceNamesMemoised);

}  // namespace
