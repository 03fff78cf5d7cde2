// An XMP packet of a picture file redacted: the GPS position it repeats from
// the camera's EXIF block is left out, as the EXIF rebuild leaves out the GPS
// directory, and the rest is read as XML text.
#pragma once

#include <string>
#include <string_view>

#include "formats/pictures/redactor.h"

namespace tw::pictures {

// The packet without its EXIF-namespace GPS properties (elements and
// attributes, under whatever prefix the packet binds to that namespace),
// redacted through `redactor` in the encoding it came in.
std::string redact_xmp(std::string_view packet, TextRedactor& redactor);

}  // namespace tw::pictures
