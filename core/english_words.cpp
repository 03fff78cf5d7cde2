// The ordinary-English-word test over the embedded word table.
#include "core/english_words.h"

#include <stdexcept>
#include <string>
#include <unordered_set>

#include "core/tables/english.h"
#include "core/text.h"

namespace tw {
namespace {

const std::unordered_set<std::u32string>& english_set() {
  static const std::unordered_set<std::u32string> words = [] {
    std::unordered_set<std::u32string> s;
    s.reserve(english::ENGLISH_WORDS->size());
    for (const std::string& w : *english::ENGLISH_WORDS) s.insert(from_utf8(w));
    if (s.empty()) throw std::runtime_error("the English word table is empty");
    return s;
  }();
  return words;
}

}  // namespace

bool english_word(std::u32string_view word) {
  const auto& set = english_set();
  std::u32string w = to_lower(word);
  if (set.count(w)) return true;
  struct Rule {
    std::u32string_view suffix, ending;
  };
  static constexpr Rule RULES[] = {{U"ies", U"y"}, {U"es", U""},  {U"s", U""},  {U"ed", U""},
                                   {U"ed", U"e"},  {U"ing", U""}, {U"ing", U"e"}};
  for (const Rule& r : RULES) {
    if (w.size() < r.suffix.size() + 3 || w.compare(w.size() - r.suffix.size(), r.suffix.size(), r.suffix) != 0)
      continue;
    std::u32string stem = w.substr(0, w.size() - r.suffix.size());
    stem += r.ending;
    if (set.count(stem)) return true;
  }
  return false;
}

}  // namespace tw
