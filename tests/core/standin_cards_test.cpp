// Card, IBAN, sort-code and account stand-ins, and the shared last-four map
// that makes a quoted tail agree with the full number.
#include <set>

#include <gtest/gtest.h>

#include "probe.h"
#include "standin_test_util.h"

namespace tw {
namespace {
using namespace testing_util;

bool IbanValid(std::u32string_view iban) {
  std::u32string c;
  for (char32_t ch : iban)
    if (is_letter(ch) || is_decimal(ch)) c += ch;
  std::u32string s = to_upper(c.substr(4) + c.substr(0, 4));
  int rem = 0;
  for (char32_t ch : s) {
    int v = ch <= U'9' ? static_cast<int>(ch - U'0') : static_cast<int>(ch - U'A') + 10;
    rem = v >= 10 ? (rem * 100 + v) % 97 : (rem * 10 + v) % 97;
  }
  return rem == 1;
}

class Cards : public ::testing::Test {
 protected:
  Pseudonymizer p{"card key"};
  PseudonymizerProbe k{p};
  std::u32string card(std::u32string_view v) { return R(p, v, "CREDIT_CARD"); }
};

TEST_F(Cards, LastFourMapIsOneCycleAndKeepsZeros) {
  std::set<std::u32string> seen;
  for (int x = 1; x <= 9999; ++x) {
    std::u32string s = ascii32(std::to_string(10000 + x).substr(1));
    std::u32string t = k.last4(s);
    ASSERT_NE(t, s);
    ASSERT_NE(t, U"0000");
    seen.insert(t);
  }
  EXPECT_EQ(seen.size(), 9999u);
  EXPECT_EQ(k.last4(U"0000"), U"0000");
  EXPECT_EQ(k.last4(U"123"), U"123");
  EXPECT_EQ(k.last4(U"12a4"), U"12a4");
  // Fragments: masks then exactly four digits, nothing else.
  EXPECT_EQ(*k.tail4(U" XXX-XX-1234 "), U" XXX-XX-" + k.last4(U"1234") + U" ");
  EXPECT_EQ(*k.tail4(U"•••• 1234"), U"•••• " + k.last4(U"1234"));
  EXPECT_FALSE(k.tail4(U"XX1X-1234"));
  EXPECT_FALSE(k.tail4(U"12345"));
  EXPECT_FALSE(k.tail4(U"ab 1234"));
}

TEST_F(Cards, FragmentsAgreeAcrossTypes) {
  for (std::u32string d : {U"1234", U"9999", U"0001"}) {
    std::u32string want = k.last4(d);
    EXPECT_EQ(card(U"**** " + d), U"**** " + want);
    EXPECT_EQ(R(p, U"XXX-XX-" + d, "SSN"), U"XXX-XX-" + want);
    EXPECT_EQ(R(p, d, "ACCOUNT_NUMBER"), want);
    EXPECT_EQ(R(p, U"ending " + d, "CREDIT_CARD").substr(7), want);  // masked card: its last run
  }
  EXPECT_EQ(card(U"0000"), U"0000");
  EXPECT_EQ(R(p, U"XXX-XX-0000", "SSN"), U"XXX-XX-0000");
  EXPECT_EQ(R(p, U"0000", "BANK_ACCOUNT"), U"0000");
}

TEST_F(Cards, WholeCardsKeepNetworkAndPassLuhn) {
  struct Case {
    std::u32string in;
    size_t prefix;
  } cases[] = {
      {U"4111 1111 1111 1111", 1}, {U"4012-8888-8888-1881", 1}, {U"5555555555554444", 2},
      {U"371449635398431", 2},     {U"6011111111111117", 4},     {U"3530.1113.3330.0000", 2},
      {U"34123456", 2},            {U"6011123456", 4},          {U"41234567", 1},
  };
  for (const auto& c : cases) {
    std::u32string out = card(c.in);
    EXPECT_TRUE(SameLayout(c.in, out));
    std::u32string d = DigitsOf(out), din = DigitsOf(c.in);
    EXPECT_TRUE(LuhnValid(d)) << U8(out);
    EXPECT_EQ(d.substr(0, c.prefix), din.substr(0, c.prefix)) << U8(out);
    EXPECT_NE(d, din);
    if (din.size() >= c.prefix + 7) {
      // Long form: the tails agree with the fragments quoted alone.
      EXPECT_EQ(d.substr(d.size() - 4), k.last4(din.substr(din.size() - 4))) << U8(out);
      EXPECT_EQ(d.substr(d.size() - 5), card(din.substr(din.size() - 5)));
      EXPECT_EQ(d.substr(d.size() - 6), card(U"XX " + din.substr(din.size() - 6)).substr(3));
    }
  }
  // Short form: digits three to seven change, the last is the check digit.
  std::u32string s = card(U"34123456");
  EXPECT_NE(s.substr(2, 5), U"12345");
}

TEST_F(Cards, CardMapIsBijectiveOnValidNumbers) {
  std::set<std::u32string> seen;
  int n = 0;
  for (uint64_t body = 411111111111000; n < 1500; body += 7) {
    std::u32string b = ascii32(std::to_string(body));
    std::u32string v = b.substr(0, 15);
    // Make the input Luhn-valid.
    for (char32_t c = U'0'; c <= U'9'; ++c)
      if (LuhnValid(v + c)) {
        v += c;
        break;
      }
    std::u32string out = card(v);
    ASSERT_TRUE(LuhnValid(out));
    ASSERT_NE(out, v);
    seen.insert(out);
    ++n;
  }
  EXPECT_EQ(seen.size(), 1500u);
}

TEST_F(Cards, MaskedCards) {
  std::u32string a = card(U"4111 **** **** 1234");
  EXPECT_EQ(a, U"4111 **** **** " + k.last4(U"1234"));
  std::u32string b = card(U"4111 11** **** 1234");
  EXPECT_EQ(b.substr(0, 5), U"4111 ");
  EXPECT_NE(b.substr(5, 2), U"11");
  EXPECT_EQ(b.substr(7), U"** **** " + k.last4(U"1234"));
  // A single run of four digits before masks is a tail, not a prefix.
  EXPECT_EQ(card(U"1234 **** ****"), k.last4(U"1234") + U" **** ****");
  // Seven digits alone: the first six stay, the seventh changes.
  std::u32string seven = card(U"1234567");
  EXPECT_EQ(seven.substr(0, 6), U"123456");
  EXPECT_NE(seven[6], U'7');
  // Fewer than four digits: same-shape scramble.
  EXPECT_TRUE(SameLayout(U"12", card(U"12")));
  // A word before the number: the first group is scrambled like the middle groups.
  std::u32string w = card(U"Visa 4111 1111 1111 1234");
  EXPECT_TRUE(SameLayout(U"Visa 4111 1111 1111 1234", w));
  EXPECT_EQ(w.substr(0, 5), U"Visa ");
  EXPECT_EQ(w.substr(10, 4), w.substr(15, 4));  // one tag for every run: equal runs, equal stand-ins
  EXPECT_NE(w.substr(5, 4), U"4111");
  EXPECT_EQ(w.substr(20), k.last4(U"1234"));
}

TEST_F(Cards, Ibans) {
  std::u32string de = R(p, U"DE89 3704 0044 0532 0130 00", "IBAN");
  EXPECT_TRUE(SameLayout(U"DE89 3704 0044 0532 0130 00", de));
  EXPECT_EQ(de.substr(0, 2), U"DE");
  EXPECT_TRUE(IbanValid(de)) << U8(de);
  EXPECT_NE(DigitsOf(de).substr(2), U"370400440532013000");

  std::u32string lower = R(p, U"de89370400440532013000", "IBAN_CODE");
  EXPECT_TRUE(IbanValid(lower));
  EXPECT_EQ(lower, to_lower(lower));  // stays in small letters
  EXPECT_EQ(lower.substr(0, 2), U"de");

  std::u32string fr = R(p, U"FR14 2004 1010 0505 0001 3M02 606", "IBAN");
  EXPECT_TRUE(IbanValid(fr));
  EXPECT_TRUE(SameLayout(U"FR14 2004 1010 0505 0001 3M02 606", fr));

  // UK: bank code stays; sort code and account agree with their stand-ins alone.
  std::u32string gb = R(p, U"GB29 NWBK 6016 1331 9268 19", "IBAN");
  EXPECT_TRUE(IbanValid(gb)) << U8(gb);
  EXPECT_EQ(gb.substr(0, 2) + gb.substr(5, 4), U"GBNWBK");
  std::u32string sort = R(p, U"60-16-13", "ACCOUNT_NUMBER");
  std::u32string acct = R(p, U"31926819", "ACCOUNT_NUMBER");
  std::u32string d = DigitsOf(gb).substr(2);
  EXPECT_EQ(d.substr(0, 6), DigitsOf(sort));
  EXPECT_EQ(d.substr(6), acct);
  EXPECT_EQ(acct.substr(4), k.last4(U"6819"));

  // Not an IBAN shape (a label in front): same-shape scramble, label included.
  std::u32string labelled = R(p, U"IBAN DE89370400440532013000", "IBAN");
  EXPECT_TRUE(SameLayout(U"IBAN DE89370400440532013000", labelled));
  EXPECT_NE(labelled.substr(0, 4), U"IBAN");
}

TEST_F(Cards, SortCodesAndAccounts) {
  std::u32string hy = R(p, U"60-16-13", "ACCOUNT_NUMBER"), dot = R(p, U"60.16.13", "ACCOUNT_NUMBER"),
                 sp = R(p, U" 60 16 13 ", "ACCOUNT_NUMBER"), bare = R(p, U"601613", "ACCOUNT_NUMBER");
  EXPECT_EQ(hy[2], U'-');
  EXPECT_EQ(dot[5], U'.');
  EXPECT_EQ(sp.front(), U' ');
  EXPECT_EQ(DigitsOf(hy), DigitsOf(dot));
  EXPECT_EQ(DigitsOf(hy), DigitsOf(sp));
  EXPECT_EQ(DigitsOf(hy), bare);
  EXPECT_NE(bare, U"601613");
  // Two different separators: no sort code, the generic identifier stand-in.
  EXPECT_EQ(R(p, U"60-16.13", "ACCOUNT_NUMBER"), R(p, U"60-16.13", "PASSPORT"));
  // Long account numbers: last four through the shared map, head changed.
  std::u32string zeros = R(p, U"000000000000", "ACCOUNT_NUMBER");
  EXPECT_EQ(zeros.substr(8), U"0000");
  EXPECT_NE(zeros.substr(0, 8), U"00000000");
  std::u32string spaced = R(p, U"0012 3456 78 90", "ACCOUNT_NUMBER");
  EXPECT_TRUE(SameLayout(U"0012 3456 78 90", spaced));
  EXPECT_EQ(spaced.substr(0, 2), U"00");  // leading zeros stay
  EXPECT_NE(spaced[2], U'0');
  EXPECT_EQ(DigitsOf(spaced).substr(8), k.last4(U"7890"));
  // Other shapes: the generic identifier stand-in.
  EXPECT_EQ(R(p, U"AC-1234X", "ACCOUNT_NUMBER"), R(p, U"AC-1234X", "ID_NUMBER"));
}

}  // namespace
}  // namespace tw
