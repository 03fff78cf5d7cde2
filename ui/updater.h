// The window's self-update switch: the kit's logic with this program's
// variable (TW_NO_UPDATES) and this process's facts. Only a packaged macOS
// program carries the update framework, and its glue is built only there; on
// every other platform the updater is off and says why.
#pragma once

#include <string>

#include "ui/kit/update_gate.h"

namespace tw::ui {

inline constexpr const char* NO_UPDATES_ENV = "TW_NO_UPDATES";

// The facts of this process as the updater reads them.
kit::UpdateFacts process_update_facts();
// "" when the updater may run here, else the reason ("not macOS" on Linux).
std::string updates_why_off();

}  // namespace tw::ui
