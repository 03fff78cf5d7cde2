// Characters per second of detect() on a generated 10 MB mixed English text
// (prose, delimited tables, mail headers), with one thread and with four
// threads each detecting its own share, plus the process's peak memory; with
// one thread, on 2 MB of generated Russian letters, contracts and tables; and,
// with one thread, on the first 2 MB of the English documents detected line
// by line, as a table's cells and a letter's paragraphs are, where what each
// call costs whatever its length weighs most.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/text.h"
#include "detect/detect.h"

namespace {

// About 10 MB of text in documents of a few kilobytes, generated once.
const std::vector<std::u32string>& documents() {
  static const std::vector<std::u32string> docs = [] {
    std::mt19937 rng(7);
    const char* given[] = {"Ann", "Bo", "Cyril", "Dana", "Eli", "Fatima", "Gus", "Hana"};
    const char* family[] = {"Lee", "Wu", "Okafor", "Novak", "Smith", "Berg", "Patel", "Jones"};
    const char* prose[] = {
        "Thank you for your letter of 12 March 2024 about the renewal of the lease. ",
        "The invoice date was 14/02/2019 and payment is due within thirty days. ",
        "Please find attached the minutes of the board meeting held last week. ",
        "We will call you once the parts have arrived at our warehouse in Leeds. ",
        "Her date of birth is 03/04/1987 and she lives at 12 Larchmont Way. ",
        "Visit https://www.example.com/help for more details, or write to help@example.com. ",
        "The formula =VLOOKUP(\"Smith\",Sheet2!A1:B9,2) returns the wrong total. "};
    std::vector<std::u32string> out;
    size_t total = 0;
    while (total < 10'000'000) {
      std::string d;
      auto name = [&] { return std::string(given[rng() % 8]) + " " + family[rng() % 8]; };
      d += "From: " + name() + " <someone" + std::to_string(rng() % 1000) + "@example.org>\n";
      d += "To: " + name() + " <other@example.com>\nSubject: Account update\nDate: Mon, 4 Mar 2024 10:00:00\n\n";
      for (int p = 0; p < 12; ++p) d += prose[rng() % 7];
      d += "\n\nName, Email, Phone, Card\n";
      for (int r = 0; r < 6; ++r)
        d += name() + ", x" + std::to_string(r) + "@example.net, 020 7946 00" + std::to_string(10 + r) +
             ", 4111 1111 1111 1111\n";
      d += "\nIBAN: GB82 WEST 1234 5698 7654 32\nDOB: 0" + std::to_string(1 + rng() % 9) + "/04/1975\n\n";
      for (int p = 0; p < 8; ++p) d += prose[rng() % 7];
      d += "\nKind regards,\n" + name() + "\n";
      total += d.size();
      out.push_back(tw::from_utf8(d));
    }
    return out;
  }();
  return docs;
}

// About 2 MB of Russian letters, contract openings and staff tables.
const std::vector<std::u32string>& cyrillic_documents() {
  static const std::vector<std::u32string> docs = [] {
    std::mt19937 rng(11);
    const char* family[] = {"Ветров", "Соколов", "Морозов", "Лебедев", "Кравченко", "Орлов", "Никитин", "Зайцев"};
    const char* given[] = {"Глеб", "Павел", "Сергей", "Андрей", "Олег", "Дмитрий", "Илья", "Роман"};
    const char* patronymic[] = {"Павлович", "Сергеевич", "Андреевич", "Олегович"};
    const char* prose[] = {
        "Благодарим вас за письмо от 12 марта 2024 года о продлении договора аренды. ",
        "Счёт был выставлен 14.02.2019, оплата производится в течение тридцати дней. ",
        "Направляем протокол заседания совета директоров, состоявшегося на прошлой неделе. ",
        "Мы сообщим вам, как только детали поступят на наш склад в Твери. ",
        "Подробности на сайте https://www.example.ru/help или по адресу help@example.ru. "};
    std::vector<std::u32string> out;
    size_t total = 0;
    while (total < 2'000'000) {
      auto pick = [&](const char* const* list, size_t n) { return std::string(list[rng() % n]); };
      std::string d = "Уважаемый " + pick(given, 8) + " " + pick(patronymic, 4) + "!\n\n";
      for (int p = 0; p < 8; ++p) d += prose[rng() % 5];
      d += "\n\nООО «Альфа Трейд» в лице генерального директора " + pick(family, 8) + "а " + pick(given, 8) +
           "а " + pick(patronymic, 4) + "а, действующего на основании Устава, заключило договор.\n";
      d += "Адрес регистрации: г. Тверь, ул. Садовая, д. " + std::to_string(1 + rng() % 90) + ", кв. " +
           std::to_string(1 + rng() % 200) + "\n\nФИО;Отдел;Телефон\n";
      for (int r = 0; r < 6; ++r)
        d += pick(family, 8) + " " + pick(given, 8) + ";продажи;+7 495 123-45-" + std::to_string(10 + r) + "\n";
      d += "\nС уважением,\n" + pick(given, 8).substr(0, 2) + ". " + pick(family, 8) + "\n";
      total += tw::from_utf8(d).size();
      out.push_back(tw::from_utf8(d));
    }
    return out;
  }();
  return docs;
}

size_t total_chars() {
  size_t n = 0;
  for (const auto& d : documents()) n += d.size();
  return n;
}

// Detection builds its tables on first use, once per process; a document
// detected before timing keeps that one-off cost out of the per-character
// figure, and out of whichever benchmark happens to run first.
const std::vector<std::u32string>& warm_documents() {
  const auto& docs = documents();
  static const bool warm = [&docs] {
    benchmark::DoNotOptimize(tw::detect(docs.front()));
    return true;
  }();
  (void)warm;
  return docs;
}

void report(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * total_chars()));
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  state.counters["peak_rss_MB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
}

