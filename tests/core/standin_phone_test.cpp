// Phone-number stand-ins: layout, kept prefixes, NANP area-code groups,
// extensions, and the keyed derangement underneath.
#include <set>

#include <gtest/gtest.h>

#include "probe.h"
#include "standin_test_util.h"

namespace tw {
namespace {
using namespace testing_util;

const std::set<int> NY = {212, 315, 329, 332, 347, 363, 516, 518, 585, 607, 624, 631, 646, 680, 716, 718, 838, 845, 914, 917, 929, 934};
const std::set<int> TOLL = {800, 833, 844, 855, 866, 877, 888, 900};

bool valid_geographic(int a) { return a >= 200 && a % 100 != 11 && !TOLL.count(a); }

class Phone : public ::testing::Test {
 protected:
  Pseudonymizer p{"phone key"};
  std::u32string ph(std::u32string_view v) { return R(p, v, "PHONE"); }
};

// The kept head of each value stays, the digits after it change as a whole,
// and the layout stays.
TEST_F(Phone, KeepsPrefixAndLayout) {
  struct Case {
    std::u32string in;
    size_t kept;  // leading characters that never change
  } cases[] = {
      {U"+44 20 7946 0000", 5},      // +44 and the 2
      {U"+44 (0)20 7946 0000", 8},   // +44, the bracketed 0 and the 2
      {U"020 7946 0000", 2},         // no country code: the leading 02
      {U"0044 20 7946 0000", 6},     // 0044 and the 2
      {U"00442079460000", 2},        // no separator: only the 00
      {U"+1 555 0147", 4},           // seven digits after +1 are no local NANP number
      {U"Tel: +44 20 7946 0000", 7}, // a label hides the +: only the first digit stays
      {U"+49 (0) 30 1234567", 9},
  };
  for (const auto& c : cases) {
    std::u32string out = ph(c.in);
    EXPECT_TRUE(SameLayout(c.in, out));
    EXPECT_EQ(out.substr(0, c.kept), c.in.substr(0, c.kept)) << U8(c.in) << " -> " << U8(out);
    EXPECT_NE(out.substr(c.kept), c.in.substr(c.kept)) << U8(c.in);
  }
}

TEST_F(Phone, NanpNumberAgreesInEveryWrittenForm) {
  std::u32string want = DigitsOf(ph(U"(212) 555-0147"));
  EXPECT_EQ(DigitsOf(ph(U"212-555-0147")), want);
  EXPECT_EQ(DigitsOf(ph(U"1-212-555-0147")), U"1" + want);
  EXPECT_EQ(DigitsOf(ph(U"+1 212 555 0147")), U"1" + want);
  std::u32string out = ph(U"1-212-555-0147");
  EXPECT_TRUE(SameLayout(U"1-212-555-0147", out));
  EXPECT_EQ(out.substr(0, 2), U"1-");
  EXPECT_TRUE(NY.count(Number(want.substr(0, 3)))) << U8(want);
  EXPECT_NE(want, U"2125550147");
}

TEST_F(Phone, NanpStaysInItsAreaCodeGroup) {
  // Toll-free stays toll-free; a state of one code keeps it.
  std::u32string toll = ph(U"1-800-555-0100");
  EXPECT_TRUE(TOLL.count(Number(toll.substr(2, 3)))) << U8(toll);
  for (std::u32string v : {U"+1 907 555 0100", U"+1 302 555 0100", U"+1 808 555 0100", U"+1 307 555 0100"}) {
    std::u32string out = ph(v);
    EXPECT_EQ(out.substr(0, 7), v.substr(0, 7)) << U8(out);
    EXPECT_NE(out, v);
    EXPECT_GE(out[7], U'2');  // the exchange begins with 2-9
  }
  // A number of the other geographic codes stays among codes of no state.
  std::u32string geo = ph(U"(236) 555-0199");  // 236 belongs to no state line
  int area = Number(geo.substr(1, 3));
  EXPECT_TRUE(valid_geographic(area));
}

TEST_F(Phone, InvalidNanpGetsValidAreaAndExchange) {
  for (std::u32string v : {U"(123) 456-7890", U"(211) 555-0100", U"(212) 055-0100"}) {
    std::u32string out = ph(v);
    EXPECT_TRUE(SameLayout(v, out));
    EXPECT_TRUE(valid_geographic(Number(out.substr(1, 3)))) << U8(out);
    EXPECT_GE(Number(out.substr(6, 3)), 200) << U8(out);
  }
  std::u32string local = ph(U"555-0147");
  EXPECT_GE(Number(local.substr(0, 3)), 200);
  EXPECT_NE(local, U"555-0147");
  std::u32string bad_local = ph(U"155-0147");  // no NANP exchange: a national number keeping its first digit
  EXPECT_EQ(bad_local[0], U'1');
}

TEST_F(Phone, ExtensionHasItsOwnStandIn) {
  std::u32string with = ph(U"(555) 234-5678 ext. 12");
  std::u32string without = ph(U"(555) 234-5678");
  EXPECT_EQ(with.substr(0, without.size()), without);
  EXPECT_EQ(with.substr(without.size(), 6), U" ext. ");
  std::u32string ext = with.substr(without.size() + 6);
  EXPECT_EQ(ext.size(), 2u);
  EXPECT_NE(ext, U"12");
  std::u32string other = ph(U"+44 20 7946 0000 x12");
  EXPECT_EQ(other.substr(other.size() - 2), ext);  // one extension, one stand-in
  EXPECT_NE(ph(U"020 7946 0000 #7").back(), U'7');
}

TEST_F(Phone, ShortValuesAndPrefixOnlyValues) {
  std::u32string x = ph(U"x12");  // no digit before the marker: fewer than four digits
  EXPECT_TRUE(SameLayout(U"x12", x));
  EXPECT_NE(x, U"x12");
  EXPECT_EQ(ph(U"+123 (0)"), U"+123 (0)");  // every digit is country code or trunk zero
}

TEST_F(Phone, DerangementWithinAGroupIsBijective) {
  // Sampled NY numbers: every stand-in differs from its input and from all others.
  std::set<std::u32string> seen;
  const int codes[] = {212, 347, 718, 917};
  for (int i = 0; i < 2000; ++i) {
    std::u32string v = ascii32(std::to_string(codes[i % 4]) + std::to_string(200 + (i * 37) % 800) +
                               std::to_string(1000 + (i * 7919) % 9000));
    std::u32string out = ph(v);
    ASSERT_NE(out, v);
    ASSERT_TRUE(NY.count(Number(out.substr(0, 3)))) << U8(out);
    seen.insert(out);
  }
  EXPECT_EQ(seen.size(), 2000u);
}

}  // namespace
}  // namespace tw
