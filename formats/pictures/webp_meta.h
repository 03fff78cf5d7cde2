// A WebP's chunks laid out again around its picture data (a still picture,
// or an animation's settings and frames, each frame keeping only its
// placement and picture): the colour profile kept, the EXIF block rebuilt
// and the XMP packet redacted, every other chunk dropped, and the extended
// header's flags set to what is left.
#pragma once

#include <string>
#include <string_view>

#include "formats/pictures/redactor.h"

namespace tw::pictures {

// The picture chunks of `image` (the source itself, or a fresh encoding of
// the covered picture) with the metadata of `source`, as one WebP file of a
// `width` × `height` canvas. Throws a damaged-file tw::Error "not a WebP" or
// "bad WebP chunk stream".
std::string webp_with_metadata(std::string_view image, std::string_view source, int width, int height, bool alpha,
                               TextRedactor& redactor);

// Whether the picture data (of a still picture or of any animation frame)
// is coded losslessly.
bool webp_lossless(std::string_view data);

}  // namespace tw::pictures
