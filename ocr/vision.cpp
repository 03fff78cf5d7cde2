// The system recogniser's place on systems that do not have it: nothing here
// loads, so it is never chosen, and asking it to read is an error.
#include "ocr/vision.h"

#include <atomic>

#include "core/errors.h"

namespace tw::ocr {

namespace {

// The user may always ask for the built-in reader.
std::atomic<bool> built_in_requested{false};

// The system's recognition frameworks are not part of this build on any
// system, so they never load.
bool frameworks_load() { return false; }

}  // namespace

void set_built_in_reader_requested(bool requested) { built_in_requested = requested; }

bool built_in_reader_requested() { return built_in_requested; }

bool vision_available() { return !built_in_requested && frameworks_load(); }

std::vector<Line> vision_lines(const Picture&) { throw Error("system text recognition is not available"); }

}  // namespace tw::ocr
