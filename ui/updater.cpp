// This process's facts for the updater: on this build's platforms there is
// no update framework to load.
#include "ui/updater.h"

#include <cstdlib>

namespace tw::ui {

kit::UpdateFacts process_update_facts() {
  kit::UpdateFacts f;
#if defined(__APPLE__)
  f.mac = true;
#endif
  f.getenv = [](const std::string& name) {
    const char* v = std::getenv(name.c_str());
    return std::string(v ? v : "");
  };
  return f;
}

std::string updates_why_off() { return kit::why_off(process_update_facts(), NO_UPDATES_ENV); }

}  // namespace tw::ui
