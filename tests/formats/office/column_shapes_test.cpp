// Long columns read from samples: the layouts that group a column's values,
// the majority reading given to every member, and the groups left to be
// planned one by one when their samples disagree.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/text.h"
#include "formats/office/column_shapes.h"
#include "formats/office/text_model.h"

namespace tw::office {
namespace {

std::u32string num(size_t i) { return ascii32(std::to_string(i)); }

TEST(ValueShape, GroupsValuesOfOneLayout) {
  struct Case {
    std::u32string text;
    std::optional<std::u32string> shape;
  } cases[] = {
      {U"+44 20 7946 1000", U"#+99 99 9999 9999"},
      {U" 12/03/1968", U"# 99/99/9999"},  // the untrimmed text makes the shape
      {U"AB123456", U"#AA999999"},
      {U"ABCD1234", std::nullopt},  // four letters: no digit layout
      {U"123", std::nullopt},
      {U"anna.berg@example.org", U"@email"},
      {U"info@example.org", std::nullopt},  // a shared mailbox
      {U"Anna Berg", U"@name2"},
      {U"Berg, Anna", U"@name2,"},
      {U"J. R. Smith", U"@name3"},
      {U"Anna", std::nullopt},
      {U"anna berg", std::nullopt},
      {U"Anna O'Connor", std::nullopt},
      {U"Anna Berg 3", std::nullopt},
      {U"Acme Holdings Ltd", std::nullopt},
      {U"Anna Maria Louise Berg Lind", std::nullopt},
      {std::u32string(41, U'7'), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(value_shape(c.text), c.shape) << to_utf8(c.text);
}

// An engine that finds "+44 ..." phone numbers to the end of the text and
// the listed names, counts its calls and remembers what it is told.
struct Recorder {
  std::vector<std::u32string> planned;
  std::map<std::u32string, std::string> remembered;
  std::set<std::u32string> surname_only;  // names of which only the surname is found
  std::set<std::u32string> no_standin;
  std::set<std::u32string> flagged;  // texts read as a person whole

  OfficeEngine engine() {
    OfficeEngine e;
    e.plan = [this](std::u32string_view text) {
      planned.emplace_back(text);
      std::vector<Replacement> out;
      for (const std::u32string& f : flagged)
        if (text.ends_with(f)) out.emplace_back(text.size() - f.size(), text.size(), f, U"F", "PERSON");
      if (size_t at = text.find(U"+44"); at != std::u32string_view::npos)
        out.emplace_back(at, text.size(), std::u32string(text.substr(at)), U"P", "PHONE");
      for (std::u32string given : {U"Anna", U"Tomas", U"Maria"}) {
        size_t at = text.find(given + U" ");
        if (at == std::u32string_view::npos) continue;
        size_t end = text.find_first_of(U",\n", at);
        if (end == std::u32string_view::npos) end = text.size();
        std::u32string name(text.substr(at, end - at));
        size_t from = surname_only.count(name) ? at + given.size() + 1 : at;
        out.emplace_back(from, end, std::u32string(text.substr(from, end - from)), U"N", "PERSON");
      }
      std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.start() < b.start(); });
      return out;
    };
    e.replace_value = [this](std::u32string_view value, std::string_view) {
      return no_standin.count(std::u32string(value)) ? std::u32string(value) : U"<" + std::u32string(value) + U">";
    };
    e.remember = [this](const std::u32string& value, const std::string& etype) { remembered[value] = etype; };
    return e;
  }
};

std::u32string phone(size_t i) { return U"+44 20 7946 " + num(1000 + i); }

TEST(ColumnShapes, LongPhoneColumnIsReadFromItsSamples) {
  Recorder rec;
  OfficeEngine e = rec.engine();
  Planner planner(e);
  for (size_t i = 0; i < 250; ++i) planner.want(phone(i), U"Phone: ", ColumnId{3});
  planner.run();
  EXPECT_LE(rec.planned.size(), 42u);
  for (size_t i = 0; i < 250; ++i) {
    std::vector<Rep> reps = planner.reps(phone(i), U"Phone: ");
    ASSERT_EQ(reps.size(), 1u) << i;
    EXPECT_EQ(reps[0].start, 0u);
    EXPECT_EQ(reps[0].replacement, U"<" + phone(i) + U">");
    EXPECT_EQ(reps[0].etype, "PHONE");
  }
  EXPECT_EQ(rec.remembered.size(), 250u);
  EXPECT_EQ(rec.remembered[phone(7)], "PHONE");
}

TEST(ColumnShapes, ShortOrColumnlessOrDisagreeingGroupsArePlannedOneByOne) {
  struct Case {
    size_t members;
    bool column;
    size_t odd;  // members (from the first) that read with no find
  } cases[] = {
      {199, true, 0},  // too few to sample
      {250, false, 0},  // no column
      {250, true, 1},  // the first sample finds nothing: the samples disagree
  };
  for (const Case& c : cases) {
    Recorder rec;
    OfficeEngine e = rec.engine();
    Planner planner(e);
    for (size_t i = 0; i < c.members; ++i) {
      // A value of the same layout without the country code that is found.
      std::u32string text = i < c.odd ? U"+45 20 7946 " + num(1000 + i) : phone(i);
      planner.want(text, U"Phone: ", c.column ? std::optional<ColumnId>(1) : std::nullopt);
    }
    planner.run();
    // Every member is planned, after the samples when there were any.
    EXPECT_EQ(rec.planned.size() > c.members, c.odd > 0) << c.members << " " << c.column;
    EXPECT_GE(rec.planned.size(), c.members);
    EXPECT_TRUE(rec.remembered.empty());
    EXPECT_EQ(planner.reps(phone(c.members - 1), U"Phone: ").size(), 1u);
  }
}

TEST(ColumnShapes, NameColumnTakesTheMajorityWordsUnlessTooManyDiffer) {
  std::vector<std::u32string> names;
  for (size_t i = 0; i < 300; ++i)
    names.push_back(std::u32string(i % 2 ? U"Anna " : U"Tomas ") + U"Berg" + std::u32string(1, U'a' + i % 26) +
                    std::u32string(1, U'a' + i / 26));
  struct Case {
    size_t surname_only;  // members whose reading covers the surname alone (a weaker reading)
    bool decided;
  } cases[] = {{0, true}, {40, true}, {150, false}};
  for (const Case& c : cases) {
    Recorder rec;
    for (size_t i = 0; i < c.surname_only; ++i) rec.surname_only.insert(names[i * 2]);
    OfficeEngine e = rec.engine();
    Planner planner(e);
    for (const auto& n : names) planner.want(n, U"Name: ", ColumnId{0});
    planner.run();
    EXPECT_EQ(rec.planned.size() <= 42, c.decided) << c.surname_only;
    // Decided: every member is replaced whole, also those read weaker.
    std::vector<Rep> first = planner.reps(names[0], U"Name: ");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].original, c.decided || !c.surname_only ? names[0] : names[0].substr(6));
  }
}

