// The vocabulary the picture's cover rules judge short recognised lines by:
// fixed word tables, the label patterns, read-only views of the detector's
// lexicons, and small tests on words and lines built from them. Every test is
// a pure function of its arguments and of process-wide read-only data; a
// lexicon or language model that cannot be had makes its view empty and its
// tests answer false, so the rules work from the fixed tables alone.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/regex.h"

namespace tw::ocr {

using WordSet = std::unordered_set<std::u32string>;

// Compatibility decomposition, combining marks removed, case folded.
std::u32string norm(std::u32string_view text);

// Fixed tables, all folded except US_STATES (upper-case codes).
const WordSet& TITLES();
const WordSet& STOP();
const WordSet& COMMON();
const WordSet& FORM_WORDS();
const WordSet& ROLE_WORDS();
const WordSet& JOB_WORDS();
const WordSet& ORG_WORDS();
const WordSet& ORG_NONNAME();
const WordSet& GEO_WORDS();
const WordSet& US_STATES();

// Label patterns, matched in any letter case.
const Regex& PERSON_LABEL();      // a label announcing a person's own data
const Regex& NOT_PERSON_LABEL();  // a label about something other than a person
const Regex& MONEY_LABEL();       // a label of an amount
const Regex& NONPERS_CTX();       // context: a number or date not about the person
const Regex& STRONG_ID_CTX();     // context: a number that is the person's own

// Lexicon views, built on first use: (given, family) names with their folded
// forms added; non-personal places; one-word organisation suffixes, dots trimmed.
const std::pair<WordSet, WordSet>& names();
const WordSet& places();
const WordSet& org_suffixes();

// The kinds of value the detector's field-label vocabulary reads in a label
// ("id", "org", "person", ...). Unguarded: the vocabulary is part of the
// system, and its failure reaches the caller of the plan.
std::set<std::string> label_kinds(std::u32string_view label);

// While a `StandInLookups` lives, the rules read these lookups in place of
// the detector's: how a test sees the plan with a failing label vocabulary,
// without name lists or without the language model's vectors. One at a time,
// and only while no other thread plans.
struct Lookups {
  std::function<std::set<std::string>(std::u32string_view)> label_kinds;  // unset: the detector's
  std::function<std::pair<WordSet, WordSet>()> name_lexicon;              // unset: the detector's; may throw
  bool language_model_missing = false;  // every vector and vocabulary question fails
};

class StandInLookups {
 public:
  explicit StandInLookups(Lookups lookups);
  ~StandInLookups();
  StandInLookups(const StandInLookups&) = delete;
  StandInLookups& operator=(const StandInLookups&) = delete;

  const Lookups& lookups() const { return lookups_; }
  const std::pair<WordSet, WordSet>& names() const { return names_; }

 private:
  Lookups lookups_;
  std::pair<WordSet, WordSet> names_;
};

// Word tests.
bool ordinary_word(std::u32string_view w);
bool vocabulary_word(std::u32string_view w);
bool cap_word(std::u32string_view w);
bool name_word(std::u32string_view w, const WordSet& first, const WordSet& last, bool strict = false);
bool vector_name(std::u32string_view w);
// `step` is -1 for a word before the name, +1 for one after it.
bool surname_like(std::u32string_view w, std::u32string_view rest, size_t n_words, int step);
bool caps_name(const std::vector<std::u32string>& words);

// Line tests.
bool form_words_only(std::u32string_view t);
bool office_line(std::u32string_view t);
bool orgish(std::u32string_view s);

// Offsets and labels (code-point offsets, end exclusive).
std::pair<size_t, size_t> token_bounds(std::u32string_view t, size_t a, size_t b);
size_t value_start(std::u32string_view s);
std::u32string own_label(std::u32string_view s);

}  // namespace tw::ocr
