// The rules that read a table row by whether it belongs to a person: a cell is
// first read with its row's label cells in front; when a label proves to be a
// person's name the row's cells are read again under their header alone, and
// a person find that only the row's context made, on a cell that is no name
// in a column that holds no names, is withdrawn. In long lists of people the
// label cells are read first, so a person's row is read once, and a person's
// address cell is left to the table reading that replaces it whole.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/office/readers.h"
#include "formats/office/tables.h"

namespace tw::office {

// Packages with at least this many texts waiting are read label cells first.
inline constexpr size_t PERSON_ROWS_MIN = 1500;

// A table cell's column header, by unit; none when the unit fills cells under
// different headers.
using UnitHeads = std::unordered_map<size_t, std::optional<std::u32string>>;
// The units of each column, each unit in one column only.
using UnitColumns = std::vector<std::vector<size_t>>;

// A label cell read as a person: at most 60 characters once trimmed, with
// `person_chars` of them (the length of its person finds) covering at least
// 80 % of it. The OpenDocument sheets share the rule.
bool person_label(std::u32string_view text, size_t person_chars);

// The label texts of the units (indexes into `ctx.units`) that are people's
// names by `person_label` in their current reading.
std::set<std::u32string> person_label_cells(const Ctx& ctx, const std::vector<size_t>& units);

// A cell under an address header that holds a whole address the table
// reading can replace: one with a comma or a line break, a street line, or
// one under a header that says whose it is or names a street line.
bool whole_address_cell(std::u32string_view text, const std::optional<std::u32string>& head, const LabelKinds& kinds);

// Before the first planning run of a package with many texts waiting: the
// cells that serve as row labels are planned first; the rows whose label is
// a person's name move to their header-only reading at once, their address
// cells held back for the table reading (`ctx.whole_addr`).
void early_person_rows(Ctx& ctx, const UnitHeads& heads);

// After a planning run: every cell whose own row label held a find, or whose
// row has a person's name among its label cells, is read again under its
// header alone. True when any cell moved (the planner then has work).
bool move_person_rows(Ctx& ctx);

// Withdraws from the planner's readings the person finds that only a row's
// context made, on short cells that are not name-like, in columns that are
// not columns of names, where the cell's bare reading finds no such person.
void filter_context_persons(Ctx& ctx, const UnitColumns& columns);

// After the table rules: the held-back address cells the table reading left
// alone are read normally now, so the result never depends on the shortcut.
void late_whole_addresses(Ctx& ctx, std::vector<std::vector<Rep>>& plans);

}  // namespace tw::office
