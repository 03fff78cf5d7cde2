// Fuzz target: PDF documents through the PDF handler: MuPDF opening, the text
// layer, content streams, font information and the rewrite.
#include <cstddef>
#include <cstdint>

#include "fuzz/handlers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tw::fuzz::run_handler_as_each(data, size, {".pdf"});
  return 0;
}
