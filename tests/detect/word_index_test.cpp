// A word gate must never close where its pattern would match: a closed gate
// skips the scan, so a gate that is wrong is a missed label and a leak.
#include "detect/word_index.h"

#include <gtest/gtest.h>

#include "core/regex.h"
#include "core/text.h"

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
}

}  // namespace
}  // namespace tw::detail
