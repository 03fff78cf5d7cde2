// The pattern recognisers: each finds its shape with a regular expression,
// validates it (checksums, country lengths, issuer ranges, the public
// domain-suffix list) and gives a score that context words before the value
// raise. Values that fail validation are not reported.
#include "detect/recognisers.h"

#include <arpa/inet.h>
#include <sodium.h>
#include <unicode/bytestream.h>
#include <unicode/idna.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/check_digits.h"
#include "core/regex.h"
#include "core/text.h"
#include "detect/start_scan.h"
#include "detect/word_index.h"

extern "C" const char tw_public_suffix_data[];
extern "C" const char tw_public_suffix_end[];

namespace tw {
namespace {

// The public suffix rules of the built-in snapshot.
struct SuffixList {
  std::unordered_set<std::string> exact, wildcard, exception;
};

const SuffixList& suffix_list() {
  static const SuffixList list = [] {
    SuffixList l;
    std::string_view all(tw_public_suffix_data, static_cast<size_t>(tw_public_suffix_end - tw_public_suffix_data));
    size_t pos = 0;
    while (pos < all.size()) {
      size_t nl = all.find('\n', pos);
      if (nl == std::string_view::npos) nl = all.size();
      std::string_view line = all.substr(pos, nl - pos);
      pos = nl + 1;
      if (line.empty() || line.substr(0, 2) == "//") continue;
      if (line.substr(0, 2) == "*.") l.wildcard.emplace(line.substr(2));
      else if (line[0] == '!') l.exception.emplace(line.substr(1));
      else l.exact.emplace(line);
    }
    return l;
  }();
  return list;
}

std::string ascii_lower(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) out += (c >= U'A' && c <= U'Z') ? char(c - U'A' + U'a') : char(c < 0x80 ? c : '?');
  return out;
}

// The domain with its punycode labels (xn--...) decoded to UTF-8, as the
// suffix list writes internationalised names; unchanged when it holds none or
// does not decode.
std::string unicode_domain(std::string_view domain) {
  if (domain.find("xn--") == std::string_view::npos) return std::string(domain);
  static const icu::IDNA* idna = [] {
    UErrorCode err = U_ZERO_ERROR;
    icu::IDNA* made = icu::IDNA::createUTS46Instance(UIDNA_DEFAULT, err);
    return U_SUCCESS(err) ? made : nullptr;
  }();
  if (!idna) return std::string(domain);
  std::string out;
  icu::StringByteSink<std::string> sink(&out);
  icu::IDNAInfo info;
  UErrorCode err = U_ZERO_ERROR;
  idna->nameToUnicodeUTF8(icu::StringPiece(domain.data(), static_cast<int32_t>(domain.size())), sink, info, err);
  return U_FAILURE(err) || info.hasErrors() ? std::string(domain) : out;
}

// --- small validators -------------------------------------------------------

std::u32string digits_of(std::u32string_view s) {
  std::u32string d;
  for (char32_t c : s)
    if (c >= U'0' && c <= U'9') d += c;
  return d;
}

bool all_same(std::u32string_view d) {
  return !d.empty() && std::all_of(d.begin(), d.end(), [&](char32_t c) { return c == d[0]; });
}

int iban_length(std::string_view country) {
  static const std::unordered_map<std::string, int> lengths = {
      {"AD", 24}, {"AE", 23}, {"AL", 28}, {"AT", 20}, {"AZ", 28}, {"BA", 20}, {"BE", 16}, {"BG", 22}, {"BH", 22},
      {"BI", 27}, {"BR", 29}, {"BY", 28}, {"CH", 21}, {"CR", 22}, {"CY", 28}, {"CZ", 24}, {"DE", 22}, {"DJ", 27},
      {"DK", 18}, {"DO", 28}, {"EE", 20}, {"EG", 29}, {"ES", 24}, {"FI", 18}, {"FK", 18}, {"FO", 18}, {"FR", 27},
      {"GB", 22}, {"GE", 22}, {"GI", 23}, {"GL", 18}, {"GR", 27}, {"GT", 28}, {"HR", 21}, {"HU", 28}, {"IE", 22},
      {"IL", 23}, {"IQ", 23}, {"IS", 26}, {"IT", 27}, {"JO", 30}, {"KW", 30}, {"KZ", 20}, {"LB", 28}, {"LC", 32},
      {"LI", 21}, {"LT", 20}, {"LU", 20}, {"LV", 21}, {"LY", 25}, {"MC", 27}, {"MD", 24}, {"ME", 22}, {"MK", 19},
      {"MN", 20}, {"MR", 27}, {"MT", 31}, {"MU", 30}, {"NI", 28}, {"NL", 18}, {"NO", 15}, {"OM", 23}, {"PK", 24},
      {"PL", 28}, {"PS", 29}, {"PT", 25}, {"QA", 29}, {"RO", 24}, {"RS", 22}, {"RU", 33}, {"SA", 24}, {"SC", 31},
      {"SD", 18}, {"SE", 24}, {"SI", 19}, {"SK", 24}, {"SM", 27}, {"SO", 23}, {"ST", 25}, {"SV", 28}, {"TL", 23},
      {"TN", 24}, {"TR", 26}, {"UA", 29}, {"VA", 22}, {"VG", 24}, {"XK", 20}, {"YE", 30}};
  auto it = lengths.find(std::string(country));
  return it == lengths.end() ? 0 : it->second;
}

bool iban_valid(std::u32string_view raw) {
  std::string s;
  for (char32_t c : raw)
    if (c != U' ') s += static_cast<char>(c);
  if (s.size() < 15 || static_cast<int>(s.size()) != iban_length(s.substr(0, 2))) return false;
  std::string r = s.substr(4) + s.substr(0, 4);
  return iban_mod97(std::u32string(r.begin(), r.end())) == 1;
}

bool card_issuer(std::u32string_view d) {
  auto pre = [&](size_t n) {
    int v = 0;
    for (size_t i = 0; i < n && i < d.size(); ++i) v = v * 10 + int(d[i] - U'0');
    return v;
  };
  size_t n = d.size();
  if (d[0] == U'4') return n == 13 || n == 16 || n == 19;                           // Visa
  if ((pre(2) >= 51 && pre(2) <= 55) || (pre(4) >= 2221 && pre(4) <= 2720)) return n == 16;  // Mastercard
  if (pre(2) == 34 || pre(2) == 37) return n == 15;                                 // American Express
  if (pre(4) == 6011 || pre(2) == 65 || (pre(3) >= 644 && pre(3) <= 649)) return n >= 16;  // Discover
  if (pre(4) >= 3528 && pre(4) <= 3589) return n >= 16;                             // JCB
  if (pre(2) == 36 || pre(2) == 38 || (pre(3) >= 300 && pre(3) <= 305)) return n >= 14;  // Diners
  if (pre(2) == 62) return n >= 16;                                                 // UnionPay
  if (pre(2) == 50 || (pre(2) >= 56 && pre(2) <= 69)) return n >= 12;               // Maestro
  return false;
}

bool sha256d_check(const std::vector<uint8_t>& payload) {
  if (payload.size() < 5) return false;
  unsigned char h1[32], h2[32];
  crypto_hash_sha256(h1, payload.data(), payload.size() - 4);
  crypto_hash_sha256(h2, h1, 32);
  return std::memcmp(h2, payload.data() + payload.size() - 4, 4) == 0;
}

bool base58check(std::u32string_view s) {
  static const std::string_view alphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
  std::vector<uint8_t> bytes;  // big-endian
  for (char32_t c : s) {
    size_t v = c < 0x80 ? alphabet.find(static_cast<char>(c)) : std::string_view::npos;
    if (v == std::string_view::npos) return false;
    int carry = static_cast<int>(v);
    for (auto it = bytes.rbegin(); it != bytes.rend(); ++it) {
      carry += 58 * (*it);
      *it = static_cast<uint8_t>(carry & 0xFF);
      carry >>= 8;
    }
    while (carry) {
      bytes.insert(bytes.begin(), static_cast<uint8_t>(carry & 0xFF));
      carry >>= 8;
    }
  }
  for (char32_t c : s) {
    if (c != U'1') break;
    bytes.insert(bytes.begin(), 0);
  }
  return bytes.size() == 25 && sha256d_check(bytes);
}

bool bech32_valid(std::u32string_view s) {
  static const std::string_view charset = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";
  std::string low = ascii_lower(s);
  size_t sep = low.rfind('1');
  if (sep == std::string::npos || sep == 0 || sep + 7 > low.size()) return false;
  std::vector<int> values;
  for (char c : low.substr(0, sep)) values.push_back(c >> 5);
  values.push_back(0);
  for (char c : low.substr(0, sep)) values.push_back(c & 31);
  for (char c : low.substr(sep + 1)) {
    size_t v = charset.find(c);
    if (v == std::string_view::npos) return false;
    values.push_back(static_cast<int>(v));
  }
  uint32_t chk = 1;
  static const uint32_t gen[5] = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3};
  for (int v : values) {
    uint32_t top = chk >> 25;
    chk = ((chk & 0x1ffffff) << 5) ^ static_cast<uint32_t>(v);
    for (int i = 0; i < 5; ++i)
      if ((top >> i) & 1) chk ^= gen[i];
  }
  return chk == 1 || chk == 0x2bc830a3;  // bech32 or bech32m
}

