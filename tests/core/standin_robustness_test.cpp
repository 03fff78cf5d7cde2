// The number, identifier, postcode, IP and date handlers on arbitrary text:
// none of them fails (which would hide behind the guard's fallback scramble),
// and every answer but an address's or a date's keeps the text's length.
#include <random>

#include <gtest/gtest.h>

#include "core/types.h"
#include "probe.h"
#include "standin_test_util.h"

namespace tw {
namespace {
using namespace testing_util;

TEST(StandinRobustness, HandlersNeverFailOnArbitraryText) {
  Pseudonymizer p("robust key");
  PseudonymizerProbe k(p);
  const std::u32string alphabet = U"0123456789012345678901234567890123456789 -./:+()#*Xx•ABCDEFGHJKLMNPQRSTWZabcdefz%٣";
  std::mt19937 rng(7);
  const std::string_view types[] = {PHONE, CREDIT_CARD, IBAN, ACCOUNT_NUMBER, SSN,        TAX_ID,
                                    PASSPORT, ID_NUMBER, DRIVER_LICENSE, ZIP, IP_ADDRESS, DATE_OF_BIRTH};
  for (int i = 0; i < 4000; ++i) {
    std::u32string v;
    size_t len = 1 + rng() % 30;
    for (size_t j = 0; j < len; ++j) v += alphabet[rng() % alphabet.size()];
    for (std::string_view t : types) {
      std::u32string out;
      ASSERT_NO_THROW(out = k.handle(t, v)) << t << " " << U8(v);
      // An IPv6 address is rewritten in canonical form, and a date's month names change length.
      if (t != IP_ADDRESS && t != DATE_OF_BIRTH) {
        ASSERT_EQ(out.size(), v.size()) << t << " " << U8(v) << " -> " << U8(out);
      }
    }
  }
}

// Well-formed values of every form, including the edges of each domain.
TEST(StandinRobustness, EdgeValuesOfEachForm) {
  Pseudonymizer p("robust key");
  PseudonymizerProbe k(p);
  const std::pair<std::string_view, std::u32string> cases[] = {
      {PHONE, U"+1 999 999 9999"}, {PHONE, U"(200) 200-0000"}, {PHONE, U"999-9999"}, {PHONE, U"+999 1"},
      {PHONE, U"0000"},
      {CREDIT_CARD, U"9999 9999 9999 9999 999"}, {CREDIT_CARD, U"0000000000000000"},
      {CREDIT_CARD, U"1234567890123456789012345678901234567890"},
      {IBAN, U"ZZ00 0000 0000"}, {IBAN, U"GB00AAAA00000000000000"}, {IBAN, U"IE99ZZZZ99999999999999"},
      {SSN, U"899-99-9999"}, {SSN, U"001-01-0001"}, {SSN, U"999-99-9999"}, {SSN, U"900-00-0000"},
      {SSN, U"ZY 99 99 99 D"}, {SSN, U"AA 00 00 00"},
      {TAX_ID, U"99-9999999"}, {TAX_ID, U"01 0000000"}, {TAX_ID, U"999 99 9999"}, {TAX_ID, U"900-50-0000"},
      {ZIP, U"99999"}, {ZIP, U"00000"}, {ZIP, U"00500"}, {ZIP, U"00501"}, {ZIP, U"ZE9Z 9ZZ"},
      {IP_ADDRESS, U"255.255.255.255"}, {IP_ADDRESS, U"0.0.0.0"}, {IP_ADDRESS, U"172.31.255.255"},
      {IP_ADDRESS, U"1:2:3:4:5:6:7:8"}, {IP_ADDRESS, U"::ffff:255.255.255.255"},
      {DATE_OF_BIRTH, U"31/12/1900"}, {DATE_OF_BIRTH, U"01/01/1000"}, {DATE_OF_BIRTH, U"31/12/9999"},
      {DATE_OF_BIRTH, U"00010101"}, {DATE_OF_BIRTH, U"0000"}, {DATE_OF_BIRTH, U"29 Feb 2000"},
      {DATE_OF_BIRTH, U"12/31/99"}, {DATE_OF_BIRTH, U"Dec 31st 1899"},
  };
  for (const auto& [t, v] : cases) {
    std::u32string out;
    ASSERT_NO_THROW(out = k.handle(t, v)) << t << " " << U8(v);
    EXPECT_NE(out, v) << t << " " << U8(v);
  }
}

}  // namespace
}  // namespace tw
