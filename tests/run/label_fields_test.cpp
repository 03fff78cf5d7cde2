// The label and register conventions: names before labels read again,
// labels cut off names, person-ID values, register rows judged as a column
// of names; and the same through the run's engine.
#include <gtest/gtest.h>

#include "run/label_fields.h"
#include "run/shared_engine.h"
#include "tests/run/helpers.h"

namespace tw {
namespace {

using Spans = std::vector<Span>;

std::u32string piece(std::u32string_view text, Extent e) { return std::u32string(text.substr(e.first, e.second - e.first)); }

// Detection that finds a listed name only where it ends a line, as a name
// followed by a label on the same line is missed.
class LineEndEngine : public Engine {
 public:
  explicit LineEndEngine(std::vector<std::u32string> names) : Engine(test::TEST_KEY), names_(std::move(names)) {}
  std::vector<Span> detected(std::u32string_view text) override {
    std::vector<Span> out;
    for (const auto& name : names_)
      for (size_t at = text.find(name); at != std::u32string_view::npos; at = text.find(name, at + 1)) {
        const size_t end = at + name.size();
        if (end == text.size() || text[end] == U'\n') out.emplace_back(at, end, std::string(PERSON));
      }
    std::sort(out.begin(), out.end(), [](const Span& a, const Span& b) { return a.start() < b.start(); });
    return out;
  }

