// The organisation vocabulary and its word tests: legal forms, trade nouns,
// family and given words in company names, place pairs, person-named
// companies, sole traders and invented company names.
#include "detect/org/org_vocabulary.h"

#include <gtest/gtest.h>

#include "core/text.h"
#include "detect/name_words.h"

namespace tw::detail {
namespace {

using Words = std::vector<std::u32string>;

Words words(std::string_view blank_separated) {
  Words out;
  std::u32string cur;
  for (char32_t c : from_utf8(blank_separated)) {
    if (c == U' ') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

struct TokenCase {
  const char* token;
  bool expected;
};

TEST(OrgVocabulary, LegalForms) {
  const TokenCase cases[] = {
      {"Inc.", true},   {"INC", true},    {"Co.", true},    {"Inc.,", true},  {"inc", false},
      {"e.V.", true},   {"mbB", true},    {"e.V.,", true},  {"S.A.", true},   {"AG", true},
      {"Sa", false},    {"Ag", false},    {"SpA", true},    {"S.p.A.", true}, {"S.P.A", true},
      {"Spa", false},   {"SPA", false},   {"Gmbh", true},   {"Co-op", true},  {"LLP", true},
      {"L.L.P.", true}, {"P.C.", true},   {"Pc", false},    {"Ltd", true},    {"Road", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_legal(from_utf8(c.token)), c.expected) << c.token;
}

TEST(OrgVocabulary, TradeNouns) {
  const TokenCase cases[] = {
      {"Roofing", true},        {"ROOFING", true},     {"roofing", false},   {"Florist's", true},
      {"Kreissparkasse", true}, {"Maschinenbau", true}, {"Rechtsanwälte", true}, {"Logistics", true},
      {"Smith", false},         {"Volksbank", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_industry(from_utf8(c.token)), c.expected) << c.token;
}

// The German compound tests read a word's ending before their patterns
// run: on every word they answer as the patterns alone do.
TEST(OrgVocabulary, GermanCompoundTestsAnswerAsTheirPatterns) {
  const char* stems[] = {"", "Kreis", "KREIS", "volks", "Amts", "xy", "Müller", "Straß", "Maschinen", "Deutsche"};
  const char* ends[] = {"bank", "BANK", "Bank", "sparkasse", "Spar\u212Aasse", "kasse", "\u212Aasse", "ka\u017F\u017Fe",
                        "gericht", "amt", "AMT", "bau", "werk", "werke", "WERKE", "versicherungen", "bäckerei",
                        "BÄCKEREI", "dienst", "dienste", "systeme", "kanzlei", "Kanzlei", "banks", "amtx", "ba",
                        "mt", "", "handel", "technik", "logisti\u212A", "immobilien", "zentrum"};
  for (const char* a : stems)
    for (const char* b : ends) {
      const std::u32string w = from_utf8(std::string(a) + b);
      const bool surname = _surname_like(lower_word(w));
      const bool institution = DE_INSTITUTION_RX().full_match(w) && !surname;
      EXPECT_EQ(de_institution(w), institution) << a << b;
      EXPECT_EQ(de_compound(w), (DE_COMPOUND_RX().full_match(w) || institution) && !surname) << a << b;
    }
}

TEST(OrgVocabulary, PlainTokens) {
  const struct {
    const char* token;
    const char* plain;
  } cases[] = {
      {"Florist's", "florist"}, {"ACME,", "acme"},     {"'s", ""},          {"Ann’S.", "ann’s"},
      {"O'Neil's", "o'neil"},   {"’Co.'s", "co"}, {"..;", ""},         {"Café", "café"},
      {"STRASSE", "strasse"},   {"&", "&"},            {"Müller's,", "müller's"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_utf8(org_plain(from_utf8(c.token))), c.plain) << c.token;
}

TEST(OrgVocabulary, GeoWordsLeaveOutCommonFamilyNames) {
  for (const char* w : {"springs", "view", "valley", "harbour"}) EXPECT_TRUE(GEO_WORDS().count(from_utf8(w))) << w;
  for (const char* w : {"spring", "hill", "lane", "way", "street"}) EXPECT_FALSE(GEO_WORDS().count(from_utf8(w))) << w;
}

TEST(OrgVocabulary, FamilyWords) {
  const OrgWordSet persons{U"northwind"};
  struct Case {
    const char* word;
    bool legal;
    bool expected;
  };
  const Case cases[] = {
      {"hill", false, true},        // a top census surname, no geographic word
      {"valley", false, false},
      {"roofing", false, false},
      {"smith-jones", false, true}, // a hyphen part is a family name
      {"mary-ann", false, true},    // ... or a given name
      {"zquorble", false, true},    // no list holds it: counts without a legal form
      {"zquorble", true, false},    // ... and not with one
      {"northwind", true, true},    // unless the text writes it where a family name stands
      {"cloud", false, false},      // a rare surname that is an everyday word
      {"Петров", false, true},
      {"Иванова", false, true},
      {"Вася", false, false},
  };
  for (const auto& c : cases) {
    std::u32string w = from_utf8(c.word);
    EXPECT_EQ(family_word(w, persons, c.legal), c.expected) << c.word << " legal=" << c.legal;
  }
}

TEST(OrgVocabulary, PlacePairs) {
  EXPECT_TRUE(place_pair(U"old", U"mill"));
  EXPECT_TRUE(place_pair(U"green", U"lane"));   // a feature word that is also a family name
  EXPECT_FALSE(place_pair(U"mary", U"lane"));   // a given name before it
  EXPECT_FALSE(place_pair(U"old", U"mill", OrgWordSet{U"mill"}));  // the text writes it as a family name
  EXPECT_FALSE(place_pair(U"old", U"roofing"));
}

TEST(OrgVocabulary, PersonNamedCompanies) {
  struct Case {
    const char* core;
    const char* anchors;
    bool expected;
  };
  const Case cases[] = {
      {"ellison & hart", "llp", false},           // a partner firm
      {"ellison & hart", "l.l.p", false},         // ... with the dotted form too
      {"müller und schmidt", "rechtsanwälte", false},
      {"john smith", "plumbing", true},           // a given and a family name
      {"jones", "roofing", true},                 // a single family name before a trade noun
      {"mary susan", "catering", true},           // two English given names
      {"jones", "bank", false},                   // an institution anchor
      {"smith & sons", "plumbing ltd", true},     // a family firm
      {"old mill & sons", "", false},             // ... unless a place pair stands before "sons"
      {"northwind", "logistics ltd", false},      // a word no list holds, with a legal form
      {"old mill", "bakery", false},              // a place
      {"acme", "ltd", false},
      {"", "ltd", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(person_named(words(c.core), words(c.anchors)), c.expected) << c.core << " | " << c.anchors;
}

TEST(OrgVocabulary, TradeWords) {
  for (const char* w : {"glass", "florals", "supplies", "&", "and", "Roofing"}) EXPECT_TRUE(trade_word(from_utf8(w))) << w;
  for (const char* w : {"sons", "okafor", "sutton", "r2d2"}) EXPECT_FALSE(trade_word(from_utf8(w))) << w;
}

TEST(OrgVocabulary, SoleTraderHeads) {
  struct Case {
    const char* core;
    const char* expected;
  };
  const Case cases[] = {
      {"john smith plumbing", "strong"},
      {"john cloud plumbing", "weak"},        // a surname that is also an everyday word
      {"john smith & jones", ""},             // a third word "&": partners
      {"john smith sutton", ""},              // a third word only a family name
      {"john smith", "strong"},
      {"john", ""},
      {"old mill bakery", ""},
      {"john valley plumbing", ""},           // a geographic word
      {"jones smith plumbing", "weak"},       // a given name of another locale before a family name
  };
  for (const auto& c : cases) EXPECT_EQ(sole_trader_head(words(c.core)), c.expected) << c.core;
  EXPECT_EQ(sole_trader_pair(U"john", U"sons"), "");
}

TEST(OrgVocabulary, CoinedCompanies) {
  struct Case {
    const char* name;
    const char* before;
    bool expected;
  };
  const Case cases[] = {
      {"Sutton Hart LLP", "", true},            // a partner firm
      {"Sutton Hart L.L.P.", "", true},         // dotted forms end one too
      {"Sutton Hart P.C.", "", true},
      {"Ellison Hart LLP", "", false},         // a given-name reading keeps it a person's
      {"Hart LLP", "", false},                 // one family name is no partnership
      {"Zentrovix Logistics GmbH", "", true},  // made-up and trade words
      {"Mary Logistics GmbH", "", false},      // a given name among them
      {"Zentro-Vix GmbH", "", false},          // a hyphenated word
      {"Old Mill Bakery", "", true},           // a place
      {"Hart LLP", "Letter from Sutton ", true},  // the name's reading begins before it
  };
  for (const auto& c : cases)
    EXPECT_EQ(coined_company(from_utf8(c.name), from_utf8(c.before)), c.expected) << c.name;
}

TEST(OrgVocabulary, GivenAndUnknownWords) {
  EXPECT_TRUE(given_word(U"mary"));
  EXPECT_FALSE(given_word(U"valley"));
  EXPECT_FALSE(given_word(U"smith"));   // an English word and no common given name
  EXPECT_TRUE(unknown_word(U"zquorble"));
  EXPECT_FALSE(unknown_word(U"table"));
  EXPECT_FALSE(unknown_word(U"lexisoft"));  // an invented brand word
  EXPECT_FALSE(unknown_word(U"ab"));
  EXPECT_TRUE(run_lead(U"Dear"));
  EXPECT_TRUE(run_lead(U"Invoice:"));
  EXPECT_FALSE(run_lead(U"Bank"));
  EXPECT_TRUE(family_word_any(U"baker"));
  EXPECT_FALSE(family_word_any(U"okafor"));  // below the first 3,000 only
}

}  // namespace
}  // namespace tw::detail
