// Fuzz target: Outlook messages converted to Internet messages, as the legacy
// handler converts them before the mail handler redacts them: the property
// streams, code pages, compressed RTF bodies and attached messages.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "formats/legacy/msg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> warnings;
  try {
    tw::legacy::msg_to_eml(std::string_view(reinterpret_cast<const char*>(data), size), warnings);
  } catch (const tw::Error&) {
  }
  return 0;
}
