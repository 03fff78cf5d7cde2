// Shared shapes of the reference tables: word lists and sets, the splitting
// rules their stored texts follow, and the lazy holder that parses a table
// once, on first use, and then serves it to every thread without a lock.
#pragma once

#include <cstddef>
#include <functional>
#include <utility>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tw {

// Hash that lets a set of std::string be searched with a string_view.
struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

using WordList = std::vector<std::string>;
using WordSet = std::unordered_set<std::string, StringHash, std::equal_to<>>;
// Keyed word lists in their table order (class id, family, state, ...).
using NamedLists = std::vector<std::pair<std::string, WordList>>;
// The list stored under key, or nullptr.
const WordList* find_list(const NamedLists& lists, std::string_view key);

// A table built by Build on first use and kept for the life of the process.
// Function-local statics make a concurrent first use leave one finished
// object that every caller sees; afterwards reads take no lock.
template <class T, T (*Build)()>
struct Lazy {
  const T& get() const {
    static const T value = Build();
    return value;
  }
  const T& operator*() const { return get(); }
  const T* operator->() const { return &get(); }
};

// Split on any run of white space (blank, tab, CR, LF).
WordList split_words(std::string_view text);
// Split on single newlines; a trailing newline gives no empty entry.
WordList split_lines(std::string_view text);
// Newlines removed, split at bars, entries trimmed, empty entries dropped.
WordList split_bars(std::string_view text);
// Blanks and tabs trimmed from both ends.
std::string_view trim_blanks(std::string_view s);
WordSet to_set(const WordList& words);
// Lines "KEY: a|b|c" (a line ending in a bar continues on the next line).
NamedLists read_bar_lines(std::string_view text);
// Lines "KEY: a b c" (a line beginning with blanks continues the previous).
NamedLists read_word_lines(std::string_view text);

// A generated table file: a first line naming its generator, then sections.
// Each section starts with a line "@NAME" or "@NAME key"; the lines up to the
// next section are its body, joined by newlines. Sections come back in file
// order. Throws std::runtime_error when the text does not have that shape.
struct Section {
  std::string name;
  std::string key;
  std::string_view body;
};
std::vector<Section> read_sections(std::string_view text);
// The sections called name, as (key, entries): entries are the body's lines
// when by_lines, else its words. Throws std::runtime_error when none exists.
NamedLists section_lists(std::string_view text, std::string_view name, bool by_lines);
// The entries of the one section called name (see section_lists).
WordList section_list(std::string_view text, std::string_view name, bool by_lines);

}  // namespace tw
