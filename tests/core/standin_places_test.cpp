// Towns, cities and street addresses: places move within their state or
// postcode area, street names change word by word, and the layout stays.
#include <gtest/gtest.h>

#include "core/name_lexicon.h"
#include "core/pseudonymizer.h"
#include "core/text.h"
#include "tests/core/probe.h"

namespace tw {
namespace {

std::string U8(std::u32string_view s) { return to_utf8(s); }

class Places : public ::testing::Test {
 protected:
  static Pseudonymizer& p() {
    static Pseudonymizer* inst = new Pseudonymizer("places key");
    return *inst;
  }
  std::u32string R(std::u32string_view v, std::string_view t = "CITY") { return p().replace(v, t); }
};

std::string state_of(std::u32string_view city) {
  const auto& m = detail::_lex().us_city;
  auto it = m.find(casefold(city));
  return it == m.end() ? "" : it->second.first;
}

TEST_F(Places, Towns) {
  for (std::u32string v : {U"London", U"LONDON", U" london  "}) EXPECT_EQ(R(v), v);
  const std::u32string boston = R(U"Boston");
  EXPECT_NE(boston, U"Boston");
  EXPECT_EQ(state_of(boston), "MA") << U8(boston);
  EXPECT_EQ(R(U"BOSTON"), to_upper(boston));
  const std::u32string il = R(U"Springfield, IL 62701");
  EXPECT_TRUE(il.ends_with(U", IL 62701")) << U8(il);
  EXPECT_EQ(state_of(il.substr(0, il.size() - 10)), "IL") << U8(il);
  // A place in neither table gets a composite that shares none of its words.
  const std::u32string quux = R(U"Quuxbridge Marsh");
  EXPECT_EQ(casefold(quux).find(U"quux"), std::u32string::npos) << U8(quux);
  EXPECT_EQ(casefold(quux).find(U"marsh"), std::u32string::npos) << U8(quux);
  EXPECT_EQ(R(U"quuxbridge marsh"), to_lower(quux));
  // A UK town stays in the UK table.
  const std::u32string leeds = R(U"Leeds, England");
  EXPECT_TRUE(leeds.ends_with(U", England"));
  EXPECT_TRUE(detail::_lex().uk_town.count(casefold(leeds.substr(0, leeds.size() - 9)))) << U8(leeds);
}

TEST_F(Places, StreetAddressKeepsItsLayout) {
  const std::u32string a = R(U"12 Maple Street, Springfield, IL 62701", "STREET_ADDRESS");
  const std::u32string b = R(U"12 Maple Street", "STREET_ADDRESS");
  EXPECT_NE(b, U"12 Maple Street");
  EXPECT_TRUE(b.ends_with(U" Street")) << U8(b);
  EXPECT_TRUE(a.starts_with(b + U", ")) << U8(a);
  EXPECT_TRUE(a.ends_with(U", IL " + R(U"62701", "ZIP"))) << U8(a);
  // One street, one name and one house-number map; another street, another map.
  const std::u32string c = R(U"12 Maple Street Apt 4C", "STREET_ADDRESS");
  EXPECT_TRUE(c.starts_with(b + U" Apt ")) << U8(c);
  const std::u32string unit = c.substr(c.size() - 2);
  EXPECT_TRUE(is_decimal(unit[0]));
  EXPECT_TRUE(unit[1] >= U'A' && unit[1] <= U'H' && unit[1] != U'C') << U8(c);
  // Ordinals keep a right suffix in the old case; compass words move in their group.
  const std::u32string ord = R(U"350 5TH Avenue NW", "STREET_ADDRESS");
  EXPECT_TRUE(ord.find(U"TH ") != std::u32string::npos || ord.find(U"ST ") != std::u32string::npos ||
              ord.find(U"ND ") != std::u32string::npos || ord.find(U"RD ") != std::u32string::npos)
      << U8(ord);
  const std::u32string dir = ord.substr(ord.size() - 2);
  EXPECT_TRUE(dir == U"NE" || dir == U"SE" || dir == U"SW") << U8(ord);
  // A house number without a leading zero never gains one.
  for (int i = 1; i < 40; ++i) {
    const std::u32string out = R(ascii32(std::to_string(i * 7)) + U" Elm Road", "STREET_ADDRESS");
    EXPECT_NE(out[0], U'0') << U8(out);
  }
  const std::u32string arabic = R(U"\u0665th Elm Road", "STREET_ADDRESS");
  EXPECT_TRUE(arabic.ends_with(U" Road")) << U8(arabic);
  // A later segment that is a country or a state code stays.
  const std::u32string us = R(U"1 Elm Road, Boston, MA, USA", "STREET_ADDRESS");
  EXPECT_TRUE(us.ends_with(U", MA, USA")) << U8(us);
}

// Detection may give a unit word apart from its number ("Flat" | "2B" |
// "Marlowe Court"): the word names no one and stays; the number changes, the
// same way each time.
TEST_F(Places, UnitWordsStayAndTheirNumbersChange) {
  for (std::u32string v : {U"Flat", U"Apartment", U"Suite", U"unit", U"Room", U"Floor", U"Apt.", U"Flat,"})
    EXPECT_EQ(R(v, "STREET_ADDRESS"), v) << U8(v);
  const std::u32string flat = R(U"Flat 2B", "STREET_ADDRESS");
  EXPECT_TRUE(flat.starts_with(U"Flat ")) << U8(flat);
  EXPECT_NE(flat, U"Flat 2B");
  EXPECT_EQ(R(U"Flat 2B", "STREET_ADDRESS"), flat);
  EXPECT_EQ(R(U"2B", "STREET_ADDRESS"), flat.substr(5));
  for (std::u32string v : {U"Marlowe Court", U"Flat Marlowe"}) EXPECT_NE(R(v, "STREET_ADDRESS"), v) << U8(v);
}

TEST_F(Places, CyrillicAddresses) {
  const std::u32string ru = R(U"ул. Ленина, д. 5, кв. 12, Москва, 101000", "STREET_ADDRESS");
  EXPECT_TRUE(ru.starts_with(U"ул. ")) << U8(ru);
  EXPECT_EQ(ru.find(U"Ленина"), std::u32string::npos);
  EXPECT_TRUE(ru.find(U", Москва, ") != std::u32string::npos) << U8(ru);
  EXPECT_NE(ru.substr(ru.size() - 6), U"101000");
  EXPECT_NE(ru[ru.size() - 6], U'0');
  const std::u32string ua = R(U"вул. Хрещатик, 22, Київ", "STREET_ADDRESS");
  EXPECT_TRUE(ua.starts_with(U"вул. ")) << U8(ua);
  EXPECT_TRUE(ua.ends_with(U", Київ")) << U8(ua);
  EXPECT_EQ(ua.find(U"Хрещатик"), std::u32string::npos);
  // An address the rules cannot read is still never given back as it was.
  for (std::u32string v : {U"кв.", U"д. А"}) EXPECT_NE(R(v, "STREET_ADDRESS"), v) << U8(v);
}

}  // namespace
}  // namespace tw
