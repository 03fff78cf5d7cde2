// The trie of LiteralSearch.
#include "formats/pdf/literal_search.h"

#include <unicode/uchar.h>

#include "core/text.h"

namespace tw::pdf {

// add and find both go through here; a phrase is met only if both fold alike.
char32_t LiteralSearch::key(char32_t c) const {
  return caseless_ ? static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))) : c;
}

void LiteralSearch::add(std::u32string_view phrase, size_t id) {
  if (phrase.empty()) return;
  size_t at = 0;
  for (char32_t c : phrase) {
    char32_t k = key(c);
    auto it = nodes_[at].next.find(k);
    if (it == nodes_[at].next.end()) {
      // Growing the vector may move its nodes, so they are addressed by index and looked up again
      // afterwards.
      nodes_.emplace_back();
      size_t fresh = nodes_.size() - 1;
      nodes_[at].next.emplace(k, fresh);
      at = fresh;
    } else {
      at = it->second;
    }
  }
  if (nodes_[at].id < 0) nodes_[at].id = static_cast<long long>(id);
}

std::vector<LiteralSearch::Hit> LiteralSearch::find(std::u32string_view text) const {
  std::vector<Hit> hits;
  if (empty()) return hits;
  auto word = [](char32_t c) { return is_letter(c) || is_digit(c) || c == U'_'; };
  size_t i = 0;
  while (i < text.size()) {
    // A search starts only at the beginning of a word.
    if (i > 0 && word(text[i - 1])) {
      ++i;
      continue;
    }
    size_t at = 0, best_end = 0;
    long long best_id = -1;
    for (size_t j = i; j < text.size(); ++j) {
      auto it = nodes_[at].next.find(key(text[j]));
      if (it == nodes_[at].next.end()) break;
      at = it->second;
      // The walk goes on past a hit, and a later closed one replaces it: with "Ann" and "Ann Lee"
      // known, "Ann Lee," yields the longer, while "Anna" yields none.
      bool closed = j + 1 == text.size() || !word(text[j + 1]);
      if (nodes_[at].id >= 0 && closed) {
        best_end = j + 1;
        best_id = nodes_[at].id;
      }
    }
    if (best_id >= 0) {
      hits.push_back({i, best_end, static_cast<size_t>(best_id)});
      // Going on behind the hit keeps hits from overlapping.
      i = best_end;
    } else {
      ++i;
    }
  }
  return hits;
}

}  // namespace tw::pdf
