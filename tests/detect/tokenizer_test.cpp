// Tests of the tokeniser's hyphens: where a hyphen joins a name to an
// ordinary word it is a token of its own, so that the name stands alone.
#include <gtest/gtest.h>

#include "core/text.h"
#include "detect/tokenizer.h"

namespace tw {
namespace {

std::vector<std::string> tokens_of(std::string_view text) {
  std::u32string t = from_utf8(text);
  std::vector<std::string> out;
  for (const auto& s : lang::tokenize(t)) out.push_back(to_utf8(std::u32string_view(t).substr(s.start, s.end - s.start)));
  return out;
}

TEST(TokenizerHyphens, SplitANameFromAnOrdinaryWord) {
  struct Case {
    const char* text;
    std::vector<std::string> tokens;
  };
  const Case cases[] = {
      // A name with a compound's second part.
      {"a Washington-based firm", {"a", "Washington", "-", "based", "firm"}},
      {"US-trained staff", {"US", "-", "trained", "staff"}},
      // A hyphen written for a dash, on either side of the name.
      {"Karim-this is it", {"Karim", "-", "this", "is", "it"}},
      {"Jen Fraser-thanks", {"Jen", "Fraser", "-", "thanks"}},
      {"the end-Bob Dylan", {"the", "end", "-", "Bob", "Dylan"}},
      {"neighbours-Pakistan's", {"neighbours", "-", "Pakistan", "'s"}},
      {"Sept. 27-Paris", {"Sept.", "27", "-", "Paris"}},
      {"Karim-this.", {"Karim", "-", "this", "."}},
  };
  for (const auto& c : cases) EXPECT_EQ(tokens_of(c.text), c.tokens) << c.text;
}

TEST(TokenizerHyphens, KeepCompoundsWhole) {
  for (const char* word : {"al-Sadr", "bin-Laden", "Joliot-Curie", "Jean-Luc", "well-known", "Well-known", "Hands-on",
                           "Check-in", "Follow-up", "X-ray", "e-Bay", "mother-in-law", "Mother-in-Law", "COVID-19",
                           "Smith-Jones", "Coca-Cola", "post-2004", "x-Men-like", "MH-17", "12-AB", "3-d"})
    EXPECT_EQ(tokens_of(word), std::vector<std::string>{word}) << word;
}

}  // namespace
}  // namespace tw
