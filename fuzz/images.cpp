// Fuzz target: picture files through the picture files handler: the decoders,
// TIFF page by page, animations frame by frame, bitmaps, the metadata redacted as text and
// the copy written in the source's format. The content, not the name, picks
// the reading, so one type serves every kind.
#include <cstddef>
#include <cstdint>

#include "fuzz/handlers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tw::fuzz::run_handler_as_each(data, size, {".png"});
  return 0;
}
