// The pictures a package holds: each picture member stripped of its hidden
// details and read through the picture seam, which covers the personal text
// it shows; the package's thumbnail turned white instead of read. Whatever
// cannot be done is reported by the member's folder and extension only.
#pragma once

#include <string>
#include <string_view>

#include "formats/office/tally.h"

namespace tw::office {

// The new bytes of a picture member: stripped, then covered and written in
// its own format when a box was drawn. Never raises; a picture that cannot be
// cleaned or read is reported once and kept as clean as it could be made.
std::string redact_picture(std::string_view data, const std::string& name, const PictureEnv& env, Tally& tally);

// The new bytes of the package's thumbnail: a white picture of its size and
// format, or the stripped input when it already is plain. Never raises.
std::string blank_thumbnail(std::string_view data, const std::string& name, const PictureEnv& env, Tally& tally);

}  // namespace tw::office
