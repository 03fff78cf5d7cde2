// Fuzz target: delimited tables through the text handler: delimiter sniffing,
// cells, quotes, header rows and the spliced write-back.
#include <cstddef>
#include <cstdint>

#include "fuzz/handlers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tw::fuzz::run_handler_as_each(data, size, {".csv", ".tsv"});
  return 0;
}
