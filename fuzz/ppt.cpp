// Fuzz target: PowerPoint 97-2003 decks converted as the legacy handler
// converts them: the compound file, the record tree, text, styles and
// geometry, and the written package, which must open as a zip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "formats/legacy/ppt_convert.h"
#include "formats/zip/zip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> warnings;
  std::string written;
  try {
    written = tw::legacy::ppt::pptx_bytes(std::string_view(reinterpret_cast<const char*>(data), size), "01/01/2024",
                                         warnings);
  } catch (const tw::Error&) {
    return 0;
  }
  try {
    tw::zip::Reader reader(tw::zip::memory_source(written));
  } catch (const std::exception&) {
    std::abort();  // the deck was read, but the package written of it does not open
  }
  return 0;
}
