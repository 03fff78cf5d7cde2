// Letter-case styles and check digits: plain functions the type handlers of
// the stand-in maker share. A stand-in takes its original's style: a name in
// capitals gets a stand-in in capitals.
#pragma once

#include <string>
#include <string_view>

namespace tw::detail {

// "U" all capitals (two or more letters, or a Mc/Mac name with the rest in
// capitals), "l" all small letters, "T" anything else.
std::string _style(std::u32string_view word);
// The text in a style; the title style only raises a small first letter.
std::u32string _apply(std::u32string_view text, std::string_view style);
// Luhn check digit of a card number body (decimal digits).
char32_t _luhn_digit(std::u32string_view body);
// ISO 7064 MOD 97-10 check digits of an IBAN; throws on a character that is
// not an ASCII letter or digit.
std::u32string _iban_check(std::u32string_view country, std::u32string_view bban);
// Length of the longest common substring, compared exactly.
size_t _lcs_len(std::u32string_view a, std::u32string_view b);

}  // namespace tw::detail