bool ssn_valid(std::u32string_view d) {
  if (d.size() != 9 || all_same(d)) return false;
  std::u32string_view area = d.substr(0, 3), group = d.substr(3, 2), serial = d.substr(5, 4);
  if (area == U"000" || area == U"666" || area[0] == U'9') return false;
  if (group == U"00" || serial == U"0000") return false;
  if (d == U"123456789" || d == U"078051120" || d == U"219099999") return false;
  return true;
}

bool nhs_valid(std::u32string_view d) { return d.size() == 10 && !all_same(d) && nhs_mod11_valid(d); }

bool dea_valid(std::u32string_view s) {
  return dea_sum_valid(digits_of(s));
}

bool uk_licence_valid(std::u32string_view s) {
  // Characters 6 to 11 (from 1): decade, month (plus 50 for women), day,
  // year digit. The day must exist in its month, 29 February only in a year
  // whose last two digits a leap year can end in.
  auto digit = [&](size_t i) { return s[i] >= U'0' && s[i] <= U'9'; };
  if (!digit(5) || !digit(6) || !digit(7) || !digit(8) || !digit(9) || !digit(10)) return false;
  auto num = [&](size_t i) { return int(s[i] - U'0') * 10 + int(s[i + 1] - U'0'); };
  int month = num(6);
  if (month > 50) month -= 50;
  int day = num(8);
  static constexpr int DAYS[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || day > DAYS[month - 1]) return false;
  int year = int(s[5] - U'0') * 10 + int(s[10] - U'0');
  return !(month == 2 && day == 29 && year % 4 != 0);
}

