// The folder's person registry: which full names it registers and by which
// tokens, where a lone name part counts as a person (grades, affix compounds,
// longer proper names, name positions), skip sets, and a large registry.
#include "detect/registry.h"

#include <gtest/gtest.h>

#include <thread>
#include <tuple>

#include "core/text.h"

namespace tw {
namespace {

using Words = std::optional<std::vector<std::u32string>>;

std::vector<std::string> found(const PersonRegistry& reg, const std::u32string& text,
                               const PersonRegistry::Keys& skip = {}) {
  std::vector<std::string> out;
  for (auto [a, b] : reg.hits(text, skip)) out.push_back(to_utf8(text.substr(a, b - a)));
  return out;
}

TEST(PersonRegistry, NameWordsOfAFullName) {
  struct Case {
    std::u32string name;
    Words words;
  } cases[] = {
      {U"Dr. Orla Tregarrow", std::vector<std::u32string>{U"Orla", U"Tregarrow"}},
      {U"ORLA TREGARROW", std::vector<std::u32string>{U"Orla", U"Tregarrow"}},
      {U"ORLA SMITH-JONES", std::vector<std::u32string>{U"Orla", U"Smith-Jones"}},
      {U"O. Tregarrow", std::vector<std::u32string>{U"O.", U"Tregarrow"}},
      {U"Orla", std::nullopt},
      {U"Orla Ann Mae Tregarrow", std::nullopt},
      {U"Tregarrow, Orla", std::nullopt},
      {U"Orla Tregarrow 2", std::nullopt},
      {U"orla tregarrow", std::nullopt},
      {U"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(PersonRegistry::_words(c.name), c.words) << to_utf8(c.name);
  EXPECT_EQ(PersonRegistry::key(U"Mrs  ORLA   TREGARROW"), std::u32string(U"Orla Tregarrow"));
}

TEST(PersonRegistry, TokensAndTheirKeys) {
  PersonRegistry reg({U"Orla Tregarrow", U"Orla Penwarden", U"O. Penhallow"});
  ASSERT_TRUE(reg);
  std::set<std::u32string> tokens;
  for (const auto& [t, g] : reg.risk()) tokens.insert(t);
  EXPECT_EQ(tokens, (std::set<std::u32string>{U"Orla Tregarrow", U"ORLA TREGARROW", U"Orla", U"ORLA", U"Tregarrow",
                                              U"TREGARROW", U"Orla Penwarden", U"ORLA PENWARDEN", U"Penwarden", U"PENWARDEN",
                                              U"Penhallow", U"PENHALLOW", U"orla", U"tregarrow", U"penwarden",
                                              U"penhallow"}));
  EXPECT_EQ(*reg.keys_of(U"Orla"), (PersonRegistry::Keys{U"Orla Penwarden", U"Orla Tregarrow"}));
  EXPECT_EQ(reg.risk().at(U"Tregarrow"), "");

  // Names that are organisation words, or no registry names at all, leave
  // nothing to look for.
  PersonRegistry none({U"Orla", U"Halvard Freight", U"Tregarrow, Orla"}, {U"halvard", U"freight"});
  EXPECT_FALSE(none);
  EXPECT_TRUE(none.hits(U"Halvard approved it").empty());
  PersonRegistry phrase({U"Halvard Freight"}, {}, {U"halvard freight"});
  EXPECT_FALSE(phrase);
}

TEST(PersonRegistry, LoneNamePartsStandingAsPersons) {
  PersonRegistry reg({U"Orla Tregarrow", U"Orla Penwarden"});
  struct Case {
    std::u32string text;
    std::vector<std::string> hits;
  } cases[] = {
      {U"Tregarrow approved the budget.", {"Tregarrow"}},
      {U"PAYMENT TO TREGARROW", {"TREGARROW"}},
      {U"Thanks to ex-Tregarrow staff.", {"Tregarrow"}},
      {U"It was a Tregarrow-backed plan.", {"Tregarrow"}},
      {U"Orla Tregarrow signed it.", {"Orla Tregarrow"}},
      {U"ORLA TREGARROW", {"ORLA TREGARROW"}},
      {U"We met on Tregarrow Street.", {}},
      {U"Invoice from Tregarrow & Co", {}},
      {U"Invoice from Tregarrow Ltd", {}},
      {U"mail tregarrow@example.com or www.tregarrow.com/Tregarrow", {}},
      {U"see Tregarrow.com", {}},
      {U"Tregarrowson left", {}},
      {U"Maeve Tregarrow signed.", {"Maeve Tregarrow"}},
      {U"Dr Tregarrow said so.", {"Tregarrow"}},
      {U"Yesterday Tregarrow approved.", {"Tregarrow"}},
      {U"Cornwall Tregarrow", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(found(reg, c.text), c.hits) << to_utf8(c.text);
}

TEST(PersonRegistry, SkipSetsTouchesAndWrittenNames) {
  PersonRegistry reg({U"Orla Tregarrow", U"Orla Penwarden"});
  const PersonRegistry::Keys own = {U"Orla Tregarrow"};
  EXPECT_EQ(found(reg, U"Tregarrow and Orla met.", own), std::vector<std::string>{"Orla"});
  EXPECT_EQ(found(reg, U"Tregarrow and Orla met."), (std::vector<std::string>{"Tregarrow", "Orla"}));
  EXPECT_TRUE(reg.touches({U"Tregarrow"}));
  EXPECT_FALSE(reg.touches({U"Tregarrow"}, own));
  EXPECT_TRUE(reg.touches({U"Orla"}, own));
  EXPECT_FALSE(reg.touches({U"Budget", U"Penhallow"}));
  EXPECT_EQ(reg.written_in(U"Signed: Orla Tregarrow"), own);
  EXPECT_TRUE(reg.written_in(U"Tregarrow approved").empty());
  EXPECT_TRUE(reg.written_in(U"").empty());
}

// Family names that are also words or places are taken only where they read
// as a person's name.
TEST(PersonRegistry, WordAndPlaceGrades) {
  PersonRegistry reg({U"Orla Fields", U"Orla London", U"Orla Christian"});
  ASSERT_EQ(reg.risk().at(U"Fields"), "word");
  ASSERT_EQ(reg.risk().at(U"London"), "place");
  ASSERT_EQ(reg.risk().count(U"FIELDS"), 0u);
  struct Case {
    std::u32string text;
    std::vector<std::string> hits;
  } cases[] = {
      {U"Fields approved it.", {"Fields"}},
      {U"We walked in the Fields today.", {}},
      {U"He played with Fields yesterday.", {}},
      {U"FIELDS APPROVED IT", {}},
      {U"an ex-London partner", {"London"}},
      {U"a London-led review", {"London"}},
      {U"a non-London office", {}},
      {U"a London-based office", {}},
      {U"London was late again.", {"London"}},
      {U"Offices in London were closed.", {}},
      {U"an ex-Christian view", {}},
      {U"a Christian-led group", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(found(reg, c.text), c.hits) << to_utf8(c.text);
}

// A name's words written in lower case are taken as a text's own names
// spread: where the word is no English word, or where the place shows a
// person when it is; never inside an address, path or code, nor beside a
// firm's or a street's word, nor where the file writes the name in full.
TEST(PersonRegistry, NameWordsInLowerCase) {
  PersonRegistry reg({U"Fiona Ross", U"Kwame Mensah", U"Marta Kowalczyk", U"Raj Patel", U"Will Tregarrow",
                      U"Mark Penwarden", U"Bill Penhallow", U"Grace Trelawny", U"Rose Polglase", U"Hope Nancarrow",
                      U"May Trevithick", U"June Pascoe", U"Dean Chenoweth", U"Frank Rosewarne", U"Sandy Tremayne",
                      U"Gordon Pryce", U"Lauren White"});
  struct Case {
    std::u32string text;
    std::vector<std::string> hits;
  } cases[] = {
      {U"sent the contract to fiona in finance", {"fiona"}},
      {U"kwame to chase the invoice", {"kwame"}},
      {U"marta said she would call", {"marta"}},
      {U"mensah signed it", {"mensah"}},
      {U"ask mensah, then kwame's team", {"mensah", "kwame"}},
      // A given name that some town also bears is the person's.
      {U"also gordon's DSAR - lauren is on it", {"gordon", "lauren"}},
      {U"an ex-kwame project", {"kwame"}},
      // An English word that leans to names, where the place shows a person.
      {U"raj said so", {"raj"}},
      {U"thanks raj", {"raj"}},
      {U"the raj era", {}},
      // English words that are also given names, where no person stands.
      {U"we will call you", {}},
      {U"mark the date", {}},
      {U"pay the bill", {}},
      {U"a period of grace", {}},
      {U"prices rose again", {}},
      {U"we hope so", {}},
      {U"it may rain in june", {}},
      {U"the dean agreed", {}},
      {U"a frank talk on sandy soil", {}},
      // Addresses, paths and code.
      {U"mail fiona.ross@example.org or kwame@example.org", {}},
      {U"see https://example.org/kwame/files and www.marta.com", {}},
      {U"saved in /home/kwame/notes.txt or C:\\Users\\kwame\\notes.txt", {}},
      {U"call get_kwame() or kwame2", {}},
      // Firms and streets named after someone.
      {U"invoice from mensah ltd and kowalczyk & co", {}},
      {U"we met on kowalczyk street", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(found(reg, c.text), c.hits) << to_utf8(c.text);

  EXPECT_TRUE(found(reg, U"kwame to chase the invoice", {U"Kwame Mensah"}).empty());
  // A word of the run's organisations is no name's word in lower case either.
  PersonRegistry firm({U"Kwame Halvard"}, {U"halvard"});
  EXPECT_EQ(found(firm, U"halvard to pay kwame"), std::vector<std::string>{"kwame"});
  EXPECT_TRUE(reg.touches({U"kwame"}));
  EXPECT_FALSE(reg.touches({U"kwame"}, {U"Kwame Mensah"}));
  EXPECT_EQ(reg.risk().count(U"mark"), 0u);
}

// The lower-case words a first reading notes: those a registry holding them
// could take somewhere, and no ordinary word.
TEST(PersonRegistry, WordsThatMayStandInLowerCase) {
  const std::pair<std::u32string, bool> cases[] = {
      {U"kwame", true}, {U"tregarrow", true}, {U"raj", true},  {U"chase", false}, {U"gordon", true},
      {U"will", false}, {U"mark", false},     {U"the", false}, {U"finance", false},
  };
  for (const auto& [word, may] : cases) EXPECT_EQ(PersonRegistry::may_stand_in_lower_case(word), may) << to_utf8(word);
}

TEST(PersonRegistry, WhyAHitWasTaken) {
  PersonRegistry reg({U"Orla Tregarrow", U"Orla Fields", U"Orla London", U"Raj Penwarden"});
  const std::u32string text =
      U"Fields approved it. Maeve Tregarrow called. a London-led review; tregarrow agreed, thanks raj";
  std::vector<std::tuple<std::string, std::string, std::string>> got;
  for (const auto& h : reg.explained_hits(text))
    got.emplace_back(to_utf8(text.substr(h.start, h.end - h.start)), h.grade, h.reason);
  EXPECT_EQ(got, (std::vector<std::tuple<std::string, std::string, std::string>>{
                     {"Fields", "word", "name position"},
                     {"Maeve Tregarrow", "", "only a name"},
                     {"London", "place", "affix compound"},
                     {"tregarrow", "", "lower case"},
                     {"raj", "word", "lower case"}}));
}

TEST(PersonRegistry, LineBeforeAWord) {
  EXPECT_EQ(PersonRegistry::_before(U"first\nsaid Tregarrow", 11), U"said ");
  EXPECT_EQ(PersonRegistry::_before(U"Tregarrow", 0), U"");
  std::u32string long_line(50, U'x');
  EXPECT_EQ(PersonRegistry::_before(long_line + U" T", 51, 40), std::u32string(1, U'\0') + long_line.substr(11) + U" ");
}

// Many names make one pattern; names holding pattern characters match only
// themselves; the registry answers alike from several threads.
TEST(PersonRegistry, ManyNamesOnePattern) {
  std::vector<std::u32string> names;
  for (int i = 0; i < 20000; ++i) {
    std::u32string last = U"Zq";
    for (int n = i; n > 0 || last.size() < 6; n /= 26) last += static_cast<char32_t>(U'a' + n % 26);
    names.push_back(U"Orla " + last);
  }
  names.push_back(U"Orla J. Tregarrow");
  PersonRegistry reg(names);
  ASSERT_TRUE(reg);
  EXPECT_EQ(found(reg, U"Zqaaaa and Zqbaaa approved. Orla J. Tregarrow and Orla Jx Tregarrow"),
            (std::vector<std::string>{"Zqaaaa", "Zqbaaa", "Orla J. Tregarrow"}));
  std::u32string text;
  for (int i = 0; i < 200; ++i) text += U"Memo: Zqbaaa approved the Tregarrow budget.\n";
  const auto alone = reg.hits(text);
  std::vector<std::thread> threads;
  std::vector<std::vector<std::pair<size_t, size_t>>> got(4);
  for (auto& g : got) threads.emplace_back([&reg, &text, &g] { g = reg.hits(text); });
  for (auto& t : threads) t.join();
  for (const auto& g : got) EXPECT_EQ(g, alone);
}

}  // namespace
}  // namespace tw
