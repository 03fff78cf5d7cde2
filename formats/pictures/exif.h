// EXIF blocks read and rebuilt as TIFF structures: the first directory and
// the Exif directory are copied tag by tag with their text fields redacted,
// and everything that can place or identify a person's camera (the GPS
// directory, maker notes, serial numbers, the preview thumbnail) is left
// out. Picture files and the pictures inside documents share it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "formats/pictures/redactor.h"

namespace tw::pictures {

// A fresh EXIF block (TIFF header onwards, in the source's byte order) built
// from `tiff`, itself a TIFF structure without the "Exif\0\0" prefix. None
// when the block cannot be read or nothing is left to write.
std::optional<std::string> rebuild_exif(std::string_view tiff, TextRedactor& redactor);

// A text folded to ASCII for the fields written as ASCII: a few letters
// spelled out (ß to ss, ø to o, ...), then accents dropped; characters left
// outside ASCII become "?". Pure ASCII comes back as it is.
std::string ascii_folded(std::string_view utf8);

}  // namespace tw::pictures
