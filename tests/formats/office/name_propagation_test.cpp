// Name propagation: what a learned name teaches, the spellings it is found
// in again, and the hits it must leave alone.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <thread>

#include "core/text.h"
#include "formats/office/name_propagation.h"
#include "formats/office/text_model.h"

namespace tw::office {
namespace {

Rep person(std::u32string_view text, std::u32string_view value, const std::string& type = "PERSON") {
  size_t at = text.find(value);
  EXPECT_NE(at, std::u32string_view::npos) << to_utf8(value);
  return {at, at + value.size(), std::u32string(value), U"#", type};
}

std::u32string stand_in(std::u32string_view v) {
  static const std::map<std::u32string, std::u32string> M = {
      {U"Dana Whitcombe", U"Lena Marsh"}, {U"Dana", U"Lena"},       {U"Whitcombe", U"Marsh"},
      {U"WHITCOMBE", U"MARSH"},           {U"Jönsson", U"Björk"},   {U"JÖNSSON", U"BJÖRK"},
      {U"Muller", U"Hale"},               {U"Müller", U"Grün"},     {U"Mark Tolland", U"Paul Reed"}};
  auto it = M.find(std::u32string(v));
  return it == M.end() ? U"Z" + std::u32string(v) : it->second;
}

struct Learned {
  std::u32string text, value;
};

NamePropagator taught(const std::vector<Learned>& learned) {
  NamePropagator p(stand_in);
  for (const auto& l : learned) p.learn(l.text, {person(l.text, l.value)});
  p.compile();
  return p;
}

TEST(NamePropagation, LearnedNamesAreFoundAgainInTheirSpellings) {
  struct Case {
    std::vector<Learned> learned;
    std::u32string text;
    bool ci;
    std::u32string want;
  } cases[] = {
      // A whole name teaches itself and its words.
      {{{U"Signed Dana Whitcombe", U"Dana Whitcombe"}}, U"Regards, Whitcombe.", false, U"Regards, Marsh."},
      {{{U"Signed Dana Whitcombe", U"Dana Whitcombe"}}, U"Dana Whitcombe wrote", false, U"Lena Marsh wrote"},
      // A lone untitled word is learned unless it is an ordinary word never seen in a full name.
      {{{U"Call Whitcombe", U"Whitcombe"}}, U"Whitcombe again", false, U"Marsh again"},
      {{{U"the Fee", U"Fee"}}, U"Fee paid", false, U"Fee paid"},
      {{{U"ask Mr Fee", U"Fee"}}, U"Fee paid", false, U"ZFee paid"},
      {{{U"the Fee", U"Fee"}, {U"Fee Hollander", U"Fee Hollander"}}, U"Fee paid", false, U"ZFee paid"},
      // Capitals beside a written word are initials, not a name; all capitals are.
      {{{U"Dana LEE", U"Dana LEE"}}, U"LEE and Dana", false, U"LEE and Lena"},
      {{{U"DANA LEE", U"DANA LEE"}}, U"LEE and DANA", false, U"ZLEE and ZDANA"},
      {{{U"Dana WHITCOMBE", U"Dana WHITCOMBE"}}, U"WHITCOMBE", false, U"MARSH"},
      // Accents folded and transliterated spellings take the learned stand-in written the same way.
      {{{U"Per Jönsson", U"Jönsson"}}, U"Jonsson", false, U"Bjork"},
      {{{U"Per Jönsson", U"Jönsson"}}, U"Joensson", false, U"Bjoerk"},
      {{{U"Per Jönsson", U"Jönsson"}}, U"JONSSON", false, U"BJORK"},
      {{{U"Per Jönsson", U"Jönsson"}}, U"JÖNSSON", false, U"BJÖRK"},
      {{{U"Per Jönsson", U"Jönsson"}}, U"jönsson", false, U"jönsson"},
      {{{U"Per Jönsson", U"Jönsson"}}, U"jönsson", true, U"björk"},
      // A name with a common word is never searched regardless of case (its rare word alone is).
      {{{U"Mark Tolland", U"Mark Tolland"}}, U"mark tolland", true, U"mark ztolland"},
      {{{U"Mark Tolland", U"Mark Tolland"}}, U"Mark Tolland", true, U"Paul Reed"},
      // Underscores join words in exact mode and separate them otherwise.
      {{{U"Call Whitcombe", U"Whitcombe"}}, U"x_Whitcombe_2024", false, U"x_Whitcombe_2024"},
      {{{U"Call Whitcombe", U"Whitcombe"}}, U"x_Whitcombe_2024", true, U"x_Marsh_2024"},
      // A whole word only.
      {{{U"Call Whitcombe", U"Whitcombe"}}, U"Whitcombes", false, U"Whitcombes"},
      // A blank written into a link as "%20" parts words as the blank does; other escapes do not.
      {{{U"Signed Dana Whitcombe", U"Dana Whitcombe"}}, U"mailto:x@y.org?subject=Well%20done%20Dana", false,
       U"mailto:x@y.org?subject=Well%20done%20Lena"},
      {{{U"Signed Dana Whitcombe", U"Dana Whitcombe"}}, U"Notes%20Whitcombe%2Ex", false, U"Notes%20Marsh%2Ex"},
      {{{U"Signed Dana Whitcombe", U"Dana Whitcombe"}}, U"%41Dana 20Dana", false, U"%41Dana 20Dana"},
      // Case is mapped one character at a time, so offsets hold after letters whose full mapping grows.
      {{{U"Call Whitcombe", U"Whitcombe"}}, U"İİ Straße whitcombe", true, U"İİ Straße marsh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_utf8(c.text));
    NamePropagator p = taught(c.learned);
    EXPECT_EQ(to_utf8(splice(c.text, p.extend(c.text, {}, c.ci))), to_utf8(c.want));
  }
}

TEST(NamePropagation, HitsLeaveOtherFindsAlone) {
  NamePropagator p = taught({{U"Signed Dana Whitcombe", U"Dana Whitcombe"}});
  // Inside an e-mail address and over a phone: skipped.
  std::u32string mail = U"Write to Whitcombe@firm.example now";
  std::vector<Rep> reps = {person(mail, U"Whitcombe@firm.example", "EMAIL")};
  EXPECT_EQ(p.extend(mail, reps), reps);
  // A change of exactly the hit's extent stays as it was.
  std::u32string own = U"Hi Whitcombe";
  reps = {person(own, U"Whitcombe")};
  EXPECT_EQ(p.extend(own, reps), reps);
  // A shorter person find inside the hit gives way to one change over the whole name.
  std::u32string wide = U"Dana Whitcombe";
  auto out = p.extend(wide, {person(wide, U"Whitcombe")});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].start, 0u);
  EXPECT_EQ(out[0].replacement, U"Lena Marsh");
  // A word a legal form follows names a company, not the person; a
  // possessive or an ordinary word after it does not.
  // So does one that opens a firm's name of two or three words.
  for (std::u32string_view firm : {U"Whitcombe Ltd", U"Whitcombe, Inc.", U"Whitcombe & Co", U"WHITCOMBE AG",
                                   U"Dana Whitcombe Corporation", U"Partner, Whitcombe Lyle LLP",
                                   U"Whitcombe Lyle Hart Ltd"})
    EXPECT_TRUE(p.extend(firm, {}).empty()) << to_utf8(firm);
  for (std::u32string_view own : {U"Whitcombe's team", U"Whitcombe, in person", U"Whitcombe Limitless",
                                  U"Whitcombe, Brackenfield Surveys Ltd", U"Whitcombe joined Brackenfield Ltd",
                                  U"Whitcombe Lyle Hart Moss Ltd"})
    EXPECT_EQ(p.extend(own, {}).size(), 1u) << to_utf8(own);
  // Empty text, or nothing compiled: the changes come back as given.
  EXPECT_TRUE(p.extend(U"", {}).empty());
  NamePropagator raw(stand_in);
  raw.learn(wide, {person(wide, U"Dana Whitcombe")});
  EXPECT_TRUE(raw.extend(U"Whitcombe", {}).empty());
}

TEST(NamePropagation, AFailingStandInLeavesTheOccurrence) {
  NamePropagator p([](std::u32string_view) -> std::u32string { throw std::runtime_error("no stand-in"); });
  std::u32string t = U"Signed Dana Whitcombe";
  p.learn(t, {person(t, U"Dana Whitcombe")});
  p.compile();
  EXPECT_TRUE(p.extend(U"Whitcombe", {}).empty());
}

TEST(NamePropagation, SharedFoldedSpellingsGiveTheSameCopyWhateverTheOrder) {
  std::u32string a = U"Ann Muller", b = U"Bob Müller";
  auto copy = [&](bool reversed) {
    NamePropagator p(stand_in);
    if (reversed) p.learn(b, {person(b, U"Bob Müller")});
    p.learn(a, {person(a, U"Ann Muller")});
    if (!reversed) p.learn(b, {person(b, U"Bob Müller")});
    p.compile();
    return splice(U"muller and MULLER", p.extend(U"muller and MULLER", {}, true));
  };
  EXPECT_EQ(copy(false), copy(true));
  EXPECT_EQ(to_utf8(copy(false)), "hale and ZMULLER");
}

TEST(NamePropagation, LearnedNamesAreFoundAmongTheWordsOfCamelCaseIdentifiers) {
  NamePropagator p = taught({{U"Signed Dana Whitcombe", U"Dana Whitcombe"}, {U"Call Jo", U"Jo"}});
  struct Case {
    std::u32string text, want;
  } cases[] = {
      {U"PayDanaWhitcombe", U"PayLenaMarsh"},  // the run takes the whole name's stand-in, without its blank
      {U"TotalWhitcombe", U"TotalMarsh"},      // "Total" is an ordinary word
      {U"WhitcombeDana2024", U"MarshLena2024"},
      {U"PayJo", U"PayJo"},                    // too short alone
      {U"TotalRevenue", U"TotalRevenue"},
      {U"DANAWHITCOMBE", U"DANAWHITCOMBE"},    // one run of capitals: no words to tell apart
  };
  for (const Case& c : cases) EXPECT_EQ(to_utf8(splice(c.text, camel_known(c.text, p))), to_utf8(c.want)) << to_utf8(c.text);
}

TEST(NameWords, FoldsAndCase) {
  EXPECT_EQ(to_utf8(fold_accents(U"Jönsson Ærø Łódź Straße")), "Jonsson Aero Lodz Strasse");
  EXPECT_EQ(to_utf8(fold_translit(U"Jönsson Åsa Müller")), "Joensson Aasa Mueller");
  EXPECT_EQ(to_utf8(case_like(U"ABC", U"björk")), "BJÖRK");
  EXPECT_EQ(to_utf8(case_like(U"abc", U"Björk")), "björk");
  EXPECT_EQ(to_utf8(case_like(U"Abc", U"björk")), "björk");
  EXPECT_EQ(lower_each(U"İSTANBUL ß").size(), std::u32string(U"İSTANBUL ß").size());
}

TEST(NameWords, DictionaryWordsAndTheirForms) {
  struct Case {
    std::u32string word;
    bool want;
  } cases[] = {{U"Fee", true}, {U"fees", true}, {U"parties", true}, {U"walked", true}, {U"baking", true},
               {U"Whitcombe", false}, {U"Jönsson", false}};
  for (const Case& c : cases) EXPECT_EQ(dict_word(c.word), c.want) << to_utf8(c.word);
}

TEST(NameWords, TheDictionaryTestIsSharedByThreads) {
  std::vector<std::u32string> words;
  for (int i = 0; i < 30'000; ++i) words.push_back(U"w" + ascii32(std::to_string(i)) + (i % 2 ? U"" : U"s"));
  words.push_back(U"houses");
  std::vector<std::thread> threads;
  std::vector<int> yes(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (const auto& w : words) yes[t] += dict_word(w);
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(yes[t], yes[0]);
  EXPECT_TRUE(dict_word(U"houses"));
}

}  // namespace
}  // namespace tw::office
