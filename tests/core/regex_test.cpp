// The PCRE2 wrapper: code-point offsets, anchoring, escaping and invalid input.
#include "core/regex.h"

#include "core/text.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tw {
namespace {

TEST(Regex, OffsetsCountCodePoints) {
  Regex rx(UR"(\b\p{Lu}\w+)");
  Match m;
  std::u32string text = U"😀 é Zoë";
  ASSERT_TRUE(rx.search(text, m));
  EXPECT_EQ(m.start(), 4u);
  EXPECT_EQ(m.str(text), U"Zoë");
}

TEST(Regex, FullMatchCoversTheWholeTextAndFindAllStepsPastEmptyMatches) {
  Regex rx(U"a|ab");
  EXPECT_TRUE(rx.full_match(U"ab"));  // the second alternative when the first cannot reach the end
  EXPECT_FALSE(rx.full_match(U"abc"));
  EXPECT_EQ(Regex(U"x*").find_all(U"axxb").size(), 4u);  // "", "xx", "", ""
}

// Every search, anchored or not, reports each group of the pattern, set or
// unset, also after the pattern was moved into a table.
TEST(Regex, MatchesReportEveryGroupAlsoAfterAMove) {
  std::vector<Regex> table;
  table.emplace_back(U"(a)(b)?(c)?");
  const Regex& rx = table.front();
  std::u32string text = U"xab";
  Match m;
  ASSERT_TRUE(rx.search(text, m));
  ASSERT_EQ(m.groups.size(), 4u);
  EXPECT_EQ(m.str(text, 2), U"b");
  EXPECT_FALSE(m.matched(3));
  ASSERT_TRUE(rx.match_at(text, 1, &m));
  EXPECT_EQ(m.groups.size(), 4u);
  ASSERT_TRUE(rx.full_match(U"ac", &m));
  EXPECT_EQ(m.groups.size(), 4u);
  EXPECT_FALSE(m.matched(2));
}

// Matches are copied into results and over one another: a copy keeps every
// group whether the pattern has few groups or more than are kept inline.
TEST(Regex, CopiedMatchesKeepTheirGroups) {
  const std::u32string text = U"abcdefghijk";
  const Regex few(U"(b)(c)");
  const Regex many(U"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)");
  Match small, large;
  ASSERT_TRUE(few.search(text, small));
  ASSERT_TRUE(many.search(text, large));
  const std::vector<Match> found = many.find_all(text + text);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[1].str(text + text, 11), U"k");
  struct Case {
    const Match& from;
    Match into;
  };
  for (const Case& c : {Case{small, large}, Case{large, small}, Case{large, Match{}}, Case{small, Match{}}}) {
    Match assigned = c.into;
    assigned = c.from;
    const Match copied(c.from);
    for (const Match* m : std::initializer_list<const Match*>{&assigned, &copied}) {
      ASSERT_EQ(m->groups.size(), c.from.groups.size());
      for (size_t g = 0; g < m->groups.size(); ++g) EXPECT_EQ(m->str(text, int(g)), c.from.str(text, int(g))) << g;
    }
  }
}

TEST(Regex, LoneSurrogatesInTheSubjectAreSafe) {
  std::u32string text = {U'a', 0xDC00, U'b'};
  Match m;
  EXPECT_TRUE(Regex(U"b").search(text, m));
  EXPECT_EQ(m.start(), 2u);
}

TEST(Regex, EscapedLiteralsMatchThemselves) {
  std::u32string lit = U"a.b*(c)[d]\\e";
  Regex rx(Regex::escape(lit));
  EXPECT_TRUE(rx.full_match(lit));
  EXPECT_FALSE(rx.full_match(U"aXb*(c)[d]\\e"));
}

TEST(Regex, MatchAtIsAnchoredAndSeesTheTextBeforeItsStart) {
  Regex rx(UR"((?<![\w-])Ines)");
  Match m;
  EXPECT_TRUE(rx.match_at(U"Dear Ines", 5, &m));
  EXPECT_EQ(m.start(), 5u);
  EXPECT_FALSE(rx.match_at(U"Dear Ines", 4));      // no search forward from the start offset
  EXPECT_FALSE(rx.match_at(U"ex-Ines", 3));        // the lookbehind reads before the start offset
  Regex moved(std::move(rx));
  EXPECT_TRUE(moved.match_at(U"Ines", 0));
  EXPECT_TRUE(moved.full_match(U"Ines"));
}

