// Name propagation: detection finds a person's name in some places of a
// document and misses it in others (a signature, a header, a chart title, a
// sheet name, a property). The propagator learns the person names that a
// file's final plans hold and finds them again in every text of the file,
// also written without accents, transliterated ("oe" for "ö") or in capitals,
// giving each further occurrence the stand-in of the learned name written the
// same way. Text and changes in, changes out: no package types, so any
// handler that plans paragraph by paragraph can use it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/office/engine.h"

namespace tw::office {

// An ordinary English word, or a regular plural, past or -ing form of one
// (accents folded, any case). Answers are remembered per word, a bounded
// number, shared by all file threads.
bool dict_word(std::u32string_view t);
// The spelling without accents ("Jönsson" -> "Jonsson", "Ærø" -> "Aero").
std::u32string fold_accents(std::u32string_view s);
// The German and Nordic transliteration ("Jönsson" -> "Joensson").
std::u32string fold_translit(std::u32string_view s);
// `s` in capitals when every cased letter of `src` is a capital, in small
// letters when every one is small, else as it is.
std::u32string case_like(std::u32string_view src, std::u32string_view s);
// Small letters mapped one character at a time, so the length and every
// offset hold ("İ" gives "i", "ß" stays "ß").
std::u32string lower_each(std::u32string_view s);
// Lower-case words that are names and ordinary words or labels at once.
bool common_word(std::u32string_view lower);
// Lower-case field-label words that are never a name.
bool label_word(std::u32string_view lower);
// A title ("Mr", "Dr.", "Lady") ends the text, followed by white space.
bool title_before(std::u32string_view before);
// The name tokens of a text: a letter, word characters, apostrophes or
// hyphens, ending in a letter. (start, end) pairs.
std::vector<std::pair<size_t, size_t>> name_tokens(std::u32string_view text);

// Finds learned strings as whole words, the longest at each place, without
// overlaps. Strings are filed by their leading word, so a text is searched in
// one pass over its words whatever the number of strings.
class LiteralMatcher {
 public:
  LiteralMatcher(const std::vector<std::u32string>& strings, bool ci);
  struct Hit {
    size_t start, end;
  };
  std::vector<Hit> find_all(std::u32string_view text) const;
  bool empty() const { return by_lead_.empty(); }

 private:
  bool edge(char32_t c) const;
  bool ci_;
  std::unordered_map<std::u32string, std::vector<std::u32string>> by_lead_;
};

class NamePropagator {
 public:
  // The stand-in of a text as a person, empty when there is none.
  using FakeFn = std::function<std::u32string(std::u32string_view)>;
  explicit NamePropagator(FakeFn fake_fn);

  // Learns the PERSON changes of one text; only their ranges are read.
  void learn(std::u32string_view text, const std::vector<Rep>& reps);
  // Adds a value as it stands (a name learned by an enclosing file).
  void add_value(const std::u32string& value) { values_.insert(value); }
  // Builds the matchers from everything learned so far. The stand-ins found
  // before stay remembered: call `clear_cache` after learning more.
  void compile();
  void clear_cache() { cache_.clear(); }
  bool compiled() const { return exact_ != nullptr; }
  const std::set<std::u32string>& values() const { return values_; }

  // The stand-in for one matched spelling, or none.
  std::optional<std::u32string> fake(std::u32string_view s);
  // A learned name, or a spelling of one without accents or transliterated
  // (known once compiled).
  bool knows(std::u32string_view s) const;
  // The changes of the text plus a PERSON change for every further
  // occurrence of a learned name, except one a legal form follows (a
  // company's name); `ci` also finds spellings in any case.
  std::vector<Rep> extend(std::u32string_view text, const std::vector<Rep>& reps, bool ci = false);

 private:
  enum class Fold { none, accents, translit };
  struct Variant {
    std::u32string value;
    Fold fold;
  };
  void settle_lone();
  std::vector<Rep> extend_with(const LiteralMatcher* rx, std::u32string_view text, const std::vector<Rep>& reps);

  FakeFn fake_fn_;
  // Sorted, so that when two learned names share a folded spelling the same
  // one wins every time the file is read.
  std::set<std::u32string> values_;
  std::unique_ptr<LiteralMatcher> exact_, ci_;
  std::unordered_map<std::u32string, std::optional<std::u32string>> cache_;
  std::map<std::u32string, Variant> variants_;
  std::set<std::u32string> in_full_;
  std::set<std::u32string> lone_;
};

// The words of a CamelCase identifier ("PayAnnaBerg": "Pay", "Anna",
// "Berg") that `prop` learned, alone or run together ("Anna Berg"), each run
// a PERSON change whose stand-in is written without blanks. Words shorter than
// three letters and common words never count alone.
std::vector<Rep> camel_known(std::u32string_view text, NamePropagator& prop);

}  // namespace tw::office
