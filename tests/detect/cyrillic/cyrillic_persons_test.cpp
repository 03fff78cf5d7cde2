// Russian and Ukrainian names in any case form, the lower-case names of
// informal writing, and the merge of overlapping name spans.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text.h"
#include "detect/cyrillic/cyrillic_words.h"
#include "detect/org/second_look.h"

namespace tw::detail {
namespace {

// "text of the span@score" for every span, in order.
std::vector<std::string> found(const std::string& text) {
  std::u32string t = from_utf8(text);
  std::vector<std::string> out;
  for (const ScoredRange& r : cyr_persons(t)) {
    char score[16];
    std::snprintf(score, sizeof score, "@%.2f", r.score);
    out.push_back(to_utf8(t.substr(r.start, r.end - r.start)) + score);
  }
  return out;
}

struct Case {
  const char* text;
  std::vector<std::string> expected;
};

void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(found(c.text), c.expected) << c.text;
}

TEST(CyrPersons, FullNamesInEveryOrder) {
  check({
      {"Ветрова Зоя Павловна подписала акт.", {"Ветрова Зоя Павловна@0.80"}},
      {"Акт подписала Ветрова, Зоя.", {"Ветрова, Зоя@0.80"}},
      {"Передайте документы Глебу Ветрову до пятницы.", {"Глебу Ветрову@0.80"}},
      // a slot name over the whole run takes its place
      {"в лице генерального директора Ветрова Глеба Павловича", {"Ветрова Глеба Павловича@0.70"}},
      {"Встреча с Ольгой Сергеевной прошла хорошо.", {"Ольгой Сергеевной@0.80"}},
      {"ВЕТРОВ ГЛЕБ ПАВЛОВИЧ", {"ВЕТРОВ ГЛЕБ ПАВЛОВИЧ@0.80"}},
  });
}

TEST(CyrPersons, Initials) {
  check({
      {"Договор подписал В.К. Ветров.", {"В.К. Ветров@0.75"}},
      {"Договор подписал Ветров В.К.", {"Ветров В.К.@0.75"}},
      {"Отчёт прислал Vetrov В.К. вчера.", {"Vetrov В.К.@0.70"}},
      {"Отчёт Report В.К. вчера.", {}},
  });
}

TEST(CyrPersons, SingleNamesByTheirPlace) {
  check({
      {"вчера Глеб прислал отчёт", {"Глеб@0.70"}},
      {"вчера Павлу прислали отчёт", {"Павлу@0.70"}},
      // a name that is also a word, opening a sentence, needs support elsewhere
      {"Вера в успех помогает.", {}},
      {"Вера в успех помогает. Спросите, что думает Вера.", {"Вера@0.70", "Вера@0.70"}},
      {"Саш, ты где?", {"Саш@0.60"}},
      {"Вер, ты где?", {}},  // a vocative that is also a word stem
      {"Алина Трейд поставила товар.", {}},
      {"Поставщик АЛИНА-ТРЕЙД отгрузил товар.", {}},
  });
}

TEST(CyrPersons, SurnamesAloneAndStreets) {
  check({
      {"Живёт на ул. Ветрова, а работает дома.", {}},
      // the same surname in another case is the same person, but never after a street word
      {"Ветрова Зоя пришла. Позже Ветровой позвонили. Офис на ул. Ветрова.",
       {"Ветрова Зоя@0.80", "Ветровой@0.65"}},
      {"Ветрова Зоя пришла. Офис на ул. Ветрова.", {"Ветрова Зоя@0.80"}},
  });
}

TEST(CyrPersons, ForeignNamesInCyrillic) {
  check({
      {"Вчера звонила Анна Браун из Лондона.", {"Анна Браун@0.70"}},
      {"Участник: Браун, Анна.", {"Браун, Анна@0.70"}},
      {"Наш партнёр Ван Лимин приедет в среду.", {"Ван Лимин@0.70"}},
      {"Письмо от Томас Райт пришло утром.", {"Томас Райт@0.70"}},
      {"Санджай просил перезвонить.", {"Санджай@0.55"}},
  });
}

TEST(CyrPersons, NoCyrillicNoSpans) {
  EXPECT_TRUE(cyr_persons(U"Olena Drozdenko paid the invoice.").empty());
  EXPECT_TRUE(cyr_home_addresses(U"5 Main Street, flat 3").empty());
}

TEST(CyrLowerRegister, FiveWordSentencesOnly) {
  const struct {
    const char* text;
    std::vector<std::string> expected;
  } cases[] = {
      {"вчера мы с глебом ходили в кино", {"глебом"}},
      {"вчера глебом ходили кино", {}},  // four Cyrillic words
      {"Вчера мы с глебом ходили в кино", {}},  // the sentence opens with a capital
  };
  for (const auto& c : cases) {
    std::u32string t = from_utf8(c.text);
    std::vector<std::string> got;
    for (auto [s, e] : cyr_lower_register(t)) got.push_back(to_utf8(t.substr(s, e - s)));
    EXPECT_EQ(got, c.expected) << c.text;
  }
}

TEST(CyrMerge, WidensOnlyWhenTheSecondEndsLater) {
  EXPECT_EQ(_merge({{0, 10, 0.55}, {5, 15, 0.8}}), (std::vector<ScoredRange>{{0, 15, 0.8}}));
  EXPECT_EQ(_merge({{0, 10, 0.55}, {2, 8, 0.8}}), (std::vector<ScoredRange>{{0, 10, 0.55}}));
  EXPECT_EQ(_merge({{5, 8, 0.6}, {0, 5, 0.7}}), (std::vector<ScoredRange>{{0, 5, 0.7}, {5, 8, 0.6}}));
}

TEST(CyrSentenceStart, Marks) {
  const struct {
    const char* text;
    size_t at;  // in code points
    bool expected;
  } cases[] = {
      {"Глеб", 0, true},  {"— Глеб", 2, true},     {"Привет. Глеб", 8, true}, {"строка\n2) Глеб", 10, true},
      {"«Глеб", 1, true}, {"вчера Глеб", 6, false}, {"| Глеб", 2, true},
  };
  for (const auto& c : cases) EXPECT_EQ(_sentence_start(from_utf8(c.text), c.at), c.expected) << c.text;
}

// The second look keeps a Cyrillic word of a person span when the name lexicon
// or the name endings read it, or when the person finder over the whole text
// put it inside a name; other words are cut out, and what is left on either
// side stays a name of its own.
TEST(CyrPersons, SecondLookKeepsOnlyWordsTheFinderOrTheLexiconConfirm) {
  const struct {
    const char* text;
    const char* span;
    std::vector<std::string> expected;
  } cases[] = {
      // no reading for either word: only the finder's foreign pair confirms them
      {"Письмо от Томас Райт пришло утром.", "Томас Райт", {"Томас Райт"}},
      {"Отчёт Томас Райт прислал вчера.", "Отчёт Томас Райт", {"Томас Райт"}},
      {"Договор Глеб Ветров подписал.", "Договор Глеб Ветров", {"Глеб Ветров"}},
      {"Глеб ООО Ветров", "Глеб ООО Ветров", {"Глеб", "Ветров"}},
      {"Сегодня пришла Табуретка.", "Табуретка", {}},
      // a Latin look-alike letter makes a word no name
      {"Звонил Пeтров вчера.", "Пeтров", {}},
  };
  for (const auto& c : cases) {
    const std::u32string text = from_utf8(c.text), span = from_utf8(c.span);
    const size_t at = text.find(span);
    ASSERT_NE(at, std::u32string::npos) << c.text;
    std::vector<std::string> got;
    for (const Span& s : refine(text, {{at, at + span.size(), "PERSON", 0.7}})) {
      EXPECT_EQ(s.score(), 0.7) << c.text;
      got.push_back(to_utf8(text.substr(s.start(), s.end() - s.start())));
    }
    EXPECT_EQ(got, c.expected) << c.text;
    // The development trace tells a trimmed span from a dropped one.
    std::vector<RefineNote> notes;
    refine(text, {{at, at + span.size(), "PERSON", 0.7}}, &notes);
    if (got.size() == 1 && got[0] == c.span) {
      EXPECT_TRUE(notes.empty()) << c.text;
    } else {
      ASSERT_EQ(notes.size(), 1u) << c.text;
      EXPECT_EQ(notes[0].dropped, got.empty()) << c.text;
    }
  }
}

}  // namespace
}  // namespace tw::detail
