// Stand-ins of payment card numbers (whole, masked, or only their last
// digits), IBANs, UK sort codes and account numbers. Length and layout stay,
// a card keeps its network prefix and passes the Luhn check, an IBAN keeps
// its country and gets correct check digits. Last-four groups go through the
// shared map, so a tail quoted alone agrees with the full number.
#include <stdexcept>

#include "core/case_style.h"
#include "core/check_digits.h"
#include "core/digit_text.h"
#include "core/pseudonymizer.h"
#include "core/tags.h"
#include "core/text.h"

namespace tw {
namespace {

bool is_mask(char32_t c) {
  return c == U'X' || c == U'x' || c == U'*' || c == U'•' || c == U'#' || c == U'.' || c == U'-' || is_space(c);
}
bool is_ascii_letter(char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'); }
bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// How many leading digits name the card network.
size_t _card_keep(std::u32string_view d) {
  for (std::u32string_view p : {U"6011", U"1800", U"2131"})
    if (d.substr(0, 4) == p) return 4;
  static const std::u32string_view TWO[] = {U"22", U"23", U"24", U"25", U"26", U"27", U"30", U"34", U"35", U"36",
                                            U"37", U"38", U"39", U"50", U"51", U"52", U"53", U"54", U"55", U"56",
                                            U"57", U"58", U"59", U"62", U"63", U"64", U"65", U"67"};
  for (std::u32string_view p : TWO)
    if (d.substr(0, 2) == p) return 2;
  return 1;
}

int _luhn_sum(std::u32string_view num) {
  int sum = luhn_sum(num);
  if (sum < 0) throw std::invalid_argument("card number holds a non-digit");
  return sum;
}

std::u32string digits_of(std::u32string_view s, std::vector<size_t>* at = nullptr) {
  std::u32string d;
  for (size_t i = 0; i < s.size(); ++i)
    if (is_decimal(s[i])) {
      d += s[i];
      if (at) at->push_back(i);
    }
  return d;
}

}  // namespace

std::u32string Pseudonymizer::_card_tail(std::u32string_view s) {
  if (s.size() < 4 || s.size() > 6) throw std::invalid_argument("card tail is not 4 to 6 digits");
  std::u32string out(s);
  out.replace(s.size() - 4, 4, _last4(s.substr(s.size() - 4)));
  // Each digit further left moves by a keyed non-zero step chosen by the real
  // digits to its right: it always changes, and a six-digit tail's stand-in
  // ends with that of its five- and four-digit tails.
  for (size_t i = s.size() - 4; i-- > 0;) {
    int d = detail::digit_value(s[i]);
    if (d < 0) throw std::invalid_argument("card tail holds a non-digit");
    u128 h = _h({tags::CARD_TAIL, s.substr(i + 1)});
    out[i] = static_cast<char32_t>(U'0' + (d + 1 + static_cast<int>(h % 9)) % 10);
  }
  return out;
}

std::optional<std::u32string> Pseudonymizer::_card_frag(std::u32string_view value) {
  size_t i = 0;
  while (i < value.size() && is_mask(value[i])) ++i;
  size_t j = i;
  while (j < value.size() && is_decimal(value[j])) ++j;
  size_t k = j;
  while (k < value.size() && is_space(value[k])) ++k;
  if (k != value.size() || j - i < 4 || j - i > 6) return std::nullopt;
  std::u32string out(value);
  out.replace(i, j - i, _card_tail(value.substr(i, j - i)));
  return out;
}

std::u32string Pseudonymizer::_t_credit_card(const std::u32string& value) {
  if (auto frag = _card_frag(value)) return *frag;
  std::vector<size_t> at;
  std::u32string d = digits_of(value, &at);
  size_t L = d.size();
  bool plain = true;
  for (char32_t c : trim(value))
    if (!is_decimal(c) && !is_space(c) && c != U'-' && c != U'.') plain = false;
  if (L < 8 || !plain) return L >= 4 ? _masked_card(value) : _shape(value, tags::CARD_SHAPE);

  size_t k = _card_keep(d);
  std::u32string prefix = d.substr(0, k);
  std::u32string nd = d;
  if (L >= k + 7) {
    // Long form: the tail through the shared maps, the middle deranged under
    // the real tail, and the seventh digit from the right (never doubled by
    // the Luhn sum) made to compensate.
    std::u32string last6 = d.substr(L - 6);
    nd.replace(L - 6, 6, _card_tail(last6));
    std::string tweak(tags::CARD_MIDDLE);
    tweak += "|" + to_utf8(prefix) + "|" + std::to_string(L) + "|" + to_utf8(last6);
    nd.replace(k, L - 7 - k, _digits(d.substr(k, L - 7 - k), tweak, false));
    nd[L - 7] = U'0';
    nd[L - 7] = static_cast<char32_t>(U'0' + (10 - _luhn_sum(nd) % 10) % 10);
  } else {
    std::string tweak(tags::CARD_SHORT);
    tweak += "|" + to_utf8(prefix) + "|" + std::to_string(L);
    std::u32string body = _digits(d.substr(k, L - 1 - k), tweak, false);
    nd = prefix + body;
    nd += detail::_luhn_digit(nd);
  }
  std::u32string out = value;
  for (size_t i = 0; i < L; ++i) out[at[i]] = nd[i];
  return out;
}

std::u32string Pseudonymizer::_masked_card(std::u32string_view value) {
  std::vector<std::pair<size_t, size_t>> runs;
  for (size_t i = 0; i < value.size();) {
    if (!is_decimal(value[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < value.size() && is_decimal(value[j])) ++j;
    runs.emplace_back(i, j);
    i = j;
  }
  size_t lead = 0;
  while (lead < value.size() && is_space(value[lead])) ++lead;
  std::u32string out(value);
  for (size_t r = 0; r < runs.size(); ++r) {
    auto [b, e] = runs[r];
    std::u32string_view run = value.substr(b, e - b);
    std::u32string fresh;
    if (r + 1 == runs.size() && run.size() >= 4 && run.size() <= 6) {
      fresh = _card_tail(run);
    } else if (r == 0 && b == lead) {
      // The issuer digits at the start stay.
      size_t keep = std::min<size_t>(6, run.size());
      fresh = std::u32string(run.substr(0, keep)) + _digits(run.substr(keep), tags::CARD_MASKED, false);
    } else {
      fresh = _digits(run, tags::CARD_MASKED, false);
    }
    out.replace(b, e - b, fresh);
  }
  return out;
}

std::u32string Pseudonymizer::_t_iban(const std::u32string& value) {
  std::vector<size_t> at;
  std::u32string c;
  for (size_t i = 0; i < value.size(); ++i)
    if (is_letter(value[i]) || is_decimal(value[i])) {
      at.push_back(i);
      c += value[i];
    }
  bool shaped = c.size() >= 8 && is_ascii_letter(c[0]) && is_ascii_letter(c[1]) && is_ascii_digit(c[2]) &&
                is_ascii_digit(c[3]);
  for (size_t i = 4; shaped && i < c.size(); ++i) shaped = is_ascii_letter(c[i]) || is_ascii_digit(c[i]);
  if (!shaped) return _shape(value, tags::IBAN_SHAPE);

  std::u32string country = c.substr(0, 2), bban = c.substr(4), fresh;
  std::u32string upper_country = to_upper(country);
  bool uk_form = (upper_country == U"GB" || upper_country == U"IE") && bban.size() == 18;
  for (size_t i = 0; uk_form && i < 18; ++i) uk_form = i < 4 ? is_ascii_letter(bban[i]) : is_ascii_digit(bban[i]);
  if (uk_form) {
    // Bank code stays; sort code and account agree with their stand-ins written alone.
    fresh = bban.substr(0, 4) + _sort_code(bban.substr(4, 6)) + _t_account_number(bban.substr(10));
  } else {
    std::vector<ShapeCell> cells;
    for (char32_t ch : bban) cells.push_back({ch, is_ascii_digit(ch) ? DIG : (ch >= U'a' ? LO : UP)});
    std::string tweak(tags::IBAN_BBAN);
    tweak += "|" + to_utf8(upper_country) + "|" + std::to_string(bban.size());
    fresh = _mixed(cells, tweak);
  }
  std::u32string check = detail::_iban_check(upper_country, to_upper(fresh));
  std::u32string all = country + check + fresh;
  std::u32string out = value;
  for (size_t i = 0; i < at.size(); ++i) out[at[i]] = all[i];
  return out;
}

std::u32string Pseudonymizer::_sort_code(std::u32string_view d6) { return _digits(d6, tags::SORT_CODE, false); }

std::u32string Pseudonymizer::_t_account_number(const std::u32string& value) {
  if (auto t = _tail4(value)) return *t;
  std::u32string_view v = trim(value);
  size_t lead = static_cast<size_t>(v.data() - value.data());
  auto ascii2 = [&](size_t i) { return i + 1 < v.size() && is_ascii_digit(v[i]) && is_ascii_digit(v[i + 1]); };
  auto is_sep = [](char32_t ch) { return ch == U'-' || ch == U'.' || is_space(ch); };
  // A sort code in three pairs with one separator used twice.
  if (v.size() == 8 && ascii2(0) && ascii2(3) && ascii2(6) && is_sep(v[2]) && v[2] == v[5]) {
    std::u32string six = std::u32string(v.substr(0, 2)) + std::u32string(v.substr(3, 2)) + std::u32string(v.substr(6, 2));
    std::u32string fresh = _sort_code(six);
    std::u32string out = value;
    for (size_t k = 0; k < 3; ++k) out.replace(lead + 3 * k, 2, fresh.substr(2 * k, 2));
    return out;
  }
  if (v.size() == 6 && detail::ascii_digits(v)) {
    std::u32string out = value;
    out.replace(lead, 6, _sort_code(v));
    return out;
  }
  std::vector<size_t> at;
  std::u32string d = digits_of(value, &at);
  if (d.size() >= 8) {
    size_t split = at[d.size() - 4];
    bool letter_after = false;
    for (size_t i = split; i < value.size(); ++i) letter_after = letter_after || is_ascii_letter(value[i]);
    if (!letter_after) {
      std::u32string last4 = d.substr(d.size() - 4);
      std::u32string fresh4 = _last4(last4);
      std::u32string out = value;
      for (size_t k = 0; k < 4; ++k) out[at[d.size() - 4 + k]] = fresh4[k];
      std::u32string_view head = std::u32string_view(value).substr(0, split);
      std::string tweak(tags::ACCOUNT_HEAD);
      tweak += "|" + to_utf8(last4);
      std::u32string new_head = _shape(head, tweak, true);
      if (new_head == head && last4 == U"0000") {
        // A number of zeros would otherwise come back whole.
        tweak += "|";
        tweak += tags::ACCOUNT_HEAD_ZEROS;
        new_head = _shape(head, tweak, false);
      }
      out.replace(0, split, new_head);
      return out;
    }
  }
  return _id(value);
}

}  // namespace tw
