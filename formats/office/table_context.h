// Table rules of workbooks and documents that need no column vocabulary:
// the label text of a cell, and month or weekday cells, which in a sheet
// that lists several of them are date labels, not given names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tw::office {

// A cell's text as a row label: trimmed, without a trailing ":" and the white
// space before it.
std::u32string label_text(std::u32string_view text);

// A whole cell that names a month or a weekday ("Mar", "june.", "THU").
bool month_cell(std::u32string_view text);

struct MonthCandidate {
  std::string part;     // the part of the cell's first segment
  std::u32string text;  // the cell's text
};
// The cells (indexes into `cells`) that lose their person finds: month or
// weekday cells of a part where such cells hold at least two different
// values by their first three letters ("Mar" and "Apr", not "Mar" and
// "March"). A lone "May" keeps what was found in it.
std::vector<size_t> month_label_cells(const std::vector<MonthCandidate>& cells);

}  // namespace tw::office
