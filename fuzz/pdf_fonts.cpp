// Fuzz target: the font-information readers that take text out of a PDF
// font: a CMap's code-space ranges, a /W width array, base-font names.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "formats/pdf/font_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  tw::pdf::codespace(text);
  std::vector<std::string> tokens;
  std::istringstream words{std::string(text)};
  for (std::string w; words >> w;) tokens.push_back(w);
  tw::pdf::parse_w(tokens);
  tw::pdf::base14_from_basefont(text);
  tw::pdf::strip_subset(std::string(text));
  return 0;
}
