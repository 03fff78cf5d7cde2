// What redacts the text a picture file carries beside its pixels (EXIF
// fields, comments, XMP packets, PNG text chunks): the picture's metadata
// code hands each value to it and writes back what it answers.
#pragma once

#include <string>
#include <string_view>

namespace tw::pictures {

class TextRedactor {
 public:
  virtual ~TextRedactor() = default;
  // A value (UTF-8) with its personal data replaced; `person` marks a field
  // that names a person (Artist, Copyright, the camera owner, an author).
  virtual std::string text(std::string_view value, bool person) = 0;
  // The same for XML text (an XMP packet): stand-ins are XML-escaped.
  virtual std::string markup(std::string_view value) = 0;
  // Told when a whole block of metadata was left out of the copy, so the
  // user can be told what the copy lacks: its redacted form no longer fits
  // its container, or it could not be read at all. `what` names the block,
  // `why` says what stood in the way.
  virtual void dropped(std::string_view what, std::string_view why) {
    (void)what;
    (void)why;
  }
};

// Text bytes of unknown encoding redacted: read as UTF-8 and written back so;
// bytes that are not UTF-8 are read as Latin-1 and written back so, with
// characters outside Latin-1 as "?". (XMP packets: see xmp.h.)
std::string redact_bytes(std::string_view bytes, TextRedactor& redactor);

// Whether bytes are valid UTF-8.
bool is_utf8(std::string_view bytes);
// Latin-1 bytes as UTF-8, and UTF-8 as Latin-1 (none when a character is outside it).
std::string latin1_to_utf8(std::string_view bytes);
bool fits_latin1(std::string_view utf8);
std::string utf8_to_latin1(std::string_view utf8);

}  // namespace tw::pictures
