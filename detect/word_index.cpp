// Sorted case-folded words of a text, for gating whole-text pattern scans.
#include "detect/word_index.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <bit>
#include <bitset>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "detect/phrase_alternation.h"

namespace tw::detail {

namespace {

// The first place in [lo, hi) where `before(place)` is false, for a test
// that is true up to some place of the range and false from there on.
template <class Before>
size_t first_not_before(size_t lo, size_t hi, Before before) {
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (before(mid)) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

bool starts_with(std::u32string_view s, std::u32string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// Exactly what \w matches in a pattern compiled for Unicode properties
// beyond ASCII: letters and numbers (combining marks are not word characters
// there, so they end a word here too).
bool pattern_word_char_from_armenian(char32_t c) {
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

std::bitset<0x530> pattern_word_chars_below_armenian() {
  std::bitset<0x530> t;
  for (char32_t k = 0; k < 0x530; ++k) t[k] = pattern_word_char_from_armenian(k);
  return t;
}

uint64_t word_char_marks(const char32_t* p, size_t n) {
  uint64_t marks = 0;
  uint64_t beyond = 0;  // characters past ASCII, asked one by one
  size_t k = 0;
#if defined(__SSE2__)
  // Four characters a step. Signed compares are exact here: a code point
  // is far below 2^31, and a larger value is marked neither way, as the
  // one-by-one test marks it.
  const __m128i before_0 = _mm_set1_epi32(U'0' - 1), after_9 = _mm_set1_epi32(U'9' + 1);
  const __m128i before_a = _mm_set1_epi32(U'a' - 1), after_z = _mm_set1_epi32(U'z' + 1);
  const __m128i to_small = _mm_set1_epi32(0x20), underscore = _mm_set1_epi32(U'_'), last_ascii = _mm_set1_epi32(0x7F);
  for (; k + 4 <= n; k += 4) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi32(c, before_0), _mm_cmplt_epi32(c, after_9));
    // Setting bit 5 maps the capitals onto the small letters and nothing else onto them.
    const __m128i small = _mm_or_si128(c, to_small);
    const __m128i letter = _mm_and_si128(_mm_cmpgt_epi32(small, before_a), _mm_cmplt_epi32(small, after_z));
    const __m128i word = _mm_or_si128(_mm_or_si128(digit, letter), _mm_cmpeq_epi32(c, underscore));
    marks |= static_cast<uint64_t>(_mm_movemask_ps(_mm_castsi128_ps(word))) << k;
    beyond |= static_cast<uint64_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(c, last_ascii)))) << k;
  }
#endif
  for (; k < n; ++k) {
    if (p[k] < 0x80) marks |= static_cast<uint64_t>(pattern_word_char(p[k])) << k;
    else beyond |= 1ull << k;
  }
  for (; beyond; beyond &= beyond - 1) {
    const int b = std::countr_zero(beyond);
    if (pattern_word_char_beyond_ascii(p[b])) marks |= 1ull << b;
  }
  return marks;
}