// --- framework ----------------------------------------------------------------

// Where a recogniser's matches can start, so that its pattern is tried
// there only (each test is passed by every match's first characters).
using SV = std::u32string_view;
using StartTest = bool (*)(SV text, size_t word_start);

// What a start test asks of a word's first character: nothing it can tell
// before the test, an ASCII digit or a character past ASCII (what
// `digit_at` reads as a digit), or an ASCII capital.
enum class Opens { any, digit, capital };

struct Pattern {
  const char* entity;
  const char32_t* rx;
  double score;
  // At a word's start; null for the e-mail address, found around its "@".
  // Every value opens with a digit, a capital, a hexadecimal letter or a
  // character past ASCII: no test is asked at a word that opens with a small
  // ASCII letter past "f" (most words of prose), and none may hold there.
  StartTest may_start;
  // What the test asks of the word's first character, so that it is asked
  // only at the words that open so.
  Opens opens = Opens::any;
};

// Lower-case context words per recogniser; one within the 60 characters
// before a value raises its score.
const std::unordered_map<std::string, std::vector<std::u32string>>& context_words() {
  static const std::unordered_map<std::string, std::vector<std::u32string>> m = {
      {"CREDIT_CARD", {U"credit", U"card", U"visa", U"mastercard", U"amex", U"debit", U"cc"}},
      {"IP_ADDRESS", {U"ip", U"ipv4", U"ipv6", U"address", U"host"}},
      {"US_SSN", {U"ssn", U"social security", U"social sec", U"ssid"}},
      {"UK_NINO", {U"national insurance", U"nino", U"ni number", U"ni no", U"insurance"}},
      {"UK_NHS", {U"nhs", U"health", U"patient", U"hospital", U"medical"}},
      {"US_ITIN", {U"itin", U"taxpayer", U"tax id", U"tax"}},
      {"UK_DRIVING_LICENCE", {U"driving", U"licence", U"license", U"driver"}},
      {"MEDICAL_LICENSE", {U"dea", U"medical", U"licence", U"license", U"prescriber", U"registration"}},
      {"CRYPTO", {U"wallet", U"btc", U"bitcoin", U"eth", U"ethereum", U"crypto"}},
  };
  return m;
}