void BM_DetectOneThread(benchmark::State& state) {
  const auto& docs = warm_documents();
  for (auto _ : state)
    for (const auto& d : docs) benchmark::DoNotOptimize(tw::detect(d));
  report(state);
}

void BM_DetectFourThreads(benchmark::State& state) {
  const auto& docs = warm_documents();
  for (auto _ : state) {
    std::vector<std::thread> threads;
    for (size_t t = 0; t < 4; ++t)
      threads.emplace_back([&docs, t] {
        for (size_t i = t; i < docs.size(); i += 4) benchmark::DoNotOptimize(tw::detect(docs[i]));
      });
    for (auto& th : threads) th.join();
  }
  report(state);
}

void BM_DetectCyrillicOneThread(benchmark::State& state) {
  const auto& docs = cyrillic_documents();
  benchmark::DoNotOptimize(tw::detect(docs.front()));
  for (auto _ : state)
    for (const auto& d : docs) benchmark::DoNotOptimize(tw::detect(d));
  size_t n = 0;
  for (const auto& d : docs) n += d.size();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}

// The first documents' lines, about 2 MB in all, each one text.
const std::vector<std::u32string>& short_texts() {
  static const std::vector<std::u32string> lines = [] {
    std::vector<std::u32string> out;
    size_t total = 0;
    for (const auto& d : warm_documents()) {
      for (size_t pos = 0; pos < d.size();) {
        size_t end = std::min(d.find(U'\n', pos), d.size());
        if (end > pos) out.emplace_back(d.substr(pos, end - pos));
        total += end - pos;
        pos = end + 1;
      }
      if (total >= 2'000'000) break;
    }
    return out;
  }();
  return lines;
}

void BM_DetectShortTextsOneThread(benchmark::State& state) {
  const auto& texts = short_texts();
  for (auto _ : state)
    for (const auto& t : texts) benchmark::DoNotOptimize(tw::detect(t));
  size_t n = 0;
  for (const auto& t : texts) n += t.size();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
  state.counters["texts"] = static_cast<double>(texts.size());
}

}  // namespace

// items_per_second is characters per second.
BENCHMARK(BM_DetectOneThread)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_DetectFourThreads)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_DetectCyrillicOneThread)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_DetectShortTextsOneThread)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
