// One piece of new text spliced into a show operator, and the rewriting of a
// show operator: its kept codes, the new codes in front of the glyphs they
// replace, and a font, size, scale or spacing switched only around a piece
// that needs it. Kerning between removed codes goes with them; kerning before a
// kept code stays.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "formats/pdf/content.h"

namespace tw::pdf {

struct Ins {
  size_t gi = 0;                   // first replaced glyph: the new codes go in front of it
  std::u32string text;             // the new text
  int show = -1;                   // the show operator it is spliced into
  std::string res;                 // a font resource switched to around it; "" for the show's own
  bool substitute = false;         // drawn in a look-alike of the text's font
  double tex = 1;                  // width correction of a look-alike font
  std::vector<std::string> codes;  // one per character
  std::vector<double> widths;      // advance of each character, in em
  bool native_ws = false;          // a space code takes word spacing by itself
  double new_w = 0;                // width at natural scale, page units
  double old_w = 0;                // width of the replaced glyphs, page units
  double sx = 1;                   // horizontal scale applied
  std::vector<size_t> gis;         // the replaced glyphs, ascending
  double origin = 0;               // x of the first replaced glyph
  double ws_extra = 0;             // page units added at every blank of the text
  std::vector<double> sizes;       // per character in synthesized small capitals, else empty
  double tc_extra = 0;             // extra character spacing (text space) of letter-spaced text
};

// The bytes that stand for show operator `show` (its quote prefix first),
// with the glyphs in `removed` left out and the inserts keyed by the glyph
// they go in front of. An insert in another font switches to it and back to
// the show's own font and size; CSError when the show's font has no name to
// switch back to. `glyphs` are the show's glyph indices in order.
std::string rewrite_show(const Content& cs, int show, const std::vector<size_t>& glyphs,
                         const std::set<size_t>& removed, const std::map<size_t, std::vector<const Ins*>>& inserts);

// The advance in text-space units (before the text matrix) of the removed
// codes of a show, kerning dropped between them included: the width the
// rest of the show moves left by. `advance` gives a glyph's advance in
// thousandths of an em.
// The bytes that stand for show operator `show` (its quote prefix first)
// with the glyphs in `removed` taken out, each leaving behind a kerning
// number (`kerning(gi)`, in thousandths of text space as the show's own
// numbers count) worth its advance, so that the show's kept glyphs and all
// text drawn after it stay where they were.
std::string strike_show(const Content& cs, int show, const std::vector<size_t>& glyphs,
                        const std::set<size_t>& removed, const std::function<double(size_t)>& kerning);

double removed_advance(const Content& cs, int show, const std::vector<size_t>& glyphs, const std::set<size_t>& removed,
                       const std::function<double(size_t)>& advance);

}  // namespace tw::pdf
