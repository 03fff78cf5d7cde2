// Matching only where a pattern can open must give the whole-text scan's
// matches: a missed opening place is a missed name, number or label.
#include "detect/match_starts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "core/text.h"
#include "detect/pattern_flags.h"
#include "detect/text_views.h"

namespace tw::detail {
namespace {

bool same_matches(const std::vector<Match>& a, const std::vector<Match>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Match& x, const Match& y) {
    return std::equal(x.groups.begin(), x.groups.end(), y.groups.begin(), y.groups.end());
  });
}

TEST(MatchStarts, LineOpeningPatternsMatchAsTheWholeTextScan) {
  // The opening shapes of the line patterns that are tried at line starts
  // (and after bars and tabs): a multi-line "^", "\A", a look-behind for a bar
  // or tab, and a pattern that can match empty.
  struct Shape {
    const char32_t* pattern;
    uint32_t options;
    const char32_t* after;
  };
  const Shape shapes[] = {
      {UR"(^[ \t>]*((?:[A-Z][\w'’.-]*,?[ \t]+|&[ \t]+){1,4})([A-Z][\w'’.-]*)[ \t]*\r?$)", PCRE2_MULTILINE, U""},
      {UR"((?i)(?:\A|(?<=[|\t]))[ \t]*(?:head|main)[ \t]+office[ \t]*[:|\t][ \t]*)", 0, U"|\t"},
      {UR"((?im)(?:^|(?<=[|\t])|^[ \t]*[-*•])[ \t]*counsel[ \t]*:[ \t]*(\w+))", 0, U"|\t"},
      {UR"(^[ \t]*(?:(?:\p{Lu}[\w'’-]*,?|&)[ \t]+){1,4}(?:Motors|Bank)\.?)", PCRE2_MULTILINE, U""},
      {UR"((?m)^[ \t]*)", 0, U""},
  };
  const char* texts[] = {"Acme Motors\nHead office: x", "a|Main Office\tb", " - Counsel: Reyes\r\n\tcounsel:Lee",
                         "\n\nBank\u2028Acme Bank.", ""};
  std::mt19937 rng(28);
  const std::u32string alphabet = U"AaM Ob\t|\n\r>:-&,\u2028";
  for (const Shape& s : shapes) {
    const Regex rx(s.pattern, s.options);
    for (const char* t : texts) {
      const std::u32string text = from_utf8(t);
      EXPECT_TRUE(same_matches(find_all_at(rx, text, line_starts(text, s.after)), rx.find_all(text))) << t;
    }
    for (int n = 0; n < 1000; ++n) {
      std::u32string text;
      for (size_t len = rng() % 30; len > 0; --len)
        text += rng() % 5 ? std::u32string(1, alphabet[rng() % alphabet.size()]) : std::u32string(U"Acme Motors");
      ASSERT_TRUE(same_matches(find_all_at(rx, text, line_starts(text, s.after)), rx.find_all(text))) << to_utf8(text);
    }
  }
}

TEST(MatchStarts, OpeningPlaces) {
  const std::u32string text = U"Ab\ncd|e\u2028f";
  EXPECT_EQ(line_starts(text), (std::vector<size_t>{0, 3, 8}));
  EXPECT_EQ(line_starts(text, U"|"), (std::vector<size_t>{0, 3, 6, 8}));
  EXPECT_EQ(char_places(U"a-b–c", U"-–"), (std::vector<size_t>{1, 3}));
  // Compared as a caseless pattern compares: capitals, the long s, the Kelvin sign.
  EXPECT_EQ(CaselessPrefixes({U"sin", U"bes", U"kin", U"ki"}).places(U"Best, ſincerely, \u212Aind, kin, KI"),
            (std::vector<size_t>{0, 6, 17, 23, 28}));
  EXPECT_EQ(CaselessPrefixes({U"x", U"ab"}).places(U"x1 xab AB a"), (std::vector<size_t>{0, 3, 4, 7}));
  EXPECT_EQ(CaselessPrefixes({U"x", U"ab"}).places(U"x1 xab\tAB a", U" \t"), (std::vector<size_t>{3, 7}));
}

