// Tests of the tokeniser: punctuation, whole shapes, offsets and sentence
// bounds; where a hyphen joins a name to an ordinary word it is a token of
// its own, so that the name stands alone.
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

TEST(Tokenizer, SplitsPunctuationAndKeepsWholeShapes) {
  struct Case {
    const char* text;
    std::vector<std::string> tokens;
  };
  const Case cases[] = {
      {"Mr. Smith's car isn't here.", {"Mr.", "Smith", "'s", "car", "is", "n't", "here", "."}},
      {"(Joliot-Curie), U.S. and e.g. this", {"(", "Joliot-Curie", ")", ",", "U.S.", "and", "e.g.", "this"}},
      {"Mail jo.doe@example.com, or see https://x.org/a?b=1.", {"Mail", "jo.doe@example.com", ",", "or", "see", "https://x.org/a?b=1", "."}},
      {"Paid 1,250.50 on 03/04/2003... ok?!", {"Paid", "1,250.50", "on", "03/04/2003", "...", "ok", "?", "!"}},
      {"\"Hi\" @ann_b #tag", {"\"", "Hi", "\"", "@ann_b", "#tag"}},
      {"word,word; x", {"word", ",", "word", ";", "x"}},
      {"O'Brien lives here", {"O'Brien", "lives", "here"}},
      // Emphasis marks at a word's edge are tokens; inside a word, in a handle or alone they stay.
      {"Called _Zainab Hussain_.", {"Called", "_", "Zainab", "Hussain", "_", "."}},
      {"**Wei Zhang**, __init__ ~~old~~", {"*", "*", "Wei", "Zhang", "*", "*", ",", "__", "init", "__", "~~", "old", "~~"}},
      {"snake_case @dev_ ____ x_", {"snake_case", "@dev_", "____", "x", "_"}},
      // Clitics stand after an apostrophe two or three from the end, with a letter before it.
      {"They'll say we're sure I've seen she'd go, I'M here, 'll x's",
       {"They", "'ll", "say", "we", "'re", "sure", "I", "'ve", "seen", "she", "'d", "go", ",", "I", "'M", "here", ",", "'",
        "ll", "x", "'s"}},
      // A slash between capitalised words parts two names; codes, small words and paths stay whole.
      {"Amir/Khan's office, Mr/Mrs, AC/DC, N/A, and/or, docs/Report",
       {"Amir", "/", "Khan", "'s", "office", ",", "Mr", "/", "Mrs", ",", "AC/DC", ",", "N/A", ",", "and/or", ",",
        "docs/Report"}},
      // Links keep their marks: "://" anywhere, "www.", or a dot after an "@" with something before it.
      {"ftp://a.b_ www.x.org_ a@b.c_ a@b_ @b.c_ x:/y_ x:_",
       {"ftp://a.b_", "www.x.org_", "a@b.c_", "a@b", "_", "@b.c_", "x", ":", "/y", "_", "x", ":", "_"}},
  };
  for (const auto& c : cases) EXPECT_EQ(tokens_of(c.text), c.tokens) << c.text;
}

TEST(Tokenizer, OffsetsCountCodePoints) {
  std::u32string t = from_utf8("😀 Zoë Łukasz");
  auto toks = lang::tokenize(t);
  ASSERT_EQ(toks.size(), 3u);
  EXPECT_EQ(toks[1].start, 2u);
  EXPECT_EQ(toks[1].end, 5u);
  EXPECT_EQ(toks[2].start, 6u);
  EXPECT_EQ(toks[2].end, 12u);
  EXPECT_TRUE(lang::tokenize(U"").empty());
  EXPECT_TRUE(lang::tokenize(U" \n\t ").empty());
}

TEST(Tokenizer, SentenceBounds) {
  auto starts = [](std::string_view text) {
    std::u32string t = from_utf8(text);
    std::vector<std::string> out;
    for (const auto& s : lang::tokenize(t))
      if (s.sent_start) out.push_back(to_utf8(std::u32string_view(t).substr(s.start, s.end - s.start)));
    return out;
  };
  EXPECT_EQ(starts("He left. She came! Why? Then \"Go.\" Now"), (std::vector<std::string>{"He", "She", "Why", "Then", "Now"}));
  EXPECT_EQ(starts("Dr. Who met Mr. Smith. ok then"), (std::vector<std::string>{"Dr."}));
  EXPECT_EQ(starts("Kind regards\nTom Baker\nAcme Ltd"), (std::vector<std::string>{"Kind", "Tom", "Acme"}));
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