constexpr double CONTEXT_BOOST = 0.35;

double with_context(std::u32string_view text, size_t start, const std::string& entity, double score) {
  auto it = context_words().find(entity);
  if (it == context_words().end()) return score;
  size_t from = start > 60 ? start - 60 : 0;
  std::u32string before = to_lower(text.substr(from, start - from));
  for (const auto& w : it->second) {
    size_t p = before.find(w);
    while (p != std::u32string::npos) {
      bool left = p == 0 || !is_letter(before[p - 1]);
      bool right = p + w.size() >= before.size() || !is_letter(before[p + w.size()]);
      if (left && right) return std::min(1.0, score + CONTEXT_BOOST);
      p = before.find(w, p + 1);
    }
  }
  return score;
}

bool has_context(std::u32string_view text, size_t start, const std::string& entity) {
  return with_context(text, start, entity, 0.0) > 0.0;
}

// A validated pattern result, or a score below zero for "not reported".
double validate(const std::string& entity, std::u32string_view v, std::u32string_view text, size_t start,
                double base) {
  if (entity == "EMAIL_ADDRESS") {
    size_t at = v.rfind(U'@');
    return detail::has_registrable_domain(ascii_lower(v.substr(at + 1))) ? base : -1;
  }
  if (entity == "IBAN_CODE") {
    std::u32string compact;
    for (char32_t c : v)
      if (c != U'-') compact += c;
    return iban_valid(compact) ? base : -1;
  }
  if (entity == "CREDIT_CARD") {
    std::u32string d = digits_of(v);
    if (d.size() < 13 || d.size() > 19 || all_same(d)) return -1;
    return ascii_luhn_valid(d) && card_issuer(d) ? base : -1;
  }
  if (entity == "IP_ADDRESS") {
    std::string s = ascii_lower(v);
    unsigned char buf[16];
    bool v6 = s.find(':') != std::string::npos;
    if (inet_pton(v6 ? AF_INET6 : AF_INET, s.c_str(), buf) != 1) return -1;
    if (v6 && s.size() < 6) return -1;  // "::" and such are no addresses
    return base;
  }
  if (entity == "CRYPTO") {
    if (v.size() > 2 && v[0] == U'0' && (v[1] == U'x' || v[1] == U'X')) return base;
    if (v.size() > 3 && ascii_lower(v.substr(0, 3)) == "bc1") return bech32_valid(v) ? base : -1;
    return base58check(v) ? base : -1;
  }
  if (entity == "US_SSN") {
    std::u32string d = digits_of(v);
    if (d.size() == 9) return ssn_valid(d) ? base : -1;
    return base;  // five-and-four digits: the caller decides by its label
  }
  if (entity == "UK_NHS") return nhs_valid(digits_of(v)) ? base : -1;
  if (entity == "UK_DRIVING_LICENCE") return uk_licence_valid(v) ? base : -1;
  if (entity == "MEDICAL_LICENSE") return dea_valid(v) ? base : -1;
  if (entity == "UK_NINO") {
    std::string p = ascii_lower(v.substr(0, 2));
    static const std::unordered_set<std::string> bad = {"bg", "gb", "kn", "nk", "nt", "tn", "zz"};
    return bad.count(p) ? -1 : base;
  }
  return base;
}

// Shapes that read as the entity only with a context word before them.
bool needs_context(const std::string& entity, std::u32string_view v) {
  if (entity == "US_SSN") {
    std::u32string d = digits_of(v);
    bool separated = v.size() == 11 && v[3] == v[6] && !is_decimal(v[3]);
    return d.size() == 9 && !separated;  // bare nine digits or a 3-6 split
  }
  if (entity == "US_ITIN") return digits_of(v).size() == v.size();
  return false;
}

