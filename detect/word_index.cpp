// Sorted case-folded words of a text, for gating whole-text pattern scans.
#include "detect/word_index.h"

#include <unicode/uchar.h>

#include <algorithm>

namespace tw::detail {

namespace {

char32_t fold_char(char32_t c) {
  if (c < 0x80) return (c >= U'A' && c <= U'Z') ? c + 0x20 : c;
  return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

bool starts_with(std::u32string_view s, std::u32string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// Exactly what \w matches in a pattern compiled for Unicode properties
// beyond ASCII: letters and numbers (combining marks are not word characters
// there, so they end a word here too).
bool pattern_word_char_beyond_ascii(char32_t c) {
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

std::u32string fold_word(std::u32string_view word) {
  std::u32string out(word);
  for (char32_t& c : out) c = fold_char(c);
  return out;
}

void WordIndex::build(std::u32string_view text) {
  text_ = text;
  folded_.clear();
  words_.clear();
  starts_.clear();
  folded_.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (!pattern_word_char(text[i])) {
      ++i;
      continue;
    }
    starts_.push_back(i);
    const size_t from = folded_.size();
    for (; i < text.size() && pattern_word_char(text[i]); ++i) folded_.push_back(fold_char(text[i]));
    words_.emplace_back(static_cast<uint32_t>(from), static_cast<uint32_t>(folded_.size() - from));
  }
  auto view = [this](const std::pair<uint32_t, uint32_t>& w) {
    return std::u32string_view(folded_.data() + w.first, w.second);
  };
  std::sort(words_.begin(), words_.end(), [&](const auto& a, const auto& b) { return view(a) < view(b); });
  words_.erase(std::unique(words_.begin(), words_.end(), [&](const auto& a, const auto& b) { return view(a) == view(b); }),
               words_.end());
}

bool WordIndex::has_prefix(std::u32string_view folded) const {
  // The first word not below the prefix is the only one that can start with it.
  size_t lo = 0, hi = words_.size();
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (word(mid) < folded) lo = mid + 1;
    else hi = mid;
  }
  return lo < words_.size() && starts_with(word(lo), folded);
}

bool WordIndex::has_word(std::u32string_view folded) const {
  size_t lo = 0, hi = words_.size();
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (word(mid) < folded) lo = mid + 1;
    else hi = mid;
  }
  return lo < words_.size() && word(lo) == folded;
}

bool WordIndex::has_any_prefix(const std::vector<std::u32string>& folded_prefixes) const {
  for (const std::u32string& p : folded_prefixes)
    if (has_prefix(p)) return true;
  return false;
}

WordGate::WordGate(const std::vector<std::u32string_view>& prefixes) {
  prefixes_.reserve(prefixes.size());
  for (std::u32string_view p : prefixes) prefixes_.push_back(fold_word(p));
  std::sort(prefixes_.begin(), prefixes_.end());
  // A prefix that another one starts with adds nothing: "pass" covers "password".
  std::vector<std::u32string> kept;
  for (auto& p : prefixes_)
    if (kept.empty() || !starts_with(p, kept.back())) kept.push_back(std::move(p));
  prefixes_ = std::move(kept);
}

}  // namespace tw::detail
