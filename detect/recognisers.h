// The pattern recognisers of the language layer: e-mail addresses (with the
// public domain-suffix list), IBANs, payment cards, IP addresses, crypto
// wallets, US SSN and ITIN, UK NINO, NHS and driving-licence numbers and
// medical licence numbers, each validated by format and checksum and scored,
// with context words raising the score.
#pragma once

#include <string_view>
#include <vector>

#include "detect/language.h"

namespace tw::lang {

// Results of the pattern recognisers over `text`, in registry order.
std::vector<RecogniserResult> recognise_patterns(std::u32string_view text);
// The IBAN check: country, length and mod-97 check digits (blanks ignored).
bool iban_checks(std::u32string_view value);

}  // namespace tw::lang
