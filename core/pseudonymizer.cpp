// The stand-in maker's entry: construction, replace() with its memo,
// the answers given before any type handler runs, the dispatch to the
// handlers, the guard that turns a failing handler into a same-shape scramble,
// and the whole-value registry that counts stand-ins shared by two originals.
#include "core/pseudonymizer.h"

#include <algorithm>
#include <ctime>
#include <stdexcept>
#include <unordered_map>

#include "core/regex.h"
#include "core/types.h"
#include "core/tags.h"
#include "core/text.h"
#include "core/text_set.h"

namespace tw {
namespace {

constexpr size_t MEMO_MAX = 2000000;

const std::unordered_map<std::string, std::string_view>& canon_types() {
  static const std::unordered_map<std::string, std::string_view> m = [] {
    std::unordered_map<std::string, std::string_view> t;
    for (std::string_view ty : ALL_TYPES) t.emplace(std::string(ty), ty);
    const std::pair<const char*, std::string_view> aliases[] = {
        {"NAME", PERSON}, {"PER", PERSON}, {"FIRST_NAME", PERSON}, {"LAST_NAME", PERSON},
        {"ORGANIZATION", ORG}, {"ORGANISATION", ORG}, {"COMPANY", ORG},
        {"ADDRESS", STREET_ADDRESS}, {"STREET", STREET_ADDRESS},
        {"LOCATION", CITY}, {"GPE", CITY}, {"TOWN", CITY},
        {"ZIP_CODE", ZIP}, {"ZIPCODE", ZIP}, {"POSTCODE", ZIP}, {"POSTAL_CODE", ZIP},
        {"EMAIL_ADDRESS", EMAIL},
        {"PHONE_NUMBER", PHONE}, {"TELEPHONE", PHONE},
        {"CREDIT_CARD_NUMBER", CREDIT_CARD}, {"CARD", CREDIT_CARD},
        {"IBAN_CODE", IBAN},
        {"US_BANK_NUMBER", ACCOUNT_NUMBER}, {"BANK_ACCOUNT", ACCOUNT_NUMBER},
        {"US_SSN", SSN}, {"UK_NINO", SSN}, {"NINO", SSN},
        {"US_ITIN", TAX_ID}, {"ITIN", TAX_ID}, {"EIN", TAX_ID},
        {"US_PASSPORT", PASSPORT},
        {"US_DRIVER_LICENSE", DRIVER_LICENSE}, {"UK_DRIVING_LICENCE", DRIVER_LICENSE},
        {"UK_NHS", ID_NUMBER}, {"MEDICAL_LICENSE", ID_NUMBER},
        {"DOB", DATE_OF_BIRTH},
        {"IP", IP_ADDRESS}};
    for (const auto& [alias, canon] : aliases) t.emplace(alias, canon);
    return t;
  }();
  return m;
}

}  // namespace

namespace detail {
const std::u32string_view LETTER_MARKERS[14] = {U"n.b", U"p. s", U"cc",  U"fw",  U"nb",   U"ps",  U"re",
                                                U"enc", U"fwd",  U"pps", U"attn", U"encl", U"p.s", U"p.p.s"};
}  // namespace detail

namespace {

bool is_letter_marker(std::u32string_view value) {
  std::u32string v = casefold(trim(value));
  while (!v.empty() && (v.back() == U'.' || v.back() == U':')) v.pop_back();
  for (auto m : detail::LETTER_MARKERS)
    if (v == m) return true;
  return false;
}

// A bare house number: one to four decimal digits with optional white space.
const Regex& house_number() {
  static const Regex rx(UR"([\s\x{85}\x{1C}-\x{1F}]*\p{Nd}{1,4}[\s\x{85}\x{1C}-\x{1F}]*)");
  return rx;
}

// A marker line: a postscript, attention or copy marker followed by a name.
// The alternatives are tried in order; the name part begins with a letter.
const Regex& marker_line() {
  static const Regex rx(
      UR"re([\s\x{85}\x{1C}-\x{1F}]*)re"
      UR"re((?:P\.[ \t]?P\.[ \t]?S\.?|P\.[ \t]?S\.?|(?:PPS|PS)(?![\p{L}\p{N}_])\.?)re"
      UR"re(|(?:Attn|ATTN)(?![\p{L}\p{N}_])[.:]?|Attention:|cc:|CC:))re"
      UR"re([ \t]*(?=[\p{L}\p{Nl}\p{No}]))re");
  return rx;
}

bool has_decimal(std::u32string_view s) {
  for (char32_t c : s)
    if (is_decimal(c)) return true;
  return false;
}

Date local_today() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

std::string memo_key(std::string_view etype, std::u32string_view value) {
  std::string k = std::to_string(etype.size());
  k += ':';
  k += etype;
  k += to_utf8(value);
  return k;
}

}  // namespace

Pseudonymizer::Pseudonymizer(std::string_view key) : memo_max_(MEMO_MAX) {
  if (key.empty()) throw std::invalid_argument("key must be non-empty bytes");
  init_keyed(key);
  _today = local_today();
}

Pseudonymizer::~Pseudonymizer() = default;

std::optional<std::string_view> Pseudonymizer::canonical_type(std::string_view etype) {
  const auto& m = canon_types();
  auto it = m.find(upper_utf8(etype));
  if (it == m.end()) return std::nullopt;
  return it->second;
}

std::u32string Pseudonymizer::replace(std::u32string_view value, std::string_view etype) {
  std::string key = memo_key(etype, value);
  MemoShard& shard = _memo[std::hash<std::string>{}(key) % MEMO_SHARDS];
  {
    std::shared_lock<std::shared_mutex> g(shard.mutex);
    if (auto hit = shard.map.find(key)) return from_utf8(*hit);
  }
  // Two threads may make the same stand-in at once: it depends on the key,
  // the type and the value alone, so either answer is the other's.
  std::u32string out = _compute(std::u32string(value), etype);
  // Only what reads back as the same code points is kept.
  bool encodable = std::all_of(out.begin(), out.end(), [](char32_t c) { return c <= 0x10FFFF; });
  if (encodable && memo_size_.load() < memo_max_) {
    std::unique_lock<std::shared_mutex> g(shard.mutex);
    if (shard.map.insert(key, to_utf8(out))) ++memo_size_;
  }
  return out;
}

std::string Pseudonymizer::replace_utf8(std::string_view value, std::string_view etype) {
  return to_utf8(replace(from_utf8(value), etype));
}

Pseudonymizer::Handler Pseudonymizer::handler_for(std::string_view canon) {
  // Each type's own handler is added here as it is built; a type without one
  // gets the same-shape scramble of _safe.
  static const std::unordered_map<std::string_view, Handler> handlers = {
      {PERSON, &Pseudonymizer::_t_person},
      {ORG, &Pseudonymizer::_t_org},
      {CITY, &Pseudonymizer::_t_city},
      {STREET_ADDRESS, &Pseudonymizer::_t_street_address},
      {EMAIL, &Pseudonymizer::_t_email},
      {USERNAME, &Pseudonymizer::_t_username},
      {URL, &Pseudonymizer::_t_url},
      {PASSWORD, &Pseudonymizer::_t_password},
      {PHONE, &Pseudonymizer::_t_phone},
      {CREDIT_CARD, &Pseudonymizer::_t_credit_card},
      {IBAN, &Pseudonymizer::_t_iban},
      {ACCOUNT_NUMBER, &Pseudonymizer::_t_account_number},
      {SSN, &Pseudonymizer::_t_ssn},
      {TAX_ID, &Pseudonymizer::_t_tax_id},
      {PASSPORT, &Pseudonymizer::_t_passport},
      {ID_NUMBER, &Pseudonymizer::_t_id_number},
      {DRIVER_LICENSE, &Pseudonymizer::_t_driver_license},
      {ZIP, &Pseudonymizer::_t_zip},
      {IP_ADDRESS, &Pseudonymizer::_t_ip_address},
      {DATE_OF_BIRTH, &Pseudonymizer::_t_date_of_birth},
  };
  auto it = handlers.find(canon);
  return it == handlers.end() ? nullptr : it->second;
}

std::u32string Pseudonymizer::_compute(const std::u32string& value, std::string_view etype) {
  std::optional<std::string_view> canon = canonical_type(etype);
  if (is_blank(value)) return value;
  if (!canon) {
    std::string tweak(tags::UNLISTED);
    tweak += etype;
    try {
      return _shape(value, tweak);
    } catch (const std::exception&) {
      return last_resort(value);
    }
  }
  if (*canon == STREET_ADDRESS || *canon == CITY || *canon == ORG || *canon == USERNAME) {
    if (*canon != USERNAME && is_letter_marker(value)) return value;
    if (*canon == STREET_ADDRESS && house_number().full_match(value)) return value;
    Match m;
    if (marker_line().match_at(value, 0, &m)) {
      std::u32string_view name = std::u32string_view(value).substr(m.end());
      if (!has_decimal(name)) return value.substr(0, m.end()) + replace(name, PERSON);
    }
  }
  std::u32string out = _safe(handler_for(*canon), value);
  _register(value, out, *canon);
  return out;
}

void Pseudonymizer::_register(std::u32string_view value, std::u32string_view stand_in, std::string_view canon) {
  if (canon == CITY) return;
  uint64_t key = text_hash(_norm_out(stand_in, canon)) ^ (std::hash<std::string_view>{}(canon) * 0x9E3779B97F4A7C15ull);
  uint64_t original = text_hash(_norm_in(value, canon));
  std::lock_guard<std::mutex> g(_used_lock);
  if (_used.size() >= memo_max_) return;
  auto [it, inserted] = _used.emplace(key, original);
  if (!inserted && it->second != original) ++collisions_;
}

std::u32string Pseudonymizer::_safe(Handler handler, const std::u32string& value) {
  if (handler) {
    try {
      return (this->*handler)(value);
    } catch (const std::exception&) {
    }
  }
  try {
    return _shape(value, tags::FALLBACK);
  } catch (const std::exception&) {
    // Returning the value itself would keep personal data while reporting it
    // replaced; mask it instead.
    return last_resort(value);
  }
}

std::u32string Pseudonymizer::last_resort(std::u32string_view value) {
  std::u32string out(value);
  for (char32_t& c : out) {
    if (is_digit(c)) c = U'0';
    else if (is_letter(c)) c = is_upper(c) ? U'X' : U'x';
  }
  return out;
}

std::u32string Pseudonymizer::_norm_in(std::u32string_view value, std::string_view canon) const {
  if (canon == PHONE || canon == SSN || canon == CREDIT_CARD) {
    std::u32string out;
    for (char32_t c : value)
      if (is_decimal(c)) out += c;
    return out;
  }
  if (canon == IBAN || canon == ZIP || canon == TAX_ID || canon == PASSPORT || canon == ID_NUMBER ||
      canon == ACCOUNT_NUMBER || canon == DRIVER_LICENSE) {
    std::u32string out;
    for (char32_t c : value)
      if (is_letter(c) || is_numeric(c)) out += c;
    return casefold(out);
  }
  std::u32string out = collapse_spaces(casefold(value));
  if (canon != DATE_OF_BIRTH) return out;
  // Leading zeros of every number go: 07/04/1985 and 7/4/1985 are one date.
  std::u32string dob;
  for (size_t i = 0; i < out.size(); ++i) {
    bool after_digit = i > 0 && is_decimal(out[i - 1]);
    if (out[i] == U'0' && !after_digit) {
      size_t j = i;
      while (j < out.size() && out[j] == U'0') ++j;
      if (j < out.size() && is_decimal(out[j])) {
        i = j - 1;
        continue;
      }
      dob += U'0';  // a run not followed by a digit keeps one zero ("00" -> "0")
      i = j - 1;
      continue;
    }
    dob += out[i];
  }
  return dob;
}

}  // namespace tw
