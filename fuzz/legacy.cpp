// Fuzz target: RTF and old Word files through the legacy handler:
// routing by content, the compound-file container and RTF in place.
#include <cstddef>
#include <cstdint>

#include "fuzz/handlers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tw::fuzz::run_handler_as_each(data, size, {".rtf", ".doc"});
  return 0;
}
