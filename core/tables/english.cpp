// Reads the embedded English word table once and derives the company word
// sets from it and the brand tables.
#include "core/tables/english.h"

#include "core/tables/brands.h"
#include "core/tables/embed.h"
#include <unicode/unistr.h>

TW_EMBEDDED(english)

namespace tw::english::detail {

namespace {
// Full Unicode case folding; the tables read nothing else of the core.
std::string fold(const std::string& s) {
  std::string out;
  icu::UnicodeString::fromUTF8(s).foldCase().toUTF8String(out);
  return out;
}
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
