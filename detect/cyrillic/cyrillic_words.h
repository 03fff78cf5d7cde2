// What the Cyrillic name finders share among themselves: the word sets and
// tests of Cyrillic names (readings, sentence starts, company words), the
// way back from a foreign name in Cyrillic to its Latin spellings, and the
// finders that `cyr_persons` gathers. Exposed to this folder and its tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/tables/ru_morph.h"
#include "core/text_set.h"
#include "detect/cyrillic/cyrillic_names.h"

namespace tw::detail {

using CyrRange = std::pair<size_t, size_t>;
using CyrRanges = std::vector<CyrRange>;

// Letter classes of the Russian and Ukrainian alphabets, for patterns.
#define TW_CYR_UP U"[А-ЯЁЇІЄҐ]"
#define TW_CYR_LO U"[а-яёїієґ]"

bool is_cyr_upper(char32_t c);
bool is_cyr_lower(char32_t c);

// Where a word opening with a Cyrillic capital (`is_cyr_upper`) can start:
// each such capital that no letter or number stands right before, ascending.
// A name pattern that opens so is tried at these places alone (`find_all_at`,
// `search_at`) instead of at every character of a text of Cyrillic words.
std::vector<size_t> cyr_capital_starts(std::u32string_view text);

// The readings of a word in the Russian and Ukrainian name lexicon.
const std::vector<ru_morph::Reading>& name_readings(std::u32string_view w);
inline bool has_reading(std::u32string_view w) { return !name_readings(w).empty(); }

// Organisation forms, business nouns and place names that are never a surname.
const FixedTextSet& NOT_SUR();
// Second words of company names ("Трейд", "Сервис"), never part of a person's name.
const FixedTextSet& BIZ_NOUNS();
// Lower-case Cyrillic place words and common Russian words.
const FixedTextSet& _cyr_places();

// Offset `s` opens a sentence (a line, a list item, after a full stop or an opening quote).
bool _sentence_start(std::u32string_view text, size_t s);
// A street word ("ул.", "проспект", "имени") stands right before offset s:
// a surname there names the street.
bool _street_word_before(std::u32string_view text, size_t s);
// The text between a and b is one to three blanks or tabs.
bool _same_line_gap(std::u32string_view text, size_t a, size_t b);

// Sorted by start, longer first; an overlapping span widens the kept one
// (which takes the higher score) or is dropped when it lies inside.
std::vector<ScoredRange> _merge(std::vector<ScoredRange> spans);

// Given names and short forms written in lower case inside lower-case sentences.
CyrRanges cyr_lower_register(std::u32string_view text);

// Transliteration back to Latin: at most `cap` lower-case spellings of a
// lower-case Cyrillic word; empty when a letter has no spelling.
std::vector<std::u32string> _ftr(std::u32string_view w, size_t cap = 64);
// The spellings of the word and of its nominative bases.
std::vector<std::u32string> _latin_forms(std::u32string_view word);
// The lower-cased word and its possible nominative forms.
std::vector<std::u32string> _cyr_case_bases(std::u32string_view w);
// (given names, surnames) of every locale and world name class, lower case.
const std::pair<FixedTextSet, FixedTextSet>& _foreign_lists();
// A Latin spelling of a case base of `w` is a listed given name or surname.
bool _foreign_known(std::u32string_view w, const FixedTextSet& first, const FixedTextSet& last);
// Chinese syllables in Cyrillic (Palladius) and the test for a Chinese given name.
std::optional<std::u32string> _palladius_syl(std::u32string_view syl);
std::optional<std::vector<std::u32string>> _pinyin_split(std::u32string_view w);
bool _palladius_given(std::u32string_view w);
// Consonant skeletons of a Latin and of a Cyrillic name, and the consonants in one.
std::vector<std::u32string> _lat_skel(std::u32string_view w);
std::vector<std::u32string> _cyr_skel(std::u32string_view w);
int _cons(std::u32string_view k);

// Foreign names written in Cyrillic.
CyrRanges cyr_foreign_pairs(std::u32string_view text, const FixedTextSet& first, const FixedTextSet& last,
                            const FixedTextSet* places = nullptr);
CyrRanges cyr_chinese_pairs(std::u32string_view text);
CyrRanges cyr_english_pairs(std::u32string_view text);
CyrRanges cyr_world_given(std::u32string_view text);
// Other forms of the foreign name words inside the spans.
CyrRanges cyr_recurring(std::u32string_view text, const CyrRanges& spans);
// Names after job titles, contract parties, sole-trader marks and form labels.
CyrRanges cyr_slot_persons(std::u32string_view text);

}  // namespace tw::detail
