// The shared ground of the picture's cover rules: the cover entry and the
// counters every rule adds to, one reading's lines arranged into visual rows,
// the label tests, label/value pairs, the repair of digit look-alikes and the
// few patterns the rules share. Everything is a plain function of the lines.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/regex.h"
#include "ocr/line.h"

namespace tw::ocr {

// Characters [start, end) of line `line` of the reading are to be covered,
// for `reason`: an entity type or one of the rules' reasons. The same range
// may appear more than once.
struct CoverEntry {
  size_t line = 0;
  size_t start = 0;
  size_t end = 0;
  std::string reason;
  bool operator==(const CoverEntry&) const = default;
};

// The counters a cover plan returns beside its entries.
struct CoverInfo {
  std::vector<std::pair<std::string, int>> pii;  // entity type -> distinct values, in order of first count
  int uncertain_lines = 0;
  int signatures = 0;
  int label_values = 0;
  int mrz_lines = 0;
  int propagated = 0;

  void add_pii(const std::string& etype, int n = 1);
};

struct Rows {
  std::vector<std::vector<size_t>> rows;  // top to bottom, each by left edge
  std::vector<size_t> row_of;             // line index -> row number
};

// For a line that may hold a value, its labels: the one left of it first,
// then the one stacked above it. Lines are kept in the order they were found
// (rows top to bottom, left to right).
struct Neighbours {
  std::vector<std::pair<size_t, std::vector<size_t>>> entries;
  // The labels of a line; empty when it has none.
  const std::vector<size_t>& of(size_t line) const;
  size_t size() const { return entries.size(); }
};

inline constexpr size_t MAX_PAIRS = 400;

Rows rows_of(const std::vector<Line>& lines);
// The rows as text: close neighbours joined by a blank, cells far apart by a
// line break, each row ending with a line break; mapped back to the lines.
LineText phrase_layout(const std::vector<Line>& lines, const Rows& rows);
Neighbours neighbours(const std::vector<Line>& lines, const Rows& rows);
// ("label: ", value line) for each label of each line with labels, at most MAX_PAIRS.
std::vector<std::pair<std::u32string, size_t>> pairs(const std::vector<Line>& lines, const Neighbours& nb);

bool looks_label(std::u32string_view text);
bool is_label(std::u32string_view text);
// Where the value starts after a person label and its colon, or -1.
long label_prefix(std::u32string_view text);

// Letters and digits.
size_t alnum(std::u32string_view text);
// Digit look-alikes put right inside number-like runs.
std::u32string digitfix(std::u32string_view text);
// A zero read for the letter O put right inside words: "0'Keeffe" at a word's
// start before an apostrophe and a capital, "D0B" between letters. The
// length stays, so offsets into the text still hold. An underscore read for
// the blank after a label's colon becomes a blank. A letter read for a digit
// inside a numeric date becomes the digit ("19/l1/1991"). A street's name
// read with a small first letter shaped as its capital after a house number
// and before a capitalised word is capitalised ("7 willow Lane").
std::u32string letterfix(std::u32string_view text);
// The median height of the lines; 20 when there are none.
double median_h(const std::vector<Line>& lines);

// Shared patterns.
const Regex& WORD();
const Regex& SIGNATURE();
const Regex& CLOSING();
const Regex& CHEQUE();
// The digit a look-alike stands for, or none.
std::optional<char32_t> lookalike_digit(char32_t c);

}  // namespace tw::ocr