// An anchored try is skipped where the compiled pattern says no match can
// open; each case is a place where one does open that a careless reading of
// the pattern's first characters or its shortest match would rule out.
TEST(Regex, AnchoredTriesOpenWhereverTheEngineWouldMatch) {
  struct Case {
    std::u32string_view pattern, text;
    size_t at;
    bool matches;
  };
  const Case cases[] = {
      {UR"((?i)kelvin)", U"\u212Aelvin", 0, true},          // the Kelvin sign is a caseless k
      {UR"((?i)stem)", U"\u017Ftem", 0, true},                // the long s is a caseless s
      {UR"((?i)[kx]ey)", U"\u212Aey", 0, true},                // the same past a first-character class
      {UR"((?i)Ines)", U"iNES", 0, true},                       // the other case of an ASCII first unit
      {UR"([a\x{100}\x{4E00}]b)", U"x\u4E00b", 1, true},        // a first unit past 255
      {UR"([a\x{100}]b)", U"\u00FFb", 0, false},                // 255 itself is no opening of this one
      {UR"((?<=\n)\d+)", U"a\n42", 2, true},                   // a look-behind opens no character
      {UR"(x*)", U"ab", 2, true},                               // an empty match at the text's end
      {UR"(ab?)", U"xa", 1, true},                              // the shortest match fits exactly
      {UR"(ab)", U"xa", 1, false},                              // one character short
      {UR"(\d+)", U"12", 2, false},                             // nothing left to open with
      {UR"(\d+\.\d\d)", U"DD 12.50", 3, true},                  // a character the match needs, further on
      {UR"(\d+\.\d\d)", U"DD 1250\n12.50", 3, false},           // that character only past the match
  };
  for (const Case& c : cases)
    EXPECT_EQ(Regex(c.pattern).match_at(c.text, c.at), c.matches) << to_utf8(c.pattern) << " at " << c.at;
  EXPECT_TRUE(Regex(UR"((?i)kelvin)").full_match(U"\u212Aelvin"));
  EXPECT_TRUE(Regex(U"x*").full_match(U""));
  EXPECT_FALSE(Regex(U"ab").full_match(U"a"));
}

// Groups are counted once per pattern: a moved pattern and its anchored
// variants report every group, an unset one as npos.
TEST(Regex, GroupsSurviveAMoveAndTheAnchoredVariants) {
  Regex rx(UR"((\w+)(?:-(\d+))?)");
  Regex moved(std::move(rx));
  Match m;
  ASSERT_TRUE(moved.full_match(U"item-42", &m));
  ASSERT_EQ(m.groups.size(), 3u);
  EXPECT_EQ(m.str(U"item-42", 2), U"42");
  ASSERT_TRUE(moved.match_at(U"x item", 2, &m));
  ASSERT_EQ(m.groups.size(), 3u);
  EXPECT_FALSE(m.matched(2));
  EXPECT_TRUE(moved.contains(U"--a"));
  EXPECT_FALSE(moved.contains(U"--"));
  // Past the groups a match keeps inside itself, and in copies.
  Regex many(U"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)?");
  ASSERT_TRUE(many.search(U"xabcdefghij", m));
  const Match copy = m;
  ASSERT_TRUE(moved.full_match(U"item-42", &m));
  ASSERT_EQ(copy.groups.size(), 12u);
  EXPECT_EQ(copy.str(U"xabcdefghij", 10), U"j");
  EXPECT_FALSE(copy.matched(11));
  EXPECT_EQ(m.groups.size(), 3u);
  EXPECT_EQ(m.str(U"item-42", 1), U"item");
}

// The anchored variants are built on first use, which may come from several
// threads at once; a pattern moved after that keeps them. A thread's match
// data grows for a pattern of more groups than it has room for.
TEST(Regex, AnchoredVariantsServeManyThreadsAndOutliveAMove) {
  std::vector<Regex> table;
  for (const char32_t* p : {U"(?<!\\w)(\\d+)", U"[a-z]+(?:-[a-z]+)?", U"(x)?y"}) table.emplace_back(p);
  const std::u32string text = U"ab 12 x-y 345 zy";
  struct Expected {
    size_t place;
    size_t pattern;
    bool found;
  };
  const std::vector<Expected> cases = {{3, 0, true}, {4, 0, false}, {0, 1, true}, {6, 1, true},
                                       {2, 1, false}, {15, 2, true}, {14, 2, false}, {10, 0, true}};
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (size_t t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round)
        for (const Expected& c : cases) wrong[t] += table[c.pattern].match_at(text, c.place) != c.found;
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
  Regex moved(std::move(table[0]));
  Match m;
  ASSERT_TRUE(moved.match_at(text, 10, &m));
  EXPECT_EQ(m.str(text, 1), U"345");
  EXPECT_TRUE(moved.full_match(U"42"));
  EXPECT_FALSE(moved.full_match(U"42a"));
  std::u32string groups;
  for (int g = 0; g < 20; ++g) groups += U"(.)";
  const Regex wide(groups);
  const std::u32string letters = U"abcdefghijklmnopqrst";
  ASSERT_TRUE(wide.match_at(letters, 0, &m));
  ASSERT_EQ(m.groups.size(), 21u);
  EXPECT_EQ(m.str(letters, 20), U"t");
  ASSERT_TRUE(moved.match_at(text, 3, &m));
  EXPECT_EQ(m.groups.size(), 2u);
}

// A group that backtracks once per character needs stack in proportion to
// its run: a run as long as a detection chunk fits on every thread, and a run
// past the stack's limit is an error, never "no match".
TEST(Regex, LongBacktrackingRunsFitAndOverflowIsAnError) {
  const Regex rx(U"(?:a|bc)*d");
  auto run_of = [](size_t n) { return std::u32string(n, U'a') + U"d"; };
  auto finds = [&](size_t n) {
    Match m;
    return rx.search(run_of(n), m) && m.end() == n + 1;
  };
  EXPECT_TRUE(finds(20'000));
  bool on_thread = false;
  std::thread([&] { on_thread = finds(20'000); }).join();
  EXPECT_TRUE(on_thread);
  Match m;
  EXPECT_THROW(rx.search(run_of(2'000'000), m), RegexError);
}

TEST(Regex, BadPatternIsRefused) { EXPECT_THROW(Regex(U"(a"), std::invalid_argument); }

}  // namespace
}  // namespace tw
