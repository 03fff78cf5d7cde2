// Organisation names: only the people's names inside them change, with the
// stand-ins those names get as people; trade words, places, brands, acronyms
// and legal forms stay.
#include <gtest/gtest.h>

#include "core/pseudonymizer.h"
#include "core/text.h"

namespace tw {
namespace {

std::string U8(std::u32string_view s) { return to_utf8(s); }

class Orgs : public ::testing::Test {
 protected:
  static Pseudonymizer& p() {
    static Pseudonymizer* inst = new Pseudonymizer("organisation key");
    return *inst;
  }
  std::u32string R(std::u32string_view v, std::string_view t = "ORG") { return p().replace(v, t); }
  std::u32string person(std::u32string_view v) { return p().replace(v, "PERSON"); }
};

TEST_F(Orgs, OwnersNamesChangeAsThePersonsDo) {
  const std::u32string smith = person(U"Smith");
  EXPECT_EQ(R(U"Smith & Sons Plumbing Ltd"), smith + U" & Sons Plumbing Ltd");
  EXPECT_EQ(R(U"SMITH & SONS LTD"), to_upper(smith) + U" & SONS LTD");
  // A person's name with a legal form is read as a company.
  EXPECT_EQ(person(U"Smith & Sons Ltd"), smith + U" & Sons Ltd");
  const std::u32string dental = R(U"Kowalski Family Dental");
  EXPECT_TRUE(dental.ends_with(U" Family Dental")) << U8(dental);
  EXPECT_NE(dental, U"Kowalski Family Dental");
  // A possessive keeps its ending; a word before "Sons" is a name even unknown.
  const std::u32string pub = R(U"Quimbley's Pub");
  EXPECT_TRUE(pub.ends_with(U"'s Pub")) << U8(pub);
  EXPECT_NE(pub, U"Quimbley's Pub");
  EXPECT_NE(R(U"Zarnowetz Sons"), U"Zarnowetz Sons");
  // Two unknown words joined by "and", one shaped like a surname.
  const std::u32string pair = R(U"Quarnby and Hollisworth");
  EXPECT_EQ(pair.find(U"Quarnby"), std::u32string::npos) << U8(pair);
  EXPECT_EQ(pair.find(U"Hollisworth"), std::u32string::npos) << U8(pair);
  EXPECT_NE(pair.find(U" and "), std::u32string::npos);
}

TEST_F(Orgs, CompanyWordsStay) {
  for (std::u32string v : {U"Bank of America", U"Hardwood Floors", U"IBM Global Services", U"Blueforge Labs",
                           U"Greenfield Data Systems", U"Acme Corp", U"the plumbing company", U"Texas Instruments"})
    EXPECT_EQ(R(v), v) << U8(v);
}

TEST_F(Orgs, AcronymsAndCapitals) {
  // In a mixed-case name an all-capital word is an acronym and stays.
  EXPECT_EQ(R(U"QZXW Holdings Ltd"), U"QZXW Holdings Ltd");
  // In an all-capital name a long unknown word is no acronym.
  EXPECT_NE(R(U"QZXWV HOLDINGS LTD"), U"QZXWV HOLDINGS LTD");
}

}  // namespace
}  // namespace tw
