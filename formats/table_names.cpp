// The names of a table's cells, looked up by their words and spread by the
// detection's rule (detect/name_mentions.h).
#include "formats/table_names.h"

#include <algorithm>
#include <set>

#include "core/text.h"
#include "detect/name_mentions.h"

namespace tw {
namespace {

// Calls fn with each run of letters of `text`: its place and its lower case.
template <class Fn>
void each_letter_run(std::u32string_view text, Fn&& fn) {
  for (size_t i = 0; i < text.size();) {
    if (!is_letter(text[i])) {
      ++i;
      continue;
    }
    size_t e = i;
    while (e < text.size() && is_letter(text[e])) ++e;
    fn(i, e, to_lower(text.substr(i, e - i)));
    i = e;
  }
}

}  // namespace

void TableNames::add(std::u32string_view name) {
  std::u32string n(trim(name));
  if (n.empty()) return;
  // The rule reads a name by its words, so one name per word is enough:
  // a table of thousands of people sharing a word hands a cell one name.
  // It never spreads a single letter.
  bool fresh = false;
  each_letter_run(n, [&](size_t a, size_t b, std::u32string word) {
    if (b - a >= 2) fresh |= by_word_.try_emplace(std::move(word), names_.size()).second;
  });
  if (fresh) names_.push_back(std::move(n));
}

std::vector<std::pair<size_t, size_t>> TableNames::mentions(
    std::u32string_view text, const std::vector<std::pair<size_t, size_t>>& found) const {
  if (names_.empty()) return {};
  // The rule spreads a name's words in lower case, and a name found in
  // lower case in capitals too; a word inside the cell's own finds (an
  // e-mail address) is taken already.
  std::set<size_t> wanted;
  each_letter_run(text, [&](size_t a, size_t b, const std::u32string& word) {
    auto it = by_word_.find(word);
    if (it == by_word_.end()) return;
    const bool lower = text.substr(a, b - a) == word;
    if (!lower && to_lower(names_[it->second]) != names_[it->second]) return;
    if (std::any_of(found.begin(), found.end(), [&](const auto& f) { return a < f.second && f.first < b; })) return;
    wanted.insert(it->second);
  });
  if (wanted.empty()) return {};
  std::vector<std::u32string> names;
  for (size_t k : wanted) names.push_back(names_[k]);
  std::vector<std::pair<size_t, size_t>> out;
  for (const Span& s : name_word_mentions(text, names, found)) out.emplace_back(s.start(), s.end());
  return out;
}

}  // namespace tw
