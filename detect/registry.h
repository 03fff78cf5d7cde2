// The folder's person registry: the full person names a run replaced, their
// first and last words, and where any of them stands in a text as a person's
// name ("Tregarrow approved the budget", "PAYMENT TO TREGARROW",
// "ex-Tregarrow"), found with one prefix-tree pattern of every token.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/regex.h"

namespace tw {

// How careful a lone name part must be taken: "place" (also a town, country,
// region, religion or nation), "word" (also an ordinary word, title, brand or
// company word) or "" (only a name). A failing lookup gives "place". Cached
// for the life of the process; safe from any thread.
std::string name_risk(std::u32string_view word);

class PersonRegistry {
 public:
  using Keys = std::set<std::u32string>;

  // `full_names`: the full person names the run replaced; `org_words` and
  // `org_phrases`: the run's organisation words and phrases, which never
  // become name parts.
  explicit PersonRegistry(const std::vector<std::u32string>& full_names, const std::set<std::u32string>& org_words = {},
                          const std::vector<std::u32string>& org_phrases = {});
  PersonRegistry(PersonRegistry&&) noexcept;
  ~PersonRegistry();

  // The name words of a full name (titles dropped, capitals re-cased), or none
  // when it is no registry name: a comma or digit, or not two or three words.
  static std::optional<std::vector<std::u32string>> _words(std::u32string_view v);
  // The registry key of a full name: its name words joined by one blank.
  static std::optional<std::u32string> key(std::u32string_view v);
  // A word in capitals re-cased at its hyphens ("SMITH-JONES" -> "Smith-Jones").
  static std::u32string _title(std::u32string_view w);
  // The first word is a listed given name, or some word is only a name.
  static bool _name_like(const std::vector<std::u32string>& words);
  // Whether the word at [a, b) stands where a person's name does.
  static bool _name_position(std::u32string_view text, size_t a, size_t b);
  // Whether a word in lower case ("kwame") may stand somewhere as the word
  // of a registered name: a name's word is taken in lower case, as a text's
  // own names spread, where it is no English word, or where the place shows
  // a person when it is. A first reading notes such words, so that a
  // registry holding one reads the file again; the place is judged then.
  // Safe from any thread.
  static bool may_stand_in_lower_case(std::u32string_view word);
  // The line text before `a` when at most n characters long, else a NUL and
  // the last n characters (so line-start tests never match at the cut).
  static std::u32string _before(std::u32string_view text, size_t a, size_t n = 40);

  // False when no token was registered: such a registry is not used.
  explicit operator bool() const { return rx_ != nullptr; }
  // Some word is a word of a token whose keys are not all in `skip`.
  bool touches(const std::set<std::u32string>& words, const Keys& skip = {}) const;
  // The keys of the registry names the text writes in full.
  Keys written_in(std::u32string_view text) const;
  // The registry names standing as a person's name in the text, in text
  // order; names whose keys are all in `skip` (the text's own full names)
  // add nothing.
  std::vector<std::pair<size_t, size_t>> hits(std::u32string_view text, const Keys& skip = {}) const;
  // The same hits with the token's grade and why each was taken: "only a
  // name", "affix compound", "after a given name", "name position" or
  // "lower case".
  struct Hit {
    size_t start, end;
    std::string grade, reason;
  };
  std::vector<Hit> explained_hits(std::u32string_view text, const Keys& skip = {}) const;

  // Each token with its grade (the first grade a token got). A name's word
  // in lower case is a token too where it may stand in lower case: graded
  // "" where it is taken as a whole word anywhere, "word" where only a
  // person's place takes it.
  const std::map<std::u32string, std::string>& risk() const { return risk_; }
  // The keys a token stands for.
  const Keys* keys_of(const std::u32string& token) const;

 private:
  void add_token(const std::u32string& token, const std::string& grade, const std::u32string& key);

  std::map<std::u32string, std::string> risk_;
  std::map<std::u32string, Keys> src_;
  std::map<std::u32string, Keys> word_src_;
  std::unique_ptr<Regex> rx_;
  int pre_ = -1, tok_ = -1, post_ = -1;  // group numbers of the pattern
};

}  // namespace tw
