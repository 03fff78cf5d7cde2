// Matching a pattern only at the places where its matches can open. Many
// patterns open at few places that a plain loop over the text finds (after a
// line break, before an "@", at a run of host characters), yet the engine
// tries every character of the text; trying the pattern anchored at those
// places alone gives the same matches for a small part of the cost.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/regex.h"

namespace tw::detail {

// The matches `rx.find_all(text)` gives, found by trying `rx` anchored at
// `starts` only, left to right. `starts` must hold every place where a match
// of `rx` can open (more do no harm), sorted, without repeats.
std::vector<Match> find_all_at(const Regex& rx, std::u32string_view text, const std::vector<size_t>& starts);

// Opening places, each list sorted and without repeats:
// 0 and every place after a line break (any character a pattern may take for
// one) or after one of `after`;
std::vector<size_t> line_starts(std::u32string_view text, std::u32string_view after = {});
// every place where one of `chars` stands;
std::vector<size_t> char_places(std::u32string_view text, std::u32string_view chars);
// every place where white space stands, as a pattern's \s reads it (see `pattern_space`);
std::vector<size_t> space_places(std::u32string_view text);
// for each of `needles`, every place where it stands in the text, overlapping
// places too (what repeated finds from one past each place give), found with
// one pass over the text for the places of their first characters. An empty
// needle stands at every place, the text's end included.
std::vector<std::vector<size_t>> needle_places(std::u32string_view text, const std::vector<std::u32string>& needles);
// every place where the text opens with one of a set of prefixes (lower-case
// ASCII letters), compared as a caseless pattern compares them: a long s is
// an s and the Kelvin sign a k there. Build the set once and share it.
class CaselessPrefixes {
 public:
  explicit CaselessPrefixes(std::vector<std::u32string> prefixes);
  bool empty() const { return prefixes_.empty(); }
  // With `after` given, only the places right after one of its characters.
  std::vector<size_t> places(std::u32string_view text, std::u32string_view after = {}) const;

 private:
  std::vector<std::u32string> prefixes_;  // sorted
  // Bit l of openings_[k * 27 + j]: a prefix may open the three characters
  // of letter classes k, j, l (0 to 25 the letters, 26 anything else). A
  // prefix of fewer letters, or with a character past its first that is no
  // letter, sets every class from there on; the prefix is then compared in full.
  uint32_t openings_[27 * 27] = {};
  uint16_t from_[27] = {};  // prefixes_[from_[k], from_[k + 1]) open with 'a' + k
  // Every prefix is one to three letters: the table alone says where one opens.
  bool table_exact_ = true;
  // The letter classes a prefix opens with, so that a block of places is
  // first narrowed to those where one stands.
  std::vector<uint8_t> first_classes_;
};
// The places of the characters that are no word characters (`pattern_word_char`)
// in one text, by character, found in one pass. Detection asks `line_starts`,
// `char_places` and `space_places` of one chunk a dozen times over, each rule
// with its own characters; while a scope lives on this thread, those asked
// of its text or of a stretch of it are read from here instead of scanned for.
class TextPlacesScope {
 public:
  // `text` must outlive the scope.
  explicit TextPlacesScope(std::u32string_view text);
  ~TextPlacesScope();
  TextPlacesScope(const TextPlacesScope&) = delete;
  TextPlacesScope& operator=(const TextPlacesScope&) = delete;

  struct Places;

 private:
  const Places* previous_;
  std::unique_ptr<const Places> own_;
};

// White space as the patterns' \s reads it (horizontal and vertical spaces).
// Below U+1680 only U+0085 and U+00A0 are, so letters of the scripts below
// it (Cyrillic, Greek, accented Latin) are settled by one comparison.
bool pattern_space_from_ogham(char32_t c);
inline bool pattern_space_beyond_ascii(char32_t c) {
  if (c < 0x1680) return c == 0x85 || c == 0xA0;
  return pattern_space_from_ogham(c);
}
inline bool pattern_space(char32_t c) {
  if (c < 128) return c == U' ' || (c >= U'\t' && c <= U'\r');
  return pattern_space_beyond_ascii(c);
}

// The first `n` letters (fewer where a phrase has fewer before anything else)
// that each phrase of the pattern text "p1|p2|..." opens with, lower case;
// empty when some phrase does not open with a plain ASCII letter.
std::vector<std::u32string> opening_letters(std::u32string_view alternatives, size_t n);

}  // namespace tw::detail
