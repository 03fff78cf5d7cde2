// The format handlers built into this program, installed into a registry by
// the program entry before the registry first loads.
#pragma once

#include <memory>

#include "formats/archive/members.h"

namespace tw {

class Registry;

// The registry as the handlers of files inside files see it (names renamed
// through the run's shared engine).
std::shared_ptr<Members> registry_members(Registry& registry);

// Installs the factories of the format handlers built into this program.
void install_format_handlers(Registry& registry);

}  // namespace tw
