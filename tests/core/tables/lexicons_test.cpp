// Detection's word lists, name sets and place tables.
#include <algorithm>
#include <cctype>
#include <string>

#include <gtest/gtest.h>
// pcre2.h reads this width when it is included to decide which code unit its unsuffixed names work
// on, so the define has to stand above the include. 32 bits fits the char32_t patterns and
// subjects used below.
#define PCRE2_CODE_UNIT_WIDTH 32
#include <pcre2.h>

#include "core/regex.h"
#include "core/tables/gazetteer.h"
#include "core/tables/lexicons.h"
#include "core/tables/places.h"
#include "helpers.h"

namespace tw {
namespace {

using namespace lexicons;

// The titles a name may follow, with and without a full stop, in English and
// German; the US state codes of the address rules: the 50 states, DC and
// three territories, in capitals.
TEST(Lexicons, TitlesAndStateCodesHoldWhatTheRulesAsk) {
  for (const char* t : {"mr", "mr.", "mrs", "ms", "dr", "dr.", "prof", "sir", "herr", "frau"})
    EXPECT_TRUE(TITLES->contains(t)) << t;
  for (const char* c : {"CA", "NY", "TX", "DC", "GU", "PR", "VI"}) EXPECT_TRUE(US_STATE_ABBR->contains(c)) << c;
  EXPECT_EQ(US_STATE_ABBR->size(), 54u);
  // The size check comes first and short-circuits, so c[1] is read only from a two-byte code. The
  // casts keep isupper within its domain, because a negative char would be undefined behaviour.
  for (const std::string& c : *US_STATE_ABBR)
    EXPECT_TRUE(c.size() == 2 && std::isupper(static_cast<unsigned char>(c[0])) &&
                std::isupper(static_cast<unsigned char>(c[1])))
        << c;
}

// Lookups are exact, so a comma, slash, ampersand, full stop or inner blank is part of the key.
// Normalising the entries on loading would make these lookups miss.
TEST(Lexicons, EntriesKeepTheirPunctuationAndBlanks) {
  for (const char* w : {"team,", "n/a", "e-mail", "fixed rate bond", "money market"})
    EXPECT_TRUE(NOT_NAMES->contains(w)) << w;
  for (const char* w : {"& sons", "l.l.c.", "co."}) EXPECT_TRUE(ORG_SUFFIXES->contains(w)) << w;
  EXPECT_TRUE(ROLE_MAILBOXES->contains("office.manager"));
  EXPECT_TRUE(EXTRA_PLACES->contains("washington d.c."));
}

// Each ambiguous brand must also be an eponymous one. The lists may still overlap otherwise:
// "lehman" stands in two of them, and eight possessive brands are eponymous too.
TEST(Lexicons, BrandListsNest) {
  for (const std::string& b : *AMBIGUOUS_BRANDS) EXPECT_TRUE(EPONYMOUS_BRANDS->contains(b)) << b;
  EXPECT_TRUE(EPONYMOUS_BRANDS->contains("lehman") && WARNER_LIKE_BRANDS->contains("lehman"));
  int possessive_eponymous = 0;
  // contains gives a bool, which adds as 0 or 1, so the sum is the size of the overlap.
  for (const std::string& s : *POSSESSIVE_BRANDS) possessive_eponymous += EPONYMOUS_BRANDS->contains(s);
  EXPECT_EQ(possessive_eponymous, 8);
}

// Pins the overlap of the two sets, so adding a title to NOT_NAMES, or taking one out, shows up
// here even when both lists look right alone.
TEST(Lexicons, NineteenTitlesAreAlsoNeverNames) {
  int both = 0;
  for (const std::string& t : *TITLES) both += NOT_NAMES->contains(t);
  EXPECT_EQ(both, 19);
}

TEST(Lexicons, ProfileHostsEndInASlashOrAnAtSign) {
  int at_sign = 0;
  for (std::string_view h : PERSONAL_URL_HOSTS) {
    // The two endings exclude each other, since an entry ending in "/@" does not end in a slash.
    // The counter below therefore splits the list cleanly into two kinds.
    EXPECT_TRUE(h.ends_with('/') || h.ends_with("/@")) << h;
    at_sign += h.ends_with("/@");
  }
  EXPECT_EQ(at_sign, 4);
}

TEST(Lexicons, GreetingsCompileAsOneCaselessAlternation) {
  // GREETINGS is a bare alternation. Without the group, ^ would bind to its first alternative only
  // and $ to its last, and the ones between would match anywhere in a text.
  Regex greeting(U"^(?:" + from_utf8(GREETINGS) + U")$", PCRE2_CASELESS);
  // "GOOD   Morning" checks two things at once: case is ignored, and a run of three blanks matches
  // where the greeting has a gap.
  for (const char32_t* g : {U"hi", U"GOOD   Morning", U"thank you", U"Yo", U"congrats"})
    EXPECT_TRUE(greeting.contains(g)) << to_utf8(g);
  // Half a greeting, or a greeting with a word after it, must fail, which holds only while both
  // anchors cover every alternative.
  for (const char32_t* g : {U"good", U"thank", U"hiya there"}) EXPECT_FALSE(greeting.contains(g)) << to_utf8(g);
}

TEST(Lexicons, StateCodesAreUpperCaseHereAndLowerCaseAmongPlaces) {
  EXPECT_TRUE(US_STATE_ABBR->contains("VI"));
  EXPECT_FALSE(US_STATE_ABBR->contains("vi"));
  const WordSet& places = non_personal_places();
  for (const char* p : {"vi", "gu", "dc", "alabama", "united kingdom", "worldwide", "germany"})
    EXPECT_TRUE(places.contains(p)) << p;
  EXPECT_EQ(places.size(), 421u);  // frozen; 137 without the address lists
}

TEST(Lexicons, NameSetsFollowTheirFilters) {
  const NameLexicon& lex = name_lexicon();
  EXPECT_EQ(lex.given.size(), 21348u);  // frozen
  EXPECT_EQ(lex.family.size(), 17574u);
  // Any hyphenated given name satisfies this if "jean-pierre" is not listed. The point is that
  // hyphens survive in this set, while the English first names below must have none.
  EXPECT_TRUE(lex.given.contains("jean-pierre") || std::any_of(lex.given.begin(), lex.given.end(), [](const std::string& n) {
                return n.find('-') != std::string::npos;
              }));
  EXPECT_EQ(en_first_names().size(), 1805u);
  EXPECT_EQ(en_last_names().size(), 3270u);
  for (const std::string& n : en_first_names()) ASSERT_EQ(n.find_first_of("-'"), std::string::npos) << n;
  // English last names may hold an apostrophe but no hyphen. The flag proves that at least one
  // apostrophe really came through, which the loop's own assertions would not show.
  bool apostrophe = false;
  for (const std::string& n : en_last_names()) {
    ASSERT_EQ(n.find('-'), std::string::npos) << n;
    apostrophe |= n.find('\'') != std::string::npos;
  }
  EXPECT_TRUE(apostrophe);
  EXPECT_TRUE(en_last_names().contains("o'connor") || en_last_names().contains("o'brien"));
  for (const char* n : {"james", "mary"}) EXPECT_TRUE(en_first_names().contains(n)) << n;
}

TEST(Gazetteer, PlacesHaveTheirShape) {
  const WordSet& places = *gazetteer::PLACES;
  EXPECT_EQ(places.size(), 7796u);  // frozen; the reference build found 7,801
  std::size_t by_words[4] = {0, 0, 0, 0};
  for (const std::string& p : places) {
    // Sizes are in bytes, but the character check below admits only ASCII, so bytes and letters
    // agree here.
    ASSERT_GE(p.size(), 3u);
    ASSERT_LE(p.size(), 37u);
    ASSERT_TRUE(p[0] >= 'a' && p[0] <= 'z') << p;
    ASSERT_EQ(p.find_first_not_of("abcdefghijklmnopqrstuvwxyz .'-"), std::string::npos) << p;
    // Places are sorted by their number of blanks, and the last slot takes three or more.
    // "hay-on-wye" falls in slot 0 and "key west" in slot 1; the four expected counts add up to
    // the 7,796 above.
    ++by_words[std::min<std::size_t>(std::count(p.begin(), p.end(), ' '), 3)];
  }
  EXPECT_EQ(by_words[0], 5721u);
  EXPECT_EQ(by_words[1], 1947u);
  EXPECT_EQ(by_words[2], 116u);
  EXPECT_EQ(by_words[3], 12u);
  for (const char* p : {"key west", "la crosse", "st. louis", "hay-on-wye", "val-d'or", "reading", "jackson"})
    EXPECT_TRUE(places.contains(p)) << p;
}

TEST(Gazetteer, WorldPlacesLeaveOutTheUkAndTheNorthAmericanPlan) {
  const WordSet& world = gazetteer::world_places();
  EXPECT_EQ(world.size(), 29238u);  // frozen
  for (const char* p : {"paris", "berlin", "moscow", "tokyo"}) EXPECT_TRUE(world.contains(p)) << p;
  for (const char* p : {"london", "chicago", "toronto"}) EXPECT_FALSE(world.contains(p)) << p;
  // Length is taken after decoding, because in UTF-8 a short name with non-ASCII letters could
  // reach three bytes with fewer than three letters.
  for (const std::string& p : world) ASSERT_GE(from_utf8(p).size(), 3u) << p;
}

}  // namespace
}  // namespace tw
