// The reader over the system's own text recognition on macOS. On any other
// system it reports itself unavailable and a reading fails; the built-in
// reader serves alone.
#pragma once

#include <vector>

#include "ocr/line.h"
#include "ocr/picture.h"

namespace tw::ocr {

// True only on macOS, when TW_OCR (lower-cased) is not "rapid" and the
// system's recognition frameworks load.
bool vision_available();
// One reading by the system recogniser; throws tw::Error where it is not available.
std::vector<Line> vision_lines(const Picture& picture);

}  // namespace tw::ocr
