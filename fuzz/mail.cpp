// Fuzz target: mail messages and mailboxes through the text handler: headers,
// encoded words, parameter continuations, MIME structure, transfer encodings
// and attachments read through the registry.
#include <cstddef>
#include <cstdint>

#include "fuzz/handlers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tw::fuzz::run_handler_as_each(data, size, {".eml", ".mbox"});
  return 0;
}
