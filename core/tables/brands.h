// Brand and company words a company name keeps unchanged, and British county,
// region and river names kept the same way.
#pragma once

#include "core/tables/table.h"

namespace tw::brands {

namespace detail {
WordList build_brands();
WordList build_places();
}  // namespace detail

// Lower-case brand and company words, then sample company names and British retailers; repeats have no effect.
inline constexpr Lazy<WordList, detail::build_brands> BRANDS{};
// British counties, regions and rivers a company name keeps unchanged (not the detection gazetteer).
inline constexpr Lazy<WordList, detail::build_places> PLACES{};

}  // namespace tw::brands
