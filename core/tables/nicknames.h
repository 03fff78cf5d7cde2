// English given-name families (formal name, colon, short forms) and the
// common American given names by rank, with the small curated lists that
// tune how short forms and dual first/last names are mapped.
#pragma once

#include "core/tables/table.h"

namespace tw::nicknames {

namespace detail {
WordList build_families();
WordList build_families_more();
WordList build_common_given_m();
WordList build_common_given_f();
WordList build_cross_link();
WordList build_dual_first();
WordList build_dual_given();
WordList build_dual_given_female();
WordList build_dual_given_unisex();
}  // namespace detail

// One family per line, lower case: "abraham: abe bram"; line order and short-form order matter.
inline constexpr Lazy<WordList, detail::build_families> FAMILIES{};
// More families in the same line format.
inline constexpr Lazy<WordList, detail::build_families_more> FAMILIES_MORE{};
// Capitalised American male given names, most common first (rank = position).
inline constexpr Lazy<WordList, detail::build_common_given_m> COMMON_GIVEN_M{};
// Capitalised American female given names, most common first (rank = position).
inline constexpr Lazy<WordList, detail::build_common_given_f> COMMON_GIVEN_F{};
// Short forms that may take a short form of their formal name's stand-in whatever its initial.
inline constexpr Lazy<WordList, detail::build_cross_link> CROSS_LINK{};
// Lower-case surnames as usual as first names; never short forms.
inline constexpr Lazy<WordList, detail::build_dual_first> DUAL_FIRST{};
// The DUAL_FIRST names whose stand-in as a surname is a given name.
inline constexpr Lazy<WordList, detail::build_dual_given> DUAL_GIVEN{};
// DUAL_GIVEN names that are female given names.
inline constexpr Lazy<WordList, detail::build_dual_given_female> DUAL_GIVEN_FEMALE{};
// DUAL_GIVEN names that are given names of either gender.
inline constexpr Lazy<WordList, detail::build_dual_given_unisex> DUAL_GIVEN_UNISEX{};

// One line of a family list: the formal name and its short forms in order.
struct Family {
  std::string formal;
  WordList shorts;
};
// Reads family lines ("formal: short short"), split at the first colon.
std::vector<Family> read_families(const WordList& lines);

}  // namespace tw::nicknames