using detail::char_at;
using detail::digit_at;
using detail::one_of_at;
using detail::upper_at;

bool hex_at(std::u32string_view t, size_t i) {
  return i < t.size() && ((t[i] >= U'0' && t[i] <= U'9') || ((t[i] | 0x20) >= U'a' && (t[i] | 0x20) <= U'f'));
}
bool upper_or_nine_at(std::u32string_view t, size_t i) { return upper_at(t, i) || char_at(t, i, U'9'); }
bool digits_at(std::u32string_view t, size_t i, size_t n) {
  for (size_t k = 0; k < n; ++k)
    if (!digit_at(t, i + k)) return false;
  return true;
}

// IPv6 groups open with up to four hexadecimal digits and a colon; an
// address opening with "::" starts at a colon, not at a word.
// A card number is four digits and two to four more groups of two to four,
// each after at most one blank or hyphen: eight digits at least, chained by
// single separators (a character beyond ASCII counts as a digit here).
bool card_start(std::u32string_view t, size_t p) {
  if (!digits_at(t, p, 4)) return false;
  size_t digits = 0;
  for (size_t i = p; i < t.size() && digits < 8;) {
    if (digit_at(t, i)) {
      ++digits;
      ++i;
    } else if ((t[i] == U' ' || t[i] == U'-') && digit_at(t, i + 1)) {
      ++i;
    } else {
      break;
    }
  }
  return digits >= 8;
}
// A wallet address is one run of at least fourteen ASCII letters and digits
// (a "bc1" one; the others are longer) that opens with "1", "3", "bc" or "0x".
bool wallet_start(std::u32string_view t, size_t p) {
  const bool opening = one_of_at(t, p, U"13") || (char_at(t, p, U'b') && char_at(t, p + 1, U'c')) ||
                       (char_at(t, p, U'0') && char_at(t, p + 1, U'x'));
  if (!opening) return false;
  size_t e = p;
  while (e < t.size() && e - p < 14 &&
         ((t[e] >= U'0' && t[e] <= U'9') || (t[e] >= U'a' && t[e] <= U'z') || (t[e] >= U'A' && t[e] <= U'Z')))
    ++e;
  return e - p >= 14;
}

bool ipv6_start(std::u32string_view t, size_t p) {
  for (size_t k = 0; k <= 4; ++k) {
    if (char_at(t, p + k, U':')) return true;
    if (!hex_at(t, p + k)) return false;
  }
  return false;
}

