// Reading decimal digits of any script, writing numbers as ASCII digits, and
// English ordinal suffixes.
#include "core/digit_text.h"

#include <unicode/uchar.h>

namespace tw::detail {

// ASCII digits are answered first, without a call to ICU.
int digit_value(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (u_charType(static_cast<UChar32>(c)) != U_DECIMAL_DIGIT_NUMBER) return -1;
  return u_charDigitValue(static_cast<UChar32>(c));
}

uint64_t digits_value(std::u32string_view digits) {
  // Eighteen digits stay below 10^18 and cannot overflow. An empty run reads as 0.
  if (digits.size() > 18) return UINT64_MAX;
  uint64_t v = 0;
  for (char32_t c : digits) {
    int d = digit_value(c);
    if (d < 0) return UINT64_MAX;
    v = v * 10 + static_cast<uint64_t>(d);
  }
  return v;
}

// The loop runs at least once, so 0 gives "0". The width is only a minimum: 7 at width 3 gives
// "007", while 1234 stays "1234".
std::u32string padded(uint64_t n, size_t width) {
  std::u32string s;
  do {
    s.insert(s.begin(), static_cast<char32_t>(U'0' + n % 10));
    n /= 10;
  } while (n);
  if (s.size() < width) s.insert(s.begin(), width - s.size(), U'0');
  return s;
}

bool ascii_digits(std::u32string_view s) {
  if (s.empty()) return false;
  for (char32_t c : s)
    if (c < U'0' || c > U'9') return false;
  return true;
}

std::u32string _ordinal(int n) {
  // Tested on the last two digits before the last one alone: 111 takes "th", but 121 takes "st".
  if (n % 100 >= 11 && n % 100 <= 13) return U"th";
  switch (n % 10) {
    case 1: return U"st";
    case 2: return U"nd";
    case 3: return U"rd";
    default: return U"th";
  }
}

}  // namespace tw::detail
