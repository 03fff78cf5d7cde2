// What the engine contract does for an engine that adds nothing of its own.
#include "formats/contract/format_handler.h"

namespace tw {

std::u32string HandlerEngine::name_part(std::u32string_view name, bool, FileStats* stats) {
  // Every value detection finds in the name replaced.
  std::u32string out;
  size_t at = 0;
  for (const Replacement& r : plan(name)) {
    if (r.start() < at) continue;
    out += name.substr(at, r.start() - at);
    out += r.replacement();
    at = r.end();
    if (stats) stats->count(r.etype().empty() ? "OTHER" : r.etype());
  }
  out += name.substr(at);
  return out;
}

}  // namespace tw
