// The ordinary-English-word set and its rules for regular endings: each rule
// on words where the rules part ways, any case where the rule folds it, the
// same answer in any test order since the table is built in.
#include "core/english_words.h"

#include <gtest/gtest.h>

#include "core/text.h"

namespace tw {
namespace {

TEST(EnglishWord, ListedWordsAndRegularForms) {
  for (auto w : {U"walk", U"Walked", U"baked", U"parties", U"cats", U"walking", U"baking", U"OFFICE"})
    EXPECT_TRUE(english_word(w)) << to_utf8(w);
  // Not listed, too short a stem, or an ending alone.
  for (auto w : {U"catx", U"zzz", U"as", U"ing", U"Kowalczyk", U"Zebulon"}) EXPECT_FALSE(english_word(w)) << to_utf8(w);
}

TEST(EnglishWord, TheSetHoldsTheTableInLowerCase) {
  EXPECT_TRUE(english_words().contains(U"office"));
  EXPECT_FALSE(english_words().contains(U"Office"));
  EXPECT_FALSE(english_words().contains(U"offices"));
}

// Where the rules answer differently on the same word, each answer is the
// one its callers were built on.
TEST(EnglishWord, EachRuleOnTheWordsWhereTheyPartWays) {
  struct Case {
    const char32_t* word;
    bool column, mailbox, plural, brand;
  };
  const Case cases[] = {
      // -ing dropping a final e from a two-letter stem: mailbox parts only.
      {U"acing", false, true, false, false},
      // Past forms: not a mailbox part nor a trade plural; -ied to -y only
      // for the stand-in.
      {U"walked", true, false, false, true},
      {U"cried", false, false, false, true},
      // -ies to -y: not a mailbox rule.
      {U"parties", true, false, true, true},
      // A doubled consonant before -ing: the stand-in's rule only.
      {U"chatting", false, false, false, true},
      // A brand is a word to the stand-in only.
      {U"nestlé", false, false, false, true},
      // Plain plurals and listed words: every rule.
      {U"cats", true, true, true, true},
      {U"office", true, true, true, true},
      // Not a word to any rule.
      {U"kowalczyk", false, false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(english_word(c.word), c.column) << to_utf8(c.word);
    EXPECT_EQ(english_mailbox_form(c.word), c.mailbox) << to_utf8(c.word);
    EXPECT_EQ(english_plural_form(c.word), c.plural) << to_utf8(c.word);
    EXPECT_EQ(english_or_brand_form(c.word), c.brand) << to_utf8(c.word);
  }
}

}  // namespace
}  // namespace tw
