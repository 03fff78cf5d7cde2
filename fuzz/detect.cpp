// Fuzz target: detection itself on arbitrary text. It must not fail, and its
// spans must be sorted, non-empty and inside the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/text.h"
#include "detect/detect.h"

// The models load on the first call; loading them here keeps that time out of
// the first input's.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tw::detect(U"Anna Berg");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u32string text = tw::from_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
  size_t last = 0;
  for (const auto& s : tw::detect(text)) {
    if (s.start() < last || s.end() <= s.start() || s.end() > text.size()) std::abort();
    last = s.start();
  }
  return 0;
}
