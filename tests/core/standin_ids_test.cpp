// Identity, tax and licence numbers: SSNs stay issued, NINOs keep allocated
// prefixes, EINs and ITINs keep valid prefixes and groups, VAT numbers and
// licences keep their country or jurisdiction, and everything else gets one
// generic scramble shared by all these types.
#include <set>

#include <gtest/gtest.h>

#include "core/tags.h"
#include "probe.h"
#include "standin_test_util.h"

namespace tw {
namespace {
using namespace testing_util;

std::set<std::u32string> NinoPrefixes() {
  std::set<std::u32string> out;
  for (char32_t a : std::u32string(U"ABCEGHJKLMNOPRSTWXYZ"))
    for (char32_t b : std::u32string(U"ABCEGHJKLMNPRSTWXYZ")) out.insert({a, b});
  for (auto bad : {U"BG", U"GB", U"KN", U"NK", U"NT", U"TN", U"ZZ"}) out.erase(bad);
  return out;
}

bool Issued(std::u32string_view ssn) {
  std::u32string d = DigitsOf(ssn);
  int a = Number(d.substr(0, 3)), g = Number(d.substr(3, 2)), s = Number(d.substr(5));
  return a >= 1 && a <= 899 && a != 666 && g >= 1 && s >= 1 && d != U"078051120";
}

class Ids : public ::testing::Test {
 protected:
  Pseudonymizer p{"id key"};
  PseudonymizerProbe k{p};
};

TEST_F(Ids, SsnStaysIssuedInEveryWrittenForm) {
  std::u32string hy = R(p, U"123-45-6789", "SSN");
  EXPECT_TRUE(SameLayout(U"123-45-6789", hy));
  EXPECT_TRUE(Issued(hy)) << U8(hy);
  EXPECT_EQ(hy.substr(7), R(p, U"XXX-XX-6789", "SSN").substr(7));
  EXPECT_EQ(R(p, U"123 45 6789", "SSN"), DigitsOf(hy).substr(0, 3) + U" " + DigitsOf(hy).substr(3, 2) + U" " + hy.substr(7));
  EXPECT_EQ(DigitsOf(R(p, U"123.45.6789", "US_SSN")), DigitsOf(hy));
  EXPECT_EQ(R(p, U"123456789", "SSN"), DigitsOf(hy));
  // Sampled: issued numbers stay issued, change in every part, and never share a stand-in.
  std::set<std::u32string> seen;
  size_t asked = 0;
  for (int i = 0; i < 3000; ++i) {
    int a = 1 + (i * 7) % 899, g = 1 + (i * 13) % 99, s = 1 + (i * 7919) % 9999;
    if (a == 666) continue;
    ++asked;
    std::u32string v = ascii32(std::to_string(1000 + a).substr(1) + "-" + std::to_string(100 + g).substr(1) + "-" +
                               std::to_string(10000 + s).substr(1));
    std::u32string out = R(p, v, "SSN");
    ASSERT_TRUE(Issued(out)) << U8(out);
    ASSERT_NE(out.substr(0, 6), v.substr(0, 6));
    ASSERT_NE(out.substr(7), v.substr(7));
    seen.insert(out);
  }
  EXPECT_EQ(seen.size(), asked);
}

TEST_F(Ids, UnissuedSsnsChangeAsAWhole) {
  for (std::u32string v : {U"000-12-3456", U"666-12-3456", U"123-00-4567", U"123-45-0000", U"078-05-1120"}) {
    std::u32string out = R(p, v, "SSN");
    EXPECT_TRUE(SameLayout(v, out));
    EXPECT_NE(DigitsOf(out), DigitsOf(v));
  }
  std::u32string high = R(p, U"912-70-1234", "SSN");
  EXPECT_GE(Number(high.substr(0, 3)), 900);
  EXPECT_EQ(high.substr(7), k.last4(U"1234"));
}

// The one number that must never be made: find the input whose stand-in
// would be 078-05-1120 and check it gets the next number of the cycle.
TEST_F(Ids, NeverMakesTheForbiddenSsn) {
  std::u32string serial;
  for (int s = 1; s <= 9999 && serial.empty(); ++s) {
    std::u32string c = ascii32(std::to_string(10000 + s).substr(1));
    if (k.last4(c) == U"1120") serial = c;
  }
  ASSERT_FALSE(serial.empty());
  std::string tweak(tags::SSN_PAIR);
  tweak += "|" + to_utf8(serial);
  const u128 n = 898 * 99, target = 77 * 99 + 4;  // area 078 group 05
  u128 before = k.perm(n, (k.perm(n, target, tweak, true) + n - 1) % n, tweak);
  int area = static_cast<int>(before / 99) + 1;
  if (area >= 666) ++area;
  int group = static_cast<int>(before % 99) + 1;
  std::u32string v = ascii32(std::to_string(1000 + area).substr(1) + "-" + std::to_string(100 + group).substr(1) + "-") + serial;
  std::u32string out = R(p, v, "SSN");
  EXPECT_NE(out, U"078-05-1120");
  u128 next = k.cycle(n, target, tweak);
  int na = static_cast<int>(next / 99) + 1;
  if (na >= 666) ++na;
  EXPECT_EQ(Number(out.substr(0, 3)), na) << U8(v) << " -> " << U8(out);
  EXPECT_EQ(out.substr(7), U"1120");
}

TEST_F(Ids, Ninos) {
  const auto prefixes = NinoPrefixes();
  ASSERT_EQ(prefixes.size(), 373u);
  std::u32string a = R(p, U"AB 12 34 56 C", "UK_NINO");
  EXPECT_TRUE(SameLayout(U"AB 12 34 56 C", a));
  EXPECT_TRUE(prefixes.count(a.substr(0, 2))) << U8(a);
  EXPECT_TRUE(a.back() >= U'A' && a.back() <= U'D');
  EXPECT_NE(a, U"AB 12 34 56 C");
  std::u32string lower = R(p, U"ab123456c", "NINO");
  EXPECT_EQ(lower, to_lower(lower));
  EXPECT_EQ(R(p, U"AB123456", "NINO").size(), 8u);  // no suffix gets none
  std::u32string d = R(p, U"DA 12 34 56 A", "NINO");  // unallocated prefix
  EXPECT_TRUE(prefixes.count(d.substr(0, 2))) << U8(d);
  EXPECT_TRUE(SameLayout(U"DA 12 34 56 A", d));
  // Sampled: allocated NINOs never share a stand-in.
  std::set<std::u32string> seen;
  auto it = prefixes.begin();
  for (int i = 0; i < 1000; ++i, ++it) {
    if (it == prefixes.end()) it = prefixes.begin();
    std::u32string v = *it + ascii32(std::to_string(100000 + i * 877).substr(0, 6)) + U"ABCD"[i % 4];
    std::u32string out = R(p, v, "NINO");
    ASSERT_TRUE(prefixes.count(out.substr(0, 2)));
    seen.insert(out);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST_F(Ids, TaxIds) {
  const std::set<int> ein = {1,  2,  3,  4,  5,  6,  10, 11, 12, 13, 14, 15, 16, 20, 21, 22, 23, 24, 25, 26, 27,
                             30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 50, 51,
                             52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 71, 72, 73, 74,
                             75, 76, 77, 80, 81, 82, 83, 84, 85, 86, 87, 88, 90, 91, 92, 93, 94, 95, 98, 99};
  std::u32string e = R(p, U" 12-3456789 ", "EIN");
  EXPECT_TRUE(SameLayout(U" 12-3456789 ", e));
  EXPECT_TRUE(ein.count(Number(e.substr(1, 2))));
  EXPECT_NE(e, U" 12-3456789 ");
  EXPECT_TRUE(ein.count(Number(R(p, U"123456789", "TAX_ID").substr(0, 2))));
  EXPECT_EQ(R(p, U"07-1234567", "TAX_ID"), R(p, U"07-1234567", "PASSPORT"));  // 07 is no EIN prefix
  // Sampled: EINs never share a stand-in and keep a valid prefix.
  std::set<std::u32string> eins;
  int asked = 0;
  for (int pre : ein) {
    for (int i = 0; i < 12; ++i, ++asked) {
      std::u32string v = ascii32(std::to_string(100 + pre).substr(1) + "-" + std::to_string(10000000 + i * 765431 % 10000000).substr(1));
      std::u32string out = R(p, v, "EIN");
      ASSERT_TRUE(ein.count(Number(out.substr(0, 2)))) << U8(out);
      ASSERT_NE(out, v);
      eins.insert(out);
    }
  }
  EXPECT_EQ(eins.size(), static_cast<size_t>(asked));

  std::u32string itin = R(p, U"912-70-1234", "ITIN");
  EXPECT_EQ(itin[0], U'9');
  int g = Number(itin.substr(4, 2));
  EXPECT_TRUE((g >= 50 && g <= 65) || (g >= 70 && g <= 88) || (g >= 90 && g <= 92) || g >= 94) << U8(itin);
  EXPECT_EQ(itin.substr(7), k.last4(U"1234"));
  EXPECT_EQ(R(p, U"912-89-1234", "TAX_ID"), R(p, U"912-89-1234", "SSN"));  // 89 is no ITIN group

  std::u32string de = R(p, U"DE123456789", "TAX_ID");
  EXPECT_EQ(de.substr(0, 2), U"DE");
  EXPECT_NE(de[2], U'0');
  EXPECT_NE(de, U"DE123456789");
  std::u32string che = R(p, U"CHE-123.456.789", "TAX_ID");
  EXPECT_TRUE(SameLayout(U"CHE-123.456.789", che));
  EXPECT_EQ(che.substr(0, 4), U"CHE-");
  EXPECT_EQ(R(p, U"XY123456789", "TAX_ID"), R(p, U"XY123456789", "ID_NUMBER"));  // no VAT country
}

TEST_F(Ids, PassportsLicencesAndGenericIds) {
  std::u32string pass = R(p, U"012345678", "PASSPORT");
  EXPECT_EQ(pass.size(), 9u);
  EXPECT_EQ(pass[0], U'0');
  EXPECT_NE(pass[1], U'0');
  EXPECT_NE(pass, U"012345678");
  std::u32string mixed = R(p, U"Ab12345", "US_PASSPORT");
  EXPECT_TRUE(SameLayout(U"Ab12345", mixed));
  EXPECT_TRUE(is_upper(mixed[0]) && is_lower(mixed[1]));
  // A NINO as an identity number: spaced or with a suffix it is a NINO; compact without suffix it is not.
  EXPECT_EQ(R(p, U"AB 12 34 56", "ID_NUMBER"), R(p, U"AB 12 34 56", "SSN"));
  EXPECT_EQ(R(p, U"AB123456C", "ID_NUMBER"), R(p, U"AB123456C", "SSN"));
  EXPECT_NE(R(p, U"AB123456", "ID_NUMBER"), R(p, U"AB123456", "SSN"));
  EXPECT_EQ(R(p, U"AB123456", "ID_NUMBER"), R(p, U"AB123456", "PASSPORT"));
  // Licences keep a known jurisdiction.
  std::u32string ca = R(p, U"CA D1234567", "DRIVER_LICENSE");
  EXPECT_EQ(ca.substr(0, 3), U"CA ");
  EXPECT_EQ(ca.substr(3), R(p, U"D1234567", "PASSPORT"));
  EXPECT_EQ(R(p, U"ZZ-1234567", "DRIVER_LICENSE"), R(p, U"ZZ-1234567", "ID_NUMBER"));
  // A label in the value: generic, the label's letters scrambled too.
  std::u32string labelled = R(p, U"SSN 123-45-6789", "SSN");
  EXPECT_EQ(labelled, R(p, U"SSN 123-45-6789", "PASSPORT"));
  EXPECT_NE(labelled.substr(0, 3), U"SSN");
}

}  // namespace
}  // namespace tw
