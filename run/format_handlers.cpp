// The format handlers built into this program. Each format adds its factory
// here (for example: registry.install("text", [] { return make_text_handler(); })).
// A handler that is not installed leaves its expected types failing with
// "support for this file type failed to load", never copied unredacted.
#include "run/cli.h"
#include "run/registry.h"

namespace tw {

void install_format_handlers(Registry& registry) { (void)registry; }

}  // namespace tw
