// Anchored tries at the places where a pattern's matches can start.
#include "detect/start_scan.h"

#include <algorithm>
#include <bit>

#include "detect/text_views.h"
#include "detect/word_index.h"

namespace tw::detail {

std::vector<size_t> word_starts(std::u32string_view text) {
  // The word characters of a block of 64 are marked in one word; a start is
  // a mark whose place before holds none (the last of the block before, for
  // the first place).
  std::vector<size_t> out;
  uint64_t before = 0;  // the last place of the block before is a word character
  for (size_t base = 0; base < text.size(); base += 64) {
    const size_t end = std::min(text.size(), base + 64);
    const uint64_t marks = word_char_marks(text.data() + base, end - base);
    uint64_t starts = marks & ~(marks << 1 | before);
    before = marks >> 63;
    for (; starts; starts &= starts - 1) out.push_back(base + static_cast<size_t>(std::countr_zero(starts)));
  }
  return out;
}

const std::vector<size_t>& word_starts(const WordIndex& index, std::u32string_view text,
                                       std::vector<size_t>& scratch) {
  if (index.indexes(text)) return index.starts();
  scratch = word_starts(text);
  return scratch;
}

bool search_at(const Regex& rx, std::u32string_view text, const std::vector<size_t>& starts, size_t from, Match& m) {
  // A search tries the places from `from` on and returns the first that
  // matches; places where no match can start are skipped without changing that.
  for (auto it = std::lower_bound(starts.begin(), starts.end(), from); it != starts.end(); ++it)
    if (rx.match_at(text, *it, &m)) return true;
  return false;
}

namespace {

bool local_char(char32_t c) {
  return pattern_word_char(c) || std::u32string_view(U"!#$%&'*+/=?^_`{|}~-.").find(c) != std::u32string_view::npos;
}
bool domain_char(char32_t c) { return pattern_word_char(c) || c == U'-' || c == U'.'; }

}  // namespace

bool search_mail(const Regex& rx, std::u32string_view text, size_t from, Match& m) {
  size_t pos = from;
  while (pos < text.size()) {
    const size_t at = find_char(text, U'@', pos);
    if (at == std::u32string_view::npos) return false;
    // A match holding this "@" starts inside the run of local-part
    // characters before it: any place before that run reaches a character
    // other than "@" first, and the "@" is the first one from `pos`.
    size_t start = at;
    while (start > pos && local_char(text[start - 1])) --start;
    // It ends inside the run of domain characters after the "@" (which holds
    // no "@"), and the pattern reads one character past it: a subject cut
    // there gives that match and no other.
    size_t end = at + 1;
    while (end < text.size() && domain_char(text[end])) ++end;
    const std::u32string_view subject = text.substr(0, std::min(text.size(), end + 1));
    if (rx.search(subject, start, m)) return true;
    pos = at + 1;
  }
  return false;
}

std::vector<Match> find_all_mail(const Regex& rx, std::u32string_view text) {
  std::vector<Match> out;
  size_t pos = 0;
  Match m;
  while (pos <= text.size() && search_mail(rx, text, pos, m)) {
    out.push_back(m);
    pos = m.end() > m.start() ? m.end() : m.end() + 1;
  }
  return out;
}

WordListGate::WordListGate(const std::vector<std::u32string_view>& prefixes,
                           const std::vector<std::u32string_view>& words) {
  std::vector<std::u32string> folded_prefixes, folded_words;
  for (std::u32string_view p : prefixes) {
    folded_prefixes.push_back(fold_word(p));
    entries_.push_back({folded_prefixes.back(), false});
    every_word_ = every_word_ || p.empty();
  }
  for (std::u32string_view w : words) {
    folded_words.push_back(fold_word(w));
    entries_.push_back({folded_words.back(), true});
    empty_word_ = empty_word_ || w.empty();
  }
  list_ = FoldedWordList(std::move(folded_prefixes), std::move(folded_words));
  std::erase_if(entries_, [](const Entry& e) { return e.folded.empty(); });
  for (const Entry& e : entries_) longest_ = std::max(longest_, e.folded.size());
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const Entry& a, const Entry& b) { return a.folded[0] < b.folded[0]; });
  size_t k = 0;
  for (char32_t c = 0; c < 0x80; ++c) {
    ascii_from_[c] = static_cast<uint16_t>(k);
    while (k < entries_.size() && entries_[k].folded[0] == c) ++k;
  }
  ascii_from_[0x80] = static_cast<uint16_t>(k);
}

bool WordListGate::open(const WordIndex& index, std::u32string_view text) const {
  return !index.indexes(text) || index.has_any(list_);
}

bool WordListGate::word_at(std::u32string_view text, size_t p) const {
  if (p >= text.size()) return false;
  if (every_word_) return true;
  // Only the entries that open with the word's first character are compared.
  const char32_t first = fold_char(text[p]);
  size_t from = ascii_from_[0x80], to = entries_.size();
  if (first < 0x80) {
    from = ascii_from_[first];
    to = ascii_from_[first + 1];
  }
  if (from == to) return false;
  size_t e = p;
  while (e < text.size() && e - p <= longest_ && pattern_word_char(text[e])) ++e;
  bool seen = false;  // some entry opens with the character at `p`
  for (size_t i = from; i < to; ++i) {
    const Entry& f = entries_[i];
    if (f.folded[0] != first) continue;
    seen = true;
    if (f.whole ? f.folded.size() != e - p : f.folded.size() > e - p) continue;
    size_t k = 1;
    while (k < f.folded.size() && fold_char(text[p + k]) == f.folded[k]) ++k;
    if (k == f.folded.size()) return true;
  }
  // An empty word is the word at a place that holds none.
  return seen && empty_word_ && e == p;
}

std::vector<size_t> WordListGate::starts(const WordIndex& index, std::u32string_view text) const {
  if (index.indexes(text)) return index.starts_of(list_);
  return starts_where(text, word_starts(text), [this](std::u32string_view t, size_t p) { return word_at(t, p); });
}

std::vector<Match> WordListGate::find_all_at_words(const Regex& rx, const WordIndex& index,
                                                   std::u32string_view text) const {
  const std::vector<size_t> places = starts(index, text);
  if (places.empty()) return {};
  return find_all_at(rx, text, places);
}

std::vector<std::u32string_view> split_bars(std::u32string_view alternatives) {
  std::vector<std::u32string_view> out;
  size_t from = 0;
  int depth = 0;
  for (size_t i = 0; i < alternatives.size(); ++i) {
    const char32_t c = alternatives[i];
    if (c == U'\\') ++i;  // an escaped character is never a group or a bar
    else if (c == U'(') ++depth;
    else if (c == U')') --depth;
    else if (c == U'|' && depth == 0) {
      out.push_back(alternatives.substr(from, i - from));
      from = i + 1;
    }
  }
  out.push_back(alternatives.substr(from));
  return out;
}

}  // namespace tw::detail
