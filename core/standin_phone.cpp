// Stand-ins of phone numbers: the value as written with some digits replaced,
// so it still reads as a number of the same kind and region. The
// international prefix, a bracketed trunk zero and the first national digit
// stay; a North American number stays within its area-code group (a state,
// the other geographic codes, or the toll-free and premium codes).
#include <mutex>
#include <set>
#include <stdexcept>
#include <unordered_map>

#include "core/digit_text.h"
#include "core/pseudonymizer.h"
#include "core/tables/places.h"
#include "core/regex.h"
#include "core/tags.h"
#include "core/text.h"

namespace tw {
namespace {

// The two-digit country codes recognised when a country code is read off a
// run of digits.
const std::set<std::u32string> CC_TWO = {
    U"20", U"27", U"30", U"31", U"32", U"33", U"34", U"36", U"39", U"40", U"41", U"43", U"44", U"45", U"46",
    U"47", U"48", U"49", U"51", U"52", U"53", U"54", U"55", U"56", U"57", U"58", U"60", U"61", U"62", U"63",
    U"64", U"65", U"66", U"81", U"82", U"84", U"86", U"90", U"91", U"92", U"93", U"94", U"95", U"98"};

constexpr int NON_GEOGRAPHIC[] = {800, 833, 844, 855, 866, 877, 888, 900};
constexpr uint64_t PER_CODE = 8000000;  // exchanges 200-999 times lines 0000-9999

bool valid_area(int a) { return a >= 200 && a <= 999 && a % 100 != 11; }
bool non_geographic(int a) {
  for (int c : NON_GEOGRAPHIC)
    if (c == a) return true;
  return false;
}

struct AreaGroups {
  struct Group {
    std::string name;
    std::vector<int> codes;
  };
  std::vector<Group> groups;
  std::unordered_map<int, std::pair<size_t, size_t>> index;  // code -> (group, position)
  std::vector<int> geographic;                               // all 784, ascending
};

AreaGroups build_area_groups() {
  AreaGroups g;
  std::set<int> taken;
  for (const auto& [state, codes] : *places::US_AREA_CODES) {
    AreaGroups::Group group{state, {}};
    for (const std::string& text : codes) {
      int code = std::stoi(text);
      if (valid_area(code) && !non_geographic(code) && taken.insert(code).second) group.codes.push_back(code);
    }
    if (!group.codes.empty()) g.groups.push_back(std::move(group));
  }
  AreaGroups::Group geo{"geo", {}}, toll{"toll", {}};
  for (int a = 200; a <= 999; ++a) {
    if (!valid_area(a)) continue;
    if (non_geographic(a)) {
      toll.codes.push_back(a);
      continue;
    }
    g.geographic.push_back(a);
    if (!taken.count(a)) geo.codes.push_back(a);
  }
  g.groups.push_back(std::move(geo));
  g.groups.push_back(std::move(toll));
  for (size_t gi = 0; gi < g.groups.size(); ++gi)
    for (size_t k = 0; k < g.groups[gi].codes.size(); ++k) g.index[g.groups[gi].codes[k]] = {gi, k};
  return g;
}

// Built once per process; key-independent.
const AreaGroups& _area_groups() {
  static const AreaGroups g = build_area_groups();
  return g;
}

bool nanp_digit(char32_t c) { return c >= U'2' && c <= U'9'; }

// What follows the main number: an extension marker and its digits.
const Regex& extension_rx() {
  static const Regex rx(UR"((?i)[\s\x{1C}-\x{1F}]*(?:extension|ext\.|ext|x|#)[\s\x{1C}-\x{1F}]*\d+[\s\x{1C}-\x{1F}]*\z)");
  return rx;
}

}  // namespace

std::u32string Pseudonymizer::_t_phone(const std::u32string& value) {
  // 1. Split off an extension that follows at least one digit.
  std::u32string main = value, ext;
  Match m;
  if (extension_rx().search(value, m)) {
    std::u32string_view before = std::u32string_view(value).substr(0, m.start());
    bool has_digit = false;
    for (char32_t c : before) has_digit = has_digit || is_decimal(c);
    if (has_digit) {
      main = value.substr(0, m.start());
      ext = value.substr(m.start());
    }
  }
  // 2. The digits of the main part.
  std::vector<size_t> at;
  std::u32string D;
  for (size_t i = 0; i < main.size(); ++i)
    if (is_decimal(main[i])) {
      at.push_back(i);
      D += main[i];
    }
  if (D.size() < 4) return _shape(value, tags::PHONE_SHORT);

  // 3. International prefix and country code.
  size_t s0 = 0;
  while (s0 < main.size() && is_space(main[s0])) ++s0;
  std::u32string_view s = std::u32string_view(main).substr(s0);
  auto digit_run = [&](size_t from) {
    size_t e = from;
    while (e < s.size() && is_decimal(s[e])) ++e;
    return e;
  };
  std::u32string cc;
  size_t kept = 0;
  if (!s.empty() && s[0] == U'+') {
    size_t from = 1;
    if (from < s.size() && is_space(s[from])) ++from;
    size_t e = digit_run(from);
    if (e - from >= 1 && e - from <= 3 && e < s.size()) {
      cc = std::u32string(s.substr(from, e - from));
    } else if (D[0] == U'1' || D[0] == U'7') {
      cc = D.substr(0, 1);
    } else if (CC_TWO.count(D.substr(0, 2))) {
      cc = D.substr(0, 2);
    } else {
      cc = D.substr(0, 3);
    }
    kept = cc.size();
  } else if (s.size() > 2 && s[0] == U'0' && s[1] == U'0') {
    size_t e = digit_run(2);
    if (e - 2 >= 1 && e - 2 <= 3 && e < s.size()) {
      cc = std::u32string(s.substr(2, e - 2));
      kept = cc.size() + 2;
    }
  }
  std::vector<bool> keep(D.size(), false);
  for (size_t k = 0; k < kept && k < D.size(); ++k) keep[k] = true;

  // 4. A trunk zero written in brackets, as in (0), stays.
  for (size_t i = 0; i < main.size(); ++i) {
    if (main[i] != U'(') continue;
    size_t j = i + 1;
    while (j < main.size() && is_space(main[j])) ++j;
    if (j >= main.size() || main[j] != U'0') continue;
    size_t zero = j++;
    while (j < main.size() && is_space(main[j])) ++j;
    if (j < main.size() && main[j] == U')')
      for (size_t k = 0; k < at.size(); ++k)
        if (at[k] == zero) keep[k] = true;
  }

  // 5. The national digits get their stand-in in the same places.
  std::u32string N;
  for (size_t k = 0; k < D.size(); ++k)
    if (!keep[k]) N += D[k];
  std::u32string fresh = _national(N, cc);
  std::u32string out = main;
  for (size_t k = 0, f = 0; k < D.size(); ++k)
    if (!keep[k]) out[at[k]] = fresh[f++];

  // 6. The extension: one stand-in per extension, whatever the number.
  if (!ext.empty()) {
    std::u32string digits;
    for (char32_t c : ext)
      if (is_decimal(c)) digits += c;
    std::string tweak(tags::PHONE_EXT);
    tweak += "|" + std::to_string(digits.size());
    std::u32string mapped = _digits(digits, tweak, false);
    for (size_t i = 0, f = 0; i < ext.size(); ++i)
      if (is_decimal(ext[i])) ext[i] = mapped[f++];
    out += ext;
  }
  return out;
}

std::u32string Pseudonymizer::_national(std::u32string_view N, std::u32string_view cc) {
  if (N.empty()) return {};
  bool nanp = cc == U"1" || (cc.empty() && ((N.size() == 10 && N[0] != U'0') || (N.size() == 11 && N[0] == U'1') ||
                                              (N.size() == 7 && N[0] != U'0' && N[0] != U'1')));
  if (nanp) {
    if (N.size() == 11 && N[0] == U'1') return U"1" + _nanp10(N.substr(1));
    if (N.size() == 10) return _nanp10(N);
    if (N.size() == 7 && cc.empty()) return _nanp7(N);
  }
  size_t head = (N[0] == U'0' && N.size() > 2) ? 2 : 1;
  if (N.size() == 1) return _digits(N, tags::PHONE_ONE, false);
  std::string tweak(tags::PHONE_REST);
  tweak += "|" + to_utf8(N.substr(head - 1, 1)) + "|" + std::to_string(N.size() - head);
  return std::u32string(N.substr(0, head)) + _digits(N.substr(head), tweak, false);
}

std::u32string Pseudonymizer::_nanp10(std::u32string_view nat) {
  if (nat.size() != 10) throw std::invalid_argument("not ten digits");
  const AreaGroups& g = _area_groups();
  bool ascii = detail::ascii_digits(nat);
  int A = ascii ? static_cast<int>(detail::digits_value(nat.substr(0, 3))) : 0;
  if (ascii && valid_area(A) && nanp_digit(nat[3])) {
    auto [gi, pos] = g.index.at(A);
    const auto& group = g.groups[gi];
    uint64_t E = detail::digits_value(nat.substr(3, 3)), L = detail::digits_value(nat.substr(6, 4));
    u128 n = static_cast<u128>(group.codes.size()) * PER_CODE;
    u128 x = static_cast<u128>(pos) * PER_CODE + (E - 200) * 10000 + L;
    std::string tweak(tags::PHONE_NANP10);
    tweak += "|" + group.name;
    uint64_t y = static_cast<uint64_t>(_cycle(n, x, tweak));
    uint64_t r = y % PER_CODE;
    return detail::padded(static_cast<uint64_t>(group.codes[y / PER_CODE]), 3) + detail::padded(200 + r / 10000, 3) +
           detail::padded(r % 10000, 4);
  }
  // An invalid area code or exchange gets a valid one: a hash, never the input.
  u128 h = _h({tags::PHONE_NANP10_HASH, nat});
  int area = g.geographic[static_cast<size_t>(h % g.geographic.size())];
  return detail::padded(static_cast<uint64_t>(area), 3) + detail::padded(200 + static_cast<uint64_t>((h >> 20) % 800), 3) +
         detail::padded(static_cast<uint64_t>((h >> 40) % 10000), 4);
}

std::u32string Pseudonymizer::_nanp7(std::u32string_view nat) {
  if (nat.size() != 7) throw std::invalid_argument("not seven digits");
  if (detail::ascii_digits(nat) && nanp_digit(nat[0])) {
    uint64_t x = (detail::digits_value(nat.substr(0, 3)) - 200) * 10000 + detail::digits_value(nat.substr(3));
    uint64_t y = static_cast<uint64_t>(_cycle(PER_CODE, x, tags::PHONE_NANP7));
    return detail::padded(200 + y / 10000, 3) + detail::padded(y % 10000, 4);
  }
  u128 h = _h({tags::PHONE_NANP7_HASH, nat});
  return detail::padded(200 + static_cast<uint64_t>(h % 800), 3) + detail::padded(static_cast<uint64_t>((h >> 20) % 10000), 4);
}

}  // namespace tw
