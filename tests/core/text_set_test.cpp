// The read-only sets and maps of code-point strings answer as the node-based
// sets they stand in for, and walk their keys in the order they were given.
#include "core/text_set.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

namespace tw {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

// Draws 0 to 6 letters, or 40 to 339 about once in fifty calls. The generator comes in by
// reference, so successive calls go on from where the last one stopped and a seed fixes the whole
// series. The s suffix on the alphabet keeps its final U+0000, which a bare literal would lose as
// its terminator.
std::u32string random_word(std::mt19937& rng) {
  // Short words over a small alphabet collide often, in hash and in text;
  // some letters lie outside ASCII and one is U+0000.
  static const std::u32string letters = U"abcAB\u00E9\u212A\u017F\U0001F600 \u00A0-\u0000"s;
  std::u32string w;
  size_t n = rng() % 7;
  if (rng() % 50 == 0) n = 40 + rng() % 300;  // now and then a long key
  for (size_t i = 0; i < n; ++i) w += letters[rng() % letters.size()];
  return w;
}

TEST(FixedTextSet, AnswersAsTheWordSetItWasBuiltFrom) {
  // Fixed seeds make a failure repeatable, and the failure message gives the seed together with
  // the word.
  for (unsigned seed : {1u, 2u, 3u}) {
    std::mt19937 rng(seed);
    TextSet plain;
    for (int i = 0; i < 3000; ++i) plain.insert(random_word(rng));
    const FixedTextSet fixed(plain);
    ASSERT_EQ(fixed.size(), plain.size());
    // The probes come from the same generator, further along its series, so they mix words that
    // were inserted with words that were not.
    for (int i = 0; i < 20000; ++i) {
      const std::u32string w = random_word(rng);
      ASSERT_EQ(fixed.contains(w), plain.contains(w)) << seed << " " << to_utf8(w);
      ASSERT_EQ(fixed.count(w), plain.count(w));
    }
    // Random probes seldom hit a stored long key, so each stored word is also looked up directly.
    for (const std::u32string& w : plain) ASSERT_TRUE(fixed.contains(w));
  }
}

TEST(FixedTextSet, WalksItsWordsInTheWordSetsOrder) {
  const TextSet plain{U"kelvin", U"\u212Aelvin", U"st", U"\u017Ft", U"", U"a\u0000"s, U"a"};
  const FixedTextSet fixed(plain);
  // The form of std::equal with four iterators also fails when the lengths differ.
  EXPECT_TRUE(std::equal(fixed.begin(), fixed.end(), plain.begin(), plain.end()));
  // Built straight from the list, the set must still walk in the order TextSet gives for these
  // words.
  const FixedTextSet listed{U"kelvin", U"\u212Aelvin", U"st", U"\u017Ft", U"", U"a\u0000"s, U"a"};
  EXPECT_TRUE(std::equal(listed.begin(), listed.end(), plain.begin(), plain.end()));
}

TEST(FixedTextSet, TellsApartWordsThatDifferOnlyInCaseFormOrEnd) {
  const FixedTextSet s{U"kelvin", U"st", U"a\u0000"s, U""};
  struct Case {
    std::u32string_view word;
    bool in;
  };
  const Case cases[] = {
      {U"kelvin", true},   {U"\u212Aelvin", false}, {U"Kelvin", false}, {U"st", true},   {U"\u017Ft", false},
      {U"ST", false},      {U"s", false},           {U"stt", false},    {U"a", false},   {U"a\u0000"sv, true},
      {U"a\u0000\u0000"sv, false}, {U"", true},       {U"kelvi", false},  {U"kelvin ", false},
  };
  for (const Case& c : cases) EXPECT_EQ(s.contains(c.word), c.in) << to_utf8(c.word);
}

TEST(FixedTextSet, EmptySetsHoldNothingAndCopiesStandAlone) {
  const FixedTextSet none;
  EXPECT_TRUE(none.empty());
  EXPECT_FALSE(none.contains(U""));
  EXPECT_FALSE(none.contains(U"a"));
  FixedTextSet copy;
  {
    const FixedTextSet original{U"ann", U"bo"};
    // Assignment over an empty set and, below, copy construction are separate paths. The original
    // and the second copy are destroyed at the closing brace, before the copy is read again.
    copy = original;
    const FixedTextSet second(original);
    EXPECT_TRUE(second.contains(U"bo"));
  }
  // The copy keeps its own keys once the original is gone.
  EXPECT_TRUE(copy.contains(U"ann"));
  EXPECT_TRUE(copy.contains(U"bo"));
  EXPECT_FALSE(copy.contains(U"cy"));
  // After this move the test reads only the new set.
  FixedTextSet moved(std::move(copy));
  EXPECT_TRUE(moved.contains(U"ann"));
  EXPECT_EQ(moved.size(), 2u);
}

TEST(FixedTextMap, FirstPairOfARepeatedKeyWins) {
  // Five pairs hold four distinct keys: the second smith is dropped with its 2, while the Kelvin
  // sign spelling and plain kay stay apart as 3 and 4.
  const FixedTextMap<int> rank({{U"smith", 0}, {U"jones", 1}, {U"smith", 2}, {U"\u212Aay", 3}, {U"kay", 4}});
  EXPECT_EQ(rank.size(), 4u);
  // A missing key gives a null pointer, so the test stops here rather than dereference it below.
  ASSERT_NE(rank.find(U"smith"), nullptr);
  EXPECT_EQ(*rank.find(U"smith"), 0);
  EXPECT_EQ(*rank.find(U"jones"), 1);
  EXPECT_EQ(*rank.find(U"\u212Aay"), 3);
  EXPECT_EQ(*rank.find(U"kay"), 4);
  EXPECT_EQ(rank.find(U"Smith"), nullptr);
  EXPECT_EQ(rank.find(U""), nullptr);
}

TEST(FixedTextMap, KeysAndValuesGivenApart) {
  // Keys and values pair up by position. The 0 for jones shows that a stored zero is found and not
  // taken for a missing key.
  const FixedTextMap<int> rank(std::vector<std::u32string>{U"smith", U"jones", U"kay"}, std::vector<int>{4, 0, 9});
  EXPECT_EQ(rank.size(), 3u);
  ASSERT_NE(rank.find(U"jones"), nullptr);
  EXPECT_EQ(*rank.find(U"smith"), 4);
  EXPECT_EQ(*rank.find(U"jones"), 0);
  EXPECT_EQ(*rank.find(U"kay"), 9);
  EXPECT_EQ(rank.find(U"ann"), nullptr);
}

TEST(FixedTextIndex, RefusesARepeatedKey) {
  // Where FixedTextMap keeps the first of two equal keys, the index throws.
  EXPECT_THROW(FixedTextIndex({U"ann", U"bo", U"ann"}), std::logic_error);
}

}  // namespace
}  // namespace tw
