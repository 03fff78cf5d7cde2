// ZIP codes and UK postcodes: the region stays, the rest is a keyed derangement.
#include <set>

#include <gtest/gtest.h>

#include "probe.h"
#include "standin_test_util.h"

namespace tw {
namespace {
using namespace testing_util;

const std::u32string INWARD = U"ABDEFGHJLNPQRSTUWXYZ";

class Postcodes : public ::testing::Test {
 protected:
  Pseudonymizer p{"zip key"};
  PseudonymizerProbe k{p};
  std::u32string zip(std::u32string_view v) { return R(p, v, "ZIP"); }
};

TEST_F(Postcodes, ZipKeepsItsFirstTwoDigits) {
  std::u32string z = zip(U"43215");
  EXPECT_EQ(z.substr(0, 2), U"43");
  EXPECT_NE(z, U"43215");
  std::u32string plus = zip(U"43215-1234"), blank = zip(U"43215 1234");
  EXPECT_EQ(plus.substr(0, 6), z + U"-");
  EXPECT_EQ(blank, z + U" " + plus.substr(6));
  EXPECT_NE(plus.substr(6), U"1234");
  // The extension's map depends on the ZIP: same four digits, another ZIP, another stand-in.
  int same = 0;
  for (std::u32string other : {U"43216", U"10001", U"90210", U"60601"}) same += zip(other + U"-1234").substr(6) == plus.substr(6);
  EXPECT_LE(same, 1);
  EXPECT_EQ(zip(U" 43215\n"), U" " + z + U"\n");
}

TEST_F(Postcodes, ZipMapIsADerangementPerPrefix) {
  for (std::u32string prefix : {U"43", U"90", U"01"}) {
    std::set<std::u32string> seen;
    for (int r = 0; r < 1000; ++r) {
      std::u32string v = prefix + ascii32(std::to_string(1000 + r).substr(1));
      std::u32string out = k.zip5(v);
      ASSERT_EQ(out.substr(0, 2), prefix);
      ASSERT_NE(out, v);
      seen.insert(out);
    }
    EXPECT_EQ(seen.size(), 1000u);
  }
  // Prefix 00 keeps its two ranges apart.
  for (int r = 0; r < 1000; ++r) {
    std::u32string v = ascii32(std::to_string(100000 + r).substr(1));
    int out = Number(k.zip5(v));
    ASSERT_EQ(out <= 500, r <= 500) << r;
    ASSERT_NE(out, r);
  }
}

TEST_F(Postcodes, UkPostcodesMoveWithinTheirKindOfArea) {
  struct Case {
    std::u32string in;
    std::set<std::u32string> areas;  // where the area may go
    size_t area_len;
  } cases[] = {
      {U"SW1A 1AA", {U"EC", U"NW", U"SE", U"WC"}, 2},
      {U"M1 1AE", {U"B", U"G", U"L", U"S"}, 1},
      {U"E14 5AB", {U"N", U"W"}, 1},
      {U"LS1 4AP", {}, 2},
  };
  for (const auto& c : cases) {
    std::u32string out = zip(c.in);
    EXPECT_TRUE(SameLayout(c.in, out));
    std::u32string area = out.substr(0, c.area_len);
    if (!c.areas.empty()) {
      EXPECT_TRUE(c.areas.count(area)) << U8(out);
    }
    EXPECT_NE(area, c.in.substr(0, c.area_len));
    // District and blank stay; the inward code changes within its letters.
    size_t inward = c.in.size() - 3;
    EXPECT_EQ(out.substr(c.area_len, inward - c.area_len), c.in.substr(c.area_len, inward - c.area_len));
    EXPECT_NE(out.substr(inward), c.in.substr(inward));
    EXPECT_NE(INWARD.find(out[inward + 1]), std::u32string::npos) << U8(out);
    EXPECT_NE(INWARD.find(out[inward + 2]), std::u32string::npos) << U8(out);
  }
  // Small letters stay small; no blank is added to a compact postcode.
  std::u32string lower = zip(U"sw1a 1aa");
  EXPECT_EQ(lower, to_lower(zip(U"SW1A 1AA")));
  EXPECT_EQ(zip(U"SW1A1AA"), zip(U"SW1A 1AA").substr(0, 4) + zip(U"SW1A 1AA").substr(5));
  // Letters that are no area are scrambled as letters; an inward letter outside the set may become any letter.
  std::u32string odd = zip(U"QQ1 1CA");
  EXPECT_TRUE(SameLayout(U"QQ1 1CA", odd));
  // Every area changes, keeps its length and London-ness, and no two share a stand-in.
  const std::u32string all =
      U"AB AL B BA BB BD BH BL BN BR BS BT CA CB CF CH CM CO CR CT CV CW DA DD DE DG DH DL DN DT DY E EC EH EN EX FK "
      U"FY G GL GU HA HD HG HP HR HS HU HX IG IP IV KA KT KW KY L LA LD LE LL LN LS LU M ME MK ML N NE NG NN NP NR NW "
      U"OL OX PA PE PH PL PO PR RG RH RM S SA SE SG SK SL SM SN SO SP SR SS ST SW SY TA TD TF TN TQ TR TS TW UB W WA "
      U"WC WD WF WN WR WS WV YO ZE";
  const std::set<std::u32string> london = {U"E", U"EC", U"N", U"NW", U"SE", U"SW", U"W", U"WC"};
  std::set<std::u32string> images;
  size_t count = 0;
  for (size_t a = 0; a < all.size();) {
    size_t b = all.find(U' ', a);
    if (b == std::u32string::npos) b = all.size();
    std::u32string area = all.substr(a, b - a), image = k.uk_area(area);
    EXPECT_NE(image, area);
    EXPECT_EQ(image.size(), area.size());
    EXPECT_EQ(london.count(image), london.count(area)) << U8(area);
    images.insert(image);
    ++count;
    a = b + 1;
  }
  EXPECT_EQ(count, 121u);
  EXPECT_EQ(images.size(), 121u);
}

TEST_F(Postcodes, OtherShapesAreScrambled) {
  std::u32string ca = zip(U" K1A 0B1 ");
  EXPECT_TRUE(SameLayout(U" K1A 0B1 ", ca));
  EXPECT_NE(ca, U" K1A 0B1 ");
  std::u32string labelled = zip(U"ZIP 43215");
  EXPECT_TRUE(SameLayout(U"ZIP 43215", labelled));
  EXPECT_NE(labelled.substr(0, 3), U"ZIP");
}

}  // namespace
}  // namespace tw
