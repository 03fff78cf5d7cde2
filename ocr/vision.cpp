// The system recogniser's place on systems that do not have it: nothing here
// loads, so it is never chosen, and asking it to read is an error.
#include "ocr/vision.h"

#include <cctype>
#include <cstdlib>
#include <string>

#include "core/errors.h"

namespace tw::ocr {

namespace {

// The user may always ask for the built-in reader.
bool built_in_requested() {
  const char* v = std::getenv("TW_OCR");
  if (!v) return false;
  std::string s(v);
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s == "rapid";
}

// The system's recognition frameworks are not part of this build on any
// system, so they never load.
bool frameworks_load() { return false; }

}  // namespace

bool vision_available() { return !built_in_requested() && frameworks_load(); }

std::vector<Line> vision_lines(const Picture&) { throw Error("system text recognition is not available"); }

}  // namespace tw::ocr
