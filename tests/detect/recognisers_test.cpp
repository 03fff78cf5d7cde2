// Table-driven tests of the pattern recognisers: valid values, checksum
// failures, near-misses and values inside longer tokens.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <set>
#include <utility>

#include "core/text.h"
#include "core/types.h"
#include "detect/language.h"
#include "detect/recognisers.h"
#include "detect/word_index.h"

namespace tw {
namespace {

// The values `entity` reports in `text`.
std::vector<std::string> found(const char* entity, std::string_view text) {
  // Results give their place as offsets into the UTF-32 text, so each value is cut from t and only
  // then turned back into UTF-8. Counting in the bytes of the input would slip after the first
  // non-ASCII character, such as the no-break spaces in some card and IBAN rows.
  std::u32string t = from_utf8(text);
  std::vector<std::string> out;
  // Results of other entities are dropped, so a row's text may also hold values of another kind.
  // Those kept stay in the order reported, and the callers compare the whole vector, so a missing,
  // extra, repeated or reordered value fails the row.
  for (const auto& r : lang::recognise_patterns(t))
    if (r.entity == entity) out.push_back(to_utf8(std::u32string_view(t).substr(r.start, r.end - r.start)));
  return out;
}

struct Case {
  const char* entity;
  const char* text;
  // In the order they stand in the text; an empty list means that nothing of this entity may be
  // reported.
  std::vector<std::string> values;
};

// Reads each row twice: first for the values cut from the text, then for whether the optional
// arguments of recognise_patterns leave its result unchanged. A new row is therefore covered by
// both checks.
TEST(Recognisers, ValidAndInvalidValues) {
  // Near-misses often differ from a valid row in one digit, so that only the checksum can turn
  // them away. Luhn over 4111 1111 1111 1111 gives 8 + 14 + 8 = 30, a multiple of ten, while a
  // final 2 gives 31. For 943 476 5919 the weights 10 down to 2 sum to 299, which leaves 2 modulo
  // 11, so the check digit is 11 - 2 = 9 and 5918 fails. For DEA AB1234563, (1+3+5) + 2*(2+4+6) =
  // 33 ends in the check digit 3.
  const Case cases[] = {
      {"EMAIL_ADDRESS", "write to jo.doe@example.co.uk today", {"jo.doe@example.co.uk"}},
      {"EMAIL_ADDRESS", "a@b.invalidtld and x@co.uk and y@localhost", {}},
      {"EMAIL_ADDRESS", "mary+news@mail.example.com.", {"mary+news@mail.example.com"}},
      {"EMAIL_ADDRESS", "copy to jo@example.com.2nd desk", {"jo@example.com"}},  // the domain gives back a label
      // A link's path and query before an address given as a value stay out of it.
      {"EMAIL_ADDRESS", "GET /account/reset?email=jane.holt@gmail.com&t=1", {"jane.holt@gmail.com"}},
      {"IBAN_CODE", "IBAN GB82 WEST 1234 5698 7654 32 and DE89370400440532013000", {"GB82 WEST 1234 5698 7654 32", "DE89370400440532013000"}},
      {"IBAN_CODE", "GB82 WEST 1234 5698 7654 33 (checksum) GB82WEST12345698765 (length)", {}},
      {"CREDIT_CARD", "card 4111 1111 1111 1111, amex 3782 822463 10005, mc 5500-0000-0000-0004", {"4111 1111 1111 1111", "3782 822463 10005", "5500-0000-0000-0004"}},
      {"CREDIT_CARD", "4111 1111 1111 1112 fails Luhn; REF-4111111111111111; 1234567812345670 no issuer", {}},
      {"CREDIT_CARD", "card 4111\u00A01111\u00A01111\u00A01111 and 3782\u202F822463\u202F10005", {"4111\u00A01111\u00A01111\u00A01111", "3782\u202F822463\u202F10005"}},
      {"IBAN_CODE", "IBAN GB82\u00A0WEST\u00A01234\u00A05698\u00A07654\u00A032", {"GB82\u00A0WEST\u00A01234\u00A05698\u00A07654\u00A032"}},
      {"IP_ADDRESS", "from 192.168.1.20 and 2001:db8::1 at 10:30", {"192.168.1.20", "2001:db8::1"}},
      {"IP_ADDRESS", "256.1.1.1 or 1.2.3.4.5 or v1.2.3.4a", {}},
      {"CRYPTO", "btc 1BoatSLRHtKNngkdXEeobR76b53LETtpyT or bc1qar0srrr7xfkvy5l643lydnw9re59gtzzwf5mdq", {"1BoatSLRHtKNngkdXEeobR76b53LETtpyT", "bc1qar0srrr7xfkvy5l643lydnw9re59gtzzwf5mdq"}},
      {"CRYPTO", "eth 0x52908400098527886E0F7030069857D2E4169EE7", {"0x52908400098527886E0F7030069857D2E4169EE7"}},
      {"CRYPTO", "1BoatSLRHtKNngkdXEeobR76b53LETtpyX bc1qar0srrr7xfkvy5l643lydnw9re59gtzzwf5mdx", {}},
      {"US_SSN", "SSN 536-22-1234, zip 54321-6789", {"536-22-1234", "54321-6789"}},
      {"US_SSN", "666-12-3456 000-12-3456 536-00-1234 123-45-6789 536-22.1234 x536-22-1234", {}},
      {"US_SSN", "ssn: 536221234 -- a long stretch of text follows here before the order 536221235", {"536221234"}},
      {"UK_NINO", "NI: AB 12 34 56 C or AB123456C", {"AB 12 34 56 C", "AB123456C"}},
      {"UK_NINO", "BG 12 34 56 C QQ123456C AB123456E", {}},
      {"UK_NHS", "NHS number 943 476 5919", {"943 476 5919"}},
      {"UK_NHS", "943 476 5918 and 9434765919123", {}},
      {"US_ITIN", "ITIN 912-70-1234", {"912-70-1234"}},
      {"US_ITIN", "912-40-1234", {}},
      {"UK_DRIVING_LICENCE", "licence MORGA657054SM9IJ", {"MORGA657054SM9IJ"}},
      {"UK_DRIVING_LICENCE", "MORGA613054SM9IJ MORGA657054SM9IJX", {}},
      {"MEDICAL_LICENSE", "DEA AB1234563", {"AB1234563"}},
      {"MEDICAL_LICENSE", "AB1234564", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(found(c.entity, c.text), c.values) << c.entity << ": " << c.text;
  // The chunk pass hands over the plain-spaced copy it made and its word
  // index's starts: the results are those of the copy and scan made here.
  for (const auto& c : cases) {
    const std::u32string t = from_utf8(c.text);
    // Kept as a named local because the call below takes the address of its starts, which must
    // stay alive until the call is done.
    const detail::WordIndex words(t);
    // Compares the result lists themselves, not the texts cut out of them, so places found in the
    // plain-spaced copy have to hold for the original text too. The rows with no-break spaces are
    // the ones where the two texts differ.
    EXPECT_EQ(lang::recognise_patterns(t, with_plain_spaces(t), &words.starts()), lang::recognise_patterns(t)) << c.text;
  }
}

// Each recogniser's table: values in the layouts people write them, several
// on one line, next to near-misses that must stay unreported.
void expect_cases(const char* entity, std::initializer_list<std::pair<const char*, std::vector<std::string>>> cases) {
  for (const auto& [text, values] : cases) EXPECT_EQ(found(entity, text), values) << entity << ": " << text;
}

// Holds the quick search to the slow one, pattern by pattern. When a pattern changes so that its
// values may open with another character, a text with such an opening belongs in this list, or the
// two searches could part unnoticed.
TEST(Recognisers, TryingOnlyWhereAValueCanStartFindsWhatAWholeSearchFinds) {
  // Each text holds values of every recogniser next to the characters that
  // decide where one may start: separators, capitals, Unicode digits, a
  // colon-led IPv6 address, e-mail addresses after symbols and beside a second "@".
  const char* texts[] = {
      "card 4111 1111 1111 1111, amex 3782 822463 10005, mc 5500-0000-0000-0004 and 4111111111111111.",
      "SSN 123-45-6789, 123 45 6789, 123.45.6789, 123456789, 12345-6789, 123-456789, -123-45-6789 and x123-45-6789",
      "ITIN 912-70-1234 or 912701234; NHS 943 476 5919, 943-476-5919, 9434765919, 943 476-5919, 943-4765919.",
      "IBAN GB82 WEST 1234 5698 7654 32, GB82-WEST-1234-5698-7654-32 and DE89370400440532013000 (gb82west)",
      "NINO AB 12 34 56 C, AB123456C, QQ123456C, ab123456c; licence MORGA753116SM9IJ, 99999753116SM9IJ",
      "DEA AB1234563, BB1234563 and X91234567; wallets 1BvBMSEYstWetqTFn5Au4m4GFg7xJaNVN2, "
      "bc1qar0srrr7xfkvy5l643lydnw9re59gtzzwf5mdq and 0x52908400098527886E0F7030069857D2E4169EE7",
      "hosts 192.168.0.1, 10.0.0.256, 1.2.3.4.5, ::1, fe80::1%eth0, 2001:db8::8a2e:370:7334, ::ffff:192.0.2.1, "
      "a:b:c, x::1, 10:00:00 and [::1]:80",
      "mail jo.doe@example.co.uk, mary+news@mail.example.com., !x@y.org, a@b@c.com, @@, x@-y.com, "
      "o'brien@example.ie, j\u00f6rg@b\u00fccher.de, jo@example.com.2nd, -a@b.co, .a@b.co",
      "Unicode digits \u0664\u0661\u0661\u0661 \u0661\u0661\u0661\u0661 \u0661\u0661\u0661\u0661 "
      "\u0661\u0661\u0661\u0661 and \u0661\u0662\u0663-\u0664\u0665-\u0666\u0667\u0668\u0669, "
      "\u0967\u0968\u0969.\u0967.\u0967.\u0967",
      "joined: 4111-1111-1111-1111x, _123-45-6789, 9123456789, GB82WEST12345698765432Z, AB1234563x",
      "short runs: 12 March 2024, 4111 1111, 1234 5678, 1234-56 78, 1234 56 7, 4111  1111 1111 1111, 1234--5678 9012, "
      "\u0661\u0661\u0661\u0661 \u0661\u0661\u0661\u0661, 3abc, 1BvBMSEYstWetqT, bc1qar0srrr7xfkv, bc1qar0srrr7x, "
      "0x1234, 3\u00e9BvBMSEYstWetqTFn5Au4m4GFg7xJaNVN2, 1BvBMSEYstWetqTFn5Au4m4GFg7xJaNV_N2",
      // Words that open with small letters: hexadecimal ones may open an
      // IPv6 address or a wallet, later ones open none.
      "abcd:ef01::1, fe80::2, b::3, bc1qar0srrr7xfkvy5l643lydnw9re59gtzzwf5mdq, g::1, z4111111111111111, "
      "xGB82WEST12345698765432, x192.168.0.1, h123-45-6789, gabc::1, f:e:d::9, ABCD:EF01::7",
  };
  // Sized by the pattern count, so a new pattern joins the comparison by itself and then fails the
  // last loop until some text matches it.
  std::vector<size_t> matched(lang::_pattern_count(), 0);
  for (const char* t : texts) {
    const std::u32string text = from_utf8(t);
    for (size_t k = 0; k < lang::_pattern_count(); ++k) {
      // With true the pattern is tried over the whole text, which serves as the reference; with
      // false it is tried only at places where a value can start.
      const auto every = lang::_pattern_matches(k, text, true);
      EXPECT_EQ(lang::_pattern_matches(k, text, false), every) << "pattern " << k << " in: " << t;
      matched[k] += every.size();
    }
  }
  // Two empty lists are equal as well, so without this check a pattern that matches none of the
  // texts would pass the comparison having shown nothing.
  for (size_t k = 0; k < matched.size(); ++k) EXPECT_GT(matched[k], 0u) << "no text matches pattern " << k;
}

// In the second row one blank parts both the groups and the cards, so a match must stop at a
// card's full length instead of running into the next one. In the fourth, a candidate that fails
// (Luhn sum 81) must not keep the card after it from being found.
TEST(CardRecogniser, SeveralCardsOnOneLineInAnyLayout) {
  expect_cases("CREDIT_CARD",
               {
                   {"cards 4694047976624340, 5315-1931-1870-6805 and 3796 012118 75826 on file",
                    {"4694047976624340", "5315-1931-1870-6805", "3796 012118 75826"}},
                   {"4694 0479 7662 4340 5315 1931 1870 6805 6011761581508927",
                    {"4694 0479 7662 4340", "5315 1931 1870 6805", "6011761581508927"}},
                   {"4665-5096-3688-5723 3541 5695 5647 6681", {"4665-5096-3688-5723", "3541 5695 5647 6681"}},
                   {"paid 4514 3547 0745 6862 then 4665509636885723", {"4665509636885723"}},  // first fails Luhn
                   {"4514 3547 0745 6862 4514", {}},
               });
}

// A capital word after an IBAN can look like one more group of four, as BANK does, so the
// country's length has to end the value: 16 characters for BE, 18 for NL. An X joined straight to
// the last group turns the whole value away instead.
TEST(IbanRecogniser, GroupsByBlankOrDashAndWordsInCapitalsAfter) {
  // Check digits work modulo 97. BE13 7310 2468 0135 with its first four characters moved to the
  // end and letters read as numbers (B = 11, E = 14) is 731024680135111413, which leaves 1 and is
  // valid; ending the account in 0136 leaves 28.
  expect_cases("IBAN_CODE",
               {
                   {"to GB55 TWNK 4051 6218 3746 29 today", {"GB55 TWNK 4051 6218 3746 29"}},
                   {"to GB55-TWNK-4051-6218-3746-29.", {"GB55-TWNK-4051-6218-3746-29"}},
                   {"BE13 7310 2468 0135 BANK TRANSFER", {"BE13 7310 2468 0135"}},
                   {"NL50 RABO 0318 4726 59 PAID IN FULL", {"NL50 RABO 0318 4726 59"}},
                   {"DE44500105175407324931 REFUND FR1420041010050500013M02606",
                    {"DE44500105175407324931", "FR1420041010050500013M02606"}},
                   {"GB55-TWNK-4051-6218-3746-28 and BE13 7310 2468 0136 BANK", {}},  // check digits fail
                   {"GB55-TWNK-4051-6218-3746-29X", {}},
               });
}

// A malformed address must not be reported by its well-formed beginning: 2001:db8::1.2.3 has too
// few IPv4 parts, yet 2001:db8::1 alone would read as valid. Brackets and a closing full stop stay
// outside the value.
TEST(IpRecogniser, BracketedHostsEmbeddedIpv4AndInvalidParts) {
  expect_cases("IP_ADDRESS",
               {
                   {"open http://[2001:db8:4::12]/status now", {"2001:db8:4::12"}},
                   {"host 2001:db8::10.1.2.3 is up", {"2001:db8::10.1.2.3"}},
                   {"mapped ::ffff:198.51.100.7 and 64:ff9b::203.0.113.9.", {"::ffff:198.51.100.7", "64:ff9b::203.0.113.9"}},
                   {"host 2001:db8::10.1.2.300 is not", {}},  // a group above 255: no part of it either
                   {"at 10:30:45 or fe80::1::2 or 2001:db8::1.2.3", {}},
               });
}

TEST(EmailRecogniser, PunycodeDomains) {
  expect_cases("EMAIL_ADDRESS",
               {
                   {"mail anna.kowalska@xn--mller-kva.de now", {"anna.kowalska@xn--mller-kva.de"}},
                   {"mail p.ivanova@xn--80ak6aa92e.xn--p1ai.", {"p.ivanova@xn--80ak6aa92e.xn--p1ai"}},
                   {"mail jo@example.xn--zz9zz or jo@xn--p1ai", {}},  // no listed suffix; a suffix alone
               });
}

// After the five surname characters come the decade digit, two for the month, two for the day and
// the year's last digit; a woman's month has 50 added. So 803156 is 15 March of a year ending 86,
// and 862290 has month 62 - 50 = 12. The year matters for 29 February: 802294 means 84, a leap
// year, and 702297 means 77, which is not.
TEST(LicenceRecogniser, DateFieldsMustBeADay) {
  expect_cases("UK_DRIVING_LICENCE",
               {
                   {"HARRI803156JM9AB PATEL862290AK9XY SMITH802294JD9QR",
                    {"HARRI803156JM9AB", "PATEL862290AK9XY", "SMITH802294JD9QR"}},  // 15 Mar; a woman's 29 Dec; 29 Feb 84
                   {"HARRI899156JM9AB HARRI8O3156JM9AB HARRI803006JM9AB", {}},  // month 99; letter O; day 00
                   {"HARRI804316JM9AB HARRI802306JM9AB SMITH702297JD9QR", {}},  // 31 April; 30 Feb; 29 Feb 77
               });
}

TEST(Recognisers, ContextWordsRaiseScores) {
  auto score = [](std::string_view text, const char* entity) {
    for (const auto& r : lang::recognise_patterns(from_utf8(text)))
      if (r.entity == entity) return r.score;
    // Below every real score, so a value lost from the left side of a greater-than check fails it.
    // It is written as a double because both returns of the lambda must deduce the same type.
    return -1.0;
  };
  // The two texts differ only in the cue word, so the gain in score can come from nothing else.
  EXPECT_GT(score("NHS number 943 476 5919", "UK_NHS"), score("number 943 476 5919", "UK_NHS"));
  EXPECT_GE(score("number 943 476 5919", "UK_NHS"), 0.3);  // survives the low-score veto
  EXPECT_GT(score("National insurance AB123456C", "UK_NINO"), score("AB123456C", "UK_NINO"));
  // Several cue words together must not push a score past 1.0.
  EXPECT_LE(score("NHS health patient 943 476 5919", "UK_NHS"), 1.0);
}

// Every recogniser's entity maps once, onto one of the program's types.
TEST(Recognisers, MapGivesEachEntityOneKnownType) {
  std::set<std::string_view> entities;
  for (const auto& row : detail::RECOGNISER_MAP) {
    // insert reports false in second when the entity is already in the set, which is how a
    // repeated row shows.
    EXPECT_TRUE(entities.insert(row.entity).second) << row.entity;
    EXPECT_NE(std::find(tw::ALL_TYPES.begin(), tw::ALL_TYPES.end(), row.etype), tw::ALL_TYPES.end()) << row.entity;
  }
}

TEST(SuffixList, RegistrableDomains) {
  // The label below the public suffix, or none.
  struct D {
    const char* domain;
    const char* label;
  };
  const D cases[] = {{"example.com", "example"},
                     {"com", ""},
                     {"co.uk", ""},
                     {"mail.example.co.uk", "example"},
                     {"foo.invalidtld", ""},
                     {"a..com", ""},
                     {"example.com.", ""},
                     {"x.ck", ""},
                     {"www.ck", "www"},
                     {"b.x.ck", "b"},
                     {"xn--80ak6aa92e.xn--p1ai", "\u0430\u0440\u0440\u04cf\u0435"},
                     {"xn--p1ai", ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(detail::registrable_label(c.domain), c.label) << c.domain;
    // Ties the two functions together: a domain counts as registrable exactly where a label is
    // expected.
    EXPECT_EQ(detail::has_registrable_domain(c.domain), *c.label != 0) << c.domain;
  }
}

}  // namespace
}  // namespace tw
