// The one place where detection reads the reference word lists and the town
// gazetteer, as sets of code-point strings. Every list holds lower-case words
// unless its comment says otherwise.
#pragma once

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tw::tables_seam {

using WordSet = std::unordered_set<std::u32string>;

// (given names, family names) of every name locale.
const std::pair<WordSet, WordSet>& name_lexicon();
// Given names of the English locales.
const WordSet& en_first_names();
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

// Throws tw::Error when a table is missing (empty): a detection run on a
// missing word list would report files as redacted while under-redacting them.
void check_tables();

}  // namespace tw::tables_seam
