// Reads the embedded name-class table once; names are one a line.
#include "core/tables/names.h"

#include "core/tables/embed.h"

TW_EMBEDDED(names)

namespace tw::names::detail {

NamedLists build_classes() { return section_lists(embedded_names(), "CLASSES", true); }
NamedLists build_r_in() { return section_lists(embedded_names(), "R_IN", true); }
NamedLists build_r_pool() { return section_lists(embedded_names(), "R_POOL", true); }

}  // namespace tw::names::detail
