// How the replaced letters were set, so a stand-in is set the same way:
// synthesized small capitals (lower-case letters drawn as smaller capitals)
// and letter spacing (extra room after every glyph, drawn as one move per
// glyph).
#pragma once

#include <map>
#include <optional>
#include <vector>

#include "formats/pdf/content.h"
#include "formats/pdf/mupdf.h"
#include "formats/pdf/text_layer.h"

namespace tw::pdf {

struct SmallCaps {
  double big = 0, small = 0;  // font sizes of capitals and of small capitals
};

// Whether the glyphs `gis` (read as `chars_of`) are set in synthesized small
// capitals: at least 2 lower-case letters read, at least half of them drawn
// as capitals, at a size below 0.95 of the capitals'.
std::optional<SmallCaps> small_caps(const Content& cs, const std::vector<TracedGlyph>& G,
                                    const std::vector<size_t>& gis, const std::map<size_t, const Char*>& chars_of);

// The letter spacing of the glyphs `gis` and up to 8 glyphs either side on
// their line, in page units beyond the advances and `tc` (the character
// spacing in page units); 0 when the gaps do not agree on one.
double tracking(const std::vector<TracedGlyph>& G, const std::vector<size_t>& gis, double tc);

}  // namespace tw::pdf
