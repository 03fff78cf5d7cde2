// The words of one text, case-folded and sorted, so that a rule whose pattern
// can only match where one of its label words stands asks one look-up before
// it scans the whole text. Most texts hold none of most label lists (German
// contact labels, French street words, password labels), and a whole-text
// scan costs ten to thirty cycles a character even when nothing matches.
#pragma once

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::detail {

// Folded prefixes and whole words that many indexes are asked for, put in
// order once: a label list of hundreds of entries is asked of every table
// cell and paragraph, most of which hold a dozen distinct words, so an index
// compares whichever of the two is shorter against the other.
// Which openings (a word's first two characters, or first one) a set of
// words holds, hashed into a few hundred bits: a word whose opening is not
// marked is none of the set's and starts with none of its prefixes, so most
// look-ups end on one bit, before any search among sorted words.
class OpeningMarks {
 public:
  // `key` is a word's `word_key`; its top 42 bits are the first two characters.
  static uint64_t opening(uint64_t key) { return key >> 21; }
  static uint64_t first(uint64_t key) { return key >> 42; }
  void mark_opening(uint64_t key) { set(pairs_, opening(key), PAIR_BITS); }
  void mark_first(uint64_t key) { set(firsts_, first(key), FIRST_BITS); }
  bool has_opening(uint64_t key) const { return test(pairs_, opening(key), PAIR_BITS); }
  bool has_first(uint64_t key) const { return test(firsts_, first(key), FIRST_BITS); }

 private:
  static constexpr int PAIR_BITS = 10, FIRST_BITS = 8;
  static size_t bit(uint64_t x, int bits) { return static_cast<size_t>((x * 0x9E3779B97F4A7C15ull) >> (64 - bits)); }
  template <size_t N>
  static void set(std::array<uint64_t, N>& to, uint64_t x, int bits) {
    const size_t b = bit(x, bits);
    to[b / 64] |= uint64_t{1} << (b % 64);
  }
  template <size_t N>
  static bool test(const std::array<uint64_t, N>& in, uint64_t x, int bits) {
    const size_t b = bit(x, bits);
    return in[b / 64] >> (b % 64) & 1;
  }
  std::array<uint64_t, (1 << PAIR_BITS) / 64> pairs_{};
  std::array<uint64_t, (1 << FIRST_BITS) / 64> firsts_{};
};

class FoldedWordList {
 public:
  FoldedWordList() = default;
  // Each entry already folded by `fold_word`, in any order, repeats allowed.
  FoldedWordList(std::vector<std::u32string> prefixes, std::vector<std::u32string> words);
  size_t size() const { return prefixes_.size() + words_.size(); }

 private:
  friend class WordIndex;
  // An entry's folded text in `text_`, with its `word_key`. The entries lie
  // side by side in two arrays, so a search reads no scattered strings.
  struct Entry {
    uint64_t key = 0;
    uint32_t from = 0, size = 0;
  };
  std::u32string_view entry(const Entry& e) const { return {text_.data() + e.from, e.size}; }
  std::u32string text_;
  // Sorted, without one that another one starts with: "pass" covers "password".
  std::vector<Entry> prefixes_;
  // Sorted, without repeats.
  std::vector<Entry> words_;
  // The openings of the words and of the prefixes of two or more characters;
  // the first characters of the one-character prefixes.
  OpeningMarks marks_;
  bool unmarked_ = false;  // an empty prefix or word, which the marks cannot rule out
};

// A word is a maximal run of the characters a pattern's \w matches (letters,
// numbers, the underscore), so a pattern that opens its match with a word
// boundary (`(?<!\w)`, `\b`) before a letter starts it at the start of such a
// run. Words are folded with simple Unicode case folding, the folding a
// caseless pattern compares under.
class WordIndex {
 public:
  // An index of no text: every gate asked with it stays open.
  WordIndex() = default;
  explicit WordIndex(std::u32string_view text) { build(text); }
  // Replaces what the index holds with the words of `text`, which must outlive it.
  void build(std::u32string_view text);

  // Whether the index was built over this very text (same characters at the
  // same place): a window cut out of it may start inside a word, where a
  // pattern sees a word start that the index does not hold.
  bool indexes(std::u32string_view text) const {
    return text_.data() && text.data() == text_.data() && text.size() == text_.size();
  }
  // Whether some word starts with `folded` (already folded by `fold_word`).
  bool has_prefix(std::u32string_view folded) const;
  // Whether some word equals `folded`.
  bool has_word(std::u32string_view folded) const;
  // Whether some word starts with one of the list's prefixes or is one of its words.
  bool has_any(const FoldedWordList& list) const;
  // Where each word of the text starts, in text order.
  const std::vector<size_t>& starts() const;
  // Where each word that starts with one of the list's prefixes or is one
  // of its words starts, in text order: each distinct word is compared
  // once, however often it stands in the text.
  std::vector<size_t> starts_of(const FoldedWordList& list) const;

 private:
  // What an index holds, shared by its copies: a chunk that is the whole
  // text takes the text's index without copying its words.
  struct Words {
    std::u32string folded;                            // each distinct word's folded form, one after another
    std::vector<std::pair<uint32_t, uint32_t>> list;  // (offset in folded, length), sorted by text, no repeats
    std::vector<uint64_t> keys;                       // each listed word's `key`
    std::vector<size_t> starts;
    std::vector<uint32_t> start_word;                 // the place in `list` of the word at each start
    OpeningMarks marks;                               // each listed word's opening and first character
    // What phrase gates answered for this text, as (gate number + 1) * 2 +
    // open, in the slot of the gate's number modulo their count (0: none
    // yet): the same gate is asked by several passes over one text. A gate
    // whose slot holds another's answer asks the words again. Atomic, as a
    // shared index may be asked from several threads.
    mutable std::array<std::atomic<uint32_t>, 64> gate_answers{};
  };
  size_t size() const { return words_ ? words_->list.size() : 0; }
  std::u32string_view word(size_t k) const {
    return {words_->folded.data() + words_->list[k].first, words_->list[k].second};
  }
  // Whether word `k` sorts below `want`, whose key is `want_key`: most
  // compares end on the keys, which lie side by side.
  bool below(size_t k, std::u32string_view want, uint64_t want_key) const {
    const uint64_t key = words_->keys[k];
    return key != want_key ? key < want_key : word(k) < want;
  }
  // Whether some word can be the folded word of `size` characters whose
  // `word_key` is `key`, or start with it: false only where none can.
  bool may_be(size_t size, uint64_t key) const { return size == 0 || !words_ || words_->marks.has_opening(key); }
  bool may_start_with(size_t size, uint64_t key) const {
    return size == 0 || !words_ || (size == 1 ? words_->marks.has_first(key) : words_->marks.has_opening(key));
  }
  // The first word not below `want`, searched in [from, size()).
  size_t lower_bound(size_t from, std::u32string_view want, uint64_t want_key) const;
  // Calls `take(k)` for each distinct word k the list names, in no fixed
  // order, until it returns true; says whether one did.
  template <class Take>
  bool each_listed(const FoldedWordList& list, Take take) const;
  friend class PhraseGate;
  std::u32string_view text_;
  std::shared_ptr<const Words> words_;
};

// Whether `c` is a character a pattern's \w matches (a letter, a number or
// the underscore): the characters words are made of.
bool pattern_word_char_from_armenian(char32_t c);  // U+0530 and on
std::bitset<0x530> pattern_word_chars_below_armenian();
inline bool pattern_word_char_beyond_ascii(char32_t c) {
  // Latin, Greek and Cyrillic (below U+0530), most of the text past ASCII,
  // are answered from a table made once, without a call.
  if (c >= 0x530) return pattern_word_char_from_armenian(c);
  static const std::bitset<0x530> table = pattern_word_chars_below_armenian();
  return table[c];
}
inline bool pattern_word_char(char32_t c) {
  // Bit c of the pair: digits (0x30-0x39), capitals, "_" and small letters.
  constexpr uint64_t ascii[2] = {0x03FF000000000000ull, 0x07FFFFFE87FFFFFEull};
  if (c < 0x80) return ascii[c >> 6] >> (c & 63) & 1;
  return pattern_word_char_beyond_ascii(c);
}

// Bit k of the result says whether p[k] is a word character (`pattern_word_char`),
// for k < n <= 64: the characters of a block are tested together.
uint64_t word_char_marks(const char32_t* p, size_t n);

// `c` replaced by its simple case folding, the folding of the index's words.
char32_t fold_char_beyond_ascii(char32_t c);
inline char32_t fold_char(char32_t c) {
  if (c < 0x80) return (c >= U'A' && c <= U'Z') ? c + 0x20 : c;
  return fold_char_beyond_ascii(c);
}

// `word` with each character replaced by its simple case folding.
std::u32string fold_word(std::u32string_view word);

// The first three characters of a word (21 bits each, none for a shorter
// word) as one number: of two words (which never hold U+0000) the one with
// the lower key sorts first, and words with the same key compare as the rest of them does.
inline uint64_t word_key(std::u32string_view word) {
  uint64_t key = 0;
  for (size_t k = 0; k < 3; ++k) key = key << 21 | (k < word.size() ? static_cast<uint64_t>(word[k]) : 0);
  return key;
}

// The words one of which a pattern's match must start with, folded and sorted.
// `open` says whether a text can hold a match: true when the index is not the
// text's own (a window, another text), so the caller then scans as before.
class WordGate {
 public:
  explicit WordGate(const std::vector<std::u32string_view>& prefixes);
  bool open(const WordIndex& words, std::u32string_view text) const {
    return !words.indexes(text) || words.has_any(prefixes_);
  }

 private:
  FoldedWordList prefixes_;
};

// The gate of a pattern whose match must hold one of a list of literal
// phrases, given as the pattern text "p1|p2|..." the pattern is built from.
// Each phrase is read for the words it must put in the text: a run of
// literal word characters that starts where a word must start (the phrase's
// start, or after a character that cannot be a word character) is a word of
// the text, a whole one when a non-word character (or, with `word_end`, the
// phrase's end) must follow it, else the start of one. Anything the reading
// does not know (a class holding word characters, a group, an escape such as
// \w) stops the run there and starts no new one until a non-word character
// must stand again. A phrase from which no word can be read keeps the gate
// always open.
// The pattern must open each match with one of the phrases at a word start
// (after `(?<!\w)` or a non-word character); with `word_end` it must also
// close the phrase where a word ends (`(?!\w)`, `\b` after a letter, or a
// non-word character).
class PhraseGate {
 public:
  PhraseGate(std::u32string_view alternatives, bool word_end);
  bool open(const WordIndex& words, std::u32string_view text) const;

 private:
  // Whether no phrase can stand in the text `words` indexes: asked of its words.
  bool shut(const WordIndex& words) const;
  // The same, each of the text's words looked for among the needs: for a
  // gate of many needs asked of a short text.
  bool shut_word_by_word(const WordIndex& words) const;
  static constexpr uint32_t NO_NEED = UINT32_MAX;
  struct Need {
    uint64_t key = 0;             // the word's `word_key`
    uint32_t from = 0, size = 0;  // the folded word in `need_text_`
    bool whole = false;           // the whole word, else a word's start
    // The need before this one whose word is this one's or starts it (the
    // longest such), or NO_NEED: following these links from a need gives
    // every need that the need's word starts with.
    uint32_t shorter = NO_NEED;
  };

  std::u32string need_text_;                  // every need's folded word, one after another
  std::vector<Need> needs_;                   // sorted by word, no repeats
  std::vector<std::vector<uint32_t>> phrases_;  // each phrase's needs
  // The phrases by their first need: phrases_[anchored_[k]] for k in
  // [anchored_from_[i], anchored_from_[i + 1]) are those whose first need is need i.
  std::vector<uint32_t> anchored_from_, anchored_;
  // The openings of the whole needs and of the starts of two or more
  // characters; the first characters of the one-character starts.
  OpeningMarks marks_;
  bool unmarked_ = false;  // an empty need, which the marks cannot rule out
  bool always_open_ = false;
  uint32_t number_ = 0;  // the gate's own number, which keys its answers in an index
};

}  // namespace tw::detail