TEST(ColumnShapes, MemberWithoutItsOwnStandInIsPlannedNormally) {
  Recorder rec;
  rec.no_standin.insert(phone(101));
  OfficeEngine e = rec.engine();
  Planner planner(e);
  for (size_t i = 0; i < 250; ++i) planner.want(phone(i), U"Phone: ", ColumnId{3});
  planner.run();
  EXPECT_EQ(std::count(rec.planned.begin(), rec.planned.end(), U"Phone: " + phone(101)), 1);
  EXPECT_EQ(std::count(rec.planned.begin(), rec.planned.end(), U"Phone: " + phone(102)), 0);
  EXPECT_EQ(planner.reps(phone(101), U"Phone: ").size(), 1u);
}

TEST(ColumnShapes, StoryTextsAreNotShapeReadButGeneratedOnesAreSampled) {
  std::u32string story(1, STORY);
  auto line = [](size_t i) { return U"Invoice " + num(i) + U" was paid"; };
  for (bool with_find : {false, true}) {
    Recorder rec;
    if (with_find) rec.flagged.insert(line(0));
    OfficeEngine e = rec.engine();
    Planner planner(e);
    for (size_t i = 0; i < 250; ++i) planner.want(line(i), story + U"Paid:");
    planner.run();
    // Clean samples leave the rest of the group unplanned (the samples are
    // planned again as usual); a find in a sample has every member planned,
    // each with its bare reading beside it.
    if (with_find) {
      EXPECT_GE(rec.planned.size(), 2u * 250);
    } else {
      EXPECT_LE(rec.planned.size(), 4u * 42);
      EXPECT_TRUE(planner.reps(line(120), story + U"Paid:").empty());
    }
  }
}

}  // namespace
}  // namespace tw::office
