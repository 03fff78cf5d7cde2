// The learners of the folder's pre-scan that need more than single words:
// quoted company names under a Cyrillic legal form, the short forms of the
// companies a text writes in full, brand phrases of a given name and a
// business noun ("INGRID Analytics"), and partner firms written as two words
// joined by "&" before the rest of the firm's name. Each takes any texts and
// never fails on text; their phrases become one pattern (`org_phrase_rx`).
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/regex.h"

namespace tw {

// Texts longer than this are cut down to their candidate lines before the
// two costly learners run.
inline constexpr size_t PAIR_SCAN_WHOLE = 200'000;

// Quoted names under a Cyrillic legal form ('ООО «Halvard Freight»') that are
// no person's name, in lower case with single blanks.
std::set<std::u32string> org_phrases_of(const std::vector<std::u32string>& texts);
// The phrases by which the organisation finder knows each text's companies
// (two words or more, Latin), and each cut before its trailing trade words
// down to two words.
std::set<std::u32string> company_phrases_of(const std::vector<std::u32string>& texts);
// A given name (no common family name) before a business noun, in lower case.
std::set<std::u32string> name_phrases_of(const std::vector<std::u32string>& texts);
// Partner firms: the key "first & second" (lower case, NFC) of every pair an
// organisation name opens with, and the rests of the names written after it.
std::map<std::u32string, std::set<std::u32string>> firm_pairs_of(const std::vector<std::u32string>& texts);

// One case-insensitive pattern finding any of the phrases, words apart by
// white space, underscores, dots or hyphens, and the two halves of a pair
// phrase ("a & b") joined by "&", "+", "and" or "und"; never next to a letter
// or digit. None when no phrase is left.
std::shared_ptr<const Regex> org_phrase_rx(const std::vector<std::u32string>& phrases);
std::shared_ptr<const Regex> org_phrase_rx(const std::set<std::u32string>& phrases);

// Whether a text may hold a partner pair at all ("&", "+", " and ", " und ").
bool may_hold_pair(std::u32string_view text);

}  // namespace tw
