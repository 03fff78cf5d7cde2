// Builds the pattern text of a long alternation of words or phrases so that
// the regular-expression engine tries, at each place, only the phrases that
// can open there: they are grouped under their first letter.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::detail {

// "(?:p1|p2|...)" with the phrases grouped by their opening letter, and
// each group's rests by theirs, every group keeping the phrases' given
// order: "(?:a(?:c(?:t)|g(?:ent))|b(?:y))". The matches are those of the
// plain alternation, since two phrases that open with different letters
// never match at the same place (compared without case when `caseless`, the
// mode the pattern is compiled in). A phrase that does not open with a plain
// ASCII letter standing alone (a group, a class, an escape, a letter under a
// quantifier) stays where it stands, between the grouped runs around it.
std::u32string phrase_alternation(const std::vector<std::u32string>& phrases, bool caseless);
// The same for pattern text "p1|p2|...", split at its top-level bars.
std::u32string phrase_alternation(std::u32string_view alternatives, bool caseless);
// The alternatives of pattern text "p1|p2|...": bars inside groups and
// classes, and escaped ones, belong to their phrase.
std::vector<std::u32string> split_alternatives(std::u32string_view alternatives);

// Every text a pattern can match when it is made of literal characters
// ("\." for a dot, "[ée]" for one of a few; a character, class or group may
// be optional with "?"),
// non-capturing groups (also "(?-i:...)"), bars, "\b" and look-behinds, with the assertions
// left out (so a text may stand where the pattern would not match it); none
// when it holds anything else. With `boundaries` each "\b" stays in its
// phrase as U+0000.
std::optional<std::vector<std::u32string>> literal_phrases(std::u32string_view pattern, bool boundaries = false);

// Whether a text may hold a match of a pattern made of literal phrases (as
// `literal_phrases` reads its text): false only when no phrase stands in it,
// compared without case when `caseless` (a Kelvin sign reads as k and a long
// s as s, as the pattern reads them), with its word boundaries where they
// stand. Its look-behinds are not checked, so it may say yes where the
// pattern finds nothing; a
// pattern it cannot read keeps it always open. Cheaper than a pattern call
// on the short windows that context cues are looked for in.
class LiteralPhraseGate {
 public:
  LiteralPhraseGate(std::u32string_view alternatives, bool caseless);
  bool may_hold(std::u32string_view text) const;

 private:
  char32_t fold(char32_t c) const;
  // Whether a text character may be the phrase's (folded) character.
  bool same(char32_t phrase_char, char32_t text_char) const;
  // Whether the gate may stand in the text at `i`, by the phrases in [from, to).
  bool opens_at(std::u32string_view text, size_t i, size_t from, size_t to) const;
  std::vector<std::u32string> phrases_;  // folded, by first character
  // phrases_[from_[c], from_[c + 1]) open with c; slot 128 holds those opening beyond ASCII,
  // those opening with a Cyrillic letter last (from cyrillic_from_ on), sorted by that letter
  std::array<uint16_t, 130> from_{};
  uint16_t cyrillic_from_ = 0;
  bool always_open_ = false;
  bool caseless_;
};

}  // namespace tw::detail
