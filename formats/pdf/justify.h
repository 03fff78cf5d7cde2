// Re-justifying an edited line: a line set with word spacing (the way
// justified text is written) takes the change of width in a new word
// spacing, so both its edges stay where they were.
#pragma once

#include <map>
#include <set>
#include <vector>

#include "formats/pdf/chains.h"
#include "formats/pdf/content.h"
#include "formats/pdf/rewrite_show.h"

namespace tw::pdf {

// Word spacing may shrink to -0.12 or grow to 0.9 of the font size.
inline constexpr double MIN_WORD_SPACING = -0.12, MAX_WORD_SPACING = 0.9;

struct Respacing {
  std::vector<int> shows;  // every show of the line
  double tw = 0;           // their new word spacing
};

// Per edited chain whose word spacing takes the change: its shows and new
// word spacing (also set in each show's tw_new); its pieces go back to their
// natural width. `removed_w` is each chain's removed width in page units.
std::map<int, Respacing> justify(Content& cs, const Chains& ch, const std::map<int, std::vector<Ins*>>& by_chain,
                                 const std::set<size_t>& removed, const std::map<int, double>& removed_w);

}  // namespace tw::pdf
