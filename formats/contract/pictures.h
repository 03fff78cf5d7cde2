// The picture seam: a handler that holds a picture (an image file, a picture
// on a PDF page or inside an old document) hands it over and gets back the
// picture with the personal data its text shows covered, and the counts of
// what was covered. The program fills it from text recognition
// (app/pictures.h), so no format builds on the recogniser; when recognition
// cannot load it answers "unavailable" and the handler reports the picture as
// not checked. It also turns a document's thumbnail white, which needs the
// same picture codecs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "formats/contract/file_stats.h"

namespace tw {

class HandlerEngine;

enum class PictureStatus { redacted, unavailable };

// The reason of an "unavailable" answer when the recogniser itself could not
// be loaded (every other reason names a kind of picture that is not read).
inline constexpr const char* NO_PICTURE_READER = "text in pictures is not read: the recogniser could not be loaded";

struct PictureRedaction {
  PictureStatus status = PictureStatus::unavailable;
  // The covered picture in the format it came in; empty unless redacted.
  std::string bytes;
  // Counts by type, boxes covered and the recognition flag.
  FileStats stats;
  // Why it is unavailable: a short sentence free of personal data.
  std::string reason;
};

// Pixels a holder decoded itself (a bitmap inside a drawing): RGB samples,
// rows top to bottom, three bytes a pixel.
struct Pixels {
  int width = 0, height = 0;
  std::string rgb;
};

struct PixelRedaction {
  PictureStatus status = PictureStatus::unavailable;
  Pixels pixels;  // the covered pixels, same size; empty unless redacted
  FileStats stats;
  std::string reason;
};

class Pictures {
 public:
  virtual ~Pictures() = default;
  // One picture (its file bytes; `ext` its type, ".png") redacted through
  // `engine`. Throws only for a picture that is damaged or too large.
  virtual PictureRedaction redact(std::string_view bytes, const std::string& ext, HandlerEngine& engine) = 0;
  // `redact`, except that a covered JPEG is written at `jpeg_quality` with
  // its resolution rather than with the source's own tables. A seam that
  // makes no such difference answers as `redact`.
  virtual PictureRedaction redact_at_quality(std::string_view bytes, const std::string& ext, HandlerEngine& engine,
                                             int jpeg_quality) {
    (void)jpeg_quality;
    return redact(bytes, ext, engine);
  }
  // Pixels redacted the same way.
  virtual PixelRedaction redact_pixels(const Pixels& pixels, HandlerEngine& engine) = 0;
  // The picture turned white at its own size and in its own format; none
  // when it already is a single plain colour. Throws a tw::Error for a
  // picture it cannot read or write again.
  virtual std::optional<std::string> blank(std::string_view bytes) = 0;
};

}  // namespace tw
