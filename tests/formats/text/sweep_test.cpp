// The known-value sweep: a value replaced once is replaced everywhere in the
// file, in its other spellings too, and never inside a longer word.
#include "formats/text/sweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/text.h"

#include "tests/formats/text/fake_engine.h"

namespace tw {
namespace {

using testing::plain_field;
using testing::TypedFake;

std::u32string swept(TypedFake& fake, std::u32string first, std::u32string second) {
  std::vector<Field> fields{plain_field(std::move(first)), plain_field(std::move(second))};
  redact_fields(fake.get(), fields, nullptr);
  return fields[1].render();
}

TEST(Sweep, OtherSpellingsOfAKnownName) {
  const std::pair<const char32_t*, const char32_t*> cases[] = {
      {U"seen as Roe, Jane here", U"seen as Kent, Mia here"},
      {U"file JANE_ROE.pdf", U"file MIA_KENT.pdf"},
      {U"slug jane-roe/x", U"slug mia-kent/x"},
      {U"id Jane.Roe ok", U"id Mia.Kent ok"},
      {U"q=Jane%20Roe", U"q=Mia%20Kent"},
      {U"alt: Jane Roe", U"alt: Mia Kent"},
      {U"JaneRoes", U"JaneRoes"},           // inside a longer word
      {U"just Jane", U"just Jane"},         // a lone given name is never chased
      {U"handle @JaneRoe", U"handle @MiaKent"},
  };
  for (const auto& [text, want] : cases) {
    TypedFake fake{{{U"Jane Roe", "PERSON"}}};
    EXPECT_EQ(swept(fake, U"Dear Jane Roe,", text), want) << to_utf8(text);
  }
}

TEST(Sweep, FoldedSpellingsAndPercentEncodedStandIns) {
  TypedFake fake{{{U"Zoë Müller", "PERSON"}}};
  EXPECT_EQ(swept(fake, U"Dear Zoë Müller,", U"Zoe Muller and Zoe Mueller"), U"Asa Oberg and Asa Oeberg");
  TypedFake pct{{{U"Jane Roe", "PERSON"}}};
  pct.words[U"Jane"] = U"Zoë";
  EXPECT_EQ(swept(pct, U"Dear Jane Roe,", U"q=Jane%20Roe"), U"q=Zo%C3%AB%20Kent");
}

TEST(Sweep, ShortNumbersStayAndMailboxesSpellNames) {
  auto known_phone = [](std::u32string number) {
    Field f = plain_field(U"call " + number);
    f.result.push_back({5, 5 + number.size(), U"V" + number, "PHONE"});
    return _known_names({f}, TypedFake{}.get()).count(number) > 0;
  };
  EXPECT_FALSE(known_phone(U"55 0100"));  // six digits are never chased
  EXPECT_TRUE(known_phone(U"555 0100"));
  TypedFake mail{{{U"ana.lopez@acme.com", "EMAIL"}}};
  EXPECT_EQ(swept(mail, U"write ana.lopez@acme.com", U"Ana Lopez"), U"Eva Ortega");
  TypedFake initial{{{U"Ana Lopez", "PERSON"}}};
  EXPECT_EQ(swept(initial, U"Dear Ana Lopez,", U"login alopez or a.lopez"), U"login eortega or e.ortega");
  TypedFake role{{{U"accounts.payable@acme.com", "EMAIL"}}};
  EXPECT_EQ(swept(role, U"write accounts.payable@acme.com", U"Accounts Payable"), U"Accounts Payable");
}

TEST(Spellings, InitialsFoldsAndOrders) {
  auto spellings = _name_spellings(U"Zoë Müller");
  auto has = [&](std::u32string_view s) {
    return std::any_of(spellings.begin(), spellings.end(), [&](const Spelling& x) { return x.text == s; });
  };
  for (auto s : {U"Müller, Zoë", U"ZOË_MÜLLER", U"Zoe Muller", U"Zoe Mueller", U"zmüller", U"z.muller", U"Zoë%20Müller"})
    EXPECT_TRUE(has(s)) << to_utf8(s);
  EXPECT_FALSE(has(U"zoë müller"));  // lower case with blanks only for a lower-case name
  EXPECT_TRUE(_name_spellings(U"Cher").empty());
}

TEST(Spellings, FoundByTextFirstNameAddedKeepsAShared) {
  Spellings spellings;
  std::vector<std::u32string> indexed;
  auto keep = [&](const std::u32string& t) { indexed.push_back(t); };
  spellings.add(U"Ann Lowe", [](const std::u32string& t) { return t == U"ann_lowe"; }, keep);
  spellings.add(U"Lowe Ann", [](const std::u32string&) { return false; }, keep);
  // A name whose every spelling is rejected is not kept, and the next name
  // keeps all of its own.
  spellings.add(U"Cara Holm", [](const std::u32string&) { return true; }, keep);
  spellings.add(U"Dana Roe", [](const std::u32string&) { return false; }, keep);
  spellings.add(U"Åsa Öberg", [](const std::u32string&) { return false; }, keep);
  EXPECT_EQ(std::count(indexed.begin(), indexed.end(), U"ann_lowe"), 1);  // the second name's only
  struct Case {
    std::u32string text;
    std::optional<std::u32string> name;
    bool surname_first;
  };
  for (const Case& c : std::vector<Case>{{U"LOWE ANN", U"Ann Lowe", true},  // both names spell it
                                         {U"Lowe, Ann", U"Ann Lowe", true},
                                         {U"lowe_ann", U"Ann Lowe", true},
                                         {U"ann_lowe", U"Lowe Ann", true},  // skipped for the first name
                                         {U"a.lowe", U"Ann Lowe", false},
                                         {U"Roe, Dana", U"Dana Roe", true},
                                         {U"ROE_DANA", U"Dana Roe", true},
                                         {U"ÖBERG_ÅSA", U"Åsa Öberg", true},
                                         {U"Holm, Cara", std::nullopt, false},
                                         {U"Lowe, Ann ", std::nullopt, false},  // a spelling's key, not its text
                                         {U"Ann Lowe,", std::nullopt, false},
                                         {U"Ann Lewis", std::nullopt, false}}) {
    std::optional<NameSpelling> found = spellings.find(c.text);
    ASSERT_EQ(found.has_value(), c.name.has_value()) << to_utf8(c.text);
    if (!found) continue;
    EXPECT_EQ(found->name, *c.name) << to_utf8(c.text);
    EXPECT_EQ(found->how.text, c.text);
    EXPECT_EQ(found->how.surname_first, c.surname_first) << to_utf8(c.text);
  }
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

// A part read again with the values known across the file: a spelling two
// names share goes to the name the part knows itself, though the other was
// known first.
TEST(Sweep, APartsOwnNameKeepsASharedSpellingOverOneKnownElsewhere) {
  TypedFake fake;
  fake.exact[U"Anna Berg"] = U"Ida Holm";
  KnownTypes across;
  across.add(U"Anna Berg", "PERSON");
  across.add(U"Berg Anna", "PERSON");
  const KnownElsewhere elsewhere(across);
  std::vector<Field> fields{plain_field(U"Berg Anna"), plain_field(U"BERG ANNA")};
  fields[0].result.push_back({0, 9, U"Eva Lund", "PERSON"});
  _sweep_known(fields, nullptr, fake.get(), &elsewhere);
  EXPECT_EQ(fields[1].render(), U"EVA LUND");  // not "HOLM IDA", the other name's surname first
}

// A name kept from its words (plain ASCII letters) must be indexed under
// every (first word, length) and found by every spelling the full making
// gives it; other names take the full making.
TEST(Spellings, IndexedFromWordsCoversEverySpelling) {
  auto low = [](std::u32string s) {
    for (char32_t& c : s)
      if (c >= U'A' && c <= U'Z') c += U'a' - U'A';
    return s;
  };
  auto first_word = [&](std::u32string_view t) {
    size_t i = 0;
    while (i < t.size() && (is_letter(t[i]) || is_decimal(t[i]))) ++i;
    return low(std::u32string(t.substr(0, i ? i : 1)));
  };
  for (const char32_t* name : {U"Anna Berg", U"anna berg", U"ANNA BERG", U"Eli Lee", U"Mary Ann Smithson",
                               U"van Dyke Pieter", U"Jo Ann Lee Smith", U"JoAnn McLeod", U"Zoë Müller",
                               U"Seán O'Neill", U"Ann-Marie Walker-Hay", U"Tomasz Nowak2"}) {
    Spellings spellings;
    std::set<std::pair<std::u32string, size_t>> pairs;
    spellings.add_indexed(name, [&](std::u32string_view w, size_t n) { pairs.insert({low(std::u32string(w)), n}); });
    for (const Spelling& s : _name_spellings(name)) {
      EXPECT_TRUE(pairs.count({first_word(s.text), s.text.size()})) << to_utf8(name) << " / " << to_utf8(s.text);
      auto found = spellings.find(s.text);
      ASSERT_TRUE(found.has_value()) << to_utf8(name) << " / " << to_utf8(s.text);
      EXPECT_EQ(found->name, name);
      EXPECT_EQ(found->how.text, s.text);
    }
  }
}

}  // namespace
}  // namespace tw
