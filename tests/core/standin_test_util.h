// Helpers the number stand-in tests share: checks of layout and digits.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "core/pseudonymizer.h"
#include "core/text.h"

namespace tw::testing_util {

inline std::string U8(std::u32string_view s) { return to_utf8(s); }
inline std::u32string R(Pseudonymizer& p, std::u32string_view v, std::string_view type) { return p.replace(v, type); }

// Same length; digits where digits were, letters where letters were, and
// every other character unchanged.
inline ::testing::AssertionResult SameLayout(std::u32string_view in, std::u32string_view out) {
  if (in.size() != out.size())
    return ::testing::AssertionFailure() << U8(in) << " -> " << U8(out) << ": length differs";
  for (size_t i = 0; i < in.size(); ++i) {
    bool same_kind = is_decimal(in[i]) ? is_decimal(out[i]) : is_letter(in[i]) ? is_letter(out[i]) : in[i] == out[i];
    if (!same_kind) return ::testing::AssertionFailure() << U8(in) << " -> " << U8(out) << ": differs at " << i;
  }
  return ::testing::AssertionSuccess();
}

inline std::u32string DigitsOf(std::u32string_view s) {
  std::u32string d;
  for (char32_t c : s)
    if (is_decimal(c)) d += c;
  return d;
}

inline int Number(std::u32string_view s) { return std::stoi(U8(s)); }

inline bool LuhnValid(std::u32string_view digits) {
  int sum = 0;
  for (size_t k = 0; k < digits.size(); ++k) {
    int v = static_cast<int>(digits[digits.size() - 1 - k] - U'0');
    if (k % 2) v = v * 2 > 9 ? v * 2 - 9 : v * 2;
    sum += v;
  }
  return sum % 10 == 0;
}

}  // namespace tw::testing_util
