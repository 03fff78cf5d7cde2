// The shared check-digit sums: Luhn over digits of any script, the IBAN
// remainder over digits and capitals.
#include "core/check_digits.h"

#include <gtest/gtest.h>

#include "core/text.h"

namespace tw {
namespace {

TEST(CheckDigits, LuhnSumsAndValidity) {
  const struct {
    std::u32string digits;
    int sum;
    bool valid;
  } CASES[] = {
      {U"4111111111111111", 30, true},
      {U"79927398713", 70, true},
      {U"4111111111111112", 31, false},
      {U"\u0664\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661", 30, true},
      {U"4111-1111", -1, false},
      {U"", 0, false},
  };
  for (const auto& c : CASES) {
    EXPECT_EQ(luhn_sum(c.digits), c.sum) << to_utf8(c.digits);
    EXPECT_EQ(luhn_valid(c.digits), c.valid) << to_utf8(c.digits);
  }
}

TEST(CheckDigits, IbanRemainderOfTheRearrangedNumber) {
  EXPECT_EQ(iban_mod97(U"WEST12345698765432GB82"), 1);  // GB82 WEST 1234 5698 7654 32
  EXPECT_EQ(iban_mod97(U"370400440532013000DE89"), 1);
  EXPECT_EQ(iban_mod97(U"370400440532013000DE88"), 0);
  EXPECT_EQ(iban_mod97(U"west12345698765432GB82"), -1);
  EXPECT_EQ(iban_mod97(U"WEST 1234"), -1);
}

}  // namespace
}  // namespace tw
