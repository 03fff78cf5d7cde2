// Letter-case styles and check digits.
#include "core/case_style.h"

#include <stdexcept>
#include <vector>

#include "core/text.h"

namespace tw::detail {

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
  int sum = 0, pos = 0;
  for (auto it = body.rbegin(); it != body.rend(); ++it, ++pos) {
    if (*it < U'0' || *it > U'9') throw std::invalid_argument("card body is not decimal digits");
    int d = static_cast<int>(*it - U'0');
    if (pos % 2 == 0) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    sum += d;
  }
  return static_cast<char32_t>(U'0' + (10 - sum % 10) % 10);
}

std::u32string _iban_check(std::u32string_view country, std::u32string_view bban) {
  std::u32string s = to_upper(std::u32string(bban) + std::u32string(country) + U"00");
  int rem = 0;
  for (char32_t c : s) {
    int v;
    if (c >= U'0' && c <= U'9') v = static_cast<int>(c - U'0');
    else if (c >= U'A' && c <= U'Z') v = static_cast<int>(c - U'A') + 10;
    else throw std::invalid_argument("IBAN holds a character without a base-36 value");
    rem = v >= 10 ? (rem * 100 + v) % 97 : (rem * 10 + v) % 97;
  }
  int check = 98 - rem;
  return {static_cast<char32_t>(U'0' + check / 10), static_cast<char32_t>(U'0' + check % 10)};
}

size_t _lcs_len(std::u32string_view a, std::u32string_view b) {
  std::vector<size_t> prev(b.size() + 1, 0), cur(b.size() + 1, 0);
  size_t best = 0;
  for (char32_t ca : a) {
    for (size_t j = 1; j <= b.size(); ++j) {
      cur[j] = ca == b[j - 1] ? prev[j - 1] + 1 : 0;
      if (cur[j] > best) best = cur[j];
    }
    std::swap(prev, cur);
  }
  return best;
}

}  // namespace tw::detail
