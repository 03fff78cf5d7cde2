// The cover plan on scripted readings: label values, machine-readable zones,
// what could not be read, the span checks and the plan's failures.
#include "ocr/plan.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "ocr/vocabulary.h"
#include "scripted.h"

namespace tw::ocr {
namespace {

using testing::at;
using testing::covered;
using testing::has;
using testing::TableEngine;

std::vector<std::string> planned(const std::vector<Line>& lines, TableEngine& engine, CoverInfo* info = nullptr) {
  CoverPlan p = plan(lines, engine);
  if (info) *info = p.info;
  return covered(lines, p.cover);
}

TEST(Plan, LabelValuesBesideAndUnderPersonLabels) {
  TableEngine engine;
  struct Case {
    std::vector<Line> lines;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      // a value two heights right of its label
      {{at(U"Name:", 10, 100, 50), at(U"Ada Quill", 100, 100)}, {"Ada Quill|label-value"}},
      {{at(U"Invoice no:", 10, 100, 110), at(U"A-1001", 160, 100)}, {}},
      // a tenant that is a company
      {{at(U"Tenant", 10, 100), at(U"Harbor Holdings LLC", 10, 124)}, {}},
      // a date line beside a birth-date label, and beside a plain name label
      {{at(U"Date of Birth:", 10, 100, 140), at(U"Date 03/04/1980", 170, 100)}, {"Date 03/04/1980|label-value"}},
      {{at(U"Name:", 10, 100, 50), at(U"Date 03/04/1980", 100, 100)}, {}},
  };
  for (const auto& c : cases) {
    CoverInfo info;
    const auto got = planned(c.lines, engine, &info);
    for (const auto& w : c.want) EXPECT_TRUE(has(got, w)) << w;
    EXPECT_EQ(info.label_values, static_cast<int>(c.want.size())) << to_utf8(c.lines[1].text);
  }
}

TEST(Plan, MachineReadableZoneNeedsThreeFillers) {
  TableEngine engine;
  const std::vector<Line> lines = {at(U"P<UTOQUILL<<ADA<MARIE<<<<<<<<<<<<<<", 10, 100),
                                   at(U"ABCDEFGHIJKLMNOPQRSTUVWX<<12", 10, 200)};
  CoverInfo info;
  const auto c = planned(lines, engine, &info);
  EXPECT_TRUE(has(c, "P<UTOQUILL<<ADA<MARIE<<<<<<<<<<<<<<|mrz"));
  EXPECT_FALSE(has(c, "ABCDEFGHIJKLMNOPQRSTUVWX<<12|mrz"));
  EXPECT_EQ(info.mrz_lines, 1);
}

TEST(Plan, LowConfidenceOnlyBesideGoodLines) {
  TableEngine engine;
  std::vector<Line> lines = {at(U"Account summary for March", 10, 100), at(U"Qmvlr", 10, 200, 0, 20, 0.5),
                             at(U"~~~~", 10, 300, 80)};
  lines[2].text = U"~~~~";
  CoverInfo info;
  const auto c = planned(lines, engine, &info);
  EXPECT_TRUE(has(c, "Qmvlr|low-confidence"));
  EXPECT_TRUE(has(c, "~~~~|unreadable"));
  EXPECT_EQ(info.uncertain_lines, 2);
  lines[0].conf = 0.7;  // no good line left
  EXPECT_TRUE(planned(lines, engine).empty());
}

TEST(Plan, DetectedSpansMappedBackAndChecked) {
  TableEngine engine;
  engine.table = {{U"Ada Quill", "PERSON"}, {U"Wells Fargo", "PERSON"}, {U"1-800-555-0199", "PHONE"},
                  {U"503-555-0188", "PHONE"}};
  const std::vector<Line> lines = {at(U"Dear Ada Quill,", 10, 100), at(U"Wells Fargo Bank", 10, 200),
                                   at(U"Call 1-800-555-0199 or 503-555-0188", 10, 300)};
  CoverInfo info;
  const auto c = planned(lines, engine, &info);
  EXPECT_TRUE(has(c, "Ada Quill|PERSON"));
  EXPECT_TRUE(has(c, "503-555-0188|PHONE"));
  EXPECT_FALSE(has(c, "Wells Fargo|PERSON"));
  EXPECT_FALSE(has(c, "1-800-555-0199|PHONE"));
  EXPECT_GT(engine.calls, 0);
}

// Detection reads the line with a zero read for an O put right, and the cover
// lands on the same characters of the line as read.
TEST(Plan, ZerosReadForOInNamesAreCovered) {
  TableEngine engine;
  engine.table = {{U"Bernadette O'Keeffe", "PERSON"}};
  const std::vector<Line> lines = {at(U"Re: Mrs Bernadette 0'Keeffe, D0B", 10, 100)};
  EXPECT_TRUE(has(planned(lines, engine), "Bernadette 0'Keeffe|PERSON"));
}

TEST(Plan, KeepEngineSpanCases) {
  struct Case {
    std::u32string_view line;
    size_t start, end;
    const char* reason;
    bool keep;
  };
  const Case cases[] = {
      {U"Wells Fargo", 0, 11, "PERSON", false},           // a brand phrase
      {U"Sincerely,", 0, 9, "PERSON", false},             // a closing
      {U"Best,", 0, 4, "PERSON", false},
      {U"Ada Quill", 0, 9, "PERSON", true},
      {U"Due Mar 12 2024", 4, 15, "ID_NUMBER", false},    // a date with a month name
      {U"Call 1-800-555-0199", 5, 19, "PHONE", false},    // toll-free
      {U"Call 503-555-0188", 5, 17, "PHONE", true},
      {U"Total 1,204.50", 6, 14, "PHONE", false},         // an amount
      {U"Note: hunter2", 6, 13, "PASSWORD", false},       // no secret word
      {U"Login: hunter2", 7, 14, "PASSWORD", true},
      {U"Username: adaq", 10, 14, "USERNAME", true},
      {U"billing@harbor.com", 0, 18, "EMAIL", false},
      {U"ada.quill@harbor.com", 0, 20, "EMAIL", true},
  };
  for (const auto& c : cases) {
    const std::vector<Line> lines = {at(std::u32string(c.line), 10, 100)};
    EXPECT_EQ(keep_engine_span(lines, {0, c.start, c.end, c.reason}), c.keep) << to_utf8(c.line);
  }
}

// A street wrapped at the line's end keeps its house number and name covered
// when the line under it opens with the street word; a town ending an
// ordinary line stays uncovered.
TEST(Plan, StreetsWrappedOntoTheNextLineStayCovered) {
  const std::u32string first = U"in connection with your late uncle, who resided at 8 Kirkhill";
  const size_t num = first.find(U'8'), town = first.find(U"Kirkhill");
  struct Case {
    std::u32string below;
    float below_x, below_y;
    bool keep;
  };
  const Case cases[] = {
      {U"Gardens, Penicuik EH26 8HF.", 10, 124, true},
      {U"Gardens\uFF0C Penicuik EH26 8HF.", 10, 124, true},  // a full-width comma read
      {U"Gardens.", 10, 124, true},
      {U"gardens were sold last year.", 10, 124, false},      // no capital: an ordinary word
      {U"Farm was sold last year.", 10, 124, false},          // no street word
      {U"Gardens, Penicuik EH26 8HF.", 10, 200, false},       // far below: another block
      {U"Gardens, Penicuik EH26 8HF.", 400, 124, false},      // another column
  };
  for (const auto& c : cases) {
    const std::vector<Line> lines = {at(first, 10, 100), at(c.below, c.below_x, c.below_y)};
    EXPECT_EQ(keep_engine_span(lines, {0, town, town + 8, "CITY"}), c.keep) << to_utf8(c.below);
    EXPECT_EQ(keep_engine_span(lines, {0, num, num + 1, "STREET_ADDRESS"}), c.keep) << to_utf8(c.below);
  }
}

// A narrow cell wraps a value onto the next line: the two lines are read
// together, and each holds a part of what detection found across them.
TEST(Plan, ValuesWrappedOntoTheNextLineAreReadAcrossTheBreak) {
  TableEngine engine;
  engine.table = {{U"OLUWASEUN ADEYEMI", "PERSON"},
                  {U"07825 441 907", "PHONE"},
                  {U"Imogen Hartley-Vance Consultant", "PERSON"},
                  {U"Imogen Hartley-Vance Ourref", "PERSON"},
                  {U"Prénoms MARISOL ANTONIA", "PERSON"},
                  {U"Thornbury BS35", "PERSON"}};
  struct Case {
    std::u32string upper, lower;
    float lower_x, lower_y, lower_h;
    std::vector<std::string> want, absent;
  };
  const Case cases[] = {
      {U"07/11/20|BANK CREDIT FROM OLUWASEUN", U"ADEYEMI", 180, 122, 20,
       {"OLUWASEUN|PERSON", "ADEYEMI|PERSON"}, {}},
      {U"07825 441", U"907", 10, 121, 20, {"07825 441|PHONE", "907|PHONE"}, {}},
      // a blank line between: another entry; starting right of the line
      // above: another column; twice the height: a heading, not a wrap
      {U"07825 441", U"907", 10, 160, 20, {}, {"907|PHONE"}},
      {U"07825 441", U"907", 200, 121, 20, {}, {"907|PHONE"}},
      {U"07825 441", U"907", 10, 121, 40, {}, {"907|PHONE"}},
      // a name does not run on into a job title under it, nor a label into
      // its value
      {U"Dr Imogen Hartley-Vance", U"Consultant Rheumatologist", 10, 122, 20, {}, {"Consultant|PERSON"}},
      {U"Dr Imogen Hartley-Vance", U"Ourref: IHV/rm", 10, 122, 20, {}, {"Ourref|PERSON"}},
      {U"Given names / Prénoms", U"MARISOL ANTONIA", 10, 122, 20, {}, {"Prénoms|PERSON"}},
      {U"Thornbury", U"BS35 1NA", 10, 122, 20, {}, {"BS35|PERSON"}},  // a postcode is no name
  };
  for (const auto& c : cases) {
    const std::vector<Line> lines = {at(c.upper, 10, 100), at(c.lower, c.lower_x, c.lower_y, 0, c.lower_h)};
    const auto got = planned(lines, engine);
    for (const auto& w : c.want) EXPECT_TRUE(has(got, w)) << w;
    for (const auto& w : c.absent) EXPECT_FALSE(has(got, w)) << w << " at " << c.lower_x << "," << c.lower_y;
  }
  // Tight spacing: only the next line is joined, not the one after it.
  const std::vector<Line> tight = {at(U"Mr and Mrs ADEBAYO", 10, 100), at(U"7 Kington Lane", 10, 117),
                                   at(U"907", 10, 134)};
  engine.table.push_back({U"ADEBAYO 907", "PHONE"});
  EXPECT_FALSE(has(planned(tight, engine), "907|PHONE"));
}

TEST(Plan, PayeesAndDocumentNamesAndTitles) {
  TableEngine engine;
  engine.persons = {U"Lena Trevellick"};
  const std::vector<Line> lines = {at(U"03/14 VENMO PAYMENT TO ADA QUILL 40.00", 10, 100),
                                   at(U"Signed by Mr Trevelick", 10, 300)};
  CoverInfo info;
  const auto c = planned(lines, engine, &info);
  EXPECT_TRUE(has(c, "ADA QUILL|payee"));
  EXPECT_TRUE(has(c, "Trevelick|PERSON"));
  EXPECT_TRUE(has(c, "Mr|title"));
  ASSERT_FALSE(info.pii.empty());
  EXPECT_EQ(info.pii[0], (std::pair<std::string, int>{"PERSON", 1}));
}

TEST(Plan, NamesFoundOnceAreCoveredElsewhere) {
  TableEngine engine;
  engine.table = {{U"Ada Moss", "PERSON"}};
  const std::vector<Line> lines = {at(U"Tenant: Ada Moss", 10, 100), at(U"MOSS family archive", 10, 300),
                                   at(U"moss on the roof", 10, 400), at(U"write to ada.moss@harbor.com", 10, 500)};
  CoverInfo info;
  const auto c = planned(lines, engine, &info);
  EXPECT_TRUE(has(c, "MOSS|propagated"));
  EXPECT_TRUE(has(c, "moss|propagated"));  // inside the e-mail address
  EXPECT_EQ(std::count(c.begin(), c.end(), "moss|propagated"), 1);  // not the lower-case word of 4 letters
  EXPECT_EQ(info.propagated, 1);
}

TEST(Plan, FailuresOfDetectionPassToTheCaller) {
  TableEngine engine;
  engine.fail = true;
  EXPECT_THROW(plan({at(U"Ada Quill", 10, 100)}, engine), std::runtime_error);
  CoverPlan none = plan({}, engine);
  EXPECT_TRUE(none.cover.empty());
}

TEST(Plan, AFailingLabelVocabularyFailsThePlan) {
  TableEngine engine;
  std::vector<Line> lines = {at(U"Employee ID", 10, 100)};
  for (int k = 0; k < 3; ++k) lines.push_back(at(U"E-10023" + std::u32string(1, U'1' + k), 10, 130 + 30 * k));
  EXPECT_EQ(plan(lines, engine).cover.size(), 3u);
  const StandInLookups failing(
      {.label_kinds = [](std::u32string_view) -> std::set<std::string> { throw Error("field labels missing"); }});
  EXPECT_THROW(plan(lines, engine), Error);
}

TEST(Plan, MissingNameListsOrVectorsSwitchOffOnlyTheRulesThatNeedThem) {
  TableEngine engine;
  engine.table = {{U"12 Elm Street", "STREET_ADDRESS"}};
  const std::vector<Line> lines = {at(U"Ada Quill", 10, 100), at(U"Tenant: Ada Quill", 10, 300),
                                   at(U"Home: 12 Elm Street", 10, 400)};
  const std::vector<std::string> labelled = {"Ada Quill|label-value", "12 Elm Street|STREET_ADDRESS"};
  auto name_pair = [&](const std::vector<std::string>& got) {
    return std::any_of(got.begin(), got.end(), [](const std::string& s) { return s.rfind("Ada Quill|PERSON", 0) == 0; });
  };
  auto planned_on_line = [&](size_t line) {
    std::vector<std::string> out;
    const CoverPlan p = plan(lines, engine);
    for (const auto& c : p.cover)
      if (c.line == line) out.push_back(covered(lines, {c})[0]);
    return out;
  };
  EXPECT_TRUE(name_pair(planned_on_line(0)));
  struct Case {
    const char* what;
    Lookups lookups;
    bool pair_found;
  };
  const Case cases[] = {
      {"no name lists", {.name_lexicon = []() -> std::pair<WordSet, WordSet> { throw Error("names missing"); }}, false},
      {"empty name lists", {.name_lexicon = [] { return std::pair<WordSet, WordSet>{}; }}, false},
      {"no language model", {.language_model_missing = true}, true},
  };
  for (const auto& c : cases) {
    const StandInLookups stand_in(c.lookups);
    EXPECT_EQ(name_pair(planned_on_line(0)), c.pair_found) << c.what;
    const auto all = planned(lines, engine);
    for (const auto& want : labelled) EXPECT_TRUE(has(all, want)) << c.what << ": " << want;
  }
}

TEST(Plan, LargeReadingsArePlanned) {
  TableEngine engine;
  std::vector<Line> lines;
  for (int k = 0; k < 5000; ++k)
    lines.push_back(at(U"03/14 HARBOR FUEL 4001" + std::u32string(1, U'0' + k % 10) + U" 52.10", 10 + 300 * (k % 3),
                       20.0f * (k / 3), 280, 16));
  const CoverPlan p = plan(lines, engine);
  EXPECT_TRUE(p.cover.empty());
  std::u32string wide;
  for (int k = 0; k < 2000; ++k) wide += U"Ada Q ";
  const CoverPlan q = plan({at(wide, 10, 10, 40000)}, engine);
  EXPECT_LE(q.cover.size(), wide.size());
}

TEST(Plan, MerchantNumbersOnLedgerRowsAreReleasedButAccountsStay) {
  TableEngine engine;
  engine.table = {{U"40011234", "ID_NUMBER"}};
  EXPECT_TRUE(planned({at(U"03/14 HARBOR FUEL 40011234 52.10", 10, 100)}, engine).empty());
  EXPECT_EQ(planned({at(U"03/14 ACCT 40011234 52.10", 10, 100)}, engine),
            (std::vector<std::string>{"40011234|ID_NUMBER"}));
}

TEST(Plan, AShopsStreetUnderItsNameStaysAPersonsIsCovered) {
  // A receipt's head: the shop's name, its street and town, as detection finds them.
  TableEngine engine;
  engine.table = {{U"221 Mill Road", "STREET_ADDRESS"}, {U"Denver", "CITY"}, {U"80202", "ZIP"}};
  struct Case {
    std::u32string head;
    bool covered;
  };
  const Case cases[] = {
      {U"CORNER GROCERY", false}, {U"Harbour Deli", false},       {U"Mill Road Cafe", false},
      {U"Sunrise Supermarket", false}, {U"Bay Street Diner", false}, {U"Elm Drugstore", false},
      {U"Ada Quill", true},
  };
  for (const auto& c : cases) {
    const std::vector<Line> lines = {at(c.head, 10, 100), at(U"221 Mill Road", 10, 124),
                                     at(U"Denver, CO 80202", 10, 148), at(U"Receipt 00482", 10, 200)};
    const auto got = planned(lines, engine);
    const bool street = std::any_of(got.begin(), got.end(), [](const std::string& s) { return s.rfind("221", 0) == 0; });
    EXPECT_EQ(street, c.covered) << to_utf8(c.head);
  }
}

TEST(Plan, NamesUnderAClosingOrASignatureLabel) {
  TableEngine engine;
  const std::vector<Line> closing = {at(U"Yours sincerely,", 10, 100), at(U"Ada Whitcombe", 10, 130),
                                     at(U"Office Manager", 10, 160)};
  CoverInfo info;
  auto c = planned(closing, engine, &info);
  EXPECT_TRUE(has(c, "Ada Whitcombe|signature"));
  EXPECT_EQ(info.signatures, 1);
  for (const auto& s : c) EXPECT_EQ(s.find("Office"), std::string::npos);
  // Two rows down: a signature label reaches it, a closing does not.
  const std::vector<Line> label = {at(U"Tenant signature", 10, 100), at(U"Date", 10, 125),
                                   at(U"Ada Whitcombe", 10, 150)};
  EXPECT_TRUE(has(planned(label, engine), "Ada Whitcombe|signature"));
  const std::vector<Line> far = {at(U"Sincerely,", 10, 100), at(U"Date", 10, 125), at(U"Ada Whitcombe", 10, 150)};
  EXPECT_FALSE(has(planned(far, engine), "Ada Whitcombe|signature"));
}

}  // namespace
}  // namespace tw::ocr
