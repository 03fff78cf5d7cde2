// The check-digit sums that detection, the table rules and the stand-in maker
// share: a number detection accepts as a card or an IBAN is checked by the
// same sum that gives a stand-in its valid check digits. Every check-digit sum
// of the program lives here.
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

// Luhn over ASCII digits only: any other character, or no digit, fails.
bool ascii_luhn_valid(std::u32string_view digits);
// Ten ASCII digits whose last is the weighted modulo-11 check digit of the
// first nine (weights 10 down to 2) as an NHS number carries it; a check of
// 10 is never valid.
bool nhs_mod11_valid(std::u32string_view digits);
// Seven ASCII digits whose last is the DEA registration check digit: the
// last digit of the first, third and fifth digits plus twice the second,
// fourth and sixth.
bool dea_sum_valid(std::u32string_view digits);
// Nine ASCII digits whose ABA routing sum (weights 3, 7, 1 repeated) is a
// multiple of ten.
bool aba_sum_valid(std::u32string_view digits);
// The check digit of a field of a travel document's machine-readable zone:
// digits count as themselves, capitals A to Z as 10 to 35 and the filler "<"
// as 0, weighted 7, 3, 1 repeated; the sum modulo 10. -1 for any other
// character.
int mrz_check_digit(std::u32string_view field);

}  // namespace tw
