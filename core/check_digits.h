// The check-digit sums that detection, the table rules and the stand-in maker
// share: a number detection accepts as a card or an IBAN is checked by the
// same sum that gives a stand-in its valid check digits.
#pragma once

#include <string_view>

namespace tw {

// The Luhn (mod 10) sum of decimal digits of any script: every second digit
// from the right doubled (the rightmost not), a doubled digit over 9 less 9.
// -1 when a character is no decimal digit.
int luhn_sum(std::u32string_view digits);
// One or more decimal digits whose Luhn sum is a multiple of ten.
bool luhn_valid(std::u32string_view digits);
// A GS1 barcode number (EAN-8, UPC-A, EAN-13, GTIN-14): 8, 12, 13 or 14 ASCII
// digits whose last is the check digit of the others weighted 3 and 1 from
// the right.
bool gs1_valid(std::u32string_view digits);
// The remainder modulo 97 of the number a string of ASCII digits and capitals
// spells when each capital stands for its two digits (A = 10 ... Z = 35), as
// the IBAN check reads it; -1 for any other character.
int iban_mod97(std::u32string_view chars);

}  // namespace tw
