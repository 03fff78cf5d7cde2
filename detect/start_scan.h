// Pattern scans that try a pattern only where one of its matches can start.
// A whole-text search runs the pattern's first steps at nearly every
// character (ten to thirty cycles each even where nothing matches); most
// patterns of the finders can only start at a word that opens with a digit,
// a capital or a month's first letters, or around an e-mail address's "@",
// and those places are found in one cheap pass. The results are exactly
// those of `Regex::search` and `Regex::find_all`, provided every match of the
// pattern starts at one of the places given.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/regex.h"
#include "detect/match_starts.h"  // find_all_at
#include "detect/word_index.h"

namespace tw::detail {

// Where each word (a run of the characters a pattern's \w matches) starts, in text order.
std::vector<size_t> word_starts(std::u32string_view text);
// The same, read from `index` when it is the text's own (else found into `scratch`).
const std::vector<size_t>& word_starts(const WordIndex& index, std::u32string_view text, std::vector<size_t>& scratch);

// The places of `starts` at which `may_start(text, place)` holds: a cheap
// test that every match starting there passes (its first characters).
template <class Test>
std::vector<size_t> starts_where(std::u32string_view text, const std::vector<size_t>& starts, Test may_start) {
  std::vector<size_t> out;
  for (size_t p : starts)
    if (may_start(text, p)) out.push_back(p);
  return out;
}

// The first match at or after `from`, as `rx.search(text, from, m)` finds it,
// for a pattern whose every match starts at one of `starts` (ascending).
bool search_at(const Regex& rx, std::u32string_view text, const std::vector<size_t>& starts, size_t from, Match& m);

// The first match at or after `from`, as `rx.search(text, from, m)` finds it,
// for an e-mail pattern: every match is word characters and
// !#$%&'*+/=?^_`{|}~-. before one "@", then word characters, "-" and "."
// after it, and the pattern reads at most one character past its match.
bool search_mail(const Regex& rx, std::u32string_view text, size_t from, Match& m);
// Every match of such an e-mail pattern, as `rx.find_all(text)` gives them.
std::vector<Match> find_all_mail(const Regex& rx, std::u32string_view text);

// A gate for a scan whose every match holds, at a word's start, a word that
// starts with one of `prefixes` or is exactly one of `words` (short words
// such as "no" or "apt", which as prefixes would open the gate in most
// texts). Like `WordGate`, it stays open when the index is not the text's own.
class WordListGate {
 public:
  WordListGate(const std::vector<std::u32string_view>& prefixes, const std::vector<std::u32string_view>& words);
  bool open(const WordIndex& index, std::u32string_view text) const;
  // Whether the word at `p` (a word's start) starts with one of the prefixes or is one of the words.
  bool word_at(std::u32string_view text, size_t p) const;
  // Every word start of the text at which `word_at` holds, in text order:
  // read from the index when it is the text's own, where each distinct word
  // is compared once.
  std::vector<size_t> starts(const WordIndex& index, std::u32string_view text) const;
  // Every match of `rx`, as its find_all gives them, for a pattern whose every
  // match starts with such a word: tried at those words only, and not at all
  // when the gate is closed.
  std::vector<Match> find_all_at_words(const Regex& rx, const WordIndex& index, std::u32string_view text) const;

 private:
  struct Entry {
    std::u32string folded;
    bool whole;  // a whole word, else a prefix
  };
  FoldedWordList list_;
  std::vector<Entry> entries_;         // both, by first character: ASCII ones in its order, then the others
  uint16_t ascii_from_[129] = {};      // entries_[ascii_from_[c], ascii_from_[c + 1]) open with c
  size_t longest_ = 0;
  bool every_word_ = false;            // an empty prefix: every word can open a match
  bool empty_word_ = false;            // an empty word in the list
};

// The top-level alternatives of "a|b (?:c|d)|e", for a gate built from the
// list a pattern is built from.
std::vector<std::u32string_view> split_bars(std::u32string_view alternatives);

// Every match of `rx`, or none without a scan when the gate is closed.
template <class Gate>
std::vector<Match> gated_find_all(const Gate& gate, const Regex& rx, const WordIndex& words, std::u32string_view text) {
  return gate.open(words, text) ? rx.find_all(text) : std::vector<Match>{};
}

// The last answer of a scan that detection asks more than once of the same
// text (a text that fits one chunk is read by the chunk's rules, then by the
// passes over the whole text): kept with a copy of the text it was found in,
// and given again only for the same characters; a long text is not copied.
// Keep one per scan and thread (`thread_local`).
class KeptMatches {
 public:
  template <class Scan>
  std::vector<Match> get(std::u32string_view text, Scan scan) {
    // Compared as bytes: a character-by-character compare costs as much as a short scan.
    if (have_ && text.size() == text_.size() &&
        (text.empty() || std::memcmp(text.data(), text_.data(), text.size() * sizeof(char32_t)) == 0))
      return kept_;
    std::vector<Match> out = scan();
    have_ = text.size() <= KEPT_UP_TO;
    if (have_) {
      text_.assign(text);
      kept_ = out;
    }
    return out;
  }

 private:
  static constexpr size_t KEPT_UP_TO = 1 << 18;
  std::u32string text_;
  std::vector<Match> kept_;
  bool have_ = false;
};

// A scan that a gate may skip or that is tried at a few places only, with the
// pattern it stands for: on any text, `fast` (given the text's own word
// index) must find exactly what `rx.find_all` finds. Tests check that.
struct ScanCheck {
  const char* name;
  const Regex* rx;
  std::function<std::vector<Match>(const WordIndex& words, std::u32string_view text)> fast;
};

// A character that may be a decimal digit to a pattern's \d (which with
// Unicode properties matches every decimal digit, not only 0-9).
inline bool maybe_digit(char32_t c) { return (c >= U'0' && c <= U'9') || c >= 0x80; }
inline bool ascii_digit_at(std::u32string_view t, size_t i) { return i < t.size() && t[i] >= U'0' && t[i] <= U'9'; }
inline bool digit_at(std::u32string_view t, size_t i) { return i < t.size() && maybe_digit(t[i]); }
inline bool upper_at(std::u32string_view t, size_t i) { return i < t.size() && t[i] >= U'A' && t[i] <= U'Z'; }
inline bool char_at(std::u32string_view t, size_t i, char32_t c) { return i < t.size() && t[i] == c; }
inline bool one_of_at(std::u32string_view t, size_t i, std::u32string_view set) {
  return i < t.size() && set.find(t[i]) != std::u32string_view::npos;
}

}  // namespace tw::detail
