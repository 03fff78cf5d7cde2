// The keyed core: hashes, permutations, derangements and same-shape mappers.
#include <set>

#include <gtest/gtest.h>

#include "core/text.h"
#include "probe.h"

namespace tw {
namespace {

// Checks the keyed primitives of one Pseudonymizer, from hashing through permutations of integer
// ranges up to the mappers that rewrite digits and mixed text. The tests reach them through a
// probe built on p, so p has to be declared before k. GoogleTest makes a new fixture for each
// test, which gives every test its own maker under the same key. Most checks state properties,
// such as round trips, distinct results and kept layout, rather than fixed outputs.
class Keyed : public ::testing::Test {
 protected:
  Pseudonymizer p{"test key"};
  PseudonymizerProbe k{p};
};

TEST_F(Keyed, HashJoinsPartsAsText) {
  // Parts are joined with U+001F and numbers are written in decimal. The literal is split because
  // \x1f would otherwise take the 3 as one more hex digit.
  EXPECT_EQ(k.h({"ab", 3}), k.h({U"ab\x1f" "3"}));
  EXPECT_EQ(k.h({-7}), k.h({"-7"}));
  // An empty last part still counts, so the number of parts is part of the hash.
  EXPECT_NE(k.h({"ab"}), k.h({"ab", ""}));
  std::u32string lone = {U'a', 0xD800};
  EXPECT_EQ(k.h({lone}), k.h({std::string("a\xED\xA0\x80")}));  // lone surrogates hash as their 3-byte form
}

TEST_F(Keyed, TinyDomainsAreTheIdentity) {
  for (u128 n : {0, 1}) {
    EXPECT_EQ(k.perm(n, 0, "t"), 0u);
    EXPECT_EQ(k.cycle(n, 0, "t"), 0u);
  }
  // Two values have only one derangement, the swap, so the answers are the same under any key.
  EXPECT_EQ(k.cycle(2, 0, "t"), 1u);
  EXPECT_EQ(k.cycle(2, 1, "t"), 0u);
}

// A derangement is one cycle through the whole domain, and the permutation
// undoes itself backwards, in the table and the network case alike.
TEST_F(Keyed, CycleVisitsEveryValueOnceAndPermInverts) {
  for (u128 n : {2, 3, 7, 10, 97, 1000, 2048, 2049, 3000}) {
    for (std::string tweak : {"plain", "~net"}) {
      // Following the cycle from 0 exposes a domain that falls into several loops. With loops of 4
      // and 6 values for n = 10, seen would hold 4 values and x would not be back at 0.
      u128 x = 0;
      std::set<u128> seen;
      for (u128 i = 0; i < n; ++i) {
        u128 y = k.cycle(n, x, tweak);
        ASSERT_NE(y, x);
        ASSERT_LT(y, n);
        seen.insert(y);
        x = y;
      }
      EXPECT_EQ(x, 0u) << "back at the start after n steps";
      EXPECT_EQ(seen.size(), static_cast<size_t>(n));
      // The stride keeps this near 50 samples: n = 3000 steps by 61, while n below 50 tests every
      // value.
      for (u128 v = 0; v < n; v += 1 + n / 50) EXPECT_EQ(k.perm(n, k.perm(n, v, tweak), tweak, true), v);
    }
  }
}

TEST_F(Keyed, FeistelBackwardsUndoesForwards) {
  for (u128 a : {4, 46, 255, 256}) {
    std::set<u128> images;
    for (u128 x = 0; x < a * a; x += (a > 50 ? 7 : 1)) {
      // The explicit length 2 keeps the NUL in the tweak; a bare literal would end before it.
      u128 y = k.feistel(x, a, std::string("t\0", 2), false);
      images.insert(y);
      ASSERT_EQ(k.feistel(y, a, std::string("t\0", 2), true), x);
    }
  }
}

TEST_F(Keyed, LargeDomainsUpTo2Pow112) {
  const u128 n = static_cast<u128>(1) << 112;
  const u128 samples[] = {0, 1, n / 3, n - 2, n - 1};
  for (u128 x : samples) {
    u128 y = k.perm(n, x, "ip6");
    ASSERT_LT(y, n);
    EXPECT_EQ(k.perm(n, y, "ip6", true), x);
    EXPECT_NE(k.cycle(n, x, "ip6"), x);
  }
  // Valid inputs run from 0 to n - 1, so n itself is already out of range.
  EXPECT_THROW(k.perm(10, 10, "t"), std::out_of_range);
}

TEST_F(Keyed, TableCacheEmptiesWhenFull) {
  // The loop makes 50001 tables under distinct tweaks. The next new tweak finds the cache past its
  // limit, empties it and leaves only its own table.
  for (int i = 0; i <= 50000; ++i) k.table(2, "c" + std::to_string(i));
  EXPECT_EQ(k.table_cache_size(), 50001u);
  k.table(2, "one more");
  EXPECT_EQ(k.table_cache_size(), 1u);
}

TEST_F(Keyed, DigitsKeepLengthAndLeadingClass) {
  std::u32string a = k.digits(U"0420", "d");
  EXPECT_EQ(a.size(), 4u);
  EXPECT_EQ(a[0], U'0');
  std::u32string b = k.digits(U"7", "d");
  EXPECT_NE(b, U"7");
  std::u32string c = k.digits(U"512", "d");
  EXPECT_NE(c[0], U'0');
  EXPECT_NE(c, U"512");
  // A bijection on strings of one length: 1000 inputs, 1000 outputs.
  std::set<std::u32string> out;
  for (int i = 0; i < 1000; ++i) {
    // Adding 1000 and dropping the first digit pads to three places: 7 becomes 1007, then "007".
    std::u32string s = ascii32(std::to_string(1000 + i).substr(1));
    out.insert(k.digits(s, "d", false));
  }
  EXPECT_EQ(out.size(), 1000u);
}

TEST_F(Keyed, MixedChunksAtThirtyDigits) {
  std::u32string thirty(30, U'5'), thirty_one(31, U'5');
  std::vector<ShapeCell> cells30, cells31;
  for (char32_t c : thirty) cells30.push_back({c, DIG});
  for (char32_t c : thirty_one) cells31.push_back({c, DIG});
  std::u32string out30 = k.mixed(cells30, "m"), out31 = k.mixed(cells31, "m");
  EXPECT_NE(out30, thirty);
  // The first chunk of the 31 digits is the same chunk as the 30 alone; the last digit is a chunk of its own.
  EXPECT_EQ(out31.substr(0, 30), out30);
  EXPECT_NE(out31[30], U'5');
}

TEST_F(Keyed, ShapeKeepsLayout) {
  std::u32string s = k.shape(U"AB-12 cd", "s");
  ASSERT_EQ(s.size(), 8u);
  EXPECT_EQ(s[2], U'-');
  EXPECT_EQ(s[5], U' ');
  EXPECT_TRUE(is_upper(s[0]) && is_upper(s[1]) && is_decimal(s[3]) && is_decimal(s[4]) && is_lower(s[6]) && is_lower(s[7]));
  EXPECT_NE(s, U"AB-12 cd");

  // Once the text holds a digit, groups of X count as a mask and stay, and only the digits change.
  std::u32string masked = k.shape(U"XXXX XXXX 1234", "s");
  EXPECT_EQ(masked.substr(0, 10), U"XXXX XXXX ");
  EXPECT_NE(masked.substr(10), U"1234");
  EXPECT_NE(k.shape(U"XX-AB", "s").substr(0, 2), U"XX");  // no digit: no mask

  // With the third argument true the run of leading zeros stays, and the digit after it may not
  // become another zero.
  std::u32string z = k.shape(U"000123", "s", true);
  EXPECT_EQ(z.substr(0, 3), U"000");
  EXPECT_NE(z[3], U'0');
  EXPECT_EQ(k.shape(U"—", "s"), U"—");
  EXPECT_EQ(k.shape(U"", "s"), U"");

  std::u32string yo = k.shape(U"Ёлка", "s");
  ASSERT_EQ(yo.size(), 4u);
  // A Cyrillic capital becomes one of A to Z, while the small letters stay within the Cyrillic set
  // below.
  EXPECT_TRUE(yo[0] >= U'A' && yo[0] <= U'Z');
  for (int i = 1; i < 4; ++i) EXPECT_NE(std::u32string_view(U"абвгдежзиклмнопрстуфхцчшэюя").find(yo[i]), std::u32string_view::npos);

  std::u32string accented = k.shape(U"Zoë 李", "s");
  EXPECT_EQ(accented[3], U' ');
  EXPECT_EQ(accented[4], U'李');  // a letter without case stays
  EXPECT_TRUE(accented[2] >= U'a' && accented[2] <= U'z');
}

}  // namespace
}  // namespace tw
