// Reads the embedded name-role table once.
#include "core/tables/roles_gen.h"

#include "core/tables/embed.h"

// Embeds the roles_gen data and lets the builders below read it through embedded_roles_gen(), each
// drawing one named section into a word list of its own.
TW_EMBEDDED(roles_gen)

namespace tw::roles_gen::detail {

WordList build_surname_given() { return section_list(embedded_roles_gen(), "SURNAME_GIVEN", false); }
WordList build_surname_strong() { return section_list(embedded_roles_gen(), "SURNAME_STRONG", false); }
WordList build_surname_any() { return section_list(embedded_roles_gen(), "SURNAME_ANY", false); }
WordList build_listed() { return section_list(embedded_roles_gen(), "LISTED", false); }

}  // namespace tw::roles_gen::detail
