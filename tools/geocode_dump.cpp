// Development-time helper of build_places.py: walks telephone number prefixes
// through libphonenumber's public offline-geocoder API and prints each
// distinct English area description as "COUNTRY_CODE<TAB>DESCRIPTION".
// +1 is walked by area code and exchange, +44 by its geographic area codes,
// every other calling code by national prefixes of up to five digits, with
// and without a leading zero (kept by Italian fixed lines), and of six digits
// where five found any description.
// Country-name answers (the geocoder's fallback when it knows no area) are
// left out.
#include <phonenumbers/geocoding/phonenumber_offline_geocoder.h>
#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>
#include <unicode/locid.h>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <set>
#include <string>
#include <utility>

using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberOfflineGeocoder;
using i18n::phonenumbers::PhoneNumberUtil;

namespace {

std::set<std::pair<int, std::string>> found;
std::set<std::string> country_names;

// Records the description of one number; true when it was an area description.
bool look_up(const PhoneNumberOfflineGeocoder& geo, int cc, uint64_t national, bool leading_zero = false) {
  PhoneNumber n;
  n.set_country_code(cc);
  n.set_national_number(national);
  if (leading_zero) n.set_italian_leading_zero(true);
  std::string d = geo.GetDescriptionForValidNumber(n, icu::Locale::getEnglish());
  if (d.empty() || country_names.count(d)) return false;
  found.emplace(cc, d);
  return true;
}

uint64_t pow10(int k) {
  uint64_t p = 1;
  while (k-- > 0) p *= 10;
  return p;
}

}  // namespace

int main() {
  const PhoneNumberUtil& util = *PhoneNumberUtil::GetInstance();
  PhoneNumberOfflineGeocoder geo;
  std::set<std::string> regions;
  util.GetSupportedRegions(&regions);
  for (const std::string& r : regions) {
    icu::UnicodeString name;
    icu::Locale("", r.c_str()).getDisplayCountry(icu::Locale::getEnglish(), name);
    std::string utf8;
    name.toUTF8String(utf8);
    country_names.insert(utf8);
  }
  // +1: every area code and exchange, the line number zero.
  for (uint64_t npa = 200; npa <= 999; ++npa)
    for (uint64_t nxx = 200; nxx <= 999; ++nxx) look_up(geo, 1, npa * 10000000 + nxx * 10000);
  // +44: geographic numbers start with 1 or 2; six leading digits reach the
  // deepest area code prefixes.
  for (uint64_t head = 100000; head <= 299999; ++head) look_up(geo, 44, head * 10000);
  // Every other calling code: national prefixes of one to five digits,
  // padded with zeros to nine digits.
  std::set<int> codes;
  util.GetSupportedCallingCodes(&codes);
  for (int cc : codes) {
    if (cc == 1 || cc == 44) continue;
    for (bool zero : {false, true}) {
      bool any = false;
      for (int len = 1; len <= 6; ++len) {
        if (len == 6 && !any) break;
        for (uint64_t p = pow10(len - 1); p < pow10(len); ++p) any |= look_up(geo, cc, p * pow10(9 - len), zero);
      }
    }
  }
  for (const auto& [cc, d] : found) std::cout << cc << '\t' << d << '\n';
  return found.empty() ? 1 : 0;
}
