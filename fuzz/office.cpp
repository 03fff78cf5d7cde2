// Fuzz target: Word, Excel and PowerPoint packages through the office handler:
// the strict XML parts, the text model, workbook cells and write-back.
#include <cstddef>
#include <cstdint>

#include "fuzz/handlers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tw::fuzz::run_handler_as_each(data, size, {".docx", ".xlsx", ".pptx"});
  return 0;
}
