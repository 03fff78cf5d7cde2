// Underlines drawn as thin filled rectangles under a replaced value follow
// the new value: lengthened or shortened by its change of width and moved
// with its line. Rectangles of any other shape (table rules, boxes) stay.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "formats/pdf/content.h"
#include "formats/pdf/mupdf.h"
#include "formats/pdf/rewrite_show.h"

namespace tw::pdf {

// Operator index -> replacement bytes: the "re" of each underline moved,
// and the skip-ink clips set for it emptied. `to_page` maps PDF space to
// unrotated page space; `wants` is what each run of an edited chain moves
// by (page units).
std::map<size_t, std::string> underlines(const Content& cs, const Matrix6& to_page, const std::vector<TracedGlyph>& G,
                                         const std::map<int, std::vector<Ins*>>& by_chain,
                                         const std::map<int, std::map<int, double>>& wants);

// The "W*" clips set only for the rectangle at operator `k`: browser
// engines clip an underline around the descenders of the text above it,
// holes that would be gaps under new text. Empty when a clip also governs
// other drawing.
std::vector<size_t> skip_ink_clips(const Content& cs, size_t k);

}  // namespace tw::pdf
