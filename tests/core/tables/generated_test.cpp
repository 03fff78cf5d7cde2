// The generated name and word tables: the invariants their generators keep,
// the leaders the rules rank by, and a known entry at each end of a list, so
// that a table that reads short or empty shows.
#include <algorithm>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "core/tables/brands.h"
#include "core/tables/census.h"
#include "core/tables/english.h"
#include "core/tables/names.h"
#include "core/tables/roles_gen.h"
#include "core/tables/ru_names.h"
#include "helpers.h"

namespace tw {
namespace {

using test::contains;
using test::distinct;
using test::first;
using test::fold;

// True for a word of lo to hi bytes, both ends included, made only of a to z. Since a passing word
// is pure ASCII, bytes and letters are the same count: "mcdonald" has 8 and passes for 3 to 15,
// while an accent, capital, hyphen or apostrophe fails.
bool lower_az(const std::string& w, std::size_t lo, std::size_t hi) {
  return w.size() >= lo && w.size() <= hi && std::all_of(w.begin(), w.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// Each family's leaders (its most common names, which rank surnames) and its
// last name, so that a family read short shows.
TEST(Census, FamiliesInTableOrderWithLeadersAndLastNames) {
  struct Row {
    const char* family;
    WordList leaders;
    const char* last;
  };
  // The rows follow the table's own order, since they are matched by index and not by family name.
  const Row rows[] = {
      {"gen", {"smith", "johnson", "williams", "brown", "jones"}, "doriott"},
      {"ga", {"mcdonald", "mccoy", "mcdaniel", "mckinney", "mccarthy"}, "mcclaskie"},
      {"de", {"schmidt", "schultz", "schneider", "schwartz", "schroeder"}, "eidinger"},
      {"nd", {"rasmussen", "goldberg", "chisholm", "janssen", "sisson"}, "elsberg"},
      {"it", {"marino", "martino", "mancini", "tolentino", "calabrese"}, "colarelli"},
      {"sl", {"kowalski", "kaminski", "wisniewski", "lewandowski", "zielinski"}, "dochniak"},
      {"gr", {"papadopoulos", "benevides", "lakatos", "georgiou", "stavropoulos"}, "mavrides"},
      {"hisp", {"garcia", "rodriguez", "martinez", "hernandez", "lopez"}, "egues"},
      {"api", {"nguyen", "kim", "patel", "tran", "chen"}, "durai"},
      {"ja", {"tanaka", "nakamura", "yamamoto", "takahashi", "matsumoto"}, "hiyama"},
      {"sa", {"agarwal", "grewal", "agrawal", "dhaliwal", "thakkar"}, "khanolkar"},
  };
  const NamedLists& census = *census::CENSUS;
  // This has to stop the test on a mismatch, because the loop reads rows at the table's positions.
  ASSERT_EQ(census.size(), std::size(rows));
  for (std::size_t i = 0; i < census.size(); ++i) {
    EXPECT_EQ(census[i].first, rows[i].family);
    // Surnames are ranked by position, so the five leaders are compared in order; the same names
    // in another order would fail.
    EXPECT_EQ(first(census[i].second, 5), rows[i].leaders) << rows[i].family;
    EXPECT_EQ(census[i].second.back(), rows[i].last) << rows[i].family;
  }
}

TEST(Census, NoSurnameTwiceNoBlockedWordAndNoRunTogetherDouble) {
  const char* blocked[] = {"sex", "kill", "fuck", "nazi", "dick", "butt", "homo", "hore"};
  // One set serves all families, so a surname must be unique in the whole table and not just
  // within its family.
  std::set<std::string> seen;
  for (const auto& [family, names] : *census::CENSUS)
    for (const std::string& n : names) {
      EXPECT_TRUE(lower_az(n, 3, 15)) << n;
      EXPECT_TRUE(seen.insert(n).second) << n << " in two families";
      // The search finds a blocked word anywhere inside a name, so harmless surnames go too:
      // "sexton" contains "sex" and "killian" contains "kill". The two checks after the loop name
      // these cases outright.
      for (const char* b : blocked) EXPECT_EQ(n.find(b), std::string::npos) << n;
    }
  EXPECT_FALSE(seen.contains("sexton"));
  EXPECT_FALSE(seen.contains("killian"));
}

TEST(Names, ClassesPartitionTheKeys) {
  const NamedLists& classes = *names::CLASSES;
  ASSERT_FALSE(classes.empty());
  EXPECT_EQ(classes.front().first, "az:FF");
  EXPECT_EQ(classes.back().first, "zu:L");
  std::map<std::string, int> kinds;
  std::set<std::string> keys;
  std::size_t non_ascii = 0, apostrophes = 0;
  // Walks the classes once and gathers what the checks after the loop need: the kinds seen, the
  // folded keys, and how many names hold non-ASCII letters or apostrophes.
  for (std::size_t i = 0; i < classes.size(); ++i) {
    const auto& [id, members] = classes[i];
    if (i > 0) {
      // Strictly increasing ids mean the classes are sorted and no id occurs twice.
      EXPECT_LT(classes[i - 1].first, id);
    }
    std::size_t colon = id.find(':');
    // The kind is what follows the colon: "us:FF" has it at position 2 and gives "FF". For an id
    // without a colon, npos + 1 wraps to 0, so the whole id is counted as a kind and fails the
    // check below.
    ++kinds[id.substr(colon + 1)];
    // Starts afresh for each class, since names are sorted only within their class. The empty
    // string is not greater than any key, so the first name passes.
    std::string prev;
    for (const std::string& n : members) {
      EXPECT_FALSE(n.empty());
      EXPECT_EQ(n.find_first_of(" -"), std::string::npos) << n;
      // Uniqueness and order go by the folded form, so two names that differ only in case collide
      // even in different classes.
      std::string key = fold(n);
      EXPECT_TRUE(keys.insert(key).second) << n << " in two classes";
      // The order is that of the UTF-8 bytes, not of a dictionary. Equal keys would pass here, but
      // the insert above has already caught them.
      EXPECT_LE(prev, key) << id;
      prev = key;
      // Adds one for each name with a byte of 0x80 or more, however many accented letters it has,
      // as such bytes occur in UTF-8 only outside ASCII.
      non_ascii += std::any_of(n.begin(), n.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
      apostrophes += n.find('\'') != std::string::npos;
    }
    // rfind with position 0 tests for a prefix. Classes starting with "us:" or "misc:" may be
    // smaller; the others need at least twelve names.
    if (id.rfind("us:", 0) != 0 && id.rfind("misc:", 0) != 0) {
      EXPECT_GE(members.size(), 12u) << id;
    }
  }
  // Every class is given, male, female, unisex or family names.
  for (const auto& [kind, n] : kinds) EXPECT_TRUE(kind == "FF" || kind == "FM" || kind == "FU" || kind == "L") << kind;
  // These are floors, not exact counts: they show a read that dropped accented names or ones with
  // apostrophes while leaving room for the table to grow.
  EXPECT_GT(non_ascii, 8000u);
  EXPECT_GT(apostrophes, 10u);
  EXPECT_TRUE(keys.contains(fold("D'Alia")));
}

TEST(Names, AmericanClassesAndTellingRows) {
  const NamedLists& classes = *names::CLASSES;
  EXPECT_EQ(find_list(classes, "us:FF")->back(), "Zoe");
  EXPECT_EQ(find_list(classes, "us:FM")->back(), "Zachary");
  EXPECT_EQ(first(*find_list(classes, "us:FM"), 4), (WordList{"Aaron", "Adam", "Adrian", "Alan"}));
  EXPECT_EQ(first(*find_list(classes, "us:L"), 4), (WordList{"Abbott", "Acevedo", "Acosta", "Adams"}));
  // A short list compared in full, so a name moved into or out of the American unisex class shows
  // up here.
  EXPECT_EQ(*find_list(classes, "us:FU"), (WordList{"Alexis", "Angel", "Casey", "Jaime", "Jamie", "Jordan", "Kelly",
                                                    "Kerry", "Leslie", "Shannon", "Taylor", "Terry", "Tracy"}));
  EXPECT_EQ(find_list(classes, "us:L")->back(), "Zuniga");
  EXPECT_FALSE(contains(*find_list(classes, "us:L"), "Taylor"));  // first name and surname: a given-name class
  // The first byte of "Á" in UTF-8 lies above every ASCII letter, so such a name can come after
  // those in Z.
  EXPECT_EQ(find_list(classes, "misc:FU")->back(), "Ánh");
  EXPECT_EQ(find_list(classes, "misc:L")->back(), "Zubairu");
}

TEST(Names, OtherEnglishWorldNamesAndTheirPool) {
  // Each kind's last name in the list and in its pool; every pooled name is listed.
  const std::map<std::string, std::pair<std::string, std::string>> last = {
      {"FF", {"Zula", "Zoey"}}, {"FM", {"Zollie", "Zane"}}, {"FU", {"Zion", "Zion"}}, {"L", {"Wynne", "Wynne"}}};
  for (const auto& [kind, ends] : last) {
    const WordList& in = *find_list(*names::R_IN, kind);
    const WordList& p = *find_list(*names::R_POOL, kind);
    ASSERT_FALSE(in.empty() || p.empty()) << kind;
    EXPECT_EQ(in.back(), ends.first) << kind;
    EXPECT_EQ(p.back(), ends.second) << kind;
    // A name added to the pool must be added to the full list as well; the reverse is not
    // required.
    for (const std::string& name : p) EXPECT_TRUE(contains(in, name)) << name;
  }
}

TEST(RolesGen, ListsAndTheirNesting) {
  const WordList& given = *roles_gen::SURNAME_GIVEN;
  const WordList& strong = *roles_gen::SURNAME_STRONG;
  // Keeps the nesting loop below from passing with nothing to compare.
  ASSERT_FALSE(strong.empty());
  EXPECT_EQ(given.back(), "Wyatt");
  EXPECT_EQ(roles_gen::SURNAME_ANY->back(), "Wyatt");
  EXPECT_TRUE(std::is_sorted(given.begin(), given.end()));
  for (const std::string& n : strong) EXPECT_TRUE(contains(given, n)) << n;
  EXPECT_EQ(first(*roles_gen::SURNAME_ANY, 8),
            (WordList{"Alexander", "Allen", "Allison", "Andrew", "Anthony", "Ashley", "Austin", "Bailey"}));
  EXPECT_EQ(first(*roles_gen::LISTED, 5),
            (WordList{"Krishnamurthy", "Subramaniam", "Ramachandran", "Raghavan", "Srinivasan"}));
  // A change to the world classes can therefore move this end without any edit to the list itself.
  EXPECT_EQ(roles_gen::LISTED->back(), "Chung");  // depends on the world classes
  EXPECT_EQ(distinct(*roles_gen::LISTED), roles_gen::LISTED->size());
}

TEST(English, WordsAreSortedLowerCaseAndKeepOrdinaryNames) {
  const WordList& words = *english::ENGLISH_WORDS;
  EXPECT_TRUE(std::is_sorted(words.begin(), words.end()));
  // Sorting alone allows equal neighbours. In a sorted list repeats stand side by side, so this
  // check completes the proof that each word occurs once.
  EXPECT_EQ(std::adjacent_find(words.begin(), words.end()), words.end());
  // Stops at the first bad word, so a misread table does not report thousands of failures.
  for (const std::string& w : words) ASSERT_TRUE(lower_az(w, 3, 15)) << w;
  EXPECT_EQ(first(words, 3), (WordList{"aah", "aalii", "aardvark"}));
  EXPECT_EQ(words[words.size() - 2] + " " + words.back(), "zymotic zymurgy");
  // binary_search works only on a sorted range, which the first check of this test establishes.
  for (const char* w : {"smith", "baker", "grace", "frank", "rose", "byte", "online", "robotics"})
    EXPECT_TRUE(std::binary_search(words.begin(), words.end(), w)) << w;
  // "john" stands in lower case in both word lists of this snapshot (a common noun), so it is in.
  for (const char* w : {"taylor", "james"}) EXPECT_FALSE(std::binary_search(words.begin(), words.end(), w)) << w;
}

TEST(English, DerivedCompanyWordSets) {
  // The brand and place sets are the brand tables case-folded.
  EXPECT_TRUE(english::detail::brands->contains("l'oréal"));
  EXPECT_TRUE(english::detail::org_places->contains("yorkshire"));
  EXPECT_TRUE(english::detail::english->contains("nestlé"));
  EXPECT_TRUE(english::detail::english->contains("robotics"));
  // Counts the brands that are also ordinary words. The combined set holds such a word once, so
  // its size must be words plus brands minus this overlap. Entries from any further source would
  // break the sum.
  std::size_t overlap = 0;
  for (const std::string& b : *english::detail::brands) overlap += std::binary_search(
      english::ENGLISH_WORDS->begin(), english::ENGLISH_WORDS->end(), b);
  // Every word and every brand, once.
  EXPECT_EQ(english::detail::english->size(),
            english::ENGLISH_WORDS->size() + english::detail::brands->size() - overlap);
}

TEST(RuNames, ListsWholeDistinctAndInWordForm) {
  struct Row {
    const WordList* list;
    const char* last;
  };
  const Row rows[] = {{&*ru_names::GIVEN_M, "Юсуф"},      {&*ru_names::GIVEN_F, "Луиза"},
                      {&*ru_names::SURNAME_M, "Туров"},    {&*ru_names::SURNAME_F, "Турова"},
                      {&*ru_names::UK_GIVEN_M, "Ярослав"}, {&*ru_names::UK_GIVEN_F, "Ярослава"},
                      {&*ru_names::UK_SURNAME, "Юрчишина"}, {&*ru_names::BG_SURNAME_M, "Занов"},
                      {&*ru_names::AMBIGUOUS, "Тёма"},     {&*ru_names::COMMON_M, "Савелий"},
                      {&*ru_names::COMMON_F, "Эльвира"}};
  // Besides the Russian letters these hold the Ukrainian Ї, І, Є and Ґ, since one pair of
  // alphabets serves all the lists. A Latin letter that merely looks Cyrillic is not among them
  // and fails.
  const std::u32string upper = U"АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯЁЇІЄҐ";
  const std::u32string lower = U"абвгдежзийклмнопрстуфхцчшщъыьэюяёїієґ";
  for (const Row& r : rows) {
    ASSERT_FALSE(r.list->empty()) << r.last;
    EXPECT_EQ(r.list->back(), r.last);
    EXPECT_EQ(distinct(*r.list), r.list->size()) << r.last;
    for (const std::string& w : *r.list) {
      // A Cyrillic letter takes two bytes in UTF-8, so the word is decoded first; indexing the
      // bytes would cut letters in half.
      std::u32string u = from_utf8(w);
      // A word needs at least two letters, a capital first and small letters after it, so hyphens
      // and blanks are out. The size is tested first, which keeps u[0] from being read on an empty
      // word.
      bool ok = u.size() >= 2 && upper.find(u[0]) != std::u32string::npos &&
                u.find_first_not_of(lower, 1) == std::u32string::npos;
      EXPECT_TRUE(ok) << w;
    }
  }
  EXPECT_EQ(first(*ru_names::GIVEN_M, 4), (WordList{"Август", "Авдей", "Аверкий", "Аверьян"}));
  EXPECT_EQ(ru_names::UK_SURNAME->front(), "Абраменко");
  EXPECT_EQ(ru_names::BG_SURNAME_M->front(), "Симеонов");
}

TEST(RuNames, ListsAgreeWithEachOther) {
  const WordList& m = *ru_names::SURNAME_M;
  const WordList& f = *ru_names::SURNAME_F;
  // The two lists run in parallel: the entry at an index is the same surname in its male and
  // female form, as in Туров and Турова. Adding to one without the other at the same place breaks
  // the pairing.
  for (std::size_t i = 0; i < m.size(); ++i) EXPECT_EQ(f[i], m[i] + "а");
  std::map<std::string, int> endings;
  // Туров takes 10 bytes, so the cut starts at byte 6 and leaves "ов".
  for (const std::string& s : m) ++endings[s.substr(s.size() - 4)];  // two Cyrillic letters
  // The exact counts, 250 surnames in all for these three endings, have to be updated whenever
  // such a surname is added or removed.
  EXPECT_EQ(endings["ов"], 161);
  EXPECT_EQ(endings["ев"], 60);
  EXPECT_EQ(endings["ин"], 29);
  for (const std::string& n : *ru_names::COMMON_M) EXPECT_TRUE(contains(*ru_names::GIVEN_M, n)) << n;
  for (const std::string& n : *ru_names::COMMON_F) EXPECT_TRUE(contains(*ru_names::GIVEN_F, n)) << n;
  // Male names from the Russian, common and Ukrainian lists go into one set, so a name that is
  // female in one language and male in the other is caught too.
  std::set<std::string> male;
  for (const WordList* l : {&*ru_names::GIVEN_M, &*ru_names::COMMON_M, &*ru_names::UK_GIVEN_M}) male.insert(l->begin(), l->end());
  for (const WordList* l : {&*ru_names::GIVEN_F, &*ru_names::COMMON_F, &*ru_names::UK_GIVEN_F})
    for (const std::string& n : *l) EXPECT_FALSE(male.contains(n)) << n;
  // Counts the entries of a that also occur in b. As the lists are free of repeats, this is the
  // size of their overlap.
  auto shared = [](const WordList& a, const WordList& b) {
    return std::count_if(a.begin(), a.end(), [&](const std::string& x) { return contains(b, x); });
  };
  // The overlap is allowed but fixed: 40 male and 14 female names stand in both the Ukrainian and
  // the Russian list, and an edit to either side may change that.
  EXPECT_EQ(shared(*ru_names::UK_GIVEN_M, *ru_names::GIVEN_M), 40);
  EXPECT_EQ(shared(*ru_names::UK_GIVEN_F, *ru_names::GIVEN_F), 14);
}

TEST(RuNames, DiminutivesNameListedFullNames) {
  const auto& dims = *ru_names::DIMINUTIVES;
  ASSERT_FALSE(dims.empty());
  EXPECT_EQ(dims.front().short_form, "Саша");
  // A short form can lead to full names of both sexes, so it does not settle the gender by itself.
  EXPECT_EQ(dims.front().full, (WordList{"Александр", "Александра"}));
  EXPECT_EQ(dims.back().short_form, "Эля");
  // Each full name must be in one of the two Russian given-name lists; a diminutive for a name
  // found only in the Ukrainian lists would fail.
  for (const auto& d : dims)
    for (const std::string& n : d.full)
      EXPECT_TRUE(contains(*ru_names::GIVEN_M, n) || contains(*ru_names::GIVEN_F, n)) << d.short_form << " " << n;
}

}  // namespace
}  // namespace tw
