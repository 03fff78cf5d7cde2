// The raw-table layout of a chunk (cells of comma, tab or semicolon separated
// tables written in the text itself) and the line prefix through which the
// rules read the label in front of a value. The layout of the chunk being
// analysed is held per thread for exactly one chunk pass (RawTableScope).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/regex.h"

namespace tw::detail {

using Range = std::pair<size_t, size_t>;

struct Cell {
  size_t start = 0;
  size_t end = 0;
  std::u32string header;
  bool operator==(const Cell&) const = default;
};

// A header that announces a person's name ("Customer name", "Surname"), any
// letter case, matched against a whole header name.
const Regex& CSV_PERSON_HEADER();

// The cells of one line (offsets within the line); always at least one.
std::vector<Range> _split_cells(std::u32string_view line, char32_t delimiter);
// The cells of the raw tables of a text; each table's header line range is
// appended to `headers` when given.
std::vector<Cell> _csv_layout(std::u32string_view text, std::vector<Range>* headers = nullptr);
// The raw-table cell of the current chunk that holds `pos` (its end included),
// or null; it stays valid while the chunk's layout is installed.
const Cell* _csv_cell(size_t pos);
// The header line ranges of the current chunk's raw tables (empty outside a chunk pass).
const std::vector<Range>& csv_headers();
// The label-bearing text in front of `start` on its line, or, inside a raw
// table cell, the column header, ": " and the cell text before `start`.
std::u32string _line_prefix(std::u32string_view text, size_t start, size_t n = 60);
// The same as a view: into `text`, or into `buf` when it has to be built
// (inside a raw-table cell); `buf` is left empty otherwise.
std::u32string_view _line_prefix_view(std::u32string_view text, size_t start, size_t n, std::u32string& buf);
// Where the label-bearing part of `window` starts: just after its last line
// break, pipe or the '<' of its last block tag (<br, <p>, <td, <li, <div);
// 0 when it holds none.
size_t _line_cut(std::u32string_view window);

// Installs a chunk's layout for the current thread and restores the previous
// one when it goes out of scope, also when the pass throws.
class RawTableScope {
 public:
  RawTableScope(std::vector<Cell> cells, std::vector<Range> headers);
  ~RawTableScope();
  RawTableScope(const RawTableScope&) = delete;
  RawTableScope& operator=(const RawTableScope&) = delete;
  // The cells installed, valid while the scope lives.
  const std::vector<Cell>& cells() const;

 struct Layout;

 private:
  const Layout* previous_;
  const Layout* own_;
};

}  // namespace tw::detail
