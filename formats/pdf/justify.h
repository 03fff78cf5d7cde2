// Reflow of edited lines: a line set with word spacing (the way justified
// text is written) takes the change of width in a new word spacing, so both
// its edges stay where they were; a line that would overflow its column
// takes part of the overflow in its word gaps; a justified line placed word
// by word spreads the change over its word gaps; what still overflows is
// taken by compressing the new text.
#pragma once

#include <map>
#include <set>
#include <vector>

#include "formats/pdf/chains.h"
#include "formats/pdf/content.h"
#include "formats/pdf/mupdf.h"
#include "formats/pdf/rules.h"
#include "formats/pdf/rewrite_show.h"

namespace tw::pdf {

// Word spacing may shrink to -0.12 or grow to 0.9 of the font size.
inline constexpr double MIN_WORD_SPACING = -0.12, MAX_WORD_SPACING = 0.9;
// A word gap shrinks by at most this share of the font size.
inline constexpr double MAX_TIGHT = 0.1;
// The new text of a line that overflows is compressed no further.
inline constexpr double MIN_COLUMN_FIT = 0.8;

struct Respacing {
  std::vector<int> shows;  // every show of the line
  double tw = 0;           // their new word spacing
};

// Per edited chain whose word spacing takes the change: its shows and new
// word spacing (also set in each show's tw_new); its pieces go back to their
// natural width. `removed_w` is each chain's removed width in page units.
std::map<int, Respacing> justify(Content& cs, const Chains& ch, const std::map<int, std::vector<Ins*>>& by_chain,
                                 const std::set<size_t>& removed, const std::map<int, double>& removed_w);

// The page around the edited lines, as the reflow steps read it.
struct LinePage {
  const std::vector<TracedGlyph>& G;
  const std::map<int, ChainLine>& lines;
  const PageRules& rules;
  double width = 0;  // of the page as it is read
};

// Edited chains that grow past the right edge of their text column (the
// furthest end of the lines sharing their left edge, else a wide rule),
// not the last line of a paragraph: a one-show line with one-byte codes
// and at least 3 gaps takes up to MAX_TIGHT size per gap in a new word
// spacing (-> respaced, its shows' tw_new set); the overflow left per chain
// goes into `overflow`. `skip`: chains to leave alone; `grown`: each
// chain's change of width in page units.
std::map<int, Respacing> tighten(Content& cs, const LinePage& page, const Chains& ch,
                                 const std::map<int, std::vector<Ins*>>& by_chain, const std::set<size_t>& removed,
                                 const std::map<int, double>& grown, const std::set<int>& skip,
                                 std::map<int, double>& overflow);

// Justified lines (and lines in `overflow`) whose words are placed one by
// one: the change (or the overflow, tightening) spread over the word gaps,
// each gap moving by -0.1 to 2.5 sizes; the pieces with blanks inside take
// their share per blank (ws_extra). -> chain -> run -> horizontal shift in
// page units; the overflow absorbed is taken off `overflow`.
std::map<int, std::map<int, double>> spread_gaps(const Content& cs, const LinePage& page, const Chains& ch,
                                                 const std::map<int, std::vector<Ins*>>& by_chain,
                                                 const std::set<size_t>& removed, const std::map<int, double>& grown,
                                                 const std::set<int>& skip, std::map<int, double>& overflow);

// Compresses one chain's pieces together by `over` page units, never below
// MIN_COLUMN_FIT (a piece already below it keeps its scale).
void squeeze_into(const std::vector<Ins*>& pieces, double over);

}  // namespace tw::pdf
