// A GIF's blocks walked and written again: the screen, its colours, the
// graphic controls, the loop extension and the picture data kept byte for
// byte, comments redacted, plain-text and other application extensions
// dropped.
#pragma once

#include <string>
#include <string_view>

#include "formats/pictures/redactor.h"

namespace tw::pictures {

// The blocks of `image` (the source itself, or a fresh encoding of the
// covered picture) with the redacted comments of `source` before its end.
// Throws a damaged-file tw::Error "not a GIF" or "bad GIF block stream".
std::string gif_with_metadata(std::string_view image, std::string_view source, TextRedactor& redactor);

// Throws what gif_with_metadata throws for `gif` as its source, at the cost
// of one walk over its blocks: a file it refuses is refused before its
// pixels are made and read.
void check_gif_blocks(std::string_view gif);

}  // namespace tw::pictures
