// Russian and Ukrainian person-name grammar: every listed given name, short
// form and surname declined into the six cases (plus the colloquial vocative
// where it exists), any word analysed back to its name readings through one
// process-wide lexicon, surname and patronymic readings of unlisted words by
// their endings, and the Latin spellings of the listed given names. Detection
// reads it to find names in any case; the Cyrillic stand-ins read it to keep
// the case of the word they replace.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tw::ru_morph {

// The six case codes in their fixed order; "voc" is extra, never one of them.
inline constexpr std::string_view CASES[] = {"nom", "gen", "dat", "acc", "ins", "pre"};
inline constexpr std::string_view VOC = "voc";

// Case code to form, in case order ("voc" last when present).
using Forms = std::vector<std::pair<std::string, std::u32string>>;

// One reading of a word: kind "given", "dim" (short or familiar form) or
// "sur"; the dictionary form as the lists write it; gender "m" or "f"; the case.
struct Reading {
  std::string kind;
  std::u32string lemma;
  std::string gender;
  std::string grammatical_case;
  bool operator==(const Reading&) const = default;
};

using KeySet = std::unordered_set<std::u32string>;

// True for a letter of the Russian and Ukrainian alphabets (either case).
bool is_cyr(char32_t c);
// The same letters as a PCRE2 character class, for callers that match text.
inline constexpr std::u32string_view CYR_CLASS = U"[\u0410-\u042F\u0401\u0407\u0406\u0404\u0490\u0430-\u044F\u0451\u0457\u0456\u0454\u0491]";
// True when the text holds at least one such letter.
bool has_cyrillic(std::u32string_view text);

// Lookup key: Unicode lower case with every ё read as е.
std::u32string fold(std::u32string_view word);

// Declension class of a given name or short form ("ija", "jja", "a", "ja",
// "ij", "j", "soft_m", "soft_f", "cons_m", "indecl").
std::string given_class(std::u32string_view lemma, std::string_view gender);
// Forms of a given name or short form in dictionary form; endings are
// appended in lower case to the stem as written.
Forms given_forms(std::u32string_view lemma, std::string_view gender);
// Surname class of a masculine dictionary form: "poss", "adj", "adj2", "indecl" or "cons".
std::string sur_class(std::u32string_view masc);
// Forms of a surname from its masculine dictionary form.
Forms surname_forms(std::u32string_view masc, std::string_view gender);
// Forms of a patronymic from its nominative.
Forms patronymic_forms(std::u32string_view lemma);

// The lexicon: every case form of every listed name, built once per process.
// Lists and maps are shared and never change after construction.
struct Lex {
  std::vector<std::u32string> given_m, given_f;
  std::unordered_map<std::u32string, std::string> gender;  // folded given name -> "m"/"f"
  KeySet ambiguous;
  // Short form (as written) -> full names, in insertion order.
  std::vector<std::pair<std::u32string, std::vector<std::u32string>>> dims;
  // Folded full name -> its short forms in dims order, in insertion order.
  std::vector<std::pair<std::u32string, std::vector<std::u32string>>> dims_of;
  std::unordered_map<std::string, std::vector<std::u32string>> common;  // "m"/"f" -> common names
  std::vector<std::u32string> sur_ru, sur_m, uk_sur;
  std::unordered_map<std::u32string, std::vector<Reading>> forms;  // folded form -> readings
  KeySet known_sur;

  // The readings of a word in any letter case; empty when none.
  const std::vector<Reading>& analyze(std::u32string_view word) const;
  // The short forms of a full name (any letter case), or nullptr.
  const std::vector<std::u32string>* short_forms(std::u32string_view full) const;

  Lex();

 private:
  std::unordered_map<std::u32string, size_t> dims_of_index_;
};
const Lex& lexicon();

// Reading of an unlisted word by its surname ending: masculine dictionary form
// in the word's letter case, gender "m", "f" or "?", and the possible cases in
// order (the first is the default).
struct SurnameReading {
  std::u32string masc;
  std::string gender;
  std::vector<std::string> cases;
  bool operator==(const SurnameReading&) const = default;
};
// Patronymic reading: nominative in the word's letter case, gender, case.
struct PatronymicReading {
  std::u32string nominative;
  std::string gender;
  std::string grammatical_case;
  bool operator==(const PatronymicReading&) const = default;
};
std::optional<SurnameReading> surname_reading(std::u32string_view word);
// True when the word ends like a surname at all (shape only, 5+ characters).
bool strong_surname(std::u32string_view word);
std::optional<PatronymicReading> patronymic_reading(std::u32string_view word);
// A lower-case form in the letter case style of the word it was read from.
std::u32string restore_case(std::u32string_view word, std::u32string_view form);

// Lower-case Latin transliterations of a Cyrillic name (at most cap partial
// spellings are kept at each step), in order without repeats; empty when the
// name holds a character the table lacks.
std::vector<std::string> translits(std::u32string_view word, size_t cap = 24);
// The same with the Belarusian romanisation.
std::vector<std::string> translits_by(std::u32string_view word, size_t cap = 24);
// Every lower-case Latin spelling (3+ letters) of a listed given name or short form.
const std::unordered_set<std::string>& latin_given();

}  // namespace tw::ru_morph
