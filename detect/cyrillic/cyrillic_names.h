// Names of people written in Cyrillic (Russian and Ukrainian names in any
// case form, foreign names transliterated into Cyrillic, names in the slots of
// contracts and forms), East-European names written in Latin letters, and
// Cyrillic home addresses: the finders the chunk pass calls for them.
#pragma once

#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text_set.h"

namespace tw::detail {

struct ScoredRange {
  size_t start = 0;
  size_t end = 0;
  double score = 0;
  bool operator==(const ScoredRange&) const = default;
};

// The Cyrillic person names of a text, sorted, never overlapping; scores
// 0.55 to 0.8. Empty when the text holds no Cyrillic letter.
std::vector<ScoredRange> cyr_persons(std::u32string_view text);

// Cyrillic street addresses that are a home: a flat number, or a residence
// label before them on their line. Empty without a Cyrillic letter.
std::vector<std::pair<size_t, size_t>> cyr_home_addresses(std::u32string_view text);

// East-European names in Latin letters ("Olena Drozdenko", "KOVALENKO"), in
// text order, scores 0.55 to 0.75. `en_first`: English given names;
// `last_names`, `first_names`: the surnames and given names of every name
// locale; `places`: the town gazetteer; `is_oov`: a lower-case word is out of
// the vocabulary (may be empty).
std::vector<ScoredRange> latin_ee_persons(std::u32string_view text, const FixedTextSet& en_first,
                                          const FixedTextSet& last_names, const FixedTextSet& places,
                                          const std::function<bool(std::u32string_view)>& is_oov = {},
                                          const FixedTextSet* first_names = nullptr);

// A Latin word of at least five letters (a final possessive aside) with a
// strong East-Slavic, Georgian or Armenian surname ending, and no English word.
bool strong_surname_latin(std::u32string_view w);

}  // namespace tw::detail
