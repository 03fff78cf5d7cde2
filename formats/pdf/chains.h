// The visual lines of a page as its content stream draws them: positioning
// runs grouped into chains that sit on one line and move together, the ink
// extent of each chain, and the moves of the positioning operators that
// pass a change of width on to the rest of a line (and take it back where
// the next line starts).
#pragma once

#include <map>
#include <set>
#include <vector>

#include "formats/pdf/content.h"
#include "formats/pdf/mupdf.h"
#include "formats/pdf/rules.h"

namespace tw::pdf {

struct Chains {
  std::map<int, int> of_run;           // run number -> chain index
  std::vector<std::vector<int>> runs;  // per chain, its run numbers in drawing order
};

// Groups the runs of the page stream; `G` holds at least the first n traced
// glyphs, glyph k drawn by cs.glyphs[k].
Chains chains(const Content& cs, const std::vector<TracedGlyph>& G, size_t n, const PageRules& rules);

// The ink extent of a chain's horizontal non-space glyphs.
struct ChainLine {
  double x0 = 0, x1 = 0, y = 0, size = 1;
};
std::map<int, ChainLine> chain_lines(const Content& cs, const std::vector<TracedGlyph>& G, size_t n,
                                     const Chains& ch);

// A move of one positioning operator: "td" adds to a relative move's first
// operand, "tm" to a text matrix's fifth (and `value_f` to its sixth, where
// the transformation turns the page), "pre" writes a relative move in front
// of a next-line operator. Values are in the operator's own units.
struct Shift {
  enum class Kind { td, tm, pre };
  Kind kind = Kind::td;
  double value = 0;
  double value_f = 0;
};

// Per chain, the horizontal shift in page units each of its runs wants
// (runs left out want 0); -> operator index -> move. The line start of an
// `aligned` chain placed by a next-line operator gets a move written in
// front of it. Raises CSError "rotated text object" where a move is needed
// but cannot be written in the operator's operands (a relative move whose
// text has no scale along the page's x, a text matrix under a flat
// transformation).
std::map<size_t, Shift> chain_shifts(const Content& cs, const Chains& ch,
                                     const std::map<int, std::map<int, double>>& wants,
                                     const std::set<int>& aligned = {});

}  // namespace tw::pdf
