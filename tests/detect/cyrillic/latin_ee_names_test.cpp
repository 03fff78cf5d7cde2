// East-European names in Latin letters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text.h"
#include "detect/cyrillic/cyrillic_names.h"
#include "detect/tables_seam.h"

namespace tw::detail {
namespace {

// Finds East-European names in Latin script and writes each as its text plus its score, so one
// string comparison checks range, order and score together. The finder gets its word lists from
// the tables, and the surname test below is checked without them.
std::vector<std::string> found(const std::string& text) {
  namespace ts = tables_seam;
  // Decoded first because offsets count code points: the č in Kovalčenko takes two bytes in UTF-8.
  std::u32string t = from_utf8(text);
  std::vector<std::string> out;
  const auto& [first, last] = ts::name_lexicon();
  for (const ScoredRange& r : latin_ee_persons(t, ts::en_first_names(), last, ts::PLACES(), {}, &first)) {
    // Two decimals hide floating-point noise, so 0.75 always prints as @0.75.
    char score[16];
    std::snprintf(score, sizeof score, "@%.2f", r.score);
    out.push_back(to_utf8(t.substr(r.start, r.end - r.start)) + score);
  }
  return out;
}

// Two adjoining names in one letter style give a single span at 0.75; a surname alone gives 0.65.
TEST(LatinEePersons, Styles) {
  const struct {
    const char* text;
    std::vector<std::string> expected;
  } cases[] = {
      {"Paid to Olena Drozdenko today", {"Olena Drozdenko@0.75"}},
      {"PAYMENT OLENA DROZDENKO 250.00", {"OLENA DROZDENKO@0.75"}},
      {"from Olena DROZDENKO", {"Olena@0.60", "DROZDENKO@0.65"}},  // mixed styles are never one name
      {"Transfer Drozdenko 100", {"Drozdenko@0.65"}},
      {"CARD Payment 12.00", {}},
      {"Kovalčenko Oleh signed", {"Kovalčenko Oleh@0.75"}},  // letters past a–z
  };
  for (const auto& c : cases) EXPECT_EQ(found(c.text), c.expected) << c.text;
}

// Judges by the word's form in any letter case. Smirnov passes but the short Ivov does not, and
// Kovalskiy passes while Kowalsky fails.
TEST(LatinEePersons, StrongSurnameTest) {
  const struct {
    const char* word;
    bool expected;
  } cases[] = {{"Ivov", false},       {"Moscow", false},      {"Drozdenko", true},    {"Kovalčenko", true},
               {"Gvenetadze", true},  {"Smirnov", true},      {"KUZNETSOVA", true},   {"Sergeev", true},
               {"Grigoryeva", true},  {"Kovalenka", true},    {"Kravchuk", true},     {"Margvelashvili", true},
               {"Kovalskaya", true},  {"Kovalskiy", true},    {"Kovalskyi", true},    {"Petrovich", true},
               {"Petrovna", true},    {"Hakobyan", true},     {"Sidorikova", true},   {"Okafor", false},
               {"Kowalsky", false}};
  for (const auto& c : cases) EXPECT_EQ(strong_surname_latin(from_utf8(c.word)), c.expected) << c.word;
}

}  // namespace
}  // namespace tw::detail
