// A PNG's chunks rewritten without touching its pixels: the picture's own
// chunks (an animation's controls and frames too) and its resolution, colour
// profile, gamma and transparency kept, text chunks and the EXIF chunk
// redacted, everything else dropped.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "formats/pictures/redactor.h"

namespace tw::pictures {

// The EXIF chunk's TIFF structure, or none.
std::optional<std::string_view> png_exif(std::string_view data);

// The stream with its metadata rewritten. Throws a damaged-file tw::Error
// "not a PNG" or "bad PNG chunk stream".
std::string rewrite_png_metadata(std::string_view data, TextRedactor& redactor);

// A freshly encoded PNG given the metadata of its source, placed after its
// header; the encoder's own colour chunks are dropped.
std::string carry_png_metadata(std::string_view fresh, std::string_view source, TextRedactor& redactor);

}  // namespace tw::pictures
