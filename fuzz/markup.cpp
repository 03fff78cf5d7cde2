// Fuzz target: HTML and XML markup through the text handler: tags, entities,
// attributes, scripts, declared charsets and embedded data: content.
#include <cstddef>
#include <cstdint>

#include "fuzz/handlers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tw::fuzz::run_handler_as_each(data, size, {".html", ".xml"});
  return 0;
}
