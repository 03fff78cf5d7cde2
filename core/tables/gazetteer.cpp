// Reads the embedded place tables once; the nation and religion words are
// edited by hand.
#include "core/tables/gazetteer.h"

#include "core/tables/embed.h"

TW_EMBEDDED(places)

namespace tw::gazetteer {

namespace detail {

WordSet build_places() { return to_set(section_list(embedded_places(), "PLACES", true)); }

WordSet build_religion_nation_names() {
  return to_set(split_words(R"(
africa
america
arabia
asia
brittany
celtic
cherokee
christian
dakota
dutch
england
georgia
german
holland
india
indiana
irish
islam
israel
jordan
kenya
latina
latino
norman
persia
roman
sierra
welsh
)"));
}

}  // namespace detail

const WordSet& world_places() {
  static const WordSet places = to_set(section_list(embedded_places(), "WORLD_PLACES", true));
  return places;
}

}  // namespace tw::gazetteer
