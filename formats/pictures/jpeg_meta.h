// A JPEG's metadata segments rewritten without touching its compressed
// picture: the EXIF block replaced by a rebuilt one, XMP and comments
// redacted, the ICC profile and the JFIF and Adobe segments kept, every other
// application segment and anything after the end of the picture dropped.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "formats/pictures/redactor.h"

namespace tw::pictures {

// The TIFF structure of the first EXIF segment, or none.
std::optional<std::string_view> jpeg_exif(std::string_view data);

// The stream with its metadata rewritten; `exif` (a TIFF structure) becomes
// the one EXIF segment. Throws a damaged-file tw::Error "not a JPEG" or "bad
// JPEG marker stream". A block whose redacted form outgrows one segment is
// left out and reported to the redactor's dropped().
std::string rewrite_jpeg_metadata(std::string_view data, const std::optional<std::string>& exif,
                                  TextRedactor& redactor);

// A freshly encoded JPEG given the metadata of its source: the source's JFIF
// segment (its resolution) in place of the encoder's, then the rebuilt EXIF,
// the ICC profile, the redacted XMP and comments.
std::string carry_jpeg_metadata(std::string_view fresh, std::string_view source,
                                const std::optional<std::string>& exif, TextRedactor& redactor);

// Whether the picture is coded progressively.
bool jpeg_progressive(std::string_view data);

}  // namespace tw::pictures