TEST(MatchStarts, CaselessPrefixPlacesAreEveryPlaceAPrefixOpens) {
  // Prefix sets of one, two, three and more letters, sharing first letters,
  // and with characters past the first that are no letters.
  const std::vector<std::vector<std::u32string>> sets = {
      {U"sin", U"bes", U"kin", U"ki"},
      {U"x", U"ab", U"abc", U"abcd"},
      {U"k", U"s"},
      {U"a-b", U"a1", U"ch", U"cha", U"dear"},
      {U"partners", U"part", U"ltd", U"gmbh", U"z"},
      {U"sa", U"kz", U"ssk"},  // the long s and the Kelvin sign each open only their own
      // Prefixes opening with many letters, which are looked for one place at a time.
      {U"a", U"bc", U"cd", U"ded", U"hb", U"kp", U"ll", U"pa", U"sk", U"tz", U"xd", U"zzz"},
  };
  const std::u32string alphabet = U"aAbBcCdDhHkKlLpPsStTxXzZ1-\u017F\u212A \t\n\u00e4";
  std::mt19937 rng(28);
  for (const auto& set : sets) {
    const CaselessPrefixes prefixes(set);
    for (int n = 0; n < 400; ++n) {
      std::u32string text;
      // Long enough to cross the blocks the places are marked in.
      for (size_t len = rng() % 160; len > 0; --len) text += alphabet[rng() % alphabet.size()];
      for (std::u32string_view after : {std::u32string_view(), std::u32string_view(U" \t")}) {
        std::vector<size_t> plain;
        for (size_t i = 0; i < text.size(); ++i) {
          if (!after.empty() && (i == 0 || after.find(text[i - 1]) == std::u32string_view::npos)) continue;
          auto opens = [&](const std::u32string& p) {
            if (i + p.size() > text.size()) return false;
            for (size_t m = 0; m < p.size(); ++m) {
              char32_t c = text[i + m];
              c = c == U'\u017F' ? U's' : c == U'\u212A' ? U'k' : c >= U'A' && c <= U'Z' ? c + 0x20 : c;
              if (c != p[m]) return false;
            }
            return true;
          };
          if (std::any_of(set.begin(), set.end(), opens)) plain.push_back(i);
        }
        ASSERT_EQ(prefixes.places(text, after), plain) << to_utf8(text);
      }
    }
  }
}

TEST(MatchStarts, LineStartsAfterEveryBreakAndEveryGivenCharacter) {
  // Every ASCII character and the breaks beyond it, with and without extra
  // characters to open after (one of them beyond ASCII).
  const std::u32string breaks = U"\n\v\f\r\u0085\u2028\u2029";
  for (std::u32string_view after : {std::u32string_view(), std::u32string_view(U"|\t\u2192")}) {
    std::u32string chars = U"\u0085\u00a0\u2028\u2029\u2192\u3000";
    for (char32_t c = 0; c < 0x80; ++c) chars += c;
    for (char32_t c : chars) {
      const std::u32string text = std::u32string(U"a") + c + U"b";
      const bool opens = breaks.find(c) != std::u32string::npos || after.find(c) != std::u32string_view::npos;
      const std::vector<size_t> expected = opens ? std::vector<size_t>{0, 2} : std::vector<size_t>{0};
      EXPECT_EQ(line_starts(text, after), expected)
          << static_cast<uint32_t>(c);
    }
  }
  // Long texts, breaks across the blocks the starts are found in.
  std::mt19937 rng(28);
  const std::u32string alphabet = U"a|\n\r\u2028\u2192 b";
  for (int n = 0; n < 300; ++n) {
    std::u32string text;
    for (size_t len = rng() % 300; len > 0; --len) text += alphabet[rng() % alphabet.size()];
    std::vector<size_t> plain{0};
    for (size_t i = 0; i < text.size(); ++i)
      if (breaks.find(text[i]) != std::u32string::npos || text[i] == U'|') plain.push_back(i + 1);
    ASSERT_EQ(line_starts(text, U"|"), plain) << to_utf8(text);
  }
}

