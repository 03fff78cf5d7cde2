// The shared check-digit sums: Luhn over digits of any script or ASCII only,
// the IBAN remainder over digits and capitals, the NHS, DEA and ABA sums.
#include "core/check_digits.h"

#include <gtest/gtest.h>

#include "core/text.h"

namespace tw {
namespace {

// Every second digit from the right is doubled, less 9 when above 9. In 4111111111111111 the
// doubled places give 8 + 7 × 2 = 22 and the others 8, so 30, a multiple of 10.
TEST(CheckDigits, LuhnSumsAndValidity) {
  const struct {
    std::u32string digits;
    // -1 marks a character that isn't a digit. Empty input sums to 0 yet isn't valid, so a sum
    // divisible by 10 isn't enough by itself.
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

// The caller moves the country code and check digits to the end first. Only remainder 1 means a
// valid number: 0 is an ordinary wrong remainder, and -1 refuses small letters or spaces.
TEST(CheckDigits, IbanRemainderOfTheRearrangedNumber) {
  EXPECT_EQ(iban_mod97(U"WEST12345698765432GB82"), 1);  // GB82 WEST 1234 5698 7654 32
  EXPECT_EQ(iban_mod97(U"370400440532013000DE89"), 1);
  EXPECT_EQ(iban_mod97(U"370400440532013000DE88"), 0);
  EXPECT_EQ(iban_mod97(U"west12345698765432GB82"), -1);
  EXPECT_EQ(iban_mod97(U"WEST 1234"), -1);
}

TEST(CheckDigits, AsciiOnlySumsRefuseOtherCharactersAndLengths) {
  // The NHS weights run from 10 down to 2: 943476591 sums to 299, which leaves 2 modulo 11, so the
  // check is 11 - 2 = 9. For DEA 1234563, 1+3+5 plus twice 2+4+6 is 33, ending in the check digit
  // 3. ABA weights repeat 3, 7, 1, and 021000021 gives 30.
  const struct {
    bool (*check)(std::u32string_view);
    std::u32string digits;
    bool valid;
  } CASES[] = {
      {ascii_luhn_valid, U"4111111111111111", true},
      {ascii_luhn_valid, U"79927398713", true},
      {ascii_luhn_valid, U"4111111111111112", false},
      {ascii_luhn_valid, U"\u0664\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661", false},
      {ascii_luhn_valid, U"", false},
      {ascii_luhn_valid, U"4111-1111", false},
      {nhs_mod11_valid, U"9434765919", true},
      {nhs_mod11_valid, U"9434765918", false},
      {nhs_mod11_valid, U"943476591", false},
      {nhs_mod11_valid, U"0000000000", true},   // check 11 reads as 0
      {nhs_mod11_valid, U"0000000060", false},  // a check of 10 is never valid
      {dea_sum_valid, U"1234563", true},
      {dea_sum_valid, U"1234564", false},
      {dea_sum_valid, U"123456", false},
      {aba_sum_valid, U"021000021", true},
      {aba_sum_valid, U"021000022", false},
      {aba_sum_valid, U"02100002A", false},
      {aba_sum_valid, U"02100002", false},
  };
  for (const auto& c : CASES) EXPECT_EQ(c.check(c.digits), c.valid) << to_utf8(c.digits);
}

}  // namespace
}  // namespace tw
