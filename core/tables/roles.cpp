// Reads the embedded hand-curated role lists once (a data file, since the
// roles generator reads the regional surnames too).
#include "core/tables/roles.h"

#include "core/tables/embed.h"

TW_EMBEDDED(roles)

namespace tw::roles::detail {

NamedLists build_us_region() { return section_lists(embedded_roles(), "US_REGION", false); }
WordList build_familiar_ext() { return section_list(embedded_roles(), "FAMILIAR_EXT", false); }
WordList build_gaelic_sur() { return section_list(embedded_roles(), "GAELIC_SUR", false); }

}  // namespace tw::roles::detail
