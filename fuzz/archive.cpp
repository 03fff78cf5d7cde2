// Fuzz target: zip archives through the archive handler, each member read by
// the handler of its type through the registry, nested archives included.
#include <cstddef>
#include <cstdint>

#include "fuzz/handlers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tw::fuzz::run_handler_as_each(data, size, {".zip"});
  return 0;
}
