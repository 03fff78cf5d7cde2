// The words a pattern's matches open with, read from the pattern's own text,
// so that a scan can try the pattern only at the words that start that way
// (with a `WordListGate`) instead of at every character. A long label
// alternation is read once into a few hundred short openings; built by hand,
// such a list would drift from the pattern it stands for.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/regex.h"
#include "detect/start_scan.h"

namespace tw::detail {

// What every match of a pattern opens with: the run of word characters (what
// a pattern's \w matches) from the match's start, folded, starts with one of
// `prefixes` or is one of `words`. A prefix holds at most `longest`
// characters. The reading knows literals, classes, groups, alternations,
// quantifiers and assertions; at anything else it ends the word there as a
// prefix. It gives up (`known` false) where a match could open with
// something that is no word character, or be empty, and on text it cannot
// read. Letter case is ignored, as a caseless pattern ignores it.
struct OpeningWords {
  std::vector<std::u32string> prefixes;  // sorted, without repeats
  std::vector<std::u32string> words;     // sorted, without repeats
  bool known = false;
};
OpeningWords opening_words(std::u32string_view pattern, size_t longest);

// The gate of a pattern whose every match starts where a word starts (after
// `(?<!\w)`, `\b` or a non-word character), built from its text: its matches
// are looked for at the words that open like one of them only. Where the
// text cannot be read it lets every place through. Build it once and share it.
class OpeningGate {
 public:
  explicit OpeningGate(std::u32string_view pattern);
  // Every match of `rx` (compiled from the pattern), as its find_all gives them.
  std::vector<Match> find_all(const Regex& rx, const WordIndex& words, std::u32string_view text) const;
  // The same, trying only the places where `also(text, place)` holds too:
  // a cheap test that every match starting there passes.
  template <class Also>
  std::vector<Match> find_all(const Regex& rx, const WordIndex& words, std::u32string_view text, Also also) const {
    if (!gate_) return rx.find_all(text);
    std::vector<size_t> starts;
    if (words.indexes(text)) {
      // The text's own index names the words that open like a label, each
      // distinct word compared once.
      for (size_t p : gate_->starts(words, text))
        if (may_open(text, p) && also(text, p)) starts.push_back(p);
      return find_all_at(rx, text, starts);
    }
    std::vector<size_t> scratch;
    for (size_t p : word_starts(words, text, scratch))
      if (may_open(text, p) && also(text, p)) starts.push_back(p);
    return find_all_at(rx, text, starts);
  }
  // Whether a match may start at `at` (which need not be a word's start);
  // false only where none can.
  bool may_open(std::u32string_view text, size_t at) const {
    return !gate_ || (pair_may_open(text, at) && gate_->word_at(text, at));
  }

 private:
  // The class of a folded character: 0 to 25 the small ASCII letters, 26 any
  // other word character, 27 none (the word has ended).
  static uint32_t pair_class(std::u32string_view text, size_t i);
  // Whether some opening starts with the word's first two characters' classes.
  bool pair_may_open(std::u32string_view text, size_t at) const {
    return (pairs_[pair_class(text, at)] >> pair_class(text, at + 1) & 1) != 0;
  }
  std::unique_ptr<WordListGate> gate_;  // none when the pattern could not be read
  uint32_t pairs_[28] = {};             // bit j of pairs_[i]: an opening may start with classes i, j
};

}  // namespace tw::detail
