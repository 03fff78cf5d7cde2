// Letter-case styles and check digits.
#include "core/case_style.h"

#include <gtest/gtest.h>

namespace tw::detail {
namespace {

// One letter names the style: U capitals, l lower case, T the rest, including text without
// letters. A lone capital is T, and the small letters of a Mc or Mac prefix don't stop U, though
// McD stays T.
TEST(CaseStyle, ReadsTheStyleOfAWord) {
  const std::pair<std::u32string, std::string> cases[] = {
      {U"", "T"},         {U"123", "T"},       {U"A", "T"},    {U"a", "l"},    {U"AB", "U"},
      {U"McDONALD", "U"}, {U"MacDONALD", "U"}, {U"MACDONALD", "U"}, {U"O'NEIL", "U"}, {U"McDonald", "T"},
      {U"McD", "T"},      {U"Mack", "T"},      {U"Straße", "T"}, {U"de Vries", "T"}};
  for (const auto& [word, style] : cases) EXPECT_EQ(_style(word), style) << std::string(word.begin(), word.end());
}

// T raises the first letter and leaves the tail as it stands, so MCDONALD isn't lowered.
TEST(CaseStyle, AppliesAStyle) {
  EXPECT_EQ(_apply(U"mcdonald", "T"), U"Mcdonald");
  EXPECT_EQ(_apply(U"McDonald", "T"), U"McDonald");
  EXPECT_EQ(_apply(U"MCDONALD", "T"), U"MCDONALD");
  // Six letters become seven, so the result can outgrow its input.
  EXPECT_EQ(_apply(U"straße", "U"), U"STRASSE");
  EXPECT_EQ(_apply(U"ÉMILE", "l"), U"émile");
}

// The argument lacks its check digit: for 12, the 2 doubles to 4, plus 1 makes 5, and 5 more
// reaches 10.
TEST(CheckDigits, Luhn) {
  EXPECT_EQ(_luhn_digit(U"0000"), U'0');
  EXPECT_EQ(_luhn_digit(U"1"), U'8');
  EXPECT_EQ(_luhn_digit(U"12"), U'5');
  EXPECT_EQ(_luhn_digit(U"7992739871"), U'3');
}

TEST(CheckDigits, IbanMod97) {
  EXPECT_EQ(_iban_check(U"GB", U"WEST12345698765432"), U"82");  // GB82 WEST 1234 5698 7654 32
  EXPECT_EQ(_iban_check(U"gb", U"west12345698765432"), U"82");
  EXPECT_EQ(_iban_check(U"DE", U"370400440532013000"), U"89");
  EXPECT_THROW(_iban_check(U"GB", U"WEST-1234"), std::invalid_argument);
}

// The shared run must be contiguous, here cde, and case isn't folded.
TEST(LongestCommonSubstring, ComparesExactly) {
  EXPECT_EQ(_lcs_len(U"abcdef", U"zcdez"), 3u);
  EXPECT_EQ(_lcs_len(U"", U"abc"), 0u);
  EXPECT_EQ(_lcs_len(U"abc", U"ABC"), 0u);
}

}  // namespace
}  // namespace tw::detail
