// Long table columns decided from a sample: a column whose values share one
// layout (phone numbers, identifiers, dates, e-mail addresses, names in one
// form) takes the reading most of its sampled values got, and a long
// generated column whose values differ only in a short number is clean when
// none of its samples holds a find. A list of 20,000 staff is then read from
// a few dozen of its cells per column instead of every one.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/office/engine.h"

namespace tw::office {

// A table column of the package (a sheet's column, a table's column).
using ColumnId = uint32_t;

// Groups smaller than this are planned one by one.
inline constexpr size_t SHAPE_GROUP_MIN = 200;

// The layout of a cell's value: "#" and the text with digits as "9" and
// letters as "A" (at least four digits, at most three letters), "@email"
// (one personal e-mail address) or "@name" and the word count (two to four
// capitalised name words, a "," added when there is one); none otherwise.
std::optional<std::u32string> value_shape(std::u32string_view text);

// One text waiting to be planned: its prefix without its leading story marks,
// how many there were (a story context has at least one), its text and its
// column.
struct ShapeKey {
  std::u32string_view prefix, text;
  std::optional<ColumnId> column;
  size_t story_marks = 0;
};

// Plans texts (a prefix and its text joined) one by one, as the planner
// reads their finds.
using PlanTexts = std::function<std::vector<std::vector<Rep>>(const std::vector<std::u32string>&)>;

// Shape reading: the plan of every key of a big column group whose samples
// agree (an empty optional for a key left to ordinary planning). Each decided
// value gets its stand-in from the engine, which remembers it when it can.
std::vector<std::optional<std::vector<Rep>>> read_column_shapes(const OfficeEngine& engine,
                                                                const std::vector<ShapeKey>& keys,
                                                                const PlanTexts& plan);

// Shape sampling: true for the keys of big generated groups (values that
// differ only in short numbers) whose samples found nothing, other than the
// samples themselves, which are planned as usual.
std::vector<bool> clean_generated(const std::vector<ShapeKey>& keys, const PlanTexts& plan);

// Both, as every table reader applies them: the shape reading, then the shape
// sampling of the keys it left. The plan of each key they settle (an empty
// plan for a clean generated value), none for a key left to ordinary
// planning.
std::vector<std::optional<std::vector<Rep>>> settle_by_shape(const OfficeEngine& engine,
                                                             const std::vector<ShapeKey>& keys, const PlanTexts& plan);

}  // namespace tw::office
