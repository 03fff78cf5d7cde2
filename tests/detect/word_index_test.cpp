// A word gate must never close where its pattern would match: a closed gate
// skips the scan, so a gate that is wrong is a missed label and a leak.
#include "detect/word_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "core/regex.h"
#include "core/text.h"
#include "detect/pattern_flags.h"

namespace tw::detail {
namespace {

TEST(WordIndex, GateOpensWhereverTheCaselessPatternMatches) {
  // Each pattern opens its match at a word start with one of the gate's words.
  const Regex rx(UR"((?i)(?<!\w)(?:password|pin code|kennwort|straße|kelvin)(?!\w))");
  const WordGate gate({U"password", U"pin", U"kennwort", U"straße", U"kelvin"});
  struct Case {
    std::u32string text;
    bool match;
  };
  const Case cases[] = {
      {U"Password: hunter2", true},
      {U"the PIN CODE is 1234", true},
      {U"xpassword is not a label", false},
      {U"e-password after a hyphen", true},      // the hyphen ends a word
      {U"_password after an underscore", false},  // the underscore does not
      {U"KENNWORT:", true},
      {U"STRAẞE 5", true},                        // capital sharp s folds to ß
      {U"\u212Aelvin", true},                     // the Kelvin sign folds to k
      {U"a\u0301password", true},                 // a combining mark is no word character
      {U"nothing to see", false},
      {U"", false},
  };
  for (const Case& c : cases) {
    const WordIndex words(c.text);
    EXPECT_EQ(rx.contains(c.text), c.match) << to_utf8(c.text);
    // The gate may be open without a match; it must never be closed with one.
    if (c.match) {
      EXPECT_TRUE(gate.open(words, c.text)) << to_utf8(c.text);
    }
  }
  EXPECT_FALSE(gate.open(WordIndex(U"nothing to see"), U"nothing to see"));
  const std::u32string other = U"xpassword";
  EXPECT_FALSE(gate.open(WordIndex(other), other));
}

TEST(WordIndex, AWindowOfTheTextIsNeverGated) {
  // Cut inside "xpassword" the window starts a word the index does not hold.
  const std::u32string text = U"xpassword";
  const WordIndex words(text);
  const WordGate gate({U"password"});
  const std::u32string_view window = std::u32string_view(text).substr(1);
  EXPECT_FALSE(words.indexes(window));
  EXPECT_TRUE(gate.open(words, window));
}

TEST(WordIndex, PrefixesAndWholeWords) {
  const WordIndex words(U"Dear Ms Nováková, 12 Larch Way");
  EXPECT_TRUE(words.has_word(fold_word(U"NOVÁKOVÁ")));
  EXPECT_TRUE(words.has_prefix(U"nov"));
  EXPECT_FALSE(words.has_word(U"nov"));
  EXPECT_TRUE(words.has_word(U"12"));
  EXPECT_FALSE(words.has_prefix(U"way "));
  EXPECT_FALSE(words.has_prefix(U"zz"));
  // One-letter starts and words, and the empty start every word has: the
  // quick check of a word's first letters must let each of them through.
  EXPECT_TRUE(words.has_prefix(U"l"));
  EXPECT_FALSE(words.has_prefix(U"q"));
  EXPECT_TRUE(words.has_prefix(U""));
  EXPECT_FALSE(words.has_word(U""));
  EXPECT_EQ(words.starts_of(FoldedWordList({U""}, {})), words.starts());
  EXPECT_EQ(words.starts_of(FoldedWordList({U"w", U"q"}, {U"ms", U"m"})), (std::vector<size_t>{5, 27}));
  EXPECT_TRUE(words.starts_of(FoldedWordList({}, {U""})).empty());
}

// Word characters are those a pattern's \w takes: below U+0530 they are read
// from a table, past it from the character's category.
TEST(WordIndex, WordCharactersAreThoseOfAPatternsW) {
  const Regex w(U"\\w");
  for (char32_t c = 0; c < 0x800; ++c) EXPECT_EQ(pattern_word_char(c), w.full_match(std::u32string(1, c))) << int(c);
  for (char32_t c : {char32_t{0x0661}, char32_t{0x1E9E}, char32_t{0x2160}, char32_t{0x3000}, char32_t{0x4E00}})
    EXPECT_EQ(pattern_word_char(c), w.full_match(std::u32string(1, c))) << int(c);
}

// The block test of word characters gives, for every block length and every
// character near the edges of the ranges it compares, what the plain test gives.
TEST(WordIndex, BlockMarksOfWordCharactersAreThoseOfThePlainTest) {
  std::u32string edges = U"/09:@AZ[`az{_\x7F\u0080\u00e9\u0301\u00a0\u0661\u212A\u017F\u00df\u1E9E"
                         U"\U00010400\U00010429\U0001F600\u3000\u4E00\uFF21\U0010FFFF";
  edges += {char32_t{0xD800}, char32_t{0x110000}};  // a lone surrogate, a value past Unicode
  std::u32string text = edges;
  std::mt19937 rng(3);
  for (int k = 0; k < 400; ++k) text += edges[rng() % edges.size()];
  for (size_t from = 0; from < 70; ++from)
    for (size_t n = 0; n <= 64 && from + n <= text.size(); ++n) {
      uint64_t plain = 0;
      for (size_t k = 0; k < n; ++k) plain |= static_cast<uint64_t>(pattern_word_char(text[from + k])) << k;
      ASSERT_EQ(word_char_marks(text.data() + from, n), plain) << "from " << from << ", " << n << " characters";
    }
}

TEST(WordIndex, FindsWhatAPlainListOfTheFoldedWordsHolds) {
  // Words that share their first characters, are shorter than three, repeat,
  // or hold letters beyond the first plane (Deseret folds U+10400 to U+10428).
  // The last text holds hundreds of distinct words, most of them more than
  // once and in other cases, with long runs that share their first letters.
  std::u32string many;
  for (int k = 0; k < 700; ++k) many += (k % 3 ? U"Word" : U"wORD") + from_utf8(std::to_string(k * 37 % 300)) + U" ";
  const std::u32string texts[] = {
      U"abc abcd abcc ab a abd abc ABCE abcde b ba bab abcdef abcdeg ab",
      U"\U00010400\U00010401x \U00010428 \U00010428\U00010429y \U00010429 zz z zzz zzzz zzzy zza",
      U"Straße STRASSE straẞe strasse stra stras 12 123 1234 1_2 _ __ Éa éb ÉAB",
      many,
      std::u32string(64, U'a'),                                             // one word filling a block
      std::u32string(62, U' ') + U"Ab" + std::u32string(70, U'c') + U" d",  // words across blocks, one at the end
  };
  for (const std::u32string& text : texts) {
    const WordIndex index(text);
    std::vector<std::u32string> words;
    std::vector<size_t> starts;
    for (size_t i = 0; i < text.size();) {
      size_t e = i;
      while (e < text.size() && pattern_word_char(text[e])) ++e;
      if (e > i) {
        words.push_back(fold_word(std::u32string_view(text).substr(i, e - i)));
        starts.push_back(i);
      }
      i = e + 1;
    }
    EXPECT_EQ(index.starts(), starts) << to_utf8(text);
    // The starts of one word are every place it stands, in any case; those
    // of a prefix every place of each word that opens with it.
    for (const std::u32string& w : words)
      for (bool whole : {true, false}) {
        const std::u32string ask = whole ? w : w.substr(0, (w.size() + 1) / 2);
        std::vector<size_t> at;
        for (size_t k = 0; k < words.size(); ++k)
          if (whole ? words[k] == ask : words[k].starts_with(ask)) at.push_back(starts[k]);
        EXPECT_EQ(whole ? index.starts_of(FoldedWordList({}, {ask})) : index.starts_of(FoldedWordList({ask}, {})), at)
            << to_utf8(ask);
      }
    // Every word, each prefix of it and each one letter longer, asked both ways.
    std::vector<std::u32string> asks;
    for (const std::u32string& w : words)
      for (size_t n = 1; n <= w.size(); ++n) {
        asks.push_back(w.substr(0, n));
        for (char32_t c : {U'a', U'c', U'e', U'z', U'\U00010429'}) asks.push_back(w.substr(0, n) + c);
      }
    for (const std::u32string& a : asks) {
      const bool whole = std::find(words.begin(), words.end(), a) != words.end();
      const bool start = std::any_of(words.begin(), words.end(), [&](const std::u32string& w) { return w.starts_with(a); });
      EXPECT_EQ(index.has_word(a), whole) << to_utf8(a) << " in " << to_utf8(text);
      EXPECT_EQ(index.has_prefix(a), start) << to_utf8(a) << " in " << to_utf8(text);
    }
    // A list gives the places of all its words or prefixes, in text order,
    // whether it is given sorted, as it comes or backwards, and whether it is
    // shorter than the text's distinct words (each entry looked for among
    // them) or longer (each of them looked for in the list).
    std::vector<std::u32string> sorted_asks(asks);
    std::sort(sorted_asks.begin(), sorted_asks.end());
    for (size_t n : {size_t{1}, size_t{3}, words.size() / 2, asks.size()}) {
      const std::vector<std::u32string> some(asks.begin(), asks.begin() + std::min(n, asks.size()));
      const std::vector<std::u32string> some_sorted(sorted_asks.begin(), sorted_asks.begin() + std::min(n, asks.size()));
      for (const auto* list : {&some, &some_sorted}) {
        const std::set<std::u32string> ask_set(list->begin(), list->end());
        std::vector<size_t> prefix_at, word_at;
        for (size_t k = 0; k < words.size(); ++k) {
          bool opens = false;
          for (size_t m = 0; m <= words[k].size() && !opens; ++m) opens = ask_set.count(words[k].substr(0, m)) > 0;
          if (opens) prefix_at.push_back(starts[k]);
          if (ask_set.count(words[k])) word_at.push_back(starts[k]);
        }
        const std::vector<std::u32string> backwards(list->rbegin(), list->rend());
        for (const auto* asked : {list, &backwards}) {
          const FoldedWordList as_prefixes(*asked, {}), as_words({}, *asked), as_both(*asked, *asked);
          EXPECT_EQ(index.starts_of(as_prefixes), prefix_at) << to_utf8(text) << " " << n;
          EXPECT_EQ(index.starts_of(as_words), word_at) << to_utf8(text) << " " << n;
          // A word named both as a prefix and whole is given once.
          EXPECT_EQ(index.starts_of(as_both), prefix_at) << to_utf8(text) << " " << n;
          EXPECT_EQ(index.has_any(as_prefixes), !prefix_at.empty()) << to_utf8(text) << " " << n;
          EXPECT_EQ(index.has_any(as_words), !word_at.empty()) << to_utf8(text) << " " << n;
        }
      }
    }
  }
  // A copy answers as the index it was copied from, also after that one is rebuilt.
  const std::u32string one = U"alpha beta", two = U"gamma";
  WordIndex index(one);
  const WordIndex copy = index;
  index.build(two);
  EXPECT_TRUE(copy.indexes(one));
  EXPECT_TRUE(copy.has_word(U"beta"));
  EXPECT_FALSE(index.has_word(U"beta"));
  EXPECT_EQ(copy.starts(), (std::vector<size_t>{0, 6}));
  EXPECT_EQ(index.starts(), (std::vector<size_t>{0}));
  EXPECT_TRUE(WordIndex().starts().empty());
}

TEST(PhraseGate, ReadsTheWordsAPhraseMustPutInTheText) {
  struct Case {
    const char* alternatives;
    bool word_end;
    const char* text;
    bool open;
  };
  const Case cases[] = {
      // Every word of a phrase must stand in the text, whole where a non-word character must follow it.
      {"Jones[ \\t]+Day", true, "Jones Day", true},
      {"Jones[ \\t]+Day", true, "Jones said days", false},
      {"Jones[ \\t]+Day", false, "Jones said days", true},  // without a word end the last word may run on
      {"Jones[ \\t]+Day", true, "jones DAY", true},          // words are compared folded
      {"Dr\\.[ \\t]+Martens|L\\.L\\.Bean", true, "L.L.Bean", true},
      {"Dr\\.[ \\t]+Martens|L\\.L\\.Bean", true, "Drake Martens", false},
      {"Ben[ \\t]*&[ \\t]*Jerry['’]s", true, "ben jerry s", true},
      // A word before blanks that may be missing is only a word's start; what follows it is not read.
      {"Smith[ \\t]*(?:&|and)[ \\t]*Wesson", true, "Smithson", true},
      {"Smith[ \\t]*(?:&|and)[ \\t]*Wesson", true, "Wesson", false},
      // An optional or repeated letter ends the word's known start there.
      {"credentials?|pin(?: ?code)?", true, "credential", true},
      {"credentials?|pin(?: ?code)?", true, "pinned", true},
      {"credentials?|pin(?: ?code)?", true, "pi credent", false},
      {"ab+c", true, "abbbc", true},
      // A class of one letter in its cases is that letter; any other class stops the reading.
      {"[tT]rading[ \\t]+[aA]s", true, "Trading as", true},
      {"[tT]rading[ \\t]+[aA]s", true, "trading at", false},
      {"advis[eo]rs?", true, "advisors", true},
      {"advis[eo]rs?", true, "advent", false},
      // Digits and underscores are word characters; other marks are not.
      {"x_1-y", true, "x_1 y", true},
      {"x_1-y", true, "x_12 y", false},
      // Non-ASCII letters fold as the index folds them.
      {"Straße|Kelvin", true, "STRAẞE", true},
      {"Straße|Kelvin", true, "\u212Aelvin", true},
      {"Straße|Kelvin", true, "Strasse", false},
      // Among many words, each need is found wherever it sorts, before or after the others' words.
      {"Jones[ \\t]+Day|Zeta[ \\t]+Alpha", true, "aa ab day mm jones zz", true},
      {"Jones[ \\t]+Day|Zeta[ \\t]+Alpha", true, "alpha beta gamma zeta", true},
      {"Jones[ \\t]+Day|Zeta[ \\t]+Alpha", true, "alphabet jonestown day zeta", false},
      {"Abel|Mabel|Zed", true, "a b c d e f g h i j k l m n o p q r s t u v w x y zed", true},
      {"Abel|Mabel|Zed", true, "a b c d e f g h i j k l mabelle n o p q r s t u v w x y zeds", false},
      {"Abel|Mabel|Zed", false, "a b c d e f g h i j k l mabelle n o p q r s t u v w x y zeds", true},
  };
  // Phrases no case text can hold, whose words sort among and just after
  // the cases' own: a gate with them has many more needs than a text has
  // words, and looks each of the text's words up among its needs instead.
  std::u32string unheld;
  for (const char32_t* stem : {U"a", U"ab", U"abel", U"alpha", U"cred", U"day", U"jones", U"ma", U"pin", U"smith",
                               U"stra", U"trading", U"x_1", U"zed", U"zeta"})
    for (char32_t k = U'0'; k < U'6'; ++k)
      unheld += U"|" + std::u32string(stem) + U"9" + k + U"[ \\t]+" + std::u32string(stem) + k + U"9";
  for (const Case& c : cases) {
    const std::u32string text = from_utf8(c.text);
    for (const std::u32string& alternatives : {from_utf8(c.alternatives), from_utf8(c.alternatives) + unheld}) {
      const PhraseGate gate(alternatives, c.word_end);
      EXPECT_EQ(gate.open(WordIndex(text), text), c.open)
          << c.alternatives << " on " << c.text << (alternatives.size() > 100 ? " among many" : "");
    }
  }
}

TEST(PhraseGate, APhraseWithNoReadableWordKeepsItOpen) {
  const std::u32string text = U"nothing of it here";
  const WordIndex words(text);
  for (const char32_t* alternatives : {U"Jones|\\w+ ?Ltd", U"Jones|(?:a|b)c", U"Jones|[A-Z]{2}", U"Jones|\\d{3}"})
    EXPECT_TRUE(PhraseGate(alternatives, true).open(words, text)) << to_utf8(alternatives);
  EXPECT_FALSE(PhraseGate(U"Jones|Smith", true).open(words, text));
  // A window of the text is never gated.
  EXPECT_TRUE(PhraseGate(U"Jones", true).open(words, std::u32string_view(text).substr(1)));
}

// A gate's answer for a text is kept with the text's index: asked again it
// answers the same, each of many gates (more than the index keeps answers
// for, so some share a place) keeps its own answer, another text or a rebuilt
// index is asked afresh, and threads asking one shared index agree.
TEST(PhraseGate, AnswersKeptWithTheIndexStayEachGatesOwn) {
  std::vector<std::unique_ptr<PhraseGate>> gates;
  std::vector<std::u32string> names;
  for (int k = 0; k < 150; ++k) {
    names.push_back(U"name" + from_utf8(std::to_string(k)));
    gates.push_back(std::make_unique<PhraseGate>(names.back() + U"[ \\t]+Ltd", true));
  }
  std::u32string one = U"Ltd", two = U"Ltd";
  for (int k = 0; k < 150; ++k) (k % 3 ? one : two) += U" " + names[k];
  auto expected = [&](int k, const std::u32string& text) { return (k % 3 != 0) == (&text == &one); };
  WordIndex index(one);
  const WordIndex other(two);
  for (int round = 0; round < 3; ++round)
    for (int k = 0; k < 150; ++k) {
      EXPECT_EQ(gates[k]->open(index, one), expected(k, one)) << k;
      EXPECT_EQ(gates[k]->open(other, two), expected(k, two)) << k;
    }
  const WordIndex copy = index;
  index.build(two);
  for (int k = 0; k < 150; ++k) {
    EXPECT_EQ(gates[k]->open(index, two), expected(k, two)) << k;
    EXPECT_EQ(gates[k]->open(copy, one), expected(k, one)) << k;
  }
  const WordIndex shared(one);
  std::vector<int> wrong(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round)
        for (int k = (t * 37) % 150, n = 0; n < 150; k = (k + 1) % 150, ++n)
          wrong[t] += gates[k]->open(shared, one) != expected(k, one);
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST(PhraseGate, OpenWhereverAPhrasePatternMatches) {
  // Each pattern places its phrases as the gate's contract asks: at a word
  // start, and (for the whole-word gates) followed by a non-word character.
  struct Gated {
    std::u32string_view alternatives;
    bool word_end;
    uint32_t options;
  };
  const Gated gated[] = {
      {UR"(Freshfields[ \t]+Bruckhaus|Abercrombie[ \t]*&[ \t]*Fitch|Dr\.[ \t]+Oetker|Harley-Davidson|Ben[ \t]*&[ \t]*Jerry['’]s)", true, 0},
      {UR"(Johnson[ \t]*(?:&|and)[ \t]*Johnson|J\.?[ \t]*P\.?[ \t]*Morgan|Rolls[ \t]*-?[ \t]*Royce)", true, 0},
      {UR"(password|pass ?code|pin(?: ?code)?|credentials?|secret|kelvin|straße)", false, PCRE2_CASELESS},
      {UR"([tT]rading[ \t]+[aA]s|d/b/a)", true, 0},
  };
  const char* texts[] = {
      "Freshfields Bruckhaus Deringer", "Abercrombie&Fitch", "(Dr. Oetker)", "-Harley-Davidson", "Ben & Jerry’s",
      "Johnson and Johnson", "Johnsonand Johnson", "JPMorgan", "J. P. Morgan", "Rolls-Royce", "RollsRoyce",
      "PASSWORD: x", "passcode1", "pass code", "PIN1234", "pincode", "Credential", "ſecret pin", "\u212AELVIN",
      "STRAẞE", "Trading As", "tradinG as", "D/B/A", "[d/b/a]", "nothing at all",
  };
  for (const Gated& g : gated) {
    const Regex rx(U"(?<!\\w)(?:" + std::u32string(g.alternatives) + (g.word_end ? U")(?!\\w)" : U")"), g.options);
    const PhraseGate gate(g.alternatives, g.word_end);
    for (const char* t : texts) {
      const std::u32string text = from_utf8(t);
      if (rx.contains(text)) {
        EXPECT_TRUE(gate.open(WordIndex(text), text)) << to_utf8(std::u32string(g.alternatives)) << " on " << t;
      }
    }
  }
}

}  // namespace
}  // namespace tw::detail
