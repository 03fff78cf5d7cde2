// Images a page shows touching each other, read together: scanners and
// converters cut one page picture into strips, and a name a seam cuts is
// found in neither strip alone. The images' joined render (the page without
// its text) is read once; `best_affine` tells how each image lies in that
// render and whether the render showed it whole.
#pragma once

#include "formats/pdf/pixels.h"

namespace tw::pdf {

// The largest mean grey difference at which a picture counts as seen whole.
inline constexpr double SEEN_WHOLE = 6.0;
// The most pixels the render of one group may hold.
inline constexpr double GROUP_RENDER_PIXELS = 40'000'000;

struct AffineChoice {
  Affine m;
  bool whole = false;
};

// Of two candidate maps from the picture's pixel grid into the grey render
// (as placed, then rows flipped), the one under which the render looks most
// like `shown` (the picture as it shows, over white); the first unless the
// second is clearly better. Whole when the render shows the picture with
// little difference and no patch of strong difference (a clip, a cover or
// the page edge hiding part of it).
AffineChoice best_affine(const Raster& shown, const Raster& render_grey, const Affine& placed, const Affine& flipped);

}  // namespace tw::pdf
