// Russian and Ukrainian letters, contracts and forms through the engine: every
// name and the home address go, each stand-in stands in the case of the word
// it replaces, and one person keeps one stand-in across case forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "core/tables/ru_morph.h"
#include "core/text.h"
#include "tests/run/config_dir.h"
#include "tests/run/helpers.h"

namespace tw {
namespace {

namespace rm = ru_morph;

// The grammatical cases a word can have as a given name or surname.
std::set<std::string> name_cases(std::u32string_view w) {
  std::set<std::string> out;
  for (const rm::Reading& r : rm::lexicon().analyze(w)) out.insert(r.grammatical_case);
  if (auto s = rm::surname_reading(w)) out.insert(s->cases.begin(), s->cases.end());
  return out;
}

TEST(CyrillicLetters, StandInsFollowTheCaseAndThePerson) {
  test::ConfigDir cfg;
  Engine engine(test::TEST_KEY);
  const std::u32string texts[] = {
      U"Уважаемый Глеб Павлович!\nДоговор подписала Ветрова Зоя Павловна. Передайте документы Ветровой до "
      U"пятницы.\nВчера Глеб звонил Зое, а потом Глебу перезвонил Игорь Соколов.",
      U"ДОГОВОР\nООО «Альфа Трейд» в лице генерального директора Ветрова Глеба Павловича заключило договор.\n"
      U"Адрес регистрации: г. Тверь, ул. Садовая, д. 5, кв. 12",
      U"ПІБ: Коваленко Олена\nФИО: Соколов Игорь Петрович\nПринял: Морозов В.К.",
  };
  bool glebs = false;
  for (const auto& text : texts) {
    std::map<std::u32string, std::u32string> given_stand_in;  // given-name lemma -> stand-in lemma, in one text
    const std::u32string out = engine.redact(text);
    for (const char32_t* gone : {U"Глеб", U"Ветров", U"Зо", U"Соколов", U"Коваленко", U"Олена", U"Морозов", U"Садовая"})
      EXPECT_EQ(out.find(gone), std::u32string::npos) << to_utf8(gone) << " in " << to_utf8(out);
    for (const Replacement& r : engine.plan(text)) {
      auto before = blank_words(r.original());
      auto after = blank_words(r.replacement());
      if (before.size() != after.size()) continue;
      for (size_t i = 0; i < before.size(); ++i) {
        std::set<std::string> was = name_cases(before[i]);
        if (was.empty() || before[i].size() < 3) continue;
        std::set<std::string> now = name_cases(after[i]);
        bool shared = std::any_of(was.begin(), was.end(), [&](const std::string& c) { return now.count(c) > 0; });
        EXPECT_TRUE(shared) << to_utf8(before[i]) << " -> " << to_utf8(after[i]);
        // One given name, one stand-in, whatever the case.
        for (const rm::Reading& a : rm::lexicon().analyze(before[i])) {
          if (a.kind != "given") continue;
          for (const rm::Reading& b : rm::lexicon().analyze(after[i]))
            if (b.kind == "given") {
              auto [it, fresh] = given_stand_in.emplace(a.lemma, b.lemma);
              if (!fresh) {
                EXPECT_EQ(to_utf8(it->second), to_utf8(b.lemma)) << to_utf8(before[i]);
              }
              glebs |= !fresh && a.lemma == U"Глеб";
              break;
            }
          break;
        }
      }
    }
  }
  EXPECT_TRUE(glebs);  // "Глеб Павлович", "Глеб" and "Глебу" were compared
}

}  // namespace
}  // namespace tw
