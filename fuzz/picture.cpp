// Fuzz target: the picture decoders (JPEG, PNG, TIFF, WebP, GIF, HEIF) over
// the codec libraries, with the pixel limit in force.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/errors.h"
#include "ocr/codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  tw::ocr::sniff_picture(bytes);
  try {
    tw::ocr::decode_picture(bytes);
  } catch (const tw::Error&) {
  }
  return 0;
}
