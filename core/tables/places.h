// Place vocabulary of the town, street, postcode and phone stand-ins: British
// postcode areas and their towns, US states, cities and area codes, country
// names as written in text, and street-name stems.
#pragma once

#include "core/tables/table.h"

namespace tw::places {

namespace detail {
WordList build_uk_postcode_areas();
WordList build_london_areas();
NamedLists build_uk_towns_by_area();
WordList build_uk_preferred();
WordList build_us_states();
WordList build_us_state_names();
NamedLists build_us_cities_by_state();
WordList build_countries();
WordList build_street_words();
NamedLists build_us_area_codes();
}  // namespace detail

// The 121 British postcode areas in alphabetical order.
inline constexpr Lazy<WordList, detail::build_uk_postcode_areas> UK_POSTCODE_AREAS{};
// The 8 London postcode areas.
inline constexpr Lazy<WordList, detail::build_london_areas> LONDON_AREAS{};
// Postcode area to its towns (no London area), in a fixed order.
inline constexpr Lazy<NamedLists, detail::build_uk_towns_by_area> UK_TOWNS_BY_AREA{};
// Lower-case towns read as British when a value does not say its country.
inline constexpr Lazy<WordList, detail::build_uk_preferred> UK_PREFERRED{};
// The 50 state codes in the order of their names, then DC and PR.
inline constexpr Lazy<WordList, detail::build_us_states> US_STATES{};
// The 50 state names and District of Columbia.
inline constexpr Lazy<WordList, detail::build_us_state_names> US_STATE_NAMES{};
// State code to its cities in a fixed order; a city under two states belongs to the first.
inline constexpr Lazy<NamedLists, detail::build_us_cities_by_state> US_CITIES_BY_STATE{};
// Country names and abbreviations as written in text.
inline constexpr Lazy<WordList, detail::build_countries> COUNTRIES{};
// Capitalised street-name stems.
inline constexpr Lazy<WordList, detail::build_street_words> STREET_WORDS{};
// State or district code to its geographic telephone area codes.
inline constexpr Lazy<NamedLists, detail::build_us_area_codes> US_AREA_CODES{};

}  // namespace tw::places
