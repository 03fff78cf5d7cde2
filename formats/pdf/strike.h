// Taking found text out of a page's own content stream when its stand-in is
// drawn over the page: each removed glyph leaves its advance behind as a
// kerning number, so every glyph that stays is drawn exactly where it was.
// Text inside form XObjects is drawn into the page stream first. The result
// is checked against a fresh trace of the page; a page that does not check
// keeps its content as it was.
#pragma once

#include <string>
#include <vector>

#include "formats/pdf/mupdf.h"
#include "formats/pdf/text_layer.h"

namespace tw::pdf {

// Characters a..b (inclusive) of text-layer segment `seg`.
struct CharSpan {
  int seg = 0;
  size_t a = 0, b = 0;
};

// Removes the glyphs that draw the spans' characters (blanks aside). False,
// with the page as it was and `reason` saying why, when a character's glyph
// cannot be found, a font's advances cannot be read, or the page traced
// again does not show every other glyph in its place. Never raises.
bool strike_text(Document& doc, int pno, const std::vector<Seg>& segs, const std::vector<CharSpan>& spans,
                 std::string* reason = nullptr);

// Whether every glyph drawn on the page now was drawn, with its character,
// at the same origin (within `tolerance` page units) in `before`: kept text
// did not move. Glyphs that are gone are not counted against it.
bool kept_in_place(const std::vector<TracedGlyph>& before, const std::vector<TracedGlyph>& after,
                   double tolerance = 0.05);

}  // namespace tw::pdf
