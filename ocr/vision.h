// The reader over the system's own text recognition on macOS. On any other
// system it reports itself unavailable and a reading fails; the built-in
// reader serves alone.
#pragma once

#include <vector>

#include "ocr/line.h"
#include "ocr/picture.h"

namespace tw::ocr {

// The user's ask for the built-in reader even where the system's recogniser
// loads; whoever starts the reading hands it down from its environment, and
// a tool that never does keeps the default (not asked).
void set_built_in_reader_requested(bool requested);
// The ask as it was handed down (false until then).
bool built_in_reader_requested();
// True only on macOS, when the built-in reader was not asked for and the
// system's recognition frameworks load.
bool vision_available();
// One reading by the system recogniser; throws tw::Error where it is not available.
std::vector<Line> vision_lines(const Picture& picture);

}  // namespace tw::ocr
