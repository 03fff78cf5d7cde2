// Reads the embedded English word table once and derives the company word
// sets from it and the brand tables.
#include "core/tables/english.h"

#include "core/tables/brands.h"
#include "core/tables/embed.h"
#include "core/text.h"

TW_EMBEDDED(english)

namespace tw::english::detail {

namespace {
std::string fold(const std::string& s) { return to_utf8(casefold(from_utf8(s))); }
}  // namespace

WordList build_english_words() { return section_list(embedded_english(), "ENGLISH_WORDS", false); }

WordSet build_brands() {
  WordSet out;
  for (const std::string& b : *tw::brands::BRANDS) out.insert(fold(b));
  return out;
}

WordSet build_english() {
  WordSet out(ENGLISH_WORDS->begin(), ENGLISH_WORDS->end());
  out.insert(brands->begin(), brands->end());
  return out;
}

WordSet build_org_places() {
  WordSet out;
  for (const std::string& p : *tw::brands::PLACES) out.insert(fold(p));
  return out;
}

}  // namespace tw::english::detail
