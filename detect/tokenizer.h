// Splits English text into word tokens with code-point offsets and marks
// where sentences begin; the first stage of the language layer.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace tw::lang {

struct TokenSpan {
  size_t start = 0;  // code points, end exclusive
  size_t end = 0;
  bool sent_start = false;   // first token of a sentence
  bool space_before = false; // white space (or the text's start) before it
};

// Tokens of `text` in order. Rules: white space separates; opening and
// closing punctuation, commas, "..." and sentence-final marks are tokens of
// their own, and so is a run of "_" or "~" at a word's edge; a final "." stays on abbreviations ("Mr.", "U.S.", "J.");
// hyphenated words, numbers with inner separators, e-mail addresses, URLs
// and "@handles" stay whole, but a hyphen that joins a name to an ordinary
// word is a token of its own ("US-based", "Karim-this", "end-Bob"; not
// "al-Sadr" or "well-known"); English clitics ("n't", "'s", "'ll", ...)
// split off. A sentence begins after a line break, and after ".", "!", "?" or
// "..." (closing quotes allowed) when the next token is not lower case.
std::vector<TokenSpan> tokenize(std::u32string_view text);

}  // namespace tw::lang
