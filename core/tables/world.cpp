// Reads the embedded hand-curated world name table once (a data file, since
// the roles generator reads it too).
#include "core/tables/world.h"

#include "core/tables/embed.h"

TW_EMBEDDED(world)

namespace tw::world::detail {

NamedLists build_classes() { return section_lists(embedded_world(), "CLASSES", false); }
WordList build_families() { return section_list(embedded_world(), "FAMILIES", true); }
WordList build_full_shorts() { return section_list(embedded_world(), "FULL_SHORTS", false); }

}  // namespace tw::world::detail