 private:
  std::vector<std::u32string> names_;
};

TEST(LabelFields, LabelsAreCutOffTheEndOfNames) {
  const std::pair<const char32_t*, const char32_t*> cases[] = {
      {U"Maria Heskeland TEL", U"Maria Heskeland"},
      {U"Maria J. DOB", U"Maria J."},             // an initial keeps its dot
      {U"Maria Heskeland, D.O.B.:", U"Maria Heskeland"},
      {U"ИВАН ПЕТРОВ ИНН", U"ИВАН ПЕТРОВ"},
      {U"Heskeland tel", nullptr},                // a label not in capitals
      {U"MARIA HESKELAND", nullptr},              // no label
      {U"- SSN", nullptr},                        // no letter before the label
      {U"SSN", nullptr},                          // the label alone
  };
  for (const auto& [text, cut] : cases) {
    const std::u32string_view t(text);
    const auto got = label_cut(t, 0, t.size());
    if (!cut) {
      EXPECT_FALSE(got) << to_utf8(t);
      continue;
    }
    ASSERT_TRUE(got) << to_utf8(t);
    EXPECT_EQ(piece(t, *got), cut) << to_utf8(t);
  }
}

TEST(LabelFields, ANameBeforeALabelIsReadOnALineOfItsOwn) {
  LineEndEngine engine({U"Maria Heskeland"});
  auto detect = [&](std::u32string_view view) { return engine.spans(view); };
  auto make = [](size_t a, size_t b) { return std::optional<Span>(Span(a, b, std::string(PERSON), 0.6)); };
  const std::u32string text = U"Payee: none\nMaria Heskeland SSN: 123-45-6789\nInvoice SSN 4";
  const Spans found = label_split(text, Spans{}, detect, make);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(piece(text, {found[0].start(), found[0].end()}), U"Maria Heskeland");
  EXPECT_EQ(found[0].score(), 0.6);
  // An item over the name already: nothing is added.
  const Spans held = {Span(12, 17, "PERSON")};
  EXPECT_EQ(label_split(text, held, detect, make), held);
  // An ordinary word before the label, or a lower-case label: no second reading.
  EXPECT_FALSE(label_lines(U"Invoice SSN 4"));
  EXPECT_FALSE(label_lines(U"Maria Heskeland ssn 4"));
  EXPECT_TRUE(label_lines(U"Mr Zbigniew Kowalski NHS 485 777 3456"));
  EXPECT_FALSE(label_lines(U"Analyst, Sandwell and West Birmingham NHS Trust (2020)"));  // a trust's name
}

TEST(LabelFields, PersonIdValues) {
  struct Case {
    const char32_t* text;
    std::vector<size_t> person_ends;
    std::vector<const char32_t*> values;
  };
  const Case cases[] = {
      {U"Employee No. A-4711", {}, {U"A-4711"}},
      {U"Employee No. ABC", {}, {}},  // no digit
      {U"employee no. a-4711", {}, {}},  // a value in lower case
      {U"Maria Heskeland, ID 88123", {15}, {U"88123"}},
      {U"Maria Heskeland (ID No. 88123)", {15}, {U"88123"}},
      {U"ID 88123", {}, {}},  // a bare ID with no person before it
      {U"Badge: 77A1; Matrikelnummer 1234567", {}, {U"77A1", U"1234567"}},
      {U"табельный номер 4711, Personal-Nr. 55", {}, {U"4711", U"55"}},
      {U"Patient ID 12.5 kg", {}, {}},  // a number running on
      {U"Employees 4711", {}, {}},
  };
  for (const auto& c : cases) {
    const std::u32string_view t(c.text);
    std::vector<std::u32string> got;
    for (const auto& e : person_id_values(t, c.person_ends)) got.push_back(piece(t, e));
    std::vector<std::u32string> want(c.values.begin(), c.values.end());
    EXPECT_EQ(got, want) << to_utf8(t);
  }
}

TEST(LabelFields, CutNamesRejoinAndIdValuesReplaceWhatLayInside) {
  auto narrow = [](const Span& s, size_t a, size_t b) { return std::optional<Span>(Span(a, b, s.etype(), s.score())); };
  auto merge = [](const Span& x, const Span& y) { return Span(x.start(), y.end(), std::string(PERSON), 1.0); };
  auto ident = [](size_t a, size_t b) { return std::optional<Span>(Span(a, b, std::string(ID_NUMBER), 0.9)); };
  // A label between two halves is cut off the first; a town inside an ID
  // value goes, an account number keeps its own.
  const std::u32string text = U"Maria DL Heskeland; Employee No. A-4711 / Staff ID 9X9";
  const Spans items = {Span(0, 8, "PERSON"), Span(9, 18, "PERSON"), Span(33, 35, "CITY"),
                       Span(51, 54, "ACCOUNT_NUMBER")};
  const Spans got = labelled_fields(text, items, narrow, merge, ident);
  EXPECT_EQ(got, (Spans{Span(0, 5, "PERSON"), Span(9, 18, "PERSON"), Span(33, 39, "ID_NUMBER", 0.9),
                        Span(51, 54, "ACCOUNT_NUMBER")}));
  // A name found in two pieces, the second with a label swallowed: one name again.
  const std::u32string joined = U"Maria Heskeland TEL";
  EXPECT_EQ(labelled_fields(joined, Spans{Span(0, 5, "PERSON"), Span(6, 19, "PERSON")}, narrow, merge, ident),
            (Spans{Span(0, 15, "PERSON")}));
}

TEST(LabelFields, RegisterLayouts) {
  struct Case {
    const char32_t* line;
    const char32_t* name;  // none: no head
    const char32_t* key;
  };
  const Case cases[] = {
      {U"Maria Heskeland    Room 4", U"Maria Heskeland", U"wide\x1froom"},
      {U"Heskeland, Maria    Room 4", U"Heskeland", U"wide\x1fmaria\x1froom"},
      {U"Maria J.\tDesk 12", U"Maria J.", U"wide\x1f" U"desk"},
      {U"Jonas Berg SSN 4", U"Jonas Berg", U"single\x1fssn"},
      {U"Jonas Berg Profile 4", U"Jonas Berg", U"single\x1fprofile"},  // a capitalised ordinary word
      {U"Jonas Berg moved to room 4", nullptr, nullptr},  // one blank, then a lower-case word
      {U"the minutes follow", nullptr, nullptr},
      // At most four tokens make a head.
      {U"Anna Maria van Berg    Room 4", U"Anna Maria van Berg", U"wide\x1froom"},
      {U"Anna Maria Lisa van Berg    Room 4", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    const std::u32string_view line(c.line);
    const auto head = register_head(line);
    if (!c.name) {
      EXPECT_FALSE(head) << to_utf8(line);
      continue;
    }
    ASSERT_TRUE(head) << to_utf8(line);
    EXPECT_EQ(piece(line, {head->start, head->end}), c.name);
    EXPECT_EQ(head->key, c.key) << to_utf8(line);
  }
}

TEST(LabelFields, ARegisterIsAColumnOfNames) {
  // Three names found whole and one found in part: the register completes it.
  const std::u32string rows =
      U"Maria Heskeland    Room 4\nJonas Berg    Room 7\nElin Sund    Room 9\nTove Lindqvist    Room 12\n";
  auto found = [&](const char32_t* name) {
    const size_t at = rows.find(name);
    return Span(at, at + std::u32string_view(name).size(), "PERSON");
  };
  const Spans items = {found(U"Maria Heskeland"), found(U"Jonas Berg"), found(U"Elin Sund"), found(U"Tove")};
  auto make = [](size_t a, size_t b) { return std::optional<Span>(Span(a, b, std::string(PERSON), 0.6)); };
  Spans want = items;
  want.back() = Span(want.back().start(), want.back().start() + 14, std::string(PERSON), 0.6);
  EXPECT_EQ(register_names(rows, items, make), want);
  // Two rows of a layout are no register; rows of different given names are not grouped.
  const Spans two(items.begin(), items.begin() + 2);
  EXPECT_EQ(register_names(U"Maria Heskeland    Room 4\nJonas Berg    Room 7\nnotes\n", two, make), two);
  EXPECT_TRUE(register_name_extents(
                  U"Heskeland, Maria    Room 4\nBerg, Jonas    Room 7\nSund, Elin    Room 9\nLindqvist, Tove    Room 1\n",
                  {{0, 9}, {27, 31}, {47, 51}})
                  .empty());
}

TEST(LabelFields, ThroughTheRunsEngine) {
  LineEndEngine engine({U"Maria Heskeland"});
  SharedEngine shared(engine);
  const std::u32string text = U"Maria Heskeland SSN: 123-45-6789\nEmployee No. A-4711\n";
  const Spans spans = shared.spans(text);
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(piece(text, {spans[0].start(), spans[0].end()}), U"Maria Heskeland");
  EXPECT_EQ(spans[0].etype(), "PERSON");
  EXPECT_EQ(piece(text, {spans[1].start(), spans[1].end()}), U"A-4711");
  EXPECT_EQ(spans[1].etype(), "ID_NUMBER");
  const auto plan = shared.plan(text);
  ASSERT_EQ(plan.size(), 2u);
  EXPECT_EQ(plan[0].original(), U"Maria Heskeland");
  EXPECT_NE(plan[0].replacement(), U"Maria Heskeland");
  EXPECT_EQ(plan[1].original(), U"A-4711");
  EXPECT_EQ(plan[1].etype(), "ID_NUMBER");
}

}  // namespace
}  // namespace tw
