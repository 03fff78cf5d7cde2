// Foreign names in Cyrillic: Latin spellings, Chinese syllables, English
// consonant skeletons, lone foreign given names and recurring forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/regex.h"
#include "core/text.h"
#include "detect/cyrillic/cyrillic_words.h"
#include "detect/match_starts.h"

namespace tw::detail {
namespace {

std::vector<std::string> utf8(const std::vector<std::u32string>& v) {
  std::vector<std::string> out;
  for (const auto& s : v) out.push_back(to_utf8(s));
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> texts(const std::u32string& t, const CyrRanges& rs) {
  std::vector<std::string> out;
  for (auto [s, e] : rs) out.push_back(to_utf8(t.substr(s, e - s)));
  return out;
}

TEST(ForeignNames, LatinSpellings) {
  EXPECT_EQ(utf8(_ftr(U"мэри")), (std::vector<std::string>{"meri"}));
  EXPECT_EQ(utf8(_latin_forms(U"Миллеру")), (std::vector<std::string>{"miller", "millera", "milleru"}));
  EXPECT_TRUE(_ftr(U"мэриq").empty());  // a letter without a spelling
  // Many two-way letters: never more than the cap.
  EXPECT_LE(_ftr(U"вксвксвксвксвкс").size(), 64u);
}

TEST(ForeignNames, PalladiusSyllables) {
  const struct {
    const char* pinyin;
    const char* cyrillic;  // empty: no syllable
  } cases[] = {{"zhang", "чжан"}, {"zi", "цзы"}, {"xu", "сюй"}, {"lv", "люй"}, {"hui", "хуэй"},
               {"guo", "го"},     {"o", ""},     {"ei", ""}};
  for (const auto& c : cases) {
    auto got = _palladius_syl(from_utf8(c.pinyin));
    EXPECT_EQ(got ? to_utf8(*got) : "", c.cyrillic) << c.pinyin;
  }
  EXPECT_TRUE(_palladius_given(U"Лимин"));
  EXPECT_FALSE(_palladius_given(U"Москва"));
}

TEST(ForeignNames, PinyinSplitBacktracksOnce) {
  auto split = _pinyin_split(U"zhangwei");
  ASSERT_TRUE(split);
  EXPECT_EQ(utf8(*split), (std::vector<std::string>{"wei", "zhang"}));
  EXPECT_FALSE(_pinyin_split(U"qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq"));
}

TEST(ForeignNames, Skeletons) {
  auto has = [](const std::vector<std::u32string>& v, const char32_t* k) { return std::find(v.begin(), v.end(), k) != v.end(); };
  EXPECT_TRUE(has(_lat_skel(U"thomas"), U"tVmVs"));
  EXPECT_TRUE(has(_cyr_skel(U"Томас"), U"tVmVs"));
  EXPECT_TRUE(has(_lat_skel(U"wright"), U"rVt"));
  EXPECT_TRUE(has(_cyr_skel(U"Райт"), U"rVt"));
  EXPECT_TRUE(has(_cyr_skel(U"Эшли"), U"VshlV"));
  EXPECT_FALSE(has(_lat_skel(U"ashley"), U"VshlV"));
  EXPECT_EQ(_cons(U"tVmVs"), 3);
  EXPECT_EQ(_cons(U"dzhVshV"), 2);
}

TEST(ForeignNames, Pairs) {
  const auto& [first, last] = _foreign_lists();
  const struct {
    const char* text;
    std::vector<std::string> expected;
  } cases[] = {
      {"Звонила Анна Браун.", {"Анна Браун"}},
      {"Звонила Браун, Анна.", {"Браун, Анна"}},
      {"Звонила Браун Анна.", {}},  // the second word reads as a Russian name
      {"Компания «Анна Браун» закрылась.", {}},
  };
  for (const auto& c : cases) {
    std::u32string t = from_utf8(c.text);
    EXPECT_EQ(texts(t, cyr_foreign_pairs(t, first, last)), c.expected) << c.text;
  }
}

TEST(ForeignNames, ChineseEnglishAndLoneGiven) {
  const struct {
    const char* text;
    CyrRanges (*finder)(std::u32string_view);
    std::vector<std::string> expected;
  } cases[] = {
      {"Приедет Ван Лимин.", cyr_chinese_pairs, {"Ван Лимин"}},
      {"Приедет Иван Петров.", cyr_chinese_pairs, {}},
      {"Письмо от Томас Райт.", cyr_english_pairs, {"Томас Райт"}},
      {"Письмо от Эшли.", cyr_world_given, {}},
      {"Санджай просил перезвонить.", cyr_world_given, {"Санджай"}},
      {"Ответа от Санджая нет.", cyr_world_given, {}},  // an adjective ending
  };
  for (const auto& c : cases) {
    std::u32string t = from_utf8(c.text);
    EXPECT_EQ(texts(t, c.finder(t)), c.expected) << c.text;
  }
}

TEST(ForeignNames, RecurringForms) {
  std::u32string t = U"Звонила Анна Браун. Передайте Брауну отчёт.";
  size_t s = t.find(U"Анна");
  CyrRanges spans{{s, s + 10}};
  EXPECT_EQ(texts(t, cyr_recurring(t, spans)), (std::vector<std::string>{"Брауну"}));
  EXPECT_TRUE(cyr_recurring(t, {}).empty());
}

// The name patterns open with a Cyrillic capital that no letter or number
// stands before; tried only where `cyr_capital_starts` points, they find what
// a scan of every character finds, whatever stands before the capital (a
// Latin or Cyrillic letter, a digit, a combining mark, a sign, "_", "-").
TEST(ForeignNames, CapitalStartsHoldEveryNameOpening) {
  const Regex word(UR"((?<![\p{L}\p{N}\-]))" TW_CYR_UP TW_CYR_LO UR"(+)");
  const Regex initial(UR"((?<![\p{L}\p{N}_]))" TW_CYR_UP UR"(\.)");
  const std::u32string alphabet = U"АБЯЁЇІЄҐаяёґЎўӀabZ9_-. \n\u00e9\u0483\u0482\u0660";
  std::mt19937 rng(3);
  for (int n = 0; n < 400; ++n) {
    std::u32string text;
    for (size_t len = rng() % 40; len > 0; --len) text += alphabet[rng() % alphabet.size()];
    const std::vector<size_t> starts = cyr_capital_starts(text);
    for (const Regex* rx : {&word, &initial}) {
      const std::vector<Match> all = rx->find_all(text), at = find_all_at(*rx, text, starts);
      ASSERT_EQ(at.size(), all.size()) << to_utf8(text);
      for (size_t k = 0; k < all.size(); ++k) EXPECT_EQ(at[k].start(), all[k].start()) << to_utf8(text);
    }
  }
}

}  // namespace
}  // namespace tw::detail