// Sets of characters of every size (those past a few are compared one
// character at a time), with members past ASCII, over texts that cross the
// blocks the places are marked in: each place is where the plain loop finds one.
TEST(MatchStarts, CharPlacesAndLineStartsForSetsOfEverySize) {
  const std::u32string pool = U"-|\t;,.:!?~#\u2013\u2014\u2192\u00a0";
  const std::u32string alphabet = pool + U"ab \n\r\u2028\u0085\u00e9\U0001F600";
  const std::u32string breaks = U"\n\v\f\r\u0085\u2028\u2029";
  std::mt19937 rng(11);
  for (size_t size = 0; size <= pool.size(); ++size) {
    const std::u32string chars = pool.substr(0, size);
    for (int n = 0; n < 60; ++n) {
      std::u32string text;
      for (size_t len = rng() % 200; len > 0; --len) text += alphabet[rng() % alphabet.size()];
      std::vector<size_t> places, starts{0};
      for (size_t i = 0; i < text.size(); ++i) {
        const bool member = chars.find(text[i]) != std::u32string::npos;
        if (member) places.push_back(i);
        if (member || breaks.find(text[i]) != std::u32string::npos) starts.push_back(i + 1);
      }
      ASSERT_EQ(char_places(text, chars), places) << to_utf8(chars) << " in " << to_utf8(text);
      ASSERT_EQ(line_starts(text, chars), starts) << to_utf8(chars) << " in " << to_utf8(text);
    }
  }
}

// Within a places scope, the places, line starts and spaces of the scope's
// text and of any stretch of it are read from the scope: each still where the plain
// loop finds one, also for sets holding a word character (not kept there),
// a repeated character or one past ASCII that the text lacks.
TEST(MatchStarts, PlacesReadFromAScopeAreThoseOfThePlainLoop) {
  const std::u32string alphabet =
      U"-|\t;,.:!?~\u2013\u2014\u2192\u00a0ab \n\r\v\f\u2028\u0085\u3000\u2009\u00e9\U0001F600\u0436";
  const std::u32string breaks = U"\n\v\f\r\u0085\u2028\u2029";
  const std::u32string_view sets[] = {U"", U"-", U"|\t", U"-\u2013\u2014~", U";,;", U"\u2192\u3000", U"a", U".b", U"\u0436:"};
  std::mt19937 rng(5);
  for (int n = 0; n < 40; ++n) {
    std::u32string text;
    // Texts and stretches of every size, around the size below which they are scanned.
    for (size_t len = rng() % 3000; len > 0; --len) text += alphabet[rng() % alphabet.size()];
    const TextPlacesScope scope(text);
    for (int w = 0; w < 20; ++w) {
      const size_t from = text.empty() ? 0 : rng() % text.size();
      const std::u32string_view window = std::u32string_view(text).substr(from, rng() % (text.size() - from + 1));
      for (std::u32string_view chars : sets) {
        std::vector<size_t> places, starts{0};
        for (size_t i = 0; i < window.size(); ++i) {
          const bool member = chars.find(window[i]) != std::u32string_view::npos;
          if (member) places.push_back(i);
          if (member || breaks.find(window[i]) != std::u32string::npos) starts.push_back(i + 1);
        }
        ASSERT_EQ(char_places(window, chars), places) << to_utf8(chars) << " in " << to_utf8(window);
        ASSERT_EQ(line_starts(window, chars), starts) << to_utf8(chars) << " in " << to_utf8(window);
      }
      std::vector<size_t> spaces;
      for (size_t i = 0; i < window.size(); ++i)
        if (pattern_space(window[i])) spaces.push_back(i);
      ASSERT_EQ(space_places(window), spaces) << to_utf8(window);
    }
  }
}

// The wide-character searches answer what the standard library's finds
// answer: from every place, past the end too, for characters past ASCII and
// past 2^31, and for needles that overlap or open alike.
TEST(MatchStarts, WideSearchesFindWhatFindFinds) {
  const std::u32string alphabet = std::u32string(U"ab- \n\u00e9\U0001F600") + char32_t(0xFFFFFFFF);
  const std::u32string needles[] = {U"a", U"ab", U"aab", U"--", U"\U0001F600a", std::u32string(1, char32_t(0xFFFFFFFF))};
  std::mt19937 rng(5);
  for (int n = 0; n < 200; ++n) {
    std::u32string text;
    for (size_t len = rng() % 70; len > 0; --len) text += alphabet[rng() % alphabet.size()];
    const std::u32string_view t = text;
    for (size_t from = 0; from <= t.size() + 1; ++from) {
      for (char32_t c : alphabet) ASSERT_EQ(find_char(t, c, from), t.find(c, from)) << to_utf8(text) << " @" << from;
      for (const auto& needle : needles)
        ASSERT_EQ(find_text(t, needle, from), t.find(needle, from)) << to_utf8(text) << " @" << from;
    }
  }
}

