// Small helpers the number stand-ins share: reading decimal digits of any
// script, writing whole numbers back as ASCII digits of a fixed width, and
// the English ordinal suffix of a number (dates and house numbers).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tw::detail {

// The value of a decimal digit of any script, or -1 for any other character.
int digit_value(char32_t c);

// The digits of a run read as a number; a run too long to fit reads as
// UINT64_MAX, so range checks on it fail instead of wrapping.
uint64_t digits_value(std::u32string_view digits);

// n in ASCII decimal, zero-padded on the left to at least `width` digits.
std::u32string padded(uint64_t n, size_t width);

// True when every character of s is one of the ASCII digits 0-9 (and s is not empty).
bool ascii_digits(std::u32string_view s);

// "st", "nd", "rd" or "th" for n (11th, 12th and 13th take "th").
std::u32string _ordinal(int n);

}  // namespace tw::detail
