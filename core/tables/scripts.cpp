// Reads the embedded same-script name table once.
#include "core/tables/scripts.h"

#include <stdexcept>

#include "core/tables/embed.h"

// Turns the script name sections into one record per script, moving each section's words into the
// field its kind letter selects.
TW_EMBEDDED(scripts)

namespace tw::scripts::detail {

std::vector<ScriptNames> build_script_names() {
  std::vector<ScriptNames> out;
  for (auto& [key, words] : section_lists(embedded_scripts(), "SCRIPT_NAMES", false)) {
    std::size_t sp = key.find(' ');
    // The key must be a code, one space and one letter: "ko M" has its space at 2 and size 4.
    if (sp == std::string::npos || sp + 2 != key.size()) throw std::runtime_error("bad script names section");
    std::string code = key.substr(0, sp);
    // Only the last record is compared, so a script's sections must stand together.
    if (out.empty() || out.back().code != code) out.push_back({code, {}, {}, {}, {}});
    switch (key.back()) {
      case 'M': out.back().male = std::move(words); break;
      case 'F': out.back().female = std::move(words); break;
      case 'S': out.back().surnames = std::move(words); break;
      case 'P': out.back().prefixes = std::move(words); break;
      default: throw std::runtime_error("bad script names kind");
    }
  }
  return out;
}

}  // namespace tw::scripts::detail
