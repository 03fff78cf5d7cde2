// The format handlers built into this program, installed into a registry by
// the program entry before the registry first loads.
#pragma once

namespace tw {

class Registry;

// Installs the factories of the format handlers built into this program. The
// handlers of containers read the files they hold through the registry
// itself, which must outlive them.
void install_format_handlers(Registry& registry);
// Installs the run's reader of scan texts, which reads a file of a type no
// handler of `registry` claims as the type its content shows; `registry`
// must outlive every run.
void install_program_scan(Registry& registry);

}  // namespace tw