// White space is what a pattern's \s matches, character for character (every
// code point of the planes that hold spaces, and some past them); its places
// are where the plain loop finds it, across the blocks they are marked in.
TEST(MatchStarts, SpacesAreWhatAPatternReadsAsWhiteSpace) {
  const Regex space(U"\\s");
  for (char32_t c = 0; c < 0x3100; ++c)
    ASSERT_EQ(pattern_space(c), space.full_match(std::u32string(1, c))) << std::hex << uint32_t(c);
  for (char32_t c : {U'\uFEFF', U'\uFFFD', U'\U0001F600', U'\U0010FFFF'})
    EXPECT_FALSE(pattern_space(c)) << std::hex << uint32_t(c);
  const std::u32string alphabet = U"ab \t\n\r\v\f\u00A0\u0085\u2028\u3000\u200B\u001C\u00e9\U0001F600-";
  std::mt19937 rng(3);
  for (int n = 0; n < 300; ++n) {
    std::u32string text;
    for (size_t len = rng() % 200; len > 0; --len) text += alphabet[rng() % alphabet.size()];
    std::vector<size_t> plain;
    for (size_t i = 0; i < text.size(); ++i)
      if (pattern_space(text[i])) plain.push_back(i);
    ASSERT_EQ(space_places(text), plain) << to_utf8(text);
  }
}

// Every place of each needle is where repeated finds, each from one past the
// place before, find it: overlapping places, needles sharing a first
// character or standing inside another, characters past ASCII, more first
// characters than are compared a block at a time, and an empty needle.
TEST(MatchStarts, NeedlePlacesAreWhereRepeatedFindsFindThem) {
  auto plain = [](std::u32string_view text, const std::u32string& needle) {
    std::vector<size_t> out;
    for (size_t p = 0; (p = text.find(needle, p)) != std::u32string_view::npos; ++p) out.push_back(p);
    return out;
  };
  auto expect_plain = [&](const std::u32string& text, const std::vector<std::u32string>& needles) {
    const auto got = needle_places(text, needles);
    ASSERT_EQ(got.size(), needles.size());
    for (size_t k = 0; k < needles.size(); ++k) EXPECT_EQ(got[k], plain(text, needles[k])) << to_utf8(needles[k]);
  };
  expect_plain(U"Ann Lee met Ann Lee-Wu and ann lee; Ann Leeds", {U"Ann Lee", U"ann lee", U"Lee", U"Bo Wu"});
  expect_plain(U"aaaa", {U"aa", U"a", U"aaaaa", U""});
  expect_plain(U"Élise Brun, Élise Brun Jr, 😀x😀x", {U"Élise Brun", U"😀x"});
  expect_plain(U"", {U"a", U""});
  std::mt19937 rng(5);
  const std::u32string alphabet = U"abcdefgAB -éK";
  for (int n = 0; n < 400; ++n) {
    std::u32string text;
    for (size_t len = rng() % 150; len > 0; --len) text += alphabet[rng() % alphabet.size()];
    std::vector<std::u32string> needles;
    for (size_t count = rng() % 9; count > 0; --count) {
      std::u32string needle;
      for (size_t len = 1 + rng() % 3; len > 0; --len) needle += alphabet[rng() % alphabet.size()];
      needles.push_back(needle);
    }
    expect_plain(text, needles);
  }
}

TEST(MatchStarts, OpeningLetters) {
  EXPECT_EQ(opening_letters(UR"(Regards|Thank[ \t]+you|Yours(?:[ \t]+truly)?|ty|xo)", 3),
            (std::vector<std::u32string>{U"reg", U"tha", U"ty", U"xo", U"you"}));
  EXPECT_EQ(opening_letters(U"bests?|ab+c|ab?c", 4), (std::vector<std::u32string>{U"a", U"ab", U"best"}));
  // A phrase that opens with anything but a letter leaves nothing to go by.
  EXPECT_TRUE(opening_letters(U"hi|\\w+|hello", 3).empty());
  EXPECT_TRUE(opening_letters(U"hi|(?:a|b)", 3).empty());
  EXPECT_TRUE(opening_letters(U"hi|a?b", 3).empty());
}

}  // namespace
}  // namespace tw::detail
