// Trying a pattern only where its matches can start must find exactly what a
// search of every place finds: a place wrongly left out is a missed value.
#include "detect/start_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "core/text.h"
#include "detect/word_index.h"

namespace tw::detail {
namespace {

std::vector<std::pair<size_t, size_t>> spans(const std::vector<Match>& ms) {
  std::vector<std::pair<size_t, size_t>> out;
  for (const Match& m : ms) out.emplace_back(m.start(), m.end());
  return out;
}

TEST(StartScan, WordStartsAreWhereAPatternSeesAWordOpen) {
  const std::u32string text = U"a_b 12-x\u00e9t\u00e9 a\u0301b";
  // The underscore joins a word; a hyphen and a combining mark end one.
  EXPECT_EQ(word_starts(text), (std::vector<size_t>{0, 4, 7, 12, 14}));
  EXPECT_TRUE(word_starts(U"").empty());
  // Word characters are exactly those a pattern's \w matches.
  const Regex w(U"\\w");
  std::u32string chars = U"\u00e9\u0301\u00a0\u0661\u00b2\u2160\u212a\u017f\u3000";
  for (char32_t c = 0; c < 0x80; ++c) chars += c;
  for (char32_t c : chars) EXPECT_EQ(pattern_word_char(c), w.full_match(std::u32string(1, c))) << static_cast<uint32_t>(c);
  // Long texts, words across the blocks the starts are found in.
  std::mt19937 rng(28);
  const std::u32string alphabet = U"ab_1 .\n\u00e9\u0301";
  for (int n = 0; n < 300; ++n) {
    std::u32string text;
    for (size_t len = rng() % 300; len > 0; --len) text += alphabet[rng() % (n % 2 ? 4 : alphabet.size())];
    std::vector<size_t> plain;
    for (size_t i = 0; i < text.size(); ++i)
      if (pattern_word_char(text[i]) && (i == 0 || !pattern_word_char(text[i - 1]))) plain.push_back(i);
    ASSERT_EQ(word_starts(text), plain) << to_utf8(text);
  }
}

TEST(StartScan, MailSearchFindsWhatAWholeSearchFinds) {
  // The shapes of both e-mail patterns of the chunk pass and the recognisers.
  const Regex loose(UR"((?<![\w.+-])[\w.+'-]++@[\w-]++(?:\.[\w-]++)++(?![\w-]))");
  const Regex strict(
      UR"((?<![\w.+\-])[A-Za-z0-9!#$%&'*+/=?^_`{|}~\-]++(?:\.[A-Za-z0-9!#$%&'*+/=?^_`{|}~\-]++)*+@(?:[A-Za-z0-9](?:[A-Za-z0-9\-]{0,61}[A-Za-z0-9])?\.){1,126}(?:[A-Za-z]{2,63}|[Xx][Nn]--[A-Za-z0-9\-]{1,59})(?![\w\-]))");
  const char* texts[] = {
      "write to jo.doe@example.co.uk or Mary+news@mail.example.com.",
      "a@b@c.com, @@x.y, x@-y.com, x@y, @, a@, @b.c",
      "!x@y.org o'brien@example.ie j\u00f6rg@b\u00fccher.de -a@b.co .a@b.co +a@b.co",
      "x@y.co_uk x@y.co-uk@z.com x@y.com@ x@y.com\u00e9 first@one.com,second@two.org",
      "no address at all",
      "a very long local part before the sign: abcdefghij.klmnopqrst.uvwxyz.0123456789@example.org",
  };
  for (const char* t : texts) {
    const std::u32string text = from_utf8(t);
    for (const Regex* rx : {&loose, &strict}) {
      EXPECT_EQ(spans(find_all_mail(*rx, text)), spans(rx->find_all(text))) << t;
      Match a, b;
      for (size_t from : {size_t{0}, size_t{5}, text.size() / 2}) {
        const bool found = search_mail(*rx, text, from, a);
        EXPECT_EQ(found, rx->search(text, from, b)) << t;
        if (found) EXPECT_EQ(a.groups[0], b.groups[0]) << t;
      }
    }
  }
}

TEST(StartScan, AnchoredTriesFindWhatAWholeSearchFinds) {
  // A digit-led pattern tried at the word starts that open with a digit,
  // including matches that overlap a possible later start.
  const Regex rx(UR"((?<![\w.])\d{1,3}(?:[ .]\d{1,3})*)");
  const std::u32string text = U"1 22 333 4444 x5 .6 7.8.9 \u0661\u0662 a1 12 34";
  std::vector<size_t> starts;
  for (size_t p : word_starts(text))
    if (maybe_digit(text[p])) starts.push_back(p);
  EXPECT_EQ(spans(find_all_at(rx, text, starts)), spans(rx.find_all(text)));
  EXPECT_FALSE(spans(rx.find_all(text)).empty());
}

TEST(StartScan, WordListsSplitAtTopLevelBarsOnly) {
  EXPECT_EQ(split_bars(U"a|b (?:c|d)|\\|e|"), (std::vector<std::u32string_view>{U"a", U"b (?:c|d)", U"\\|e", U""}));
  const WordListGate gate({U"stra\u00dfe", U"apt"}, {U"no"});
  const std::u32string text = U"No STRASSE Stra\u00dfenweg Aptly nope";
  // Whole words and prefixes, compared folded; "STRASSE" is no fold of "straße".
  std::vector<size_t> at;
  for (size_t p : word_starts(text))
    if (gate.word_at(text, p)) at.push_back(p);
  EXPECT_EQ(at, (std::vector<size_t>{0, 11, 22}));
}

TEST(StartScan, WordListGateKnowsTheWordAtEveryPlace) {
  // Several entries share a first letter, some open beyond ASCII (the Kelvin
  // sign folds to k, "Ü" to "ü"); every place of the text is asked, word start or not.
  const std::vector<std::u32string_view> prefixes = {U"str", U"stras", U"kl", U"\u00fcber", U"ave"};
  const std::vector<std::u32string_view> words = {U"st", U"av", U"k", U"\u00fc", U"12"};
  const WordListGate gate(prefixes, words);
  const std::u32string text =
      U"St. STR Strasse stra\u00dfe AV Ave avenue avx K kl \u212Al \u212A \u00dcBER \u00dc \u00dcb 12 123 1 x_st st_ "
      U"Kl\u0301 st \u00e9ber \u00e9";
  for (size_t p = 0; p <= text.size(); ++p) {
    size_t e = p;
    while (e < text.size() && pattern_word_char(text[e])) ++e;
    const std::u32string word = fold_word(std::u32string_view(text).substr(p, e - p));
    const bool expected =
        !word.empty() &&
        (std::any_of(prefixes.begin(), prefixes.end(), [&](std::u32string_view f) { return word.starts_with(fold_word(f)); }) ||
         std::any_of(words.begin(), words.end(), [&](std::u32string_view w) { return word == fold_word(w); }));
    EXPECT_EQ(gate.word_at(text, p), expected) << "at " << p << ": " << to_utf8(word);
  }
}

// The word starts a list gate gives are those at which `word_at` holds,
// whether read from the text's own index (each distinct word compared once,
// however often it repeats) or found anew for a window the index does not
// cover.
TEST(StartScan, WordListGateStartsAreThePlacesItsWordsStand) {
  const std::vector<std::u32string_view> prefixes = {U"str", U"kl", U"\u00fcber", U"\U00010428\U00010429", U"s\u00df"};
  const std::vector<std::u32string_view> words = {U"st", U"k", U"12", U"\U00010429", U"a"};
  const WordListGate gate(prefixes, words);
  const WordListGate every({U""}, {});
  const WordListGate none({}, {U"", U"zzz"});
  auto plain = [](const WordListGate& g, std::u32string_view t) {
    return starts_where(t, word_starts(t), [&](std::u32string_view u, size_t p) { return g.word_at(u, p); });
  };
  std::vector<std::u32string> texts = {
      U"",
      U"st",                                                          // a word at the very end
      U"St ST st. sT x",                                              // one word in its cases, repeated
      U"\u017Ftr \u212Al \u212A \u00dcBERALL \u00dc 12 123 1",  // long s, Kelvin sign, capitals
      U"\U00010400\U00010401z \U00010401 \U00010429 A a \u00e1",   // beyond the first plane
      U"S\u1E9E S\u00dfe stra\u00dfe_1 x_st st_ 12\u00a012 \u0661\u0662",
  };
  std::mt19937 rng(5);
  const std::u32string alphabet = U"sStTrR12kK\u212A\u017F \u00a0-\n_\u00fc\u00dc\U00010400\U00010429a";
  for (int n = 0; n < 200; ++n) {
    std::u32string text;
    for (size_t len = rng() % 120; len > 0; --len) text += alphabet[rng() % alphabet.size()];
    texts.push_back(text);
  }
  for (const std::u32string& text : texts) {
    const WordIndex index(text);
    for (const WordListGate* g : {&gate, &every, &none}) {
      const std::vector<size_t> expected = plain(*g, text);
      EXPECT_EQ(g->starts(index, text), expected) << to_utf8(text);
      EXPECT_EQ(g->starts(WordIndex(), text), expected) << to_utf8(text);
    }
    EXPECT_TRUE(none.starts(index, text).empty()) << to_utf8(text);
    // A window cut inside a word sees a word start the index does not hold.
    if (text.size() > 1) {
      const std::u32string_view window = std::u32string_view(text).substr(1);
      EXPECT_EQ(gate.starts(index, window), plain(gate, window)) << to_utf8(text);
    }
  }
}

// A kept answer is given again only for the same characters: not for other
// characters in the same buffer, nor for a text cut from it, nor for a text
// too long to copy (each of those is scanned afresh).
TEST(KeptMatches, GivesTheAnswerAgainOnlyForTheSameCharacters) {
  const Regex word(U"\\w+");
  KeptMatches kept;
  int scans = 0;
  auto find = [&](std::u32string_view t) {
    return kept.get(t, [&] {
      ++scans;
      return word.find_all(t);
    });
  };
  std::u32string text = U"ann lee";
  EXPECT_EQ(find(text).size(), 2u);
  EXPECT_EQ(find(std::u32string(text)).size(), 2u);  // another buffer, the same characters
  EXPECT_EQ(scans, 1);
  text[3] = U'-';
  EXPECT_EQ(find(text).size(), 2u);
  text[3] = U'_';
  EXPECT_EQ(find(text).size(), 1u);
  EXPECT_EQ(find(std::u32string_view(text).substr(0, 3)).size(), 1u);
  EXPECT_EQ(scans, 4);
  EXPECT_TRUE(find(U"").empty());
  EXPECT_TRUE(find(std::u32string_view()).empty());
  EXPECT_EQ(scans, 5);
  const std::u32string long_text(300000, U'a');
  EXPECT_EQ(find(long_text).size(), 1u);
  EXPECT_EQ(find(long_text).size(), 1u);
  EXPECT_EQ(scans, 7);
}

}  // namespace
}  // namespace tw::detail
