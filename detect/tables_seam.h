// The one place where detection reads the reference word lists and the town
// gazetteer, as sets of code-point strings. Every list holds lower-case words
// unless its comment says otherwise.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/text_set.h"

namespace tw::tables_seam {

// Read-only: each list is built once and then only asked, so a flat table
// answers faster than a node-based set. Walking a list gives the order the
// word set it was built as gave.
using WordSet = FixedTextSet;

// (given names, family names) of every name locale.
const std::pair<WordSet, WordSet>& name_lexicon();
// Given names of the English locales.
const WordSet& en_first_names();
// Short forms of English given names ("jen", "steph", "tom").
const WordSet& en_short_forms();
// The short forms of one English given name, in lower case ("desmond" ->
// "des", "dez"); none when it has no listed short forms.
const std::vector<std::u32string>& en_short_forms_of(std::u32string_view lower_given);
// Words that are never a person's name on their own.
const WordSet& NOT_NAMES();
// Legal forms and business nouns that end an organisation's name.
const WordSet& ORG_SUFFIXES();
// Local parts of shared mailboxes.
const WordSet& ROLE_MAILBOXES();
// Prefixes of personal-profile links (host and path start), compared by substring.
const std::vector<std::u32string>& PERSONAL_URL_HOSTS();
// Two-letter US state codes, upper case.
const WordSet& US_STATE_ABBR();
// The town gazetteer.
const WordSet& PLACES();
// Nation, region and religion words that are also given names.
const WordSet& RELIGION_NATION_NAMES();

// Family names of the English locales.
const WordSet& en_last_names();
// Honorifics and titles, with and without a full stop.
const WordSet& TITLES();
// Brand and company names that are also family or given names, and those of
// them common enough as family names that the brand reading vetoes nothing.
const WordSet& EPONYMOUS_BRANDS();
const WordSet& AMBIGUOUS_BRANDS();
// Stems that name a business when "'s" follows; family names that are well-known companies.
const WordSet& POSSESSIVE_BRANDS();
const WordSet& WARNER_LIKE_BRANDS();
// Brand and company words of every kind, case-folded ("chase", "orange", "delta").
const WordSet& brand_words();
// Country, state and region words, never a personal town.
const WordSet& non_personal_places();
// Greeting words as a pattern alternation (no group, no boundaries), matched in any letter case.
std::u32string_view GREETINGS();
// The general census surname list, most common first (a name may repeat).
const std::vector<std::u32string>& census_general();
// Every surname of every census spelling family, each once.
const WordSet& census_all();
// Ordinary lower-case English words.
const WordSet& english();
// Capitalised world-region names by class key ("in:M", "zh:L", ...; a key ending ":L" holds family names).
const std::vector<std::pair<std::string, std::vector<std::u32string>>>& name_classes();
// Lower-case Latin spellings of Cyrillic given names.
const WordSet& latin_given();
// Place names outside the UK and North America; Cyrillic place words and
// Russian filler words; lower case.
const WordSet& world_places();
const WordSet& cyr_places();
// True when the Russian name morphology has a reading of the word in any case form.
bool has_ru_name_reading(std::u32string_view word);

// Throws tw::Error when a table is missing (empty): a detection run on a
// missing word list would report files as redacted while under-redacting them.
void check_tables();

}  // namespace tw::tables_seam
