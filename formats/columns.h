// Column rules: what the headers and row subjects of a table imply beyond
// what detection read in each cell. Every table-like format (delimited
// tables, JSON records, tables printed in text, Office and PDF tables) hands
// its cells over with their headers and detections and gets back the edits
// to make: names to complete in a column of people, a person's own details
// in that person's row, readings to withdraw in a company's row, an
// organisation column, a goods column, a column of row keys or codes.
// The rules work on text and offsets only and change nothing but the cells'
// `spans`; the caller makes the stand-ins.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/text.h"
#include "core/text_set.h"
#include "detect/field_labels.h"
#include "formats/cells.h"

namespace tw {

inline constexpr size_t NAME_COLUMN_MIN = 3;

// ("set", cell, start, end, type): replace the cell's text [start, end) whole
// with a stand-in of that type. ("drop", cell, types): withdraw every
// detection of those types inside the cell. Applied in the order given.
struct ColumnAction {
  enum class Kind { set, drop };
  Kind kind = Kind::set;
  Cell* cell = nullptr;
  size_t start = 0;
  size_t end = 0;
  std::string etype;
  std::set<std::string> types;
};

using Rows = std::vector<std::vector<Cell>>;
using KindsFn = std::function<std::set<std::string>(std::u32string_view header)>;

// The edits the headers and row subjects imply; the cells' spans are updated.
std::vector<ColumnAction> table_actions(Rows& rows);

// The cells of one column to complete as whole names; none when the column
// is no column of names, empty when there is nothing left to complete.
std::optional<std::vector<Cell*>> name_column(const std::vector<Cell*>& cells, bool person_head = false);
bool people_column(const std::vector<Cell*>& cells);
// Header-less personal records with a column of social-security numbers: the
// name-like cells to its left that were not read in full.
std::vector<Cell*> id_row_name_cells(Rows& rows);

bool name_shaped(std::u32string_view text);

// What the name-word test reads: detection's given names and surnames (lower
// case; none when they cannot be had) and its name score (none without it;
// a word without a vector scores nothing).
struct NameWordTools {
  const FixedTextSet* given = nullptr;
  const FixedTextSet* family = nullptr;
  std::function<std::optional<double>(std::u32string_view)> score;
};
// Built once per process.
const NameWordTools& name_word_tools();

// The word can be part of a personal name: a known given name or surname, a
// word without a score, or one scoring above 0.1. Without a score function,
// or when scoring fails, every word can.
bool name_word(std::u32string_view word, const NameWordTools& tools);
// The same with the process's tools, remembered per word.
bool name_word(std::u32string_view word);
bool place_head(std::u32string_view head);
// A header that names a street line ("Street", "Address 1").
bool street_head(std::u32string_view head);
bool person_vehicle(std::u32string_view text, const std::vector<CellSpan>& spans);

// One column, one reading.
bool record_keys(const std::vector<Cell*>& cells);
bool code_column(const std::vector<Cell*>& cells);
// A code as a whole cell: a letter or digit, then 1 to 23 word characters,
// "-", "/", "." or "#", with a digit and a letter.
bool code_cell(std::u32string_view text);
// Actions for one column, not applied to its cells.
std::vector<ColumnAction> column_consistency(const std::vector<Cell*>& cells, const KindsFn& kinds = label_kinds);
// Company parties of a record named by role: drop actions, already applied.
std::vector<ColumnAction> party_actions(const std::vector<Cell*>& cells);

// Applies an action to its cell's spans.
void apply_action(const ColumnAction& action);

namespace detail {
std::optional<std::u32string> _party_key(std::u32string_view label);
}  // namespace detail

}  // namespace tw
