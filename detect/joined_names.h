// Full names written as one word ('EllaMarsh', 'marshella', 'BJOERNSCHAEFER'):
// how such joined forms are told, the table of the run's known full names
// looked for as one word, and the prefix-tree pattern that finds thousands of
// literal words in one pass.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/interned.h"
#include "core/regex.h"

namespace tw {

// Positions inside a run of letters where a new CamelCase word starts.
std::vector<size_t> camel_boundaries(std::u32string_view run);
// "camel", "lcamel", "lower" or "upper" for `text` read as words of the given
// lengths; none for anything else.
std::optional<std::string> joined_style(std::u32string_view text, const std::vector<size_t>& lengths);
std::u32string join_fake(std::u32string_view stand_in, const std::string& style);
// True when the joined name at text[a:b] stands on its own.
bool joined_edges_ok(std::u32string_view text, size_t a, size_t b, const std::string& style);
// One pattern matching any of the words (longest preferred); each character
// goes through `piece` (default: escaped as a literal).
std::u32string trie_pattern(const std::vector<std::u32string>& words,
                            const std::function<std::u32string(char32_t)>& piece = nullptr);

// Accents removed (compatibility decomposition, combining marks dropped).
std::u32string fold_accents(std::u32string_view s);
// A word as its joined form writes it under a fold: "" keeps it, "ascii"
// removes accents, "de" writes umlauts and sharp s as two letters first.
std::u32string fold_word(std::u32string_view w, const std::string& fold);

// Many words looked for at once, letters compared as a caseless pattern
// compares them (by their simple case folds: "k", "K" and the Kelvin sign
// alike), found as the prefix-tree pattern of the same words finds them: the
// leftmost place where any word matches and, of the words matching there,
// the one that pattern's alternatives reach first (the longest unless two
// differ only by letters that fold alike). Each word is kept packed with a
// hash of its folded text; a table of people's joined names holds hundreds
// of thousands of words, which as one compiled pattern took some 300 MB to
// build.
class CaselessWords {
 public:
  // Adds `word` (not empty); false when it is there already, written exactly so.
  bool add(const std::u32string& word);
  // Sorts what `add` collected; called once before any search.
  void finish();
  bool empty() const { return words_.size() == 0; }
  struct Hit {
    size_t start, end;
  };
  // The first match at or after `from`.
  std::optional<Hit> search(std::u32string_view text, size_t from) const;
  // Whether `word` was added, written exactly so.
  bool contains(std::u32string_view word) const;

 private:
  struct Entry {
    uint64_t hash;  // of the word's folded text
    uint32_t word;
  };
  bool folded_in(char32_t c) const;
  std::vector<Entry>::const_iterator first_of(uint64_t hash) const;
  Interned<std::u32string> words_;
  std::vector<Entry> entries_;   // by hash once finished
  std::vector<uint64_t> filter_;  // one bit per slot of hash bits: a word may have it
  std::vector<bool> lengths_;    // by length: some word has it
  std::vector<char32_t> folded_letters_;  // every folded character of a word past ASCII, sorted
  bool ascii_[128] = {};         // the same for ASCII
};

class JoinedNames {
 public:
  struct Found {
    size_t start, end;
    std::u32string name;
    bool surname_first;
    std::string fold, style;
  };

  explicit JoinedNames(const std::vector<std::u32string>& names);
  explicit operator bool() const { return !forms_.empty(); }
  std::vector<Found> find(std::u32string_view text) const;
  // The known name's stand-in written the way its joined form was, or none.
  static std::optional<std::u32string> fake(const std::function<std::u32string(std::u32string_view)>& replace,
                                            std::u32string_view base_fake, std::u32string_view name, bool surname_first,
                                            const std::string& fold, const std::string& style);

 private:
  // A joined form by the hash of its lower-case text: the name it writes
  // (its place in names_), whether surname first, and its fold ("", "ascii",
  // "de" as 0, 1, 2). A run may know hundreds of thousands of names, so the
  // form's word lengths are made again from the name when met.
  struct Entry {
    uint64_t hash;
    uint32_t name;
    uint8_t fold;
    bool surname_first;
  };
  std::vector<std::u32string> names_;  // the known full names, NFC
  std::vector<Entry> entries_;          // by hash; a hash's entries in order of addition
  CaselessWords forms_;                 // the lower-case text of every form
};

}  // namespace tw
