// Fuzz target: JSON, JSON lines and JSON-like text through the text handler:
// the strict and loose readers and the escaped write-back.
#include <cstddef>
#include <cstdint>

#include "fuzz/handlers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tw::fuzz::run_handler_as_each(data, size, {".json", ".jsonl"});
  return 0;
}
