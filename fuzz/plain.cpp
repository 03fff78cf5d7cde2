// Fuzz target: plain text files through the text handler (decoding, sniffing, the
// plain-text reading and the byte-exact write-back).
#include <cstddef>
#include <cstdint>

#include "fuzz/handlers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tw::fuzz::run_handler_as_each(data, size, {".txt"});
  return 0;
}
