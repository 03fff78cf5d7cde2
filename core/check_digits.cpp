// Luhn, GS1, IBAN (ISO 7064 MOD 97-10), NHS, DEA and ABA routing check-digit sums.
#include "core/check_digits.h"

#include "core/digit_text.h"

namespace tw {

// Computes and tests check digits over UTF-32 text, keeping no state between calls. luhn_sum works
// from the right and doubles every second digit; luhn_valid builds on it, and ascii_luhn_valid
// adds a test for ASCII digits. The functions that return a number give -1 for a character without
// a value. The NHS and DEA tests check only the length, so their callers must pass ASCII digits.
int luhn_sum(std::u32string_view digits) {
  int sum = 0;
  for (size_t k = 0; k < digits.size(); ++k) {
    int v = detail::digit_value(digits[digits.size() - 1 - k]);
    if (v < 0) return -1;
    if (k % 2 == 1) {
      v *= 2;
      if (v > 9) v -= 9;
    }
    sum += v;
  }
  return sum;
}

bool luhn_valid(std::u32string_view digits) {
  int sum = luhn_sum(digits);
  // An empty text sums to 0 and would pass, so it is refused separately.
  return !digits.empty() && sum >= 0 && sum % 10 == 0;
}

bool gs1_valid(std::u32string_view digits) {
  size_t n = digits.size();
  if (n != 8 && n != 12 && n != 13 && n != 14) return false;
  int sum = 0;
  for (size_t k = 0; k < n; ++k) {
    char32_t c = digits[n - 1 - k];
    if (c < U'0' || c > U'9') return false;
    // Weights run from the right, so one rule serves all four lengths.
    sum += static_cast<int>(c - U'0') * (k % 2 == 1 ? 3 : 1);
  }
  return sum % 10 == 0;
}

int iban_mod97(std::u32string_view chars) {
  int rem = 0;
  for (char32_t c : chars) {
    // A letter stands for two digits, 10 to 35, hence the factor 100. Reducing at each step keeps
    // rem below 97.
    if (c >= U'0' && c <= U'9') rem = (rem * 10 + static_cast<int>(c - U'0')) % 97;
    else if (c >= U'A' && c <= U'Z') rem = (rem * 100 + static_cast<int>(c - U'A') + 10) % 97;
    else return -1;
  }
  return rem;
}

bool ascii_luhn_valid(std::u32string_view digits) {
  for (char32_t c : digits)
    if (c < U'0' || c > U'9') return false;
  return luhn_valid(digits);
}

bool nhs_mod11_valid(std::u32string_view d) {
  if (d.size() != 10) return false;
  int sum = 0;
  for (int i = 0; i < 9; ++i) sum += int(d[i] - U'0') * (10 - i);
  // Remainder 0 gives 11, which counts as 0; remainder 1 gives 10, which no single digit can
  // match.
  int check = 11 - sum % 11;
  if (check == 11) check = 0;
  return check != 10 && check == int(d[9] - U'0');
}

bool dea_sum_valid(std::u32string_view d) {
  if (d.size() != 7) return false;
  auto v = [&](int i) { return int(d[i] - U'0'); };
  int sum = v(0) + v(2) + v(4) + 2 * (v(1) + v(3) + v(5));
  return sum % 10 == v(6);
}

bool aba_sum_valid(std::u32string_view digits) {
  if (digits.size() != 9) return false;
  int d[9];
  for (size_t i = 0; i < 9; ++i) {
    if (digits[i] < U'0' || digits[i] > U'9') return false;
    d[i] = static_cast<int>(digits[i] - U'0');
  }
  int sum = 3 * (d[0] + d[3] + d[6]) + 7 * (d[1] + d[4] + d[7]) + (d[2] + d[5] + d[8]);
  return sum % 10 == 0;
}

int mrz_check_digit(std::u32string_view field) {
  static constexpr int weights[3] = {7, 3, 1};
  int sum = 0;
  for (size_t i = 0; i < field.size(); ++i) {
    const char32_t c = field[i];
    int v;
    if (c >= U'0' && c <= U'9') v = static_cast<int>(c - U'0');
    else if (c >= U'A' && c <= U'Z') v = static_cast<int>(c - U'A') + 10;
    else if (c == U'<') v = 0;
    else return -1;
    // "AB2" gives 70 + 33 + 2 = 105, so 5. A '<' adds nothing but still uses up a weight.
    sum += v * weights[i % 3];
  }
  return sum % 10;
}

}  // namespace tw
