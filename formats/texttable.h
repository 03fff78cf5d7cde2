// Tables printed as text: listings whose columns are set apart by runs of
// blanks or tabs and lined up under each other, and Markdown tables between
// bars. Finds them by layout alone, reads inline column labels, tells where
// the column gaps are, and puts blank-aligned columns back at their old
// character columns after stand-ins changed the widths of cells.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw {

using Range = std::pair<size_t, size_t>;  // (start, end), end exclusive

// One table inside a text; offsets are into the whole text searched.
struct Table {
  std::optional<std::vector<std::u32string>> header;  // none when not headed
  std::vector<std::vector<Range>> rows;                // data rows, equal cell counts
  bool aligned = false;                                // blank-aligned (not tabbed, not Markdown)
  std::vector<Range> lines;                            // header line first; rule lines left out
  std::vector<Range> gaps;                             // column gaps; empty for Markdown
};

std::vector<Table> find_tables(std::u32string_view text, size_t min_rows = 3, size_t max_lines = 20000);

// True when a line of cell texts reads as a header line.
bool heady(const std::vector<std::u32string>& cells);

struct InlineLabel {
  std::u32string label;         // as in the first filled cell, white space made single
  std::vector<size_t> offsets;  // where each cell's value begins (0 for a blank cell)
};
// The label every filled cell of one column starts with, or none.
std::optional<InlineLabel> inline_label(const std::vector<std::u32string>& texts);

// A header over one or two rows is too short to be a table, but a form's one
// person laid out that way ("Last name   First name" over "HALVIK   INGRID")
// keeps its columns apart too: rows with the header's number of cells, each
// cell starting at its header cell's column (one off at most), or every gap
// holding a tab. Each header line with the rows under it.
std::vector<Table> short_tables(std::u32string_view text);

// Start offsets of every column gap of the tables found in the text, short
// ones included.
std::set<size_t> table_gaps(std::u32string_view text);

// The new text with the changed lines of every blank-aligned table of the
// earlier text re-laid so that every column begins where it began before.
std::u32string realign(std::u32string_view orig, std::u32string_view new_text, const std::vector<Table>& tables);

}  // namespace tw
