// Address lines: a company's street and town stay as written, the street
// line of a person's address that detection missed is replaced whole, and the
// name-word tests that tell an ordinary word from a possible name.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>

#include "core/text.h"
#include "formats/office/address_lines.h"
#include "formats/office/text_model.h"

namespace tw::office {
namespace {

Rep found(std::u32string_view text, std::u32string_view value, const std::string& type, bool change = true) {
  size_t at = text.find(value);
  return {at, at + value.size(), std::u32string(value), change ? U"X" : std::u32string(value), type};
}

TEST(PersonalStreetLines, AStreetAboveAFoundTownIsReplacedWhole) {
  OfficeEngine engine;
  engine.replace_value = [](std::u32string_view value, std::string_view) { return U"9 Elm Row"; };
  struct Case {
    std::u32string text;
    std::vector<std::pair<std::u32string, std::string>> finds;
    std::u32string street;  // empty: nothing added
  } cases[] = {
      {U"Anna Berg\n44 Harbour View\nMarlow Ridge, OR 97035", {{U"Anna Berg", "PERSON"}, {U"Marlow Ridge", "CITY"}},
       U"44 Harbour View"},
      {U"Anna Berg\n  12b Mill Lane  \nLondon SW1A 1AA", {{U"SW1A 1AA", "ZIP"}}, U"12b Mill Lane"},
      {U"Berlin office\nHauptstr. 5\n10115 Berlin", {{U"Berlin", "CITY"}}, U""},  // no house number first
      {U"Notes\n12 March meeting\nMarlow Ridge, OR 97035", {{U"Marlow Ridge", "CITY"}}, U""},  // a date line
      {U"Notes\n2024 Harbour View\nMarlow Ridge, OR 97035", {{U"Marlow Ridge", "CITY"}}, U""},  // a year
      {U"Anna Berg\n44 Harbour View\nsee you soon", {{U"Anna Berg", "PERSON"}}, U""},  // no town found below
      {U"44 Harbour View\nMarlow Ridge, OR 97035", {{U"Harbour", "PERSON"}, {U"Marlow Ridge", "CITY"}}, U""},
      {U"one line only 44 Harbour View Marlow Ridge, OR 97035", {{U"Marlow Ridge", "CITY"}}, U""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_utf8(c.text));
    std::vector<Rep> reps;
    for (const auto& [v, t] : c.finds) reps.push_back(found(c.text, v, t));
    auto [add, drop] = personal_street_lines(engine, c.text, reps);
    if (c.street.empty()) {
      EXPECT_TRUE(add.empty()) << add.size();
      continue;
    }
    ASSERT_EQ(add.size(), 1u);
    EXPECT_EQ(add[0].original, c.street);
    EXPECT_EQ(c.text.substr(add[0].start, add[0].end - add[0].start), c.street);
    EXPECT_EQ(add[0].etype, "STREET_ADDRESS");
    EXPECT_TRUE(drop.empty());
  }
}

// The few lines around one position are the very lines the whole split
// gives there, at every position, blank lines and text edges included.
TEST(TextLines, TheLinesNearAPositionAreTheWholeSplitsLines) {
  for (std::u32string_view text : {U"", U"\n", U"one", U"one\ntwo", U"\n\na\n\nbb\nccc\n", U"a\nb\nc\nd\ne"}) {
    Lines all = text_lines(text);
    for (size_t pos = 0; pos <= text.size(); ++pos) {
      size_t at = 0;
      while (!(all[at].first <= pos && pos <= all[at].second)) ++at;
      for (size_t before = 0; before <= 3; ++before) {
        for (size_t after = 0; after <= 3; ++after) {
          size_t from = at >= before ? at - before : 0, to = std::min(all.size(), at + after + 1);
          Lines want(all.begin() + static_cast<long>(from), all.begin() + static_cast<long>(to));
          EXPECT_EQ(lines_near(text, pos, before, after), want)
              << to_utf8(std::u32string(text)) << " at " << pos << " " << before << "/" << after;
        }
      }
    }
  }
}

// A paragraph written as one line of many names and company addresses: the
// rules read around each name, and its lines only where what stands there
// could make a rule true, so the line is never read once a name (a few
// thousand names took minutes). The answers stay those of a short line.
TEST(TextLines, ALongLineOfNamesIsNotReadOnceAName) {
  std::u32string text = U"Minutes of the meeting\n";
  std::vector<Rep> reps;
  for (int k = 0; k < 2000; ++k) {
    size_t at = text.size();
    text += U"Sarah Wright attended; Acme Ltd, 12 Mill Lane, Leeds, LS1 1AA. ";
    reps.push_back({at, at + 12, U"Sarah Wright", U"X", "PERSON"});
    size_t mill = at + text.substr(at).find(U"Mill");
    reps.push_back({mill, mill + 4, U"Mill", U"X", "PERSON"});
  }
  size_t read_before = line_characters_read();
  size_t streets = 0, others = 0;
  for (const Rep& r : reps) {
    bool street = company_street_inline(text, r, reps);
    EXPECT_EQ(street, r.original == U"Mill");
    streets += street;
    others += company_place_person(text, r, {}, reps) + company_street_person(text, r, reps) +
              company_city_person(text, r, reps);
  }
  EXPECT_EQ(streets, 2000u);
  EXPECT_EQ(others, 0u);
  // The first name opens the line, so the rules for a street or a town at a
  // line's start read it; no other name makes any rule read it.
  EXPECT_LE(line_characters_read() - read_before, 2 * text.size());
}

TEST(OrgWords, WholeWordsInAnyCase) {
  EXPECT_TRUE(has_org_word(U"ACME Consulting"));
  EXPECT_TRUE(has_org_word(U"Smith & Co. Ltd"));
  EXPECT_FALSE(has_org_word(U"Cody Banks"));
  EXPECT_FALSE(has_org_word(U"de la Cruz, Ana"));
}


using Finds = std::vector<std::pair<std::u32string, std::string>>;

std::vector<Rep> finds_in(std::u32string_view text, const Finds& finds) {
  std::vector<Rep> out;
  for (const auto& [v, t] : finds) out.push_back(found(text, v, t, false));
  return out;
}

TEST(PersonalStreetLines, TheFindsOnTheLineAreDroppedAndEngineErrorsSkipTheLine) {
  std::u32string text = U"Anna Berg\n17 Orchard Rise\nWestbury, OR 97035";
  std::vector<Rep> reps = finds_in(text, {{U"Orchard Rise", "PERSON"}, {U"Westbury", "CITY"}, {U"OR 97035", "ZIP"}});
  OfficeEngine engine;
  engine.replace_value = [](std::u32string_view, std::string_view) { return std::u32string(U"3 Elm Row"); };
  auto [add, drop] = personal_street_lines(engine, text, reps);
  ASSERT_EQ(add.size(), 1u);
  EXPECT_EQ(add[0].replacement, U"3 Elm Row");
  EXPECT_EQ(drop, (std::vector<Rep>{reps[0]}));

  engine.replace_value = [](std::u32string_view, std::string_view) -> std::u32string { throw std::runtime_error("x"); };
  EXPECT_TRUE(personal_street_lines(engine, text, reps).first.empty());
  engine.replace_value = [](std::u32string_view v, std::string_view) { return std::u32string(v); };
  EXPECT_TRUE(personal_street_lines(engine, text, reps).first.empty());  // no real stand-in
  EXPECT_TRUE(personal_street_lines(OfficeEngine{}, text, reps).first.empty());
}

TEST(CompanyPlacePerson, AnAddressLineTheContextLeftAloneIsNoPerson) {
  struct Case {
    std::u32string text;
    std::u32string person;  // the bare PERSON find
    Finds got, bare_more;
    bool company;
  } cases[] = {
      {U"Anna Berg\nMarlow Ridge, OR 97035", U"Marlow Ridge", {}, {}, true},  // a strong line
      {U"Anna Berg\nMarlow Ridge, OR 97035", U"Marlow Ridge", {{U"Anna Berg", "PERSON"}}, {}, true},
      {U"Anna Berg\nMarlow Ridge, OR 97035", U"Marlow Ridge", {{U"OR 97035", "ZIP"}}, {}, false},  // context on the line
      {U"Anna Berg\nMarlow Ridge 12", U"Marlow Ridge", {}, {}, false},  // weak, nothing near
      {U"Anna Berg\nMarlow Ridge 12", U"Marlow Ridge", {}, {{U"Anna", "CITY"}}, true},  // address evidence
      {U"Marlow Ridge 12\nLondon SW1A 1AA", U"Marlow Ridge", {}, {}, true},  // a strong neighbour
      {U"Notes\nMay 12", U"May", {}, {{U"Notes", "CITY"}}, false},  // a date line
      {U"one two three four five six seven Marlow Ridge, OR 97035", U"Marlow Ridge", {}, {}, false},  // nine words
      {U"Marlow Ridge went home", U"Marlow Ridge", {}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_utf8(c.text) + " / " + to_utf8(c.person));
    std::vector<Rep> got = finds_in(c.text, c.got);
    Finds all = {{c.person, "PERSON"}};
    all.insert(all.end(), c.bare_more.begin(), c.bare_more.end());
    std::vector<Rep> bare = finds_in(c.text, all);
    EXPECT_EQ(company_place_person(c.text, bare[0], got, bare), c.company);
  }
  std::u32string t = U"Anna Berg\nMarlow Ridge, OR 97035";
  std::vector<Rep> bare = finds_in(t, {{U"Marlow Ridge", "CITY"}});
  EXPECT_FALSE(company_place_person(t, bare[0], {}, bare));  // only PERSON finds
}

TEST(CompanyAddressBlock, StreetAndTownOfACompanyAreWithdrawn) {
  const std::u32string block = U"Brackenfield Surveys Ltd\n229 Conway Hollow\nMarlow Ridge, OR 97035";
  const std::u32string personal = U"Dear Anna\n229 Conway Hollow\nMarlow Ridge, OR 97035";
  struct Case {
    std::u32string text;
    Finds got;
    bool street, town;  // Conway Hollow withdrawn, Marlow Ridge withdrawn
  } cases[] = {
      {block, {{U"Conway Hollow", "PERSON"}, {U"Marlow Ridge", "PERSON"}}, true, true},
      {block, {{U"Conway Hollow", "PERSON"}, {U"Marlow Ridge", "PERSON"}, {U"97035", "ZIP"}}, false, true},
      {block + U"\nSales", {{U"Conway Hollow", "PERSON"}, {U"Marlow Ridge", "PERSON"}}, true, true},
      {personal, {{U"Conway Hollow", "PERSON"}, {U"Marlow Ridge", "PERSON"}}, false, false},  // no company town
      {personal, {{U"Conway Hollow", "PERSON"}}, true, false},
      // Text after the street name: neither reads as the company's street.
      {U"Brackenfield Surveys Ltd\n229 Conway Hollow Suite 5\nMarlow Ridge, OR 97035",
       {{U"Conway Hollow", "PERSON"}, {U"Marlow Ridge", "PERSON"}}, false, false},
      {U"Brackenfield Surveys Ltd\n229 Conway Hollow Suite 5\nMarlow Ridge, OR 97035", {{U"Marlow Ridge", "PERSON"}},
       false, true},
      {U"Brackenfield Surveys Ltd\n229 Conway Hollow\nUnit 4, Marlow Ridge, OR 97035",
       {{U"Conway Hollow", "PERSON"}, {U"Marlow Ridge", "PERSON"}}, false, false},
      {U"Brackenfield Surveys Ltd\n229 Conway Hollow\nMarlow Ridge 4, OR 97035",
       {{U"Conway Hollow", "PERSON"}, {U"Marlow Ridge", "PERSON"}}, false, false},
      {U"Brackenfield Surveys Ltd\n229 Conway Hollow, 3 May\nMarlow Ridge, OR 97035",
       {{U"Conway Hollow", "PERSON"}, {U"Marlow Ridge", "PERSON"}}, false, false},
      {U"Brackenfield Surveys Ltd\n229 Conway Hollow\nMarlow Ridge, OR 97035",
       {{U"Conway Hollow", "PERSON"}, {U"Marlow", "PERSON"}}, false, false},  // not the whole town
      {U"Brackenfield Surveys Ltd\n229 Conway Hollow", {{U"Conway Hollow", "PERSON"}}, false, false},  // last line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_utf8(c.text));
    std::vector<Rep> got = finds_in(c.text, c.got);
    for (const Rep& r : got) {
      if (r.original == U"Conway Hollow") EXPECT_EQ(company_street_person(c.text, r, got), c.street);
      if (r.original.starts_with(U"Marlow")) EXPECT_EQ(company_city_person(c.text, r, got), c.town);
    }
  }
  // A copy of the street find is another find: it keeps the street.
  std::vector<Rep> got = finds_in(block, {{U"Conway Hollow", "PERSON"}});
  Rep copy = got[0];
  EXPECT_TRUE(company_street_person(block, got[0], got));
  EXPECT_FALSE(company_street_person(block, copy, got));

  Lines lines = text_lines(block);
  auto town = company_city_span(block, lines, 2);
  ASSERT_TRUE(town);
  EXPECT_EQ(block.substr(town->first, town->second - town->first), U"Marlow Ridge");
  EXPECT_FALSE(company_city_span(block, lines, 1));
  EXPECT_FALSE(company_city_span(U"Brackenfield Surveys Ltd\nConway Hollow\nMarlow Ridge, OR 97035",
                                 text_lines(U"Brackenfield Surveys Ltd\nConway Hollow\nMarlow Ridge, OR 97035"), 2));
}

TEST(CompanyStreetInline, AStreetAfterTheCompanyOnOneLineIsWithdrawn) {
  const std::u32string tail = U"229 Conway Hollow Road, Marlow Ridge, OR 97035";
  struct Case {
    std::u32string text;
    Finds more;
    bool withdrawn;
  } cases[] = {
      {U"Invoice to Brackenfield Surveys Ltd, " + tail, {}, true},
      {U"Invoice to Brackenfield Surveys Ltd, " + tail + U".", {}, true},
      {U"Invoice to Brackenfield Surveys Ltd, " + tail, {{U"Marlow Ridge", "CITY"}}, false},
      {U"Invoice to Brackenfield Surveys Ltd, " + tail, {{U"Brackenfield Surveys Ltd", "ORG"}}, true},
      {U"Brackenfield Surveys Ltd\n" + tail, {}, true},
      {U"Brackenfield Surveys Ltd\n  " + tail, {}, true},
      {tail, {}, false},  // nothing before the number on the first line
      {U"Invoice to Anna Berg, " + tail, {}, false},  // no organisation word
      {U"Brackenfield Surveys Ltd, 229 Conway Hollow Road, Suite 5, Marlow Ridge, OR 97035", {}, true},
      {U"Brackenfield Surveys Ltd, 229 Conway Hollow Road, Marlow Ridge, or 97035", {}, true},  // any case
      {U"Brackenfield Surveys Ltd, 229 Conway Hollow Road, Marlow Ridge", {}, false},  // no postcode
      {U"Brackenfield Surveys Ltd, 229 Conway Hollow Road, Marlow Ridge, OR 97035x", {}, false},
      {U"Brackenfield Surveys Ltd, no. 229 Conway Hollow Road, Marlow Ridge, OR 97035", {}, true},
      {U"Brackenfield Surveys Ltd, 2024 Conway Hollow Road, Marlow Ridge, OR 97035", {}, false},  // a year
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_utf8(c.text));
    Finds all = {{U"Conway Hollow", "PERSON"}};
    all.insert(all.end(), c.more.begin(), c.more.end());
    std::vector<Rep> reps = finds_in(c.text, all);
    EXPECT_EQ(company_street_inline(c.text, reps[0], reps), c.withdrawn);
  }
}

TEST(NameWords, LexiconScoreAndFailures) {
  const FixedTextSet given = {U"anna"}, family = {U"berg"};
  const std::map<std::u32string, double> scores = {{U"Anna", -1.0},   {U"Payroll", -0.5}, {U"Edge", 0.1},
                                                   {U"Edgier", 0.11}, {U"Budget", -0.2},  {U"Level", 0.0},
                                                   {U"Plan", 0.05},   {U"Berg", 0.5}};
  NameWordTools tools{&given, &family, [&](std::u32string_view w) -> std::optional<double> {
                        if (w == U"Boom") throw std::runtime_error("vectors");
                        auto it = scores.find(std::u32string(w));
                        if (it == scores.end()) return std::nullopt;
                        return it->second;
                      }};
  struct Case {
    std::u32string word;
    bool name, noise;
  } cases[] = {
      {U"Anna", true, true},      // a given name whatever its score; noise reads the score alone
      {U"BERG", true, false},     // surnames in any case
      {U"Qzxv", true, false},     // no vector
      {U"Payroll", false, true},  // low score
      {U"Edge", false, false},    // exactly 0.1 is not enough; above 0.0 is no noise
      {U"Edgier", true, false},
      {U"Level", false, true},    // 0.0 is noise
      {U"Boom", true, false},     // scoring fails
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_utf8(c.word));
    EXPECT_EQ(name_word(c.word, tools), c.name);
    EXPECT_EQ(sheet_word_noise(c.word, tools), c.noise);
  }
  EXPECT_TRUE(sheet_word_noise(U"Q1 Budget", tools));  // single letters do not count
  EXPECT_FALSE(sheet_word_noise(U"Budget Plan", tools));
  EXPECT_FALSE(sheet_word_noise(U"2024", tools));
  NameWordTools none{nullptr, nullptr, {}};
  EXPECT_TRUE(name_word(U"Payroll", none));
  EXPECT_FALSE(sheet_word_noise(U"Payroll", none));