char32_t fold_char_beyond_ascii(char32_t c) {
  return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

std::u32string fold_word(std::u32string_view word) {
  std::u32string out(word);
  for (char32_t& c : out) c = fold_char(c);
  return out;
}

namespace {

// A word read once from the text, before the distinct words are sorted.
struct Distinct {
  uint64_t key;         // its `word_key`
  uint32_t from, size;  // its folded form in the index's `folded`
  uint32_t seen;        // the order in which it was first seen
};

// Scratch space for building an index, kept per thread: a chunk is indexed
// once, and a new one reuses the old one's room.
struct BuildScratch {
  std::vector<uint32_t> slots;  // a hash table of distinct words (their place in `distinct`, plus one)
  std::vector<Distinct> distinct;
  std::vector<uint32_t> first_seen;  // the distinct word at each start, in the order first seen
  std::vector<uint32_t> rank;        // each distinct word's place in the sorted list, by the order first seen
  std::vector<uint64_t> word_chars;  // bit i: character i of the text is a word character
};

// The first place from `from` on whose bit in `bits` is `set`, or `n`; the
// bits past `n` are clear.
size_t next_place(const std::vector<uint64_t>& bits, size_t from, size_t n, bool set) {
  size_t block = from / 64;
  if (block >= bits.size()) return n;
  uint64_t w = (set ? bits[block] : ~bits[block]) & (~0ull << (from % 64));
  while (w == 0) {
    if (++block == bits.size()) return n;
    w = set ? bits[block] : ~bits[block];
  }
  return std::min(n, block * 64 + static_cast<size_t>(std::countr_zero(w)));
}

}  // namespace

void WordIndex::build(std::u32string_view text) {
  text_ = text;
  auto built = std::make_shared<Words>();
  std::u32string& folded = built->folded;
  std::vector<size_t>& starts = built->starts;
  folded.reserve(text.size());
  thread_local BuildScratch scratch;
  std::vector<uint32_t>& slots = scratch.slots;
  std::vector<Distinct>& distinct = scratch.distinct;
  std::vector<uint32_t>& first_seen = scratch.first_seen;
  distinct.clear();
  first_seen.clear();
  // A word repeated in the text is kept once: each word is folded, hashed as
  // it is read, and looked up among the words seen so far, so that the sort
  // sees each distinct word once. The table is never more than half full.
  size_t mask = 63;
  slots.assign(mask + 1, 0);
  const size_t n = text.size();
  std::vector<uint64_t>& word_chars = scratch.word_chars;
  word_chars.resize((n + 63) / 64);
  for (size_t b = 0; b < word_chars.size(); ++b)
    word_chars[b] = word_char_marks(text.data() + b * 64, std::min<size_t>(64, n - b * 64));
  // Each word is a run of word characters.
  for (size_t i = next_place(word_chars, 0, n, true); i < n; i = next_place(word_chars, i, n, true)) {
    starts.push_back(i);
    const size_t end = next_place(word_chars, i, n, false);
    const size_t from = folded.size();
    folded.append(text.data() + i, end - i);
    uint64_t hash = 0;
    for (char32_t* c = folded.data() + from; c != folded.data() + folded.size(); ++c) {
      *c = fold_char(*c);
      hash = (hash ^ *c) * 0x9E3779B97F4A7C15ull;
    }
    i = end;
    const uint32_t size = static_cast<uint32_t>(folded.size() - from);
    const std::u32string_view word(folded.data() + from, size);
    size_t slot = (hash ^ hash >> 29) & mask;
    for (;; slot = (slot + 1) & mask) {
      const uint32_t id = slots[slot];
      if (id == 0) break;
      const Distinct& d = distinct[id - 1];
      if (d.size == size && std::u32string_view(folded.data() + d.from, d.size) == word) break;
    }
    if (slots[slot] != 0) {
      first_seen.push_back(slots[slot] - 1);
      folded.resize(from);  // a repeat: its folded form is already held
      continue;
    }
    const uint32_t id = static_cast<uint32_t>(distinct.size());
    distinct.push_back({word_key(word), static_cast<uint32_t>(from), size, id});
    first_seen.push_back(id);
    slots[slot] = id + 1;
    if (distinct.size() * 2 > mask) {
      // Grow the table and place every distinct word again.
      mask = mask * 2 + 1;
      slots.assign(mask + 1, 0);
      for (const Distinct& d : distinct) {
        uint64_t h = 0;
        for (uint32_t k = 0; k < d.size; ++k) h = (h ^ folded[d.from + k]) * 0x9E3779B97F4A7C15ull;
        size_t s = (h ^ h >> 29) & mask;
        while (slots[s] != 0) s = (s + 1) & mask;
        slots[s] = d.seen + 1;
      }
    }
  }
  // Distinct words compare whole only where their first three characters agree.
  auto view = [&](const Distinct& w) { return std::u32string_view(folded.data() + w.from, w.size); };
  std::sort(distinct.begin(), distinct.end(), [&](const Distinct& a, const Distinct& b) {
    return a.key != b.key ? a.key < b.key : view(a) < view(b);
  });
  std::vector<uint32_t>& rank = scratch.rank;
  rank.resize(distinct.size());
  built->list.reserve(distinct.size());
  built->keys.reserve(distinct.size());
  for (size_t k = 0; k < distinct.size(); ++k) {
    built->list.emplace_back(distinct[k].from, distinct[k].size);
    built->keys.push_back(distinct[k].key);
    built->marks.mark_opening(distinct[k].key);
    built->marks.mark_first(distinct[k].key);
    rank[distinct[k].seen] = static_cast<uint32_t>(k);
  }
  built->start_word.reserve(first_seen.size());
  for (uint32_t id : first_seen) built->start_word.push_back(rank[id]);
  words_ = std::move(built);
}

const std::vector<size_t>& WordIndex::starts() const {
  static const std::vector<size_t> none;
  return words_ ? words_->starts : none;
}

size_t WordIndex::lower_bound(size_t from, std::u32string_view want, uint64_t want_key) const {
  size_t lo = from, hi = size();
  // Searched from where a smaller word was found, steps of doubling length
  // come first: the word asked is most often a few places on, found in a few
  // compares. A search from the start halves at once.
  for (size_t step = 1; from > 0 && lo < hi; step *= 2) {
    if (!below(lo, want, want_key)) return lo;
    const size_t probe = std::min(lo + step, hi);
    if (probe == hi || !below(probe, want, want_key)) {
      // The first word not below lies in (lo, probe].
      ++lo;
      hi = probe;
      break;
    }
    lo = probe + 1;
  }
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (below(mid, want, want_key)) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

bool WordIndex::has_prefix(std::u32string_view folded) const {
  const uint64_t key = word_key(folded);
  if (!may_start_with(folded.size(), key)) return false;
  // The first word not below the prefix is the only one that can start with it.
  const size_t lo = lower_bound(0, folded, key);
  return lo < size() && starts_with(word(lo), folded);
}

bool WordIndex::has_word(std::u32string_view folded) const {
  const uint64_t key = word_key(folded);
  if (!may_be(folded.size(), key)) return false;
  const size_t lo = lower_bound(0, folded, key);
  return lo < size() && word(lo) == folded;
}

FoldedWordList::FoldedWordList(std::vector<std::u32string> prefixes, std::vector<std::u32string> words) {
  auto add = [this](std::vector<Entry>& to, const std::u32string& w) {
    to.push_back({word_key(w), static_cast<uint32_t>(text_.size()), static_cast<uint32_t>(w.size())});
    text_ += w;
    // A word, or a word's start of two or more characters, shares the
    // opening of the text's words it stands for; a one-character start,
    // their first character.
    if (w.empty()) unmarked_ = true;
    else if (&to == &prefixes_ && w.size() == 1) marks_.mark_first(to.back().key);
    else marks_.mark_opening(to.back().key);
  };
  std::sort(prefixes.begin(), prefixes.end());
  // Sorted, a prefix that another one starts with comes right after it.
  for (const std::u32string& p : prefixes)
    if (prefixes_.empty() || !starts_with(p, entry(prefixes_.back()))) add(prefixes_, p);
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  for (const std::u32string& w : words) add(words_, w);
}

template <class Take>
bool WordIndex::each_listed(const FoldedWordList& list, Take take) const {
  using Entry = FoldedWordList::Entry;
  const std::vector<Entry>& prefixes = list.prefixes_;
  const std::vector<Entry>& words = list.words_;
  if (list.size() <= 4 * size()) {
    // Each entry searched among the text's words, from where the one
    // before it was found (both lists are sorted).
    // An entry whose opening no word of the text has is passed over
    // unsearched (`from` stays valid: the entries after it are above it).
    size_t from = 0;
    for (const Entry& p : prefixes) {
      if (!may_start_with(p.size, p.key)) continue;
      const std::u32string_view prefix = list.entry(p);
      from = lower_bound(from, prefix, p.key);
      for (size_t k = from; k < size() && starts_with(word(k), prefix); ++k)
        if (take(k)) return true;
    }
    from = 0;
    for (const Entry& w : words) {
      if (!may_be(w.size, w.key)) continue;
      const std::u32string_view whole = list.entry(w);
      from = lower_bound(from, whole, w.key);
      if (from < size() && word(from) == whole && take(from)) return true;
    }
    return false;
  }
  // Each of the text's words searched in the list. Of prefixes none of which
  // starts with another, only the last one not above a word can open it:
  // every entry between a word's prefix and the word starts with that prefix.
  // The words come sorted, so neither search moves back; most compares end
  // on the keys.
  // A word whose opening and first character the list does not hold is no
  // entry and starts with none: it is passed over unsearched (the searches
  // of later words still never move back).
  size_t p = 0, w = 0;
  for (size_t k = 0; k < size(); ++k) {
    const uint64_t key = words_->keys[k];
    if (!list.unmarked_ && !list.marks_.has_opening(key) && !list.marks_.has_first(key)) continue;
    const std::u32string_view word_k = word(k);
    // p: the first prefix above the word; w: the first word not below it.
    p = first_not_before(p, prefixes.size(), [&](size_t i) {
      return prefixes[i].key != key ? prefixes[i].key < key : list.entry(prefixes[i]) <= word_k;
    });
    w = first_not_before(w, words.size(), [&](size_t i) {
      return words[i].key != key ? words[i].key < key : list.entry(words[i]) < word_k;
    });
    const bool listed = (p > 0 && starts_with(word_k, list.entry(prefixes[p - 1]))) ||
                        (w < words.size() && list.entry(words[w]) == word_k);
    if (listed && take(k)) return true;
  }
  return false;
}

std::vector<size_t> WordIndex::starts_of(const FoldedWordList& list) const {
  thread_local std::vector<char> wanted;  // by the place of each distinct word
  wanted.assign(size(), 0);
  bool any = false;
  each_listed(list, [&](size_t k) {
    wanted[k] = any = true;
    return false;
  });
  std::vector<size_t> out;
  if (!any) return out;
  const std::vector<uint32_t>& start_word = words_->start_word;
  for (size_t i = 0; i < start_word.size(); ++i)
    if (wanted[start_word[i]]) out.push_back(words_->starts[i]);
  return out;
}

bool WordIndex::has_any(const FoldedWordList& list) const {
  return each_listed(list, [](size_t) { return true; });
}

WordGate::WordGate(const std::vector<std::u32string_view>& prefixes) {
  std::vector<std::u32string> folded;
  folded.reserve(prefixes.size());
  for (std::u32string_view p : prefixes) folded.push_back(fold_word(p));
  prefixes_ = FoldedWordList(std::move(folded), {});
}

namespace {

// One piece of a phrase's pattern text, as far as the words it puts in a text go.
enum class Piece { word_char, non_word, unknown };

struct Read {
  Piece piece = Piece::unknown;
  char32_t letter = 0;  // the folded character of a word_char piece
  bool optional = false;  // may match nothing
  bool repeated = false;  // may match more than once
};

// A class "[...]": non_word when no member can be a word character (blanks,
// apostrophes, dashes, escapes such as \t), word_char when its members are
// one letter in its cases ("[tT]"), unknown otherwise.
Piece read_class(std::u32string_view body, char32_t& letter) {
  if (body.empty() || body[0] == U'^') return Piece::unknown;
  bool non_word = true;
  std::u32string members;
  for (size_t i = 0; i < body.size(); ++i) {
    char32_t c = body[i];
    if (c == U'\\' && i + 1 < body.size()) {
      char32_t e = body[++i];
      if (e != U't' && e != U'n' && e != U'r' && e != U's' && (pattern_word_char(e) || e >= 0x80)) return Piece::unknown;
      continue;
    }
    if (c == U'-' && i > 0 && i + 1 < body.size()) return Piece::unknown;  // a range
    if (pattern_word_char(c)) {
      non_word = false;
      members += fold_char(c);
    } else if (c >= 0x300 && c <= 0x36F) {
      return Piece::unknown;  // a combining mark ends a word in the index, but keep clear of it
    }
  }
  if (non_word) return Piece::non_word;
  if (members.size() == body.size() && std::all_of(members.begin(), members.end(), [&](char32_t m) { return m == members[0]; })) {
    letter = members[0];
    return Piece::word_char;
  }
  return Piece::unknown;
}

// The end of the group opening at `i` (just past its closing parenthesis).
size_t group_end(std::u32string_view p, size_t i) {
  int depth = 0;
  bool in_class = false;
  for (; i < p.size(); ++i) {
    char32_t c = p[i];
    if (c == U'\\') {
      ++i;
    } else if (in_class) {
      in_class = c != U']';
    } else if (c == U'[') {
      in_class = true;
      if (i + 1 < p.size() && p[i + 1] == U'^') ++i;
      if (i + 1 < p.size() && p[i + 1] == U']') ++i;
    } else if (c == U'(') {
      ++depth;
    } else if (c == U')' && --depth == 0) {
      return i + 1;
    }
  }
  return p.size();
}

// The pieces of one phrase's pattern text, each with its quantifier.
std::vector<Read> read_phrase(std::u32string_view p) {
  std::vector<Read> out;
  for (size_t i = 0; i < p.size();) {
    Read r;
    char32_t c = p[i];
    if (c == U'\\' && i + 1 < p.size()) {
      char32_t e = p[i + 1];
      i += 2;
      if (e == U't' || e == U'n' || e == U'r' || e == U's') r.piece = Piece::non_word;
      else if (e < 0x80 && !pattern_word_char(e)) r.piece = Piece::non_word;  // an escaped punctuation mark
      else r.piece = Piece::unknown;  // \w, \d, \b, \p{..}, \x{..}: not read
      if (e == U'x' || e == U'p' || e == U'P') {
        if (i < p.size() && p[i] == U'{') {
          size_t close = p.find(U'}', i);
          i = close == std::u32string_view::npos ? p.size() : close + 1;
        }
      }
    } else if (c == U'[') {
      size_t j = i + 1;
      if (j < p.size() && p[j] == U'^') ++j;
      if (j < p.size() && p[j] == U']') ++j;
      while (j < p.size() && p[j] != U']') j += p[j] == U'\\' ? 2 : 1;
      r.piece = read_class(p.substr(i + 1, j - i - 1), r.letter);
      i = std::min(j + 1, p.size());
    } else if (c == U'(') {
      r.piece = Piece::unknown;
      i = group_end(p, i);
    } else if (c == U'.' || c == U'^' || c == U'$' || c == U'|') {
      r.piece = Piece::unknown;
      ++i;
    } else if (pattern_word_char(c)) {
      r.piece = Piece::word_char;
      r.letter = fold_char(c);
      ++i;
    } else if (c >= 0x300 && c <= 0x36F) {
      r.piece = Piece::unknown;
      ++i;
    } else {
      r.piece = Piece::non_word;
      ++i;
    }
    // The quantifier, if any, and its lazy or possessive mark.
    if (i < p.size() && (p[i] == U'?' || p[i] == U'*' || p[i] == U'+' || p[i] == U'{')) {
      char32_t q = p[i];
      if (q == U'{') {
        size_t close = p.find(U'}', i);
        std::u32string_view body = p.substr(i + 1, close == std::u32string_view::npos ? 0 : close - i - 1);
        r.optional = body.empty() || body[0] == U'0' || body[0] == U',';
        r.repeated = body.find(U',') != std::u32string_view::npos || (body != U"0" && body != U"1" && !body.empty());
        i = close == std::u32string_view::npos ? p.size() : close + 1;
      } else {
        r.optional = q != U'+';
        r.repeated = q != U'?';
        ++i;
      }
      if (i < p.size() && (p[i] == U'?' || p[i] == U'+')) ++i;
    }
    out.push_back(r);
  }
  return out;
}

}  // namespace

namespace {

// A word a phrase must put in the text, as the phrase is read.
struct Wanted {
  std::u32string word;  // folded
  bool whole = false;   // the whole word, else a word's start
};

std::atomic<uint32_t> gates_made{0};

}  // namespace

PhraseGate::PhraseGate(std::u32string_view alternatives, bool word_end)
    : number_(gates_made.fetch_add(1, std::memory_order_relaxed)) {
  std::vector<std::vector<Wanted>> phrase_needs;
  std::vector<Wanted> all;
  for (const std::u32string& phrase : split_alternatives(alternatives)) {
    std::vector<Wanted> needs;
    bool at_word_start = true;  // the place before is the phrase's start or a non-word character
    bool in_run = false;
    std::u32string run;
    auto close_run = [&](bool whole) {
      if (in_run && !run.empty()) needs.push_back({run, whole});
      in_run = false;
      run.clear();
    };
    for (const Read& r : read_phrase(phrase)) {
      if (r.piece == Piece::word_char) {
        if (!in_run && at_word_start) {
          in_run = true;
          at_word_start = false;
        }
        if (!in_run) continue;  // inside a word whose start is not known
        if (r.optional) {
          close_run(false);  // the word may stop short of this letter
        } else if (r.repeated) {
          run += r.letter;
          close_run(false);
        } else {
          run += r.letter;
        }
      } else if (r.piece == Piece::non_word) {
        if (r.optional) {
          // Nothing may stand here, so a word before runs on into what follows.
          if (in_run) close_run(false);
        } else {
          close_run(true);
          at_word_start = true;
        }
      } else {
        close_run(false);
        at_word_start = false;
      }
    }
    close_run(word_end);
    if (needs.empty()) always_open_ = true;
    phrase_needs.push_back(std::move(needs));
  }
  for (const auto& needs : phrase_needs)
    for (const Wanted& n : needs) all.push_back(n);
  std::sort(all.begin(), all.end(), [](const Wanted& a, const Wanted& b) {
    return a.word != b.word ? a.word < b.word : a.whole < b.whole;
  });
  all.erase(std::unique(all.begin(), all.end(),
                        [](const Wanted& a, const Wanted& b) { return a.word == b.word && a.whole == b.whole; }),
            all.end());
  // The needs that start each one lie on a stack while the sorted list is
  // read: a need that does not start the next one starts none after it.
  std::vector<uint32_t> starting;
  for (const Wanted& n : all) {
    while (!starting.empty() && !starts_with(n.word, all[starting.back()].word)) starting.pop_back();
    needs_.push_back({word_key(n.word), static_cast<uint32_t>(need_text_.size()), static_cast<uint32_t>(n.word.size()),
                      n.whole, starting.empty() ? NO_NEED : starting.back()});
    starting.push_back(static_cast<uint32_t>(needs_.size() - 1));
    need_text_ += n.word;
    if (n.word.empty()) unmarked_ = true;
    else if (!n.whole && n.word.size() == 1) marks_.mark_first(needs_.back().key);
    else marks_.mark_opening(needs_.back().key);
  }
  for (const auto& needs : phrase_needs) {
    std::vector<uint32_t> ids;
    for (const Wanted& n : needs) {
      auto it = std::find_if(all.begin(), all.end(), [&](const Wanted& m) { return m.word == n.word && m.whole == n.whole; });
      ids.push_back(static_cast<uint32_t>(it - all.begin()));
    }
    phrases_.push_back(std::move(ids));
  }
  // A phrase can only be found where its first need is: the gate looks at
  // the phrases of the needs a text holds, not at every phrase.
  anchored_from_.assign(needs_.size() + 1, 0);
  for (const auto& ids : phrases_)
    if (!ids.empty()) ++anchored_from_[ids[0] + 1];
  for (size_t i = 0; i < needs_.size(); ++i) anchored_from_[i + 1] += anchored_from_[i];
  anchored_.resize(anchored_from_.back());
  std::vector<uint32_t> next(anchored_from_.begin(), anchored_from_.end() - 1);
  for (size_t x = 0; x < phrases_.size(); ++x)
    if (!phrases_[x].empty()) anchored_[next[phrases_[x][0]]++] = static_cast<uint32_t>(x);
}

bool PhraseGate::open(const WordIndex& words, std::u32string_view text) const {
  if (always_open_ || !words.indexes(text)) return true;
  // A gate asked again of the same text answers as it did the first time.
  std::atomic<uint32_t>& slot = words.words_->gate_answers[number_ % words.words_->gate_answers.size()];
  const uint32_t mine = (number_ + 1) << 1;
  const uint32_t known = slot.load(std::memory_order_relaxed);
  if ((known & ~1u) == mine) return known & 1;
  const bool is_open = !shut(words);
  slot.store(mine | is_open, std::memory_order_relaxed);
  return is_open;
}

bool PhraseGate::shut(const WordIndex& words) const {
  // The first word not below a need is the only one that can be it or start
  // with it; the needs are sorted, so each search starts where the last one
  // stopped. It runs in steps that double until they pass the need, then
  // halves back: a few compares where the next need is near (a gate of
  // thousands of phrases), few more where it is far (a gate of a few words
  // over a long text).
  const size_t n = words.size();
  if (needs_.size() > 4 * n) return shut_word_by_word(words);
  thread_local std::vector<char> present;
  present.assign(needs_.size(), 0);
  size_t k = 0;
  for (size_t i = 0; i < needs_.size(); ++i) {
    const std::u32string_view want(need_text_.data() + needs_[i].from, needs_[i].size);
    const uint64_t key = needs_[i].key;
    // A need whose opening no word has is absent, found without a search
    // (`k` stays valid: the needs after it are above it).
    if (needs_[i].whole ? !words.may_be(want.size(), key) : !words.may_start_with(want.size(), key)) continue;
    if (k < n && words.below(k, want, key)) {
      // Every word before `lo` is below the need; the word at `hi` (if any) is not.
      size_t lo = k + 1, step = 1;
      while (k + step < n && words.below(k + step, want, key)) {
        lo = k + step + 1;
        step *= 2;
      }
      size_t hi = std::min(n, k + step);
      while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (words.below(mid, want, key)) lo = mid + 1;
        else hi = mid;
      }
      k = lo;
    }
    if (k == n) break;
    std::u32string_view w = words.word(k);
    present[i] = needs_[i].whole ? w == want : starts_with(w, want);
  }
  for (size_t i = 0; i < needs_.size(); ++i) {
    if (!present[i]) continue;
    for (uint32_t k = anchored_from_[i]; k < anchored_from_[i + 1]; ++k) {
      const std::vector<uint32_t>& ids = phrases_[anchored_[k]];
      if (std::all_of(ids.begin() + 1, ids.end(), [&](uint32_t id) { return present[id]; })) return false;
    }
  }
  return true;
}

bool PhraseGate::shut_word_by_word(const WordIndex& words) const {
  thread_local std::vector<char> present;
  thread_local std::vector<uint32_t> found;
  present.assign(needs_.size(), 0);
  found.clear();
  auto need_word = [&](const Need& need) { return std::u32string_view(need_text_.data() + need.from, need.size); };
  size_t after = 0;  // the first need above the word before, or the end
  for (size_t k = 0; k < words.size(); ++k) {
    const uint64_t key = words.words_->keys[k];
    // A word whose opening and first character no need has is no need and
    // starts with none.
    if (!unmarked_ && !marks_.has_opening(key) && !marks_.has_first(key)) continue;
    const std::u32string_view w = words.word(k);
    // The first need above the word; the words come sorted, so it never moves back.
    after = std::upper_bound(needs_.begin() + after, needs_.end(), 0, [&](int, const Need& need) {
              return key != need.key ? key < need.key : w < need_word(need);
            }) - needs_.begin();
    if (after == 0) continue;
    // Every need that starts the word starts the last need not above it
    // (all needs between the two start with it): among that need and those
    // that start it, the ones no longer than what it shares with the word.
    uint32_t i = static_cast<uint32_t>(after - 1);
    const std::u32string_view last = need_word(needs_[i]);
    const size_t shared = std::mismatch(last.begin(), last.begin() + std::min(last.size(), w.size()), w.begin()).first - last.begin();
    while (i != NO_NEED && needs_[i].size > shared) i = needs_[i].shorter;
    for (; i != NO_NEED; i = needs_[i].shorter) {
      if (needs_[i].whole && needs_[i].size != w.size()) continue;
      if (!present[i]) found.push_back(i);
      present[i] = 1;
    }
  }
  for (uint32_t i : found)
    for (uint32_t k = anchored_from_[i]; k < anchored_from_[i + 1]; ++k) {
      const std::vector<uint32_t>& ids = phrases_[anchored_[k]];
      if (std::all_of(ids.begin() + 1, ids.end(), [&](uint32_t id) { return present[id]; })) return false;
    }
  return true;
}

}  // namespace tw::detail
