// Letter-case styles and check digits.
#include "core/case_style.h"

#include <stdexcept>
#include <vector>

#include "core/check_digits.h"
#include "core/text.h"

namespace tw::detail {

// Sorts a word's capitals into a one-letter style that _apply can put on other text, completes
// card and IBAN bodies with check digits, and measures the longest run two strings share. The
// check-digit functions take their sums from core/check_digits.h and throw on characters that
// cannot be summed.
std::string _style(std::u32string_view word) {
  size_t letters = 0;
  bool all_upper = true, all_lower = true;
  for (char32_t c : word) {
    if (!is_letter(c)) continue;
    ++letters;
    all_upper = all_upper && is_upper(c);
    all_lower = all_lower && is_lower(c);
  }
  if (letters == 0) return "T";
  if (letters > 1 && all_upper) return "U";
  auto cap = [](char32_t c) { return c >= U'A' && c <= U'Z'; };
  bool mc = word.size() > 3 && word[0] == U'M' && word[1] == U'c' && cap(word[2]);
  bool mac = word.size() > 3 && word.substr(0, 3) == U"Mac" && cap(word[3]);
  // The small c or ac keeps all_upper false, so the rest is judged alone: "McDONALD" gives "U",
  // "McDonald" gives "T".
  if (letters > 3 && (mc || mac)) {
    size_t prefix = word.substr(1, 2) == U"ac" ? 3 : 2;
    bool rest_upper = true;
    for (char32_t c : word.substr(prefix))
      if (is_letter(c) && !is_upper(c)) rest_upper = false;
    if (rest_upper) return "U";
  }
  if (all_lower) return "l";
  return "T";
}

std::u32string _apply(std::u32string_view text, std::string_view style) {
  if (style == "U") return to_upper(text);
  if (style == "l") return to_lower(text);
  if (text.empty() || !is_lower(text[0])) return std::u32string(text);
  return to_upper(text.substr(0, 1)) + std::u32string(text.substr(1));
}

char32_t _luhn_digit(std::u32string_view body) {
  for (char32_t c : body)
    if (c < U'0' || c > U'9') throw std::invalid_argument("card body is not decimal digits");
  // The check digit takes the rightmost place, so the body's digits are
  // summed as they will stand: followed by one more digit.
  int sum = luhn_sum(std::u32string(body) + U'0');
  // The outer % 10 turns 10 into 0. Body "18" is summed as "180", giving 8, so the digit is 2.
  return static_cast<char32_t>(U'0' + (10 - sum % 10) % 10);
}

std::u32string _iban_check(std::u32string_view country, std::u32string_view bban) {
  int rem = iban_mod97(to_upper(std::u32string(bban) + std::u32string(country) + U"00"));
  if (rem < 0) throw std::invalid_argument("IBAN holds a character without a base-36 value");
  // rem is 0 to 96, so check is 2 to 98 and fits two digits; 5 becomes "05".
  int check = 98 - rem;
  return {static_cast<char32_t>(U'0' + check / 10), static_cast<char32_t>(U'0' + check % 10)};
}

size_t _lcs_len(std::u32string_view a, std::u32string_view b) {
  std::vector<size_t> prev(b.size() + 1, 0), cur(b.size() + 1, 0);
  size_t best = 0;
  for (char32_t ca : a) {
    for (size_t j = 1; j <= b.size(); ++j) {
      // cur[j] is the length of the common run ending at ca and b[j - 1]; a mismatch resets it.
      // Index 0 stays 0 in both rows.
      cur[j] = ca == b[j - 1] ? prev[j - 1] + 1 : 0;
      if (cur[j] > best) best = cur[j];
    }
    std::swap(prev, cur);
  }
  return best;
}

}  // namespace tw::detail