  auto is_name = [&](std::u32string_view w) { return name_word(w, tools); };
  struct Like {
    std::u32string text;
    bool like;
  } likes[] = {
      {U"Anna Berg", true},  {U"Mrs. Anna Berg, PhD", true}, {U"van der Berg", true},
      {U"van der Payroll", false}, {U"Item 17", false}, {U"Anna Berg\u00B2", false},
      {U"Dr.", false},       {U"   ", false},               {U"J. K.", false},
      {U"Anna Payroll", false},
  };
  for (const Like& l : likes) EXPECT_EQ(name_like(l.text, is_name), l.like) << to_utf8(l.text);
}

TEST(NameWords, ContextOnlyFindsWithoutNameWordsAreWithdrawn) {
  OfficeEngine engine;
  engine.name_word = [](std::u32string_view w) { return w != U"Payroll" && w != U"Team"; };
  std::u32string text = U"Payroll Team and J. K. here";
  Rep payroll = found(text, U"Payroll Team", "PERSON");
  Rep initials = found(text, U"J. K.", "PERSON");
  EXPECT_TRUE(context_only_word(engine, payroll, {}));
  EXPECT_TRUE(context_only_word(engine, payroll, {found(text, U"and", "ORG")}));
  EXPECT_FALSE(context_only_word(engine, payroll, {found(text, U"Team", "PERSON")}));  // the bare reading agrees
  EXPECT_FALSE(context_only_word(engine, initials, {}));  // no word of two letters
  EXPECT_FALSE(context_only_word(engine, found(text, U"Payroll", "ORG"), {}));
}

}  // namespace
}  // namespace tw::office
