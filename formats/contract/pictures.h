// The picture seam: a handler that holds a picture (an image file, a picture
// on a PDF page or inside an old document) hands it over and gets back the
// picture with the personal data its text shows covered, and the counts of
// what was covered. The program fills it from text recognition
// (app/pictures.h), so no format builds on the recogniser; when recognition
// cannot load it answers "unavailable" and the handler reports the picture as
// not checked.
#pragma once

#include <string>
#include <string_view>

#include "formats/contract/file_stats.h"

namespace tw {

class HandlerEngine;

enum class PictureStatus { redacted, unavailable };

struct PictureRedaction {
  PictureStatus status = PictureStatus::unavailable;
  // The covered picture in the format it came in; empty unless redacted.
  std::string bytes;
  // Counts by type, boxes covered and the recognition flag.
  FileStats stats;
  // Why it is unavailable: a short sentence free of personal data.
  std::string reason;
};

class Pictures {
 public:
  virtual ~Pictures() = default;
  // One picture (its file bytes; `ext` its type, ".png") redacted through
  // `engine`. Throws only for a picture that is damaged or too large.
  virtual PictureRedaction redact(std::string_view bytes, const std::string& ext, HandlerEngine& engine) = 0;
};

}  // namespace tw