const std::vector<Pattern>& patterns() {
  // Registry order; each pattern's boundaries keep values inside longer tokens out.
  static const std::vector<Pattern> p = {
      // The local part cannot give back characters to a later step (its
      // pieces end where a dot or the @ stands), so it is possessive; a domain
      // holds at most 127 labels, so its backtracking has a bound. The top
      // level is letters or an internationalised name in punycode (xn--).
      // The local part takes no "/", "?" or "=": the standard allows
      // them, but in practice they are a link's path and query before an
      // address given as a value ("/reset?email=ann@example.com"), whose
      // words would otherwise be replaced as parts of the address.
      {"EMAIL_ADDRESS",
       U"(?<![\\w.+\\-])[A-Za-z0-9!#$%&'*+^_`{|}~\\-]++(?:\\.[A-Za-z0-9!#$%&'*+^_`{|}~\\-]++)*+@"
       U"(?:[A-Za-z0-9](?:[A-Za-z0-9\\-]{0,61}[A-Za-z0-9])?\\.){1,126}(?:[A-Za-z]{2,63}|[Xx][Nn]--[A-Za-z0-9\\-]{1,59})"
       U"(?![\\w\\-])",
       1.0, nullptr},
      // Groups of four after optional blanks, or all joined by dashes.
      {"IBAN_CODE",
       U"(?<![\\w])[A-Z]{2}\\d{2}(?:(?: ?[A-Z0-9]{4}){2,7}(?: ?[A-Z0-9]{1,3})?|(?:-[A-Z0-9]{4}){2,7}(?:-[A-Z0-9]{1,3})?)"
       U"(?![\\w])",
       1.0, [](SV t, size_t p) { return upper_at(t, p) && upper_at(t, p + 1) && digits_at(t, p + 2, 2); },
       Opens::capital},
      {"CREDIT_CARD", U"(?<![\\w\\-.])\\d{4}(?:[ \\-]?\\d{2,4}){2,4}(?:[ \\-]?\\d{1,3})?(?![\\w\\-]|\\.\\d)", 1.0,
       card_start, Opens::digit},
      {"IP_ADDRESS", U"(?<![\\w.])(?:\\d{1,3}\\.){3}\\d{1,3}(?![\\w]|\\.\\d)", 0.6,
       [](SV t, size_t p) {
         return digit_at(t, p) && (char_at(t, p + 1, U'.') || char_at(t, p + 2, U'.') || char_at(t, p + 3, U'.'));
       },
       Opens::digit},
      // Hexadecimal groups and colons ("::" standing for zeros), possibly
      // ending in a dotted IPv4 part; the address check decides. A match may
      // not stop before a dot and a digit, so an invalid IPv4 ending (a group
      // above 255) rejects the whole address instead of leaving a part.
      {"IP_ADDRESS",
       U"(?<![\\w:.])(?:[0-9A-Fa-f]{0,4}:){2,7}(?:(?<=:)(?:\\d{1,3}\\.){3}\\d{1,3}|[0-9A-Fa-f]{1,4}|(?<=::))"
       U"(?![\\w:]|\\.\\d)",
       0.6, ipv6_start},
      {"CRYPTO", U"(?<![\\w])(?:[13][1-9A-HJ-NP-Za-km-z]{25,34}|bc1[02-9ac-hj-np-z]{11,71}|0x[0-9A-Fa-f]{40})(?![\\w])", 1.0,
       wallet_start},
      {"US_SSN", U"(?<![\\w\\-.])\\d{3}([ .\\-])\\d{2}\\1\\d{4}(?![\\w\\-]|\\.\\d)", 0.5,
       [](SV t, size_t p) { return digits_at(t, p, 3) && one_of_at(t, p + 3, U" .-"); }, Opens::digit},
      {"US_SSN", U"(?<![\\w\\-.])(?:\\d{9}|\\d{3}-\\d{6}|\\d{5}-\\d{4})(?![\\w\\-]|\\.\\d)", 0.3,
       [](SV t, size_t p) {
         return digits_at(t, p, 3) &&
                (char_at(t, p + 3, U'-') || digits_at(t, p + 3, 6) || (digits_at(t, p + 3, 2) && char_at(t, p + 5, U'-')));
       },
       Opens::digit},
      {"UK_NINO", U"(?<![\\w])[A-CEGHJ-PR-TW-Z][A-CEGHJ-NPR-TW-Z] ?\\d{2} ?\\d{2} ?\\d{2} ?[A-D](?![\\w])", 0.5,
       [](SV t, size_t p) {
         return upper_at(t, p) && upper_at(t, p + 1) &&
                (digit_at(t, p + 2) || (char_at(t, p + 2, U' ') && digit_at(t, p + 3)));
       },
       Opens::capital},
      {"UK_NHS", U"(?<![\\w\\-.])\\d{3}([ \\-]?)\\d{3}\\1\\d{4}(?![\\w\\-]|\\.\\d)", 0.5,
       [](SV t, size_t p) {
         return digits_at(t, p, 3) && (digits_at(t, p + 3, 7) || (one_of_at(t, p + 3, U" -") && digits_at(t, p + 4, 3) &&
                                                                  char_at(t, p + 7, t[p + 3])));
       },
       Opens::digit},
      {"US_ITIN",
       U"(?<![\\w\\-.])9\\d{2}([ \\-]?)(?:5\\d|6[0-5]|7\\d|8[0-8]|9[0-2]|9[4-9])\\1\\d{4}(?![\\w\\-]|\\.\\d)", 0.5,
       [](SV t, size_t p) { return char_at(t, p, U'9') && digits_at(t, p + 1, 2); }, Opens::digit},
      {"UK_DRIVING_LICENCE", U"(?<![\\w])[A-Z9]{5}\\d[0156]\\d[0-3]\\d\\d[A-Z9]{2}\\d[A-Z0-9]{2}(?![\\w])", 0.5,
       [](SV t, size_t p) {
         for (size_t k = 0; k < 5; ++k)
           if (!upper_or_nine_at(t, p + k)) return false;
         return digit_at(t, p + 5);
       }},
      {"MEDICAL_LICENSE", U"(?<![\\w])[ABCDEFGHJKLMPRSTUX][A-Z9]\\d{7}(?![\\w])", 0.4,
       [](SV t, size_t p) { return upper_at(t, p) && upper_or_nine_at(t, p + 1) && digits_at(t, p + 2, 7); },
       Opens::capital},
  };
  return p;
}

