// Hand-curated names of regions the generated name classes cover thinly:
// given names by gender and surnames per region, roughly most common first
// (position ranks given names), with South Asian short-form families.
#pragma once

#include "core/tables/table.h"

namespace tw::world {

namespace detail {
NamedLists build_classes();
WordList build_families();
WordList build_full_shorts();
}  // namespace detail

// Class id to capitalised ASCII names; class order matters (the first class
// wins a name listed in two).
inline constexpr Lazy<NamedLists, detail::build_classes> CLASSES{};
// Family lines "formal: short" in lower case (read with nicknames::read_families).
inline constexpr Lazy<WordList, detail::build_families> FAMILIES{};
// Short forms that are full given names in their own region.
inline constexpr Lazy<WordList, detail::build_full_shorts> FULL_SHORTS{};

}  // namespace tw::world
