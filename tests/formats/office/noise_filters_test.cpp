// Package-wide noise filters: a person find on a few of many look-alike
// cells, or on an ordinary word in a few of its occurrences, is withdrawn.
#include <gtest/gtest.h>

#include "core/text.h"
#include "formats/office/noise_filters.h"

namespace tw::office {
namespace {

Unit unit(std::u32string text, std::u32string prefix = U"") {
  Unit u;
  u.text = std::move(text);
  u.prefix = std::move(prefix);
  return u;
}

Rep person(std::u32string_view text, std::u32string_view value) {
  size_t at = text.find(value);
  return {at, at + value.size(), std::u32string(value), U"#", "PERSON"};
}

size_t finds(const std::vector<std::vector<Rep>>& plans) {
  size_t n = 0;
  for (const auto& p : plans) n += p.size();
  return n;
}

TEST(NoiseFilters, AFewNumberedLabelsReadAsNamesAreWithdrawn) {
  for (auto [flagged, left] : {std::pair<size_t, size_t>{8, 0}, {400, 400}}) {
    std::deque<Unit> units;
    std::vector<std::vector<Rep>> plans;
    for (size_t i = 1; i <= 3000; ++i) {
      units.push_back(unit(U"Item " + ascii32(std::to_string(i)), U"Product: "));
      plans.push_back({});
      if (i <= flagged) plans.back().push_back(person(units.back().text, U"Item"));
    }
    drop_shape_noise(units, plans);
    EXPECT_EQ(finds(plans), left) << flagged;
  }
}

TEST(NoiseFilters, AnOrdinaryWordFoundAsAPersonInAFewPlacesIsWithdrawn) {
  struct Case {
    std::vector<std::u32string> texts;
    std::vector<size_t> flagged;  // units whose "Fee" is a person find
    size_t left;
  } cases[] = {
      {{U"Fee paid", U"Fee due", U"Fee list", U"Fee waived"}, {0}, 0},
      {{U"Fee paid", U"Fee due", U"Fee list", U"Fee waived"}, {0, 1}, 2},
      {{U"Fee paid", U"Fee due"}, {0}, 1},
      {{U"ask Mr Fee", U"Fee due", U"Fee list", U"Fee waived"}, {0}, 1},
      {{U"Fee paid", U"Fee due", U"Fee list", U"Fee Hollander"}, {0, 3}, 2},
      // Only whole words count: not inside a longer word, after a dot or
      // next to an at sign; after punctuation or before a full stop they do.
      {{U"Fee paid", U"Feeling fine", U"Fees due", U"see x.Fee", U"Fee@example"}, {0}, 1},
      {{U"Fee, paid", U"(Fee)", U"the Fee.", U"Fee"}, {0}, 0},
  };
  for (const Case& c : cases) {
    std::deque<Unit> units;
    std::vector<std::vector<Rep>> plans(c.texts.size());
    for (const auto& t : c.texts) units.push_back(unit(t));
    for (size_t i : c.flagged)
      plans[i].push_back(person(units[i].text, i == 3 && c.texts[3] == U"Fee Hollander" ? U"Fee Hollander" : U"Fee"));
    drop_lone_word_noise(units, plans);
    EXPECT_EQ(finds(plans), c.left) << to_utf8(c.texts[0]) << " " << c.flagged.size();
  }
}

}  // namespace
}  // namespace tw::office
