// Stand-ins of identity, tax and licence numbers: US Social Security numbers,
// UK National Insurance numbers, EINs and ITINs, VAT numbers, passport and
// identity numbers and driving licences. A recognised number keeps its kind
// and stays valid; anything else gets one generic scramble shared by all
// these types, so a value gets the same stand-in whichever type it came as.
#include <algorithm>
#include <stdexcept>

#include "core/digit_text.h"
#include "core/pseudonymizer.h"
#include "core/regex.h"
#include "core/tags.h"
#include "core/text.h"

namespace tw {
namespace {

// Matches a written number against the known formats and replaces it by another of the same
// format, with separators and whitespace put back as they were. A recognised number is packed into
// a single integer below the count of allowed combinations, sent through _cycle and unpacked
// again, so prefixes and groups come from the allowed lists. _t_ssn handles Social Security and
// National Insurance numbers, and _t_tax_id and _id pass such numbers on to it. Input that fits no
// format ends in _generic_id. The order of the tests matters where formats overlap.
constexpr std::u32string_view NINO_A = U"ABCEGHJKLMNOPRSTWXYZ";   // 20 first letters
constexpr std::u32string_view NINO_B = U"ABCEGHJKLMNPRSTWXYZ";    // 19 second letters
constexpr std::u32string_view NINO_SUFFIX = U"ABCD";
constexpr uint64_t NINO_DIGITS = 1000000;

const std::vector<std::u32string>& NINO_PREFIXES() {
  static const std::vector<std::u32string> list = [] {
    const std::u32string_view barred[] = {U"BG", U"GB", U"KN", U"NK", U"NT", U"TN", U"ZZ"};
    std::vector<std::u32string> out;
    for (char32_t a : NINO_A)
      for (char32_t b : NINO_B) {
        std::u32string p{a, b};
        if (std::find(std::begin(barred), std::end(barred), p) == std::end(barred)) out.push_back(p);
      }
    return out;  // alphabetical: both alphabets are in order
  }();
  return list;
}

// SSN areas 001-899 without 666.
int ssn_area_position(int area) {
  // Closes the gap at 666 so that positions run from 0 to 897 without holes: 665 gives 664, 667
  // gives 665 and 899 gives 897. ssn_area_at is the inverse.
  if (area < 1 || area > 899 || area == 666) return -1;
  return area < 666 ? area - 1 : area - 2;
}
int ssn_area_at(uint64_t position) { return position < 665 ? static_cast<int>(position) + 1 : static_cast<int>(position) + 2; }
constexpr uint64_t SSN_AREAS = 898;

constexpr int EIN_PREFIXES[] = {1,  2,  3,  4,  5,  6,  10, 11, 12, 13, 14, 15, 16, 20, 21, 22, 23, 24, 25, 26, 27,
                                30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 50, 51,
                                52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 71, 72, 73, 74,
                                75, 76, 77, 80, 81, 82, 83, 84, 85, 86, 87, 88, 90, 91, 92, 93, 94, 95, 98, 99};
constexpr int ITIN_GROUPS[] = {50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 70, 71, 72, 73, 74, 75,
                               76, 77, 78, 79, 80, 81, 82, 83, 84, 85, 86, 87, 88, 90, 91, 92, 94, 95, 96, 97, 98, 99};

const std::u32string_view VAT_PREFIXES[] = {U"AT", U"BE", U"BG", U"CH", U"CHE", U"CY", U"CZ", U"DE", U"DK",
                                            U"EE", U"EL", U"ES", U"FI", U"FR",  U"GB", U"GR", U"HR", U"HU",
                                            U"IE", U"IT", U"LT", U"LU", U"LV",  U"MT", U"NL", U"NO", U"PL",
                                            U"PT", U"RO", U"SE", U"SI", U"SK",  U"US", U"XI"};

const std::u32string_view DL_JURIS[] = {
    U"AL", U"AK", U"AZ", U"AR", U"CA", U"CO", U"CT", U"DE", U"DC", U"FL", U"GA", U"HI", U"ID", U"IL", U"IN", U"IA",
    U"KS", U"KY", U"LA", U"ME", U"MD", U"MA", U"MI", U"MN", U"MS", U"MO", U"MT", U"NE", U"NV", U"NH", U"NJ", U"NM",
    U"NY", U"NC", U"ND", U"OH", U"OK", U"OR", U"PA", U"RI", U"SC", U"SD", U"TN", U"TX", U"UT", U"VT", U"VA", U"WA",
    U"WV", U"WI", U"WY", U"AB", U"BC", U"MB", U"NB", U"NL", U"NS", U"NT", U"NU", U"ON", U"PE", U"QC", U"SK", U"YT"};

template <class Container, class T>
int position_in(const Container& c, const T& v) {
  auto it = std::find(std::begin(c), std::end(c), v);
  return it == std::end(c) ? -1 : static_cast<int>(it - std::begin(c));
}

// Whitespace, area, separator, group, separator, serial, whitespace.
const Regex& SSN_RE() {
  static const Regex rx(UR"((\s*)([0-9]{3})([\s.\-]?)([0-9]{2})([\s.\-]?)([0-9]{4})(\s*)\z)");
  return rx;
}
// Whitespace, prefix, whitespace, three digit pairs each followed by whitespace, suffix, whitespace.
const Regex& NINO_RE() {
  static const Regex rx(UR"((\s*)([A-Za-z]{2})(\s*)([0-9]{2})(\s*)([0-9]{2})(\s*)([0-9]{2})(\s*)([A-Da-d]?)(\s*)\z)");
  return rx;
}
const Regex& EIN_RE() {
  static const Regex rx(UR"(([0-9]{2})([\s\-]?)([0-9]{7}))");
  return rx;
}
const Regex& ITIN_RE() {
  static const Regex rx(UR"(9([0-9]{2})([\s\-]?)([0-9]{2})([\s\-]?)([0-9]{4}))");
  return rx;
}
const Regex& VAT_RE() {
  // Two letters count only if no third capital follows, so "CHE123" is tested as CHE and never as
  // CH, while "DE123" gives DE. The rest must contain a digit.
  static const Regex rx(UR"((?s)([A-Z]{3}|[A-Z]{2}(?![A-Z]))([\s\-]?)(.*\d.*))");
  return rx;
}
const Regex& DL_JURIS_RE() {
  static const Regex rx(UR"((?s)(\s*)([A-Z]{2})([ \t\-]+)([^\s]*\d.*))");
  return rx;
}

std::u32string group_text(std::u32string_view text, const Match& m, int g) { return std::u32string(m.str(text, g)); }

// Also true for empty text, so a missing suffix needs no test of its own.
bool all_upper_ascii(std::u32string_view s) {
  for (char32_t c : s)
    if (c >= U'a' && c <= U'z') return false;
  return true;
}

std::u32string lower_ascii(std::u32string s) {
  for (char32_t& c : s)
    if (c >= U'A' && c <= U'Z') c += 32;
  return s;
}

std::u32string upper_ascii(std::u32string s) {
  for (char32_t& c : s)
    if (c >= U'a' && c <= U'z') c -= 32;
  return s;
}

}  // namespace

std::u32string Pseudonymizer::_generic_id(std::u32string_view value) { return _shape(value, tags::GENERIC_ID, true); }

std::u32string Pseudonymizer::_t_ssn(const std::u32string& value) {
  if (auto t = _tail4(value)) return *t;
  Match m;
  if (SSN_RE().full_match(value, &m)) {
    const std::u32string_view v = value;
    int A = static_cast<int>(detail::digits_value(m.str(v, 2)));
    int G = static_cast<int>(detail::digits_value(m.str(v, 4)));
    int S = static_cast<int>(detail::digits_value(m.str(v, 6)));
    std::u32string serial = group_text(v, m, 6), area, group;
    bool forbidden = A == 78 && G == 5 && S == 1120;
    if (ssn_area_position(A) >= 0 && G != 0 && S != 0 && !forbidden) {
      // Depends on the old serial alone, so numbers that share their last four digits still share
      // them afterwards. The old serial also goes into the tweak for area and group.
      std::u32string fresh_serial = _last4(serial);
      std::string tweak(tags::SSN_PAIR);
      tweak += "|" + to_utf8(serial);
      u128 n = SSN_AREAS * 99;
      // Area and group form one number below 898 * 99 = 88902. For area 123 and group 45 it is 122
      // * 99 + 44 = 12122; a result of 70000 unpacks to position 707 and remainder 7, so area 709
      // and group 08.
      u128 i = _cycle(n, static_cast<u128>(ssn_area_position(A)) * 99 + (G - 1), tweak);
      // The new serial and the new pair are chosen apart and could meet in the combination ruled
      // out above, so the pair takes one more step.
      if (fresh_serial == U"1120" && i == static_cast<u128>(ssn_area_position(78)) * 99 + 4) i = _cycle(n, i, tweak);
      area = detail::padded(static_cast<uint64_t>(ssn_area_at(static_cast<uint64_t>(i / 99))), 3);
      group = detail::padded(static_cast<uint64_t>(i % 99) + 1, 2);
      serial = fresh_serial;
    } else if (A >= 900) {
      std::string tweak(tags::SSN_900);
      tweak += "|" + to_utf8(serial);
      // Areas from 900 on stay there: 912 with group 34 is encoded as 1234 of 10000, and group 00
      // is allowed.
      uint64_t i = static_cast<uint64_t>(_cycle(10000, static_cast<u128>((A - 900) * 100 + G), tweak));
      area = detail::padded(900 + i / 100, 3);
      group = detail::padded(i % 100, 2);
      serial = _last4(serial);
    } else {
      std::u32string nine = group_text(v, m, 2) + group_text(v, m, 4) + serial;
      // Area 000 or 666, a zero group or serial and the excluded number have no place in the
      // encoding, so the nine digits are replaced together and cut 3, 2, 4.
      std::u32string fresh = _digits(nine, tags::SSN_ODD, false);
      area = fresh.substr(0, 3);
      group = fresh.substr(3, 2);
      serial = fresh.substr(5);
    }
    return group_text(v, m, 1) + area + group_text(v, m, 3) + group + group_text(v, m, 5) + serial + group_text(v, m, 7);
  }
  if (NINO_RE().full_match(value, &m)) {
    const std::u32string_view v = value;
    const auto& prefixes = NINO_PREFIXES();
    std::u32string written = group_text(v, m, 2), suffix = group_text(v, m, 10);
    std::u32string digits = group_text(v, m, 4) + group_text(v, m, 6) + group_text(v, m, 8);
    int P = position_in(prefixes, upper_ascii(written));
    std::u32string prefix, new_digits, new_suffix;
    if (P >= 0) {
      uint64_t s = suffix.empty() ? 1 : 4;
      uint64_t X = suffix.empty() ? 0 : NINO_SUFFIX.find(upper_ascii(suffix)[0]);
      // Packs prefix, digits and suffix, with s = 4 for a suffix and 1 without. AB 123456 C has
      // prefix position 1 and suffix position 2, so x = 1123456 * 4 + 2 = 4493826. Below, y % s
      // gives the suffix back and y / s the rest.
      u128 x = (static_cast<u128>(P) * NINO_DIGITS + detail::digits_value(digits)) * s + X;
      std::string tweak(tags::NINO);
      tweak += "|" + std::to_string(s);
      u128 y = _cycle(static_cast<u128>(prefixes.size()) * NINO_DIGITS * s, x, tweak);
      if (!suffix.empty()) new_suffix = std::u32string(1, NINO_SUFFIX[static_cast<size_t>(y % s)]);
      u128 q = y / s;
      prefix = prefixes[static_cast<size_t>(q / NINO_DIGITS)];
      new_digits = detail::padded(static_cast<uint64_t>(q % NINO_DIGITS), 6);
    } else {
      // An unallocated prefix gets an allocated one.
      std::u32string letters_digits;
      for (char32_t c : value)
        if (is_letter(c) || is_decimal(c)) letters_digits += c;
      // Hashes letters and digits without spacing and in upper case, so the way the number is laid
      // out does not affect the new prefix.
      u128 h = _h({tags::NINO_UNALLOCATED, upper_ascii(letters_digits)});
      prefix = prefixes[static_cast<size_t>(h % prefixes.size())];
      new_digits = _digits(digits, tags::NINO_DIGITS, false);
      if (!suffix.empty()) new_suffix = std::u32string(1, NINO_SUFFIX[static_cast<size_t>((h >> 20) % 4)]);
    }
    // One small letter in the written prefix turns the whole new prefix to lower case.
    if (!all_upper_ascii(written)) prefix = lower_ascii(prefix);
    if (!all_upper_ascii(suffix)) new_suffix = lower_ascii(new_suffix);
    return group_text(v, m, 1) + prefix + group_text(v, m, 3) + new_digits.substr(0, 2) + group_text(v, m, 5) +
           new_digits.substr(2, 2) + group_text(v, m, 7) + new_digits.substr(4, 2) + group_text(v, m, 9) + new_suffix +
           group_text(v, m, 11);
  }
  return _generic_id(value);
}

std::u32string Pseudonymizer::_t_tax_id(const std::u32string& value) {
  std::u32string_view v = trim(value);
  size_t lead = static_cast<size_t>(v.data() - value.data());
  std::u32string before = value.substr(0, lead), after = value.substr(lead + v.size());
  Match m;
  // Nine digits without separators fit several patterns, so the order decides: "123456789" is
  // taken here because 12 is in the list, while a number starting with 17 goes on to the tests
  // below.
  if (EIN_RE().full_match(v, &m)) {
    int p = position_in(EIN_PREFIXES, static_cast<int>(detail::digits_value(m.str(v, 1))));
    if (p >= 0) {
      constexpr uint64_t SEVEN = 10000000;
      // For 12-3456789 the prefix 12 has position 8, so x = 83456789.
      u128 x = static_cast<u128>(p) * SEVEN + detail::digits_value(m.str(v, 3));
      uint64_t i = static_cast<uint64_t>(_cycle(static_cast<u128>(std::size(EIN_PREFIXES)) * SEVEN, x, tags::EIN));
      return before + detail::padded(static_cast<uint64_t>(EIN_PREFIXES[i / SEVEN]), 2) + group_text(v, m, 2) +
             detail::padded(i % SEVEN, 7) + after;
    }
  }
  if (ITIN_RE().full_match(v, &m)) {
    int g = position_in(ITIN_GROUPS, static_cast<int>(detail::digits_value(m.str(v, 3))));
    if (g >= 0) {
      std::u32string last4 = group_text(v, m, 5);
      std::string tweak(tags::ITIN);
      tweak += "|" + to_utf8(last4);
      constexpr uint64_t GROUPS = std::size(ITIN_GROUPS);
      // Packs the two digits after the 9 with the group's position among 44: 912-70 gives 12 * 44
      // + 16 = 544 of 4400. Unpacking by the same 44 always yields a listed group.
      uint64_t i = static_cast<uint64_t>(_cycle(100 * GROUPS, detail::digits_value(m.str(v, 1)) * GROUPS + g, tweak));
      return before + U"9" + detail::padded(i / GROUPS, 2) + group_text(v, m, 2) +
             detail::padded(static_cast<uint64_t>(ITIN_GROUPS[i % GROUPS]), 2) + group_text(v, m, 4) + _last4(last4) +
             after;
    }
  }
  // Tests value instead of v, because the pattern takes in outer whitespace and _t_ssn puts it
  // back.
  if (SSN_RE().full_match(value)) return _t_ssn(value);
  if (VAT_RE().full_match(v, &m) && position_in(VAT_PREFIXES, m.str(v, 1)) >= 0) {
    return before + group_text(v, m, 1) + group_text(v, m, 2) + _shape(m.str(v, 3), tags::VAT, true) + after;
  }
  return _generic_id(value);
}

std::u32string Pseudonymizer::_id(const std::u32string& value) {
  Match m;
  if (NINO_RE().full_match(value, &m)) {
    const std::u32string_view v = value;
    bool suffix = m.matched(10) && !m.str(v, 10).empty();
    bool spaced = !m.str(v, 3).empty() && !m.str(v, 5).empty() && !m.str(v, 7).empty();
    bool allocated = position_in(NINO_PREFIXES(), upper_ascii(group_text(v, m, 2))) >= 0;
    // Two letters and six digits alone are too common a form to settle the kind. "AB123456" stays
    // generic, but a suffix, or a listed prefix with all three gaps spaced, sends the number to
    // _t_ssn.
    if (suffix || (allocated && spaced)) return _t_ssn(value);
  }
  return _generic_id(value);
}

std::u32string Pseudonymizer::_t_driver_license(const std::u32string& value) {
  Match m;
  if (DL_JURIS_RE().full_match(value, &m) && position_in(DL_JURIS, m.str(value, 2)) >= 0) {
    const std::u32string_view v = value;
    // The jurisdiction stays and only the number behind it goes to _id, the same path as a licence
    // written without one.
    return group_text(v, m, 1) + group_text(v, m, 2) + group_text(v, m, 3) + _id(group_text(v, m, 4));
  }
  return _id(value);
}

}  // namespace tw