const std::vector<Regex>& compiled() {
  static const std::vector<Regex> rx = [] {
    std::vector<Regex> r;
    for (const auto& p : patterns()) r.emplace_back(p.rx);
    return r;
  }();
  return rx;
}

// The word starts at which some value may open (all but those of words that
// open with a small ASCII letter past "f"), and among them those that open
// with a digit and with a capital, as `Opens` reads them.
struct ValueStarts {
  std::vector<size_t> any, digit, capital;
};
ValueStarts value_word_starts(SV text, const std::vector<size_t>& words) {
  ValueStarts out;
  out.any.reserve(words.size());
  for (size_t p : words) {
    if (text[p] >= U'g' && text[p] <= U'z') continue;
    out.any.push_back(p);
    if (detail::digit_at(text, p)) out.digit.push_back(p);
    else if (upper_at(text, p)) out.capital.push_back(p);
  }
  return out;
}

// The places where a match of pattern `k` can start, among the text's word starts.
std::vector<size_t> pattern_starts(size_t k, SV text, const ValueStarts& words) {
  const Pattern& p = patterns()[k];
  if (!p.may_start) return {};
  const std::vector<size_t>& asked = p.opens == Opens::digit     ? words.digit
                                     : p.opens == Opens::capital ? words.capital
                                                                 : words.any;
  std::vector<size_t> starts = detail::starts_where(text, asked, p.may_start);
  if (p.may_start == ipv6_start) {
    // "::1" opens with a colon that stands after no word character, colon or dot.
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != U':') continue;
      if (i == 0 || (!detail::pattern_word_char(text[i - 1]) && text[i - 1] != U':' && text[i - 1] != U'.'))
        starts.push_back(i);
    }
    std::sort(starts.begin(), starts.end());
  }
  return starts;
}

// The first match of pattern `k` at or after `from`.
bool search(size_t k, SV text, const std::vector<size_t>& starts, size_t from, Match& m) {
  const Regex& rx = compiled()[k];
  if (!patterns()[k].may_start) return detail::search_mail(rx, text, from, m);
  return detail::search_at(rx, text, starts, from, m);
}

}  // namespace

