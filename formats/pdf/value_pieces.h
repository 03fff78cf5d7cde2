// Two decisions made while a replaced value is cut into the pieces its
// stand-in is written in: punctuation at either edge set in another style
// than the value stays where it is, and turned text whose glyphs the line
// grouping splits is still read as one line.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "formats/pdf/content.h"
#include "formats/pdf/mupdf.h"

namespace tw::pdf {

// One character of a value with the content glyph that draws it; NO_GLYPH
// for a blank that no glyph draws.
inline constexpr size_t NO_GLYPH = std::numeric_limits<size_t>::max();
struct ValueChar {
  char32_t c = 0;
  size_t glyph = NO_GLYPH;
};

// Takes off either edge of `chars` a punctuation mark that `text` also ends
// (or begins) with, when it is set in another style (font, size, fill) than
// the nearest character of the value before (or after) it: a comma in
// regular type after a bold name stays as drawn and the name's stand-in is
// written in bold without it. Blanks next to the mark leave the text with it.
void keep_styled_edges(const Content& cs, std::vector<ValueChar>& chars, std::u32string& text);

// True when at least two glyphs, none horizontal, lie within 0.2 size of
// the straight line from the first glyph's origin to the farthest one's.
bool one_turned_line(const std::vector<TracedGlyph>& G, const std::vector<size_t>& glyphs);

}  // namespace tw::pdf
