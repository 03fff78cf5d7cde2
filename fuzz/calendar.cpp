// Fuzz target: vCard and iCalendar files through the text handler: folded
// lines, parameters, quoted-printable values and embedded photos.
#include <cstddef>
#include <cstdint>

#include "fuzz/handlers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tw::fuzz::run_handler_as_each(data, size, {".vcf", ".ics"});
  return 0;
}