namespace lang {

size_t _pattern_count() { return patterns().size(); }

std::vector<std::pair<size_t, size_t>> _pattern_matches(size_t k, std::u32string_view text, bool every_place) {
  std::vector<std::pair<size_t, size_t>> out;
  if (every_place) {
    for (const Match& m : compiled()[k].find_all(text)) out.emplace_back(m.start(), m.end());
    return out;
  }
  const std::vector<size_t> starts = pattern_starts(k, text, value_word_starts(text, detail::word_starts(text)));
  Match m;
  for (size_t pos = 0; pos <= text.size() && search(k, text, starts, pos, m);
       pos = m.end() > m.start() ? m.end() : m.end() + 1)
    out.emplace_back(m.start(), m.end());
  return out;
}

bool iban_checks(std::u32string_view value) { return iban_valid(value); }


std::vector<RecogniserResult> recognise_patterns(std::u32string_view original, std::u32string_view spaced,
                                                 const std::vector<size_t>* word_starts) {
  // Groups parted by no-break or thin spaces are read as parted by blanks;
  // the results keep the original offsets.
  std::u32string own;
  if (spaced.size() != original.size()) {
    own = with_plain_spaces(original);
    spaced = own;
  }
  const std::u32string_view text = spaced;
  std::vector<RecogniserResult> out;
  const auto& ps = patterns();
  const auto& rx = compiled();
  // Blanks of any kind are no word characters: the spaced copy's words start where the original's do.
  std::vector<size_t> own_starts;
  if (!word_starts) {
    own_starts = detail::word_starts(text);
    word_starts = &own_starts;
  }
  const ValueStarts words = value_word_starts(text, *word_starts);
  for (size_t k = 0; k < ps.size(); ++k) {
    std::string entity = ps[k].entity;
    const std::vector<size_t> starts = pattern_starts(k, text, words);
    auto next = [&](size_t from, Match& m) { return search(k, text, starts, from, m); };
    const bool grouped = entity == "CREDIT_CARD" || entity == "IBAN_CODE";
    auto report = [&](size_t start, size_t end, double score) {
      score = with_context(text, start, entity, score);
      // One result per entity and range (two patterns of one recogniser may agree).
      bool dup = std::any_of(out.begin(), out.end(), [&](const RecogniserResult& r) {
        return r.entity == entity && r.start == start && r.end == end;
      });
      if (!dup) out.push_back({entity, start, end, score});
    };
    size_t pos = 0;
    Match m;
    while (pos <= text.size() && next(pos, m)) {
      pos = m.end() > m.start() ? m.end() : m.end() + 1;
      std::u32string_view v = m.str(text);
      double score = validate(entity, v, text, m.start(), ps[k].score);
      if (score >= 0) {
        if (needs_context(entity, v) && !has_context(text, m.start(), entity)) continue;
        report(m.start(), m.end(), score);
        continue;
      }
      if (!grouped) continue;
      // Groups of digits run on across a blank into the next value (two cards
      // or an IBAN and a word in capitals on one line): the longest part up to
      // a blank that is valid is the value, and the search goes on after it.
      // With none, it goes on at the next group, where a value may start.
      size_t next_group = std::u32string_view::npos;
      for (size_t e = m.end(); e-- > m.start() + 1;) {
        if (text[e] != U' ') continue;
        next_group = e + 1;
        double part = validate(entity, text.substr(m.start(), e - m.start()), text, m.start(), ps[k].score);
        if (part < 0) continue;
        report(m.start(), e, part);
        next_group = e;
        break;
      }
      if (next_group != std::u32string_view::npos) pos = next_group;
    }
  }
  // An IPv4 address that ends an IPv6 one is part of it, not a second result.
  auto inside_longer_ip = [&](const RecogniserResult& r) {
    return r.entity == "IP_ADDRESS" && std::any_of(out.begin(), out.end(), [&](const RecogniserResult& o) {
             return o.entity == r.entity && o.start <= r.start && r.end <= o.end && o.end - o.start > r.end - r.start;
           });
  };
  std::vector<RecogniserResult> kept;
  for (const auto& r : out)
    if (!inside_longer_ip(r)) kept.push_back(r);
  return kept;
}

}  // namespace lang

namespace detail {

void offline_suffix_list() { suffix_list(); }

bool has_registrable_domain(std::string_view ascii_domain) { return !registrable_label(ascii_domain).empty(); }

std::string registrable_label(std::string_view ascii_domain) {
  if (ascii_domain.empty() || ascii_domain.back() == '.') return {};
  const std::string decoded = unicode_domain(ascii_domain);
  std::string_view domain = decoded;
  const SuffixList& l = suffix_list();
  std::vector<std::string_view> labels;
  size_t pos = 0;
  while (true) {
    size_t dot = domain.find('.', pos);
    labels.push_back(domain.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos));
    if (dot == std::string_view::npos) break;
    pos = dot + 1;
  }
  for (auto lab : labels)
    if (lab.empty()) return {};
  // Length in labels of the longest matching rule; 0 when no rule knows the top level.
  size_t suffix = 0;
  for (size_t i = 0; i < labels.size(); ++i) {
    std::string_view tail = domain.substr(static_cast<size_t>(labels[i].data() - domain.data()));
    size_t n = labels.size() - i;
    if (l.exception.count(std::string(tail))) {
      suffix = n - 1;
      break;
    }
    if (l.exact.count(std::string(tail))) {
      suffix = std::max(suffix, n);
    }
    if (i + 1 < labels.size()) {
      std::string_view parent = domain.substr(static_cast<size_t>(labels[i + 1].data() - domain.data()));
      if (l.wildcard.count(std::string(parent))) suffix = std::max(suffix, n);
    }
  }
  if (suffix == 0 || labels.size() <= suffix) return {};
  return std::string(labels[labels.size() - suffix - 1]);
}

}  // namespace detail
}  // namespace tw
