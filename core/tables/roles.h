// Hand-curated name roles: American surnames that belong to a world region,
// familiar given names with rare initials, and Gaelic surnames.
#pragma once

#include "core/tables/table.h"

namespace tw::roles {

namespace detail {
NamedLists build_us_region();
WordList build_familiar_ext();
WordList build_gaelic_sur();
}  // namespace detail

// World surname class id to the American surnames of that region.
inline constexpr Lazy<NamedLists, detail::build_us_region> US_REGION{};
// Given names with rare initials, offered first as extension given names.
inline constexpr Lazy<WordList, detail::build_familiar_ext> FAMILIAR_EXT{};
// Scottish and Irish surnames.
inline constexpr Lazy<WordList, detail::build_gaelic_sur> GAELIC_SUR{};

}  // namespace tw::roles
