// Run options: validation, the JSON form, the phrase patterns and how the
// options reshape detected items.
#include <gtest/gtest.h>

#include "core/text.h"
#include "run/run_options.h"

namespace tw {
namespace {

using Fields = RunOptions::Fields;

// `off` lists the groups to switch off, which is what the categories field holds. Invalid values
// throw from the constructor, so the validation test can build through this helper as well.
RunOptions with_rules(std::vector<Rule> rules, std::string style = "realistic", std::set<std::string> off = {}) {
  Fields f;
  f.rules = std::move(rules);
  f.style = std::move(style);
  f.categories = std::move(off);
  return RunOptions(f);
}

// The builder that apply() calls for each item it has to create or cut. This one accepts every
// range.
std::optional<Span> make_span(size_t a, size_t b, const std::string& t) { return Span(a, b, t); }

// Items as (text piece, type) for readable expectations.
std::vector<std::pair<std::string, std::string>> applied(const RunOptions& o, std::u32string_view text,
                                                         const std::vector<Span>& items) {
  // Positions count code points, not bytes, so pieces are cut from the UTF-32 text before they are
  // converted. The order of the result is kept and is part of what the tests compare.
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& s : o.apply<Span>(text, items, make_span))
    out.emplace_back(to_utf8(text.substr(s.start(), s.end() - s.start())), s.etype());
  return out;
}

// The span of the first occurrence of `piece` in `text`.
Span at(std::u32string_view text, std::u32string_view piece, std::string etype) {
  // The piece must occur in the text: a failed search gives npos, and the span would be
  // meaningless. Later occurrences need explicit positions.
  size_t a = text.find(piece);
  return Span(a, a + piece.size(), std::move(etype));
}

using Got = std::vector<std::pair<std::string, std::string>>;

TEST(RunOptions, DefaultsAndOptionsThatOnlyReportOrRecordAreNeutral) {
  EXPECT_TRUE(RunOptions().neutral());
  // Each change is applied alone to fresh fields, so one that affects the result cannot hide
  // behind another.
  for (auto change : std::vector<std::function<void(Fields&)>>{
           [](Fields& f) { f.report = true; }, [](Fields& f) { f.record = false; },
           [](Fields& f) { f.project = "matter-1a2b3c"; }}) {
    Fields f;
    change(f);
    EXPECT_TRUE(RunOptions(f).neutral());
  }
  // A single rule, another style or one group switched off is each enough to end neutrality.
  EXPECT_FALSE(with_rules({Rule("keep", U"Acme")}).neutral());
  EXPECT_FALSE(with_rules({}, "labels").neutral());
  EXPECT_FALSE(with_rules({}, "realistic", {"ids"}).neutral());
}

TEST(RunOptions, DefaultOrEmptyProjectIsNoProject) {
  for (const char* p : {"default", ""}) {
    Fields f;
    f.project = p;
    RunOptions o(f);
    EXPECT_FALSE(o.project().has_value()) << p;
    // Equality matters beyond the missing value: both spellings must give the very same options as
    // leaving the project out.
    EXPECT_EQ(o, RunOptions()) << p;
  }
}

TEST(RunOptions, InvalidValuesFailWithTheirMessages) {
  // Turns the outcome into text, so that a build which wrongly succeeds shows up as "no error" in
  // the comparison. Only invalid_argument is caught; another exception type fails the test.
  auto message = [](const std::function<void()>& build) {
    try {
      build();
    } catch (const std::invalid_argument& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  // Text made up of blanks counts as empty because it is trimmed first. Unknown categories are
  // listed together in sorted order, without the valid "names" given beside them.
  struct Case {
    std::function<void()> build;
    std::string expected;
  } cases[] = {
      {[] { Rule("drop", U"x"); }, "rule kind must be one of ('replace', 'keep', 'hide')"},
      {[] { Rule("keep", U"  \n "); }, "rule text must not be empty"},
      {[] { Rule("hide", U"x", U"", "NAME"); }, "unknown entity type 'NAME'"},
      {[] { with_rules({}, "realistic", {"names", "zeta", "alpha"}); }, "unknown categories: ['alpha', 'zeta']"},
      {[] { with_rules({}, "fancy"); }, "style must be one of ('realistic', 'labels', 'blocks')"},
  };
  for (const auto& c : cases) EXPECT_EQ(message(c.build), c.expected);
}

TEST(RunOptions, JsonFormKeepsOrderAndReadsBack) {
  Fields f;
  f.project = "case-7";
  // The first rule has blanks around its text and names no type, so trimming and the PERSON
  // default both appear in the JSON below.
  f.rules = {Rule("replace", U"  Projekt Süd ", U"Codename"), Rule("hide", U"Falcon", U"", "ORG")};
  f.categories = {"ids", "contacts"};
  f.style = "labels";
  f.report = true;
  f.record = false;
  RunOptions o(f);
  EXPECT_EQ(o.rules()[0].text(), U"Projekt Süd");
  // Compared as a string, which fixes the order of the keys, the sorted categories and the ü
  // written as it is rather than escaped. Rules keep the order they were given in.
  EXPECT_EQ(o.to_json(),
            "{\"project\":\"case-7\",\"rules\":[{\"kind\":\"replace\",\"text\":\"Projekt Süd\",\"to\":\"Codename\","
            "\"etype\":\"PERSON\"},{\"kind\":\"hide\",\"text\":\"Falcon\",\"to\":\"\",\"etype\":\"ORG\"}],"
            "\"categories\":[\"contacts\",\"ids\"],\"style\":\"labels\",\"report\":true,\"record\":false}");
  EXPECT_EQ(RunOptions::from_json(o.to_json()), o);
  EXPECT_EQ(RunOptions::from_dict(nullptr), RunOptions());
  EXPECT_EQ(RunOptions::from_dict(nlohmann::ordered_json::object()), RunOptions());
  // Missing keys take their defaults, so record stays on, and the number 1 is accepted as true.
  // Only a rule's kind and text are required, as the two throwing cases below show.
  auto partial = RunOptions::from_json(R"({"rules":[{"kind":"keep","text":"Acme"}],"report":1})");
  EXPECT_EQ(partial.rules()[0], Rule("keep", U"Acme", U"", "PERSON"));
  EXPECT_TRUE(partial.report());
  EXPECT_TRUE(partial.record());
  EXPECT_THROW(RunOptions::from_json(R"({"rules":[{"text":"Acme"}]})"), MissingKey);
  EXPECT_THROW(Rule::from_dict(nlohmann::ordered_json{{"kind", "keep"}}), MissingKey);
}

TEST(RunOptions, PhrasesMatchWholeWordsAnyCaseAnyBlanksAndAreTakenLiterally) {
  // The second phrase ends in a bracket, so its end cannot be tested with a plain word boundary,
  // and its signs have a meaning in patterns. The dot in the third must not match the x in "axb".
  auto o = with_rules({Rule("hide", U"anna maria"), Rule("hide", U"C++ (beta)"), Rule("hide", U"a.b")});
  struct Case {
    std::u32string text;
    size_t found;
  } cases[] = {
      {U"Anna  Maria wrote", 1},  {U"ANNA\nMARIA", 1},      {U"Annamaria", 0},   {U"Joanna Maria", 0},
      {U"use C++ (beta) now", 1}, {U"use C++ (betas)", 0},  {U"axb and a.b", 1}, {U"a.bc", 0},
  };
  // A blank in the phrase stands for any run of blanks, line breaks included, but at least one is
  // needed: "Annamaria" gives 0. "Joanna Maria" fails because the match would begin inside a word.
  for (const auto& c : cases) EXPECT_EQ(o.rule_spans(c.text).size(), c.found) << to_utf8(c.text);
}

TEST(RunOptionsApply, KeepRuleBeatsDetectionAndCoversItsWordsElsewhere) {
  // Where the full phrase occurs, its single words are kept in the rest of that text too. The
  // Hansen at 32 to 38 is therefore dropped from the items, while Ola stays.
  auto o = with_rules({Rule("keep", U"Hansen Logistics")});
  std::u32string text = U"Hansen Logistics hired Ola. Ask Hansen.";
  Got got = applied(o, text,
                    {at(text, U"Hansen Logistics", "ORG"), at(text, U"Ola", "PERSON"),
                     Span(32, 38, "PERSON")});
  EXPECT_EQ(got, (Got{{"Ola", "PERSON"}}));
  // Without the phrase in the text the item stays.
  std::u32string other = U"Ask Hansen.";
  EXPECT_EQ(applied(o, other, {at(other, U"Hansen", "PERSON")}), (Got{{"Hansen", "PERSON"}}));
  // A rule whose phrase is absent and shares no word with the item changes nothing.
  auto narrow = with_rules({Rule("keep", U"Hansen Logistics AS")});
  std::u32string plain = U"Ask Petter.";
  EXPECT_EQ(applied(narrow, plain, {at(plain, U"Petter", "PERSON")}), (Got{{"Petter", "PERSON"}}));
}

TEST(RunOptionsApply, HideRuleAddsWhatDetectionMissedUnlessADetectedItemOwnsIt) {
  auto o = with_rules({Rule("hide", U"ola@example.com", U"", "PERSON"), Rule("hide", U"Bluebird", U"", "ORG")});
  std::u32string text = U"Write to ola@example.com about Bluebird.";
  Span mail = at(text, U"ola@example.com", "EMAIL");
  // The detected item covers the same range as the rule, so it keeps its own type, EMAIL, and the
  // address is not listed twice. Bluebird was not detected and comes from its rule.
  EXPECT_EQ(applied(o, text, {mail}), (Got{{"ola@example.com", "EMAIL"}, {"Bluebird", "ORG"}}));
  EXPECT_EQ(applied(o, text, {}), (Got{{"ola@example.com", "PERSON"}, {"Bluebird", "ORG"}}));
  // Switching off contacts removes the detected address, which leaves the range free for the rule.
  // It comes back as PERSON: an explicit rule outlasts a group that is off.
  auto contacts_off = with_rules(o.rules(), "realistic", {"contacts"});
  EXPECT_EQ(applied(contacts_off, text, {mail}), (Got{{"ola@example.com", "PERSON"}, {"Bluebird", "ORG"}}));
}

TEST(RunOptionsApply, ReplaceRuleInsideAPersonCutsThePersonAroundIt) {
  // The person is split into what lies before and after the phrase, with the blanks at the cuts
  // trimmed away. The middle piece is PERSON only because the rule names no type.
  auto o = with_rules({Rule("replace", U"Falcon", U"Project X")});
  std::u32string text = U"Signed: Anna Falcon Berg.";
  EXPECT_EQ(applied(o, text, {at(text, U"Anna Falcon Berg", "PERSON")}),
            (Got{{"Anna", "PERSON"}, {"Falcon", "PERSON"}, {"Berg", "PERSON"}}));
  // Where detection found nothing the phrase is added as an item of the rule's type.
  EXPECT_EQ(applied(o, text, {}), (Got{{"Falcon", "PERSON"}}));
  // An organisation around the phrase gives way to it.
  EXPECT_EQ(applied(o, text, {at(text, U"Anna Falcon Berg", "ORG")}), (Got{{"Falcon", "PERSON"}}));
}

TEST(RunOptionsApply, LongerOfTwoOverlappingPhrasesWins) {
  // The shorter phrase comes first in the list, so the result shows that length decides, not rule
  // order.
  auto o = with_rules({Rule("replace", U"North", U"N"), Rule("replace", U"North Star Ltd", U"Client")});
  std::u32string text = U"North Star Ltd and North";
  auto spans = o.rule_spans(text);
  // Stops the test here on a wrong count, as the next lines index into the result.
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0].rule->text(), U"North Star Ltd");
  // The North at 0 is lost to the longer phrase; the one at 19 overlaps nothing and still counts.
  EXPECT_EQ(spans[1].start, 19u);
}

TEST(RunOptionsApply, SwitchedOffGroupsAreDroppedOthersStay) {
  // SSN belongs to ids and IBAN to finance, so both items go.
  auto o = with_rules({}, "realistic", {"ids", "finance"});
  std::u32string text = U"Ola 12345678901 NO9386011117947";
  EXPECT_EQ(applied(o, text, {at(text, U"Ola", "PERSON"), at(text, U"12345678901", "SSN"),
                              at(text, U"NO9386011117947", "IBAN")}),
            (Got{{"Ola", "PERSON"}}));
  EXPECT_FALSE(o.enabled("SSN"));
  EXPECT_TRUE(o.enabled("PERSON"));
  // group_on() takes the name of a group, while enabled() takes an entity type.
  EXPECT_TRUE(o.group_on("names"));
}

TEST(RunOptionsApply, LabelsJoinNeighboursPartedOnlyByBlanks) {
  std::u32string text = U"12 Main Street, 12, Main Street";
  // Only a blank lies between 2 and 3, so the first two items merge into 0 to 14. The commas at 14
  // and 18 keep the others apart, and four items become three.
  std::vector<Span> items{Span(0, 2, "STREET_ADDRESS"), Span(3, 14, "STREET_ADDRESS"), Span(16, 18, "STREET_ADDRESS"),
                          Span(20, 31, "STREET_ADDRESS")};
  EXPECT_EQ(applied(with_rules({}, "labels"), text, items),
            (Got{{"12 Main Street", "STREET_ADDRESS"}, {"12", "STREET_ADDRESS"}, {"Main Street", "STREET_ADDRESS"}}));
  // Realistic stand-ins keep them apart; so does a different type.
  EXPECT_EQ(applied(with_rules({}, "realistic", {"ids"}), text, items).size(), 4u);
  // A blank alone parts these two, but joining them would lose one of the types.
  std::vector<Span> mixed{Span(0, 2, "ZIP"), Span(3, 14, "STREET_ADDRESS")};
  EXPECT_EQ(applied(with_rules({}, "blocks"), text, mixed).size(), 2u);
}

TEST(RunOptions, KeptValues) {
  auto o = with_rules({Rule("keep", U"Kari Nordmann")});
  // One word of the phrase is enough in any case, and so is a longer value holding the whole
  // phrase. "Kari Olsen" is not kept, since Olsen is not covered, and "Nordmannsen" is a different
  // word.
  struct Case {
    std::u32string value;
    bool kept;
  } cases[] = {{U"Nordmann", true},        {U"kari", true},     {U"Dr. Kari Nordmann", true},
               {U"Nordmannsen", false},    {U"  ", false},      {U"Kari Olsen", false}};
  for (const auto& c : cases) EXPECT_EQ(o.kept(c.value), c.kept) << to_utf8(c.value);
  // Without keep rules no value is kept.
  EXPECT_FALSE(RunOptions().kept(U"Kari"));
}

}  // namespace
}  // namespace tw
