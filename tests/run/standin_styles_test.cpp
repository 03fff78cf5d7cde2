// The styled stand-in maker: realistic, labels and blocks, phrase rules,
// switched-off groups, and who hears about each changed value.
#include <gtest/gtest.h>

#include "core/pseudonymizer.h"
#include "core/text.h"
#include "run/standin_styles.h"
#include "tests/run/helpers.h"

namespace tw {
namespace {

RunOptions options(std::string style, std::vector<Rule> rules = {}, std::set<std::string> off = {}) {
  RunOptions::Fields f;
  f.style = std::move(style);
  f.rules = std::move(rules);
  f.categories = std::move(off);
  return RunOptions(f);
}

struct Heard {
  std::vector<std::tuple<std::u32string, std::u32string, std::string>> calls;
  StandinListener listener() {
    return [this](const std::u32string& v, const std::u32string& s, const std::string& t) { calls.emplace_back(v, s, t); };
  }
};

TEST(StandIns, NeutralOptionsGiveThePseudonymisersStandInAndReportOnlyChanges) {
  // The second pseudonymiser has the same key but is not touched by the maker, so the expected
  // values are made independently.
  Pseudonymizer base(test::TEST_KEY), reference(test::TEST_KEY);
  StandIns maker(base, RunOptions());
  Heard heard;
  maker.set_listener(heard.listener());
  EXPECT_EQ(maker.replace(U"Anna Berg", "PERSON"), reference.replace(U"Anna Berg", "PERSON"));
  EXPECT_EQ(maker.replace(U"  ", "PERSON"), reference.replace(U"  ", "PERSON"));
  EXPECT_EQ(maker.replace(U"--", "PERSON"), U"--");  // comes back unchanged
  // Three values went in, but the blank one and "--" came back as they were, so only the name is
  // reported.
  ASSERT_EQ(heard.calls.size(), 1u);
  EXPECT_EQ(std::get<0>(heard.calls[0]), U"Anna Berg");
  EXPECT_EQ(std::get<2>(heard.calls[0]), "PERSON");
}

TEST(StandIns, LabelsAreNumberedPerTypeAndRun) {
  Pseudonymizer base(test::TEST_KEY);
  StandIns maker(base, options("labels"));
  EXPECT_EQ(maker.replace(U"Anna Berg", "PERSON"), U"[PERSON_1]");
  EXPECT_EQ(maker.replace(U"ola@example.com", "EMAIL"), U"[EMAIL_1]");
  EXPECT_EQ(maker.replace(U"Ola Nordmann", "PERSON"), U"[PERSON_2]");
  // A value seen before gets its old label back and uses up no number.
  EXPECT_EQ(maker.replace(U"Anna Berg", "PERSON"), U"[PERSON_1]");
  maker.begin_run();
  // The new run forgets the labels, so the name that was number 2 now comes first.
  EXPECT_EQ(maker.replace(U"Ola Nordmann", "PERSON"), U"[PERSON_1]");
}

TEST(StandIns, LoneWordTakesTheLabelOfTheOneFullNameHoldingIt) {
  Pseudonymizer base(test::TEST_KEY);
  StandIns maker(base, options("labels"));
  std::string P(PERSON);
  EXPECT_EQ(maker.label(U"Karl Olsen", P), U"[PERSON_1]");
  // Matched without regard to case or to the comma at the end; the next call shows that doubled
  // spaces do not matter either.
  EXPECT_EQ(maker.label(U"OLSEN,", P), U"[PERSON_1]");
  EXPECT_EQ(maker.label(U"karl  olsen", P), U"[PERSON_1]");
  // Sharing "Karl" is not enough for a full name: only a lone word borrows a label.
  EXPECT_EQ(maker.label(U"Karl Berg", P), U"[PERSON_2]");
  // Two labelled names hold "Karl": the lone word gets a label of its own.
  EXPECT_EQ(maker.label(U"Karl", P), U"[PERSON_3]");
  // Only "Karl Berg" holds this word, so there is one candidate and its label is used.
  EXPECT_EQ(maker.label(U"Berg", P), U"[PERSON_2]");
  // Other types never borrow a person's label.
  EXPECT_EQ(maker.label(U"Olsen", "CITY"), U"[CITY_1]");
}

TEST(StandIns, BlocksHaveOneBlockPerCharacter) {
  Pseudonymizer base(test::TEST_KEY);
  StandIns maker(base, options("blocks"));
  EXPECT_EQ(maker.replace(U"Anna", "PERSON"), U"████");
  EXPECT_EQ(maker.replace(U"ola@ex.no", "EMAIL"), std::u32string(9, BLOCK));
}

TEST(StandIns, FirmRuleStylesOnlyWhatTheRealisticStandInChanged) {
  auto blocks = [](std::u32string_view core) { return std::u32string(core.size(), BLOCK); };
  EXPECT_EQ(firm_styled(U"John Smith Plumbing Ltd", U"Karl Olsen Plumbing Ltd", blocks), U"████ █████ Plumbing Ltd");
  EXPECT_EQ(firm_styled(U"Smith & Sons, Inc.", U"Olsen & Sons, Inc.", blocks), U"█████ & Sons, Inc.");
  // Nothing changed, so nothing is styled; this differs from the empty result below, which leaves
  // the choice to the caller.
  EXPECT_EQ(firm_styled(U"Acme", U"Acme", blocks), U"Acme");
  // A stand-in that kept no word tells nothing about trade words.
  EXPECT_EQ(firm_styled(U"Bluebird AS", U"Xkqwtmzd RB", blocks), std::nullopt);
  auto label = [](std::u32string_view) { return std::u32string(U"[PERSON_1]"); };
  EXPECT_EQ(firm_styled(U"Berg Consulting AS", U"Lund Consulting AS", label), U"[PERSON_1] Consulting AS");
}

TEST(StandIns, PhraseRulesComeFirst) {
  Pseudonymizer base(test::TEST_KEY);
  StandIns maker(base, options("realistic", {Rule("replace", U"Falcon", U""), Rule("replace", U"Ola", U"Client"),
                                              Rule("hide", U"Bluebird", U"", "ORG")}));
  // An empty replacement removes the phrase and keeps the edge punctuation.
  EXPECT_EQ(maker.replace(U"(Falcon)", "PERSON"), U"()");
  EXPECT_EQ(maker.replace(U"Ola", "PERSON"), U"Client");
  // A person value with the phrase inside: the rest gets its own stand-in.
  std::u32string mixed = maker.replace(U"Ola Berg", "PERSON");
  EXPECT_EQ(mixed.substr(0, 7), U"Client ");
  EXPECT_EQ(mixed.substr(7), base.replace(U"Berg", "PERSON"));
  std::u32string hidden = maker.replace(U"Bluebird", "PERSON");
  EXPECT_NE(casefold(hidden), U"bluebird");
}

TEST(StandIns, CompanyNameWhoseStandInKeptNoWordGetsACompanyLabel) {
  Pseudonymizer base(test::TEST_KEY);
  StandIns labels(base, options("labels", {Rule("hide", U"Bluebird", U"", "ORG")}));
  // The maker keeps an ordinary word of a company name; hidden, it must still not stay readable.
  ASSERT_EQ(base.replace(U"Bluebird", "ORG"), U"Bluebird");
  EXPECT_EQ(labels.replace(U"Bluebird", "ORG"), U"[ORG_1]");
  // "Project" gets a person label and the phrase keeps the company label from the line above.
  // Labels are stable, so it does not matter which side is worked out first.
  EXPECT_EQ(labels.replace(U"Project Bluebird", "PERSON"), labels.replace(U"Project", "PERSON") + U" [ORG_1]");
}

TEST(StandIns, SwitchedOffGroupStaysAndIsReportedToNoOne) {
  Pseudonymizer base(test::TEST_KEY);
  StandIns maker(base, options("labels", {}, {"contacts"}));
  Heard heard;
  maker.set_listener(heard.listener());
  // EMAIL belongs to the switched-off "contacts" group, so the address passes through even under
  // the labels style.
  EXPECT_EQ(maker.replace(U"ola@example.com", "EMAIL"), U"ola@example.com");
  EXPECT_TRUE(heard.calls.empty());
  EXPECT_EQ(maker.replace(U"Anna", "PERSON"), U"[PERSON_1]");
  EXPECT_EQ(heard.calls.size(), 1u);
}

TEST(StandIns, KeptValueStaysReadable) {
  Pseudonymizer base(test::TEST_KEY);
  StandIns maker(base, options("labels", {Rule("keep", U"Kari Nordmann")}));
  // The rule names the full "Kari Nordmann", and one word of it is kept as well.
  EXPECT_EQ(maker.replace(U"Nordmann", "PERSON"), U"Nordmann");
  // A kept value uses up no number, so the first name to be replaced gets 1.
  EXPECT_EQ(maker.replace(U"Per Olsen", "PERSON"), U"[PERSON_1]");
}

}  // namespace
}  // namespace tw
