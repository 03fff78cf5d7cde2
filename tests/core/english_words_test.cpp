// The ordinary-English-word test: listed words and their regular forms, any
// case, the same answer in any test order since the table is built in.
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

}  // namespace
}  // namespace tw
