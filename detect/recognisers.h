// The pattern recognisers of the language layer: e-mail addresses (with the
// public domain-suffix list), IBANs, payment cards, IP addresses, crypto
// wallets, US SSN and ITIN, UK NINO, NHS and driving-licence numbers and
// medical licence numbers, each validated by format and checksum and scored,
// with context words raising the score.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "detect/language.h"

namespace tw::lang {

// Results of the pattern recognisers over `text`, in registry order.
// `spaced`, when given, is `text` as `with_plain_spaces` makes it, and
// `word_starts` where the words of `text` start (`detail::word_starts`).
std::vector<RecogniserResult> recognise_patterns(std::u32string_view text, std::u32string_view spaced = {},
                                                 const std::vector<size_t>* word_starts = nullptr);
// The IBAN check: country, length and mod-97 check digits (blanks ignored).
bool iban_checks(std::u32string_view value);

// The recognisers' patterns, and the places where one matches in `text`:
// found by trying only where a value can start, or (`every_place`) by a
// search of the whole text, which must give the same.
size_t _pattern_count();
std::vector<std::pair<size_t, size_t>> _pattern_matches(size_t k, std::u32string_view text, bool every_place);

}  // namespace tw::lang
