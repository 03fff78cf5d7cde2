// Reads the embedded census table once.
#include "core/tables/census.h"

#include "core/tables/embed.h"

TW_EMBEDDED(census)

namespace tw::census::detail {

NamedLists build_census() { return section_lists(embedded_census(), "CENSUS", false); }

}  // namespace tw::census::detail
