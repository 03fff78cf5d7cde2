// The person rules of the chunk pass, shared by their two files: the helpers
// both read and the class that walks one chunk. person_rules.cpp holds the
// finders that gather names into the working list, person_candidates.cpp
// what turns that list into PERSON candidates. Private to those two files.
#pragma once

#include "detect/person_rules.h"
#include <algorithm>
#include <map>
#include <tuple>
#include <unordered_set>
#include "core/regex.h"
#include "core/text.h"
#include "detect/address_rules.h"
#include "detect/cyrillic/cyrillic_names.h"
#include "detect/language_seam.h"
#include "detect/label_reread.h"
#include "detect/layout_finders.h"
#include "detect/match_starts.h"
#include "detect/name_patterns.h"
#include "detect/name_words.h"
#include "detect/org/org_vocabulary.h"
#include "detect/pattern_flags.h"
#include "detect/chunk_pass.h"
#include "detect/prose_finders.h"
#include "detect/rare_pairs.h"
#include "detect/person_post.h"
#include "detect/resolution.h"
#include "detect/secret_rules.h"
#include "detect/start_scan.h"
#include "detect/tables_seam.h"
#include "detect/text_views.h"

namespace tw::detail::person_rules_impl {

using S = std::u32string;
using SV = std::u32string_view;
using T = NameScoreThresholds;

inline constexpr int PERSON_PRIO = 45;

// The last line of a stretch.
inline SV last_line(SV t) {
  size_t nl = t.rfind(U'\n');
  return nl == SV::npos ? t : t.substr(nl + 1);
}

inline bool in_gaz(SV lw) { return tables_seam::PLACES().contains(lw); }
inline bool en_given(SV lw) { return tables_seam::en_first_names().contains(lw); }
inline bool not_name(SV lw) { return tables_seam::NOT_NAMES().contains(lw); }

// Street words that are also English family names the name lists lack
// ("Margaret Court", "Lara Croft", "Glenn Close", "Andy Grove").
inline bool street_word_surname(SV w) {
  static const TextSet words{U"court", U"croft", U"close", U"grove", U"vale"};
  if (w.size() < 2 || !is_upper(w[0])) return false;
  for (size_t i = 1; i < w.size(); ++i)
    if (!is_lower(w[i])) return false;
  return words.count(LowerWord(w).view()) > 0;
}

// Common family names that are first of all ordinary words (colours, a few
// nouns), kept off as names alone but still a family name before a comma and
// a given name ("Brown, Mary"). Words that open a clause ("Best,", "Monday,",
// "North,") stay out: before a comma they are seldom anyone's name.
inline bool word_surname_before_comma(SV lw) {
  static const TextSet words{U"black", U"blue",    U"brown",   U"gray",  U"grey", U"green",
                             U"white", U"bond",    U"english", U"page",  U"sterling", U"swift"};
  return words.count(lw) > 0;
}

// Some range of `ranges` overlaps [s, e) and starts before it or ends after it.
inline bool overlaps_from_outside(size_t s, size_t e, const std::vector<Range>& ranges) {
  return std::any_of(ranges.begin(), ranges.end(), [&](const Range& r) {
    return r.first < e && s < r.second && (r.first < s || r.second > e);
  });
}

inline bool inside_entry(size_t s, size_t e, const std::vector<PersonEntry>& persons) {
  return std::any_of(persons.begin(), persons.end(), [&](const PersonEntry& p) { return p.start <= s && e <= p.end; });
}

inline bool overlaps_entry(size_t s, size_t e, const std::vector<PersonEntry>& persons) {
  return std::any_of(persons.begin(), persons.end(), [&](const PersonEntry& p) { return s < p.end && p.start < e; });
}

inline std::vector<Range> entry_ranges(const std::vector<PersonEntry>& persons) {
  std::vector<Range> out;
  for (const auto& p : persons) out.emplace_back(p.start, p.end);
  return out;
}

// The words that make a capitalised word after them a thing, a place or a
// time rather than a person: determiners, and prepositions of place and
// time unless a possessive follows the word ("in Rod's office").
inline const Regex& DETERMINER_BEFORE_RX() {
  static const Regex rx(
      UR"((?i)(?<![\w'’-])(?:the|a|an|this|these|those|my|your|our|their|its|his|her|some|any|every|each|no)[ \t]+\z)");
  return rx;
}

inline const Regex& PLACE_TIME_BEFORE_RX() {
  static const Regex rx(UR"((?i)(?<![\w'’-])(?:in|at|on|during|until|till|since|through|into)[ \t]+\z)");
  return rx;
}

// A negated auxiliary right after a word ("Ray wasn't", "Ray was n't").
inline const Regex& NEGATED_VERB_RX() {
  static const Regex rx(
      UR"([ \t]+(?:is|was|are|were|has|have|had|does|do|did|would|could|should|can|ca|wo|must)[ \t]?n['’]t\b)");
  return rx;
}

// An auxiliary or a linking verb right after a word: what any noun can do.
inline const Regex& AUXILIARY_AFTER_RX() {
  static const Regex rx(
      UR"([ \t]+(?:is|was|are|were|has|had|have|does|did|do|will|would|can|could|should|shall|may|might|must|also|still|)"
      UR"(just|already|never|then|ca|wo)(?![\w-]))");
  return rx;
}

// An adverb in -ly right after a word, before its verb ("Rod simply told").
inline const Regex& ADVERB_RX() {
  static const Regex rx(UR"([ \t]+[a-z]{2,}ly(?=[ \t]))");
  return rx;
}

// A possessive right after a word, followed by a lower-case word or a number.
inline const Regex& POSSESSIVE_AFTER_RX() {
  static const Regex rx(UR"([ \t]?['’]s[ \t]+[\p{Ll}\d])");
  return rx;
}

inline const Regex& PRONOUN_RX() {
  static const Regex rx(UR"((?<![\w'’-])(?:he|she|his|her|him|hers|himself|herself)(?![\w'’-]))");
  return rx;
}

// A greeting or sign-off just before a name, with or without its comma
// ("Hello, Bill", "Regards, Rose"): the project's one list of greetings.
inline const Regex& GREETING_BEFORE_RX() {
  static const Regex rx(U"(?i)(?<![\\w'’-])(?:" + std::u32string(tables_seam::GREETINGS()) + U")[ \\t]*,?[ \\t]*\\z");
  return rx;
}

// After a name that opens a sentence: a comma that addresses the reader
// ("Mark, I thought", "Earl," on its own line).
inline const Regex& ADDRESS_COMMA_RX() {
  static const Regex rx(
      UR"([ \t]*,[ \t]*(?:\n|\z|(?:I|you|we|thanks|thank|please|just|hope|here|sorry|can|could|would|will|do|did|)"
      UR"(are|is|have|let)\b))");
  return rx;
}

// Before a name that closes a sentence: a lower-case word and a comma
// ("You're right, Sue."), and what closes the sentence after it.
inline const Regex& COMMA_BEFORE_RX() {
  static const Regex rx(UR"((?<![\w'’-])(?!(?:and|or)\b)\p{Ll}[\p{Ll}'’]*[ \t]*,[ \t]*\z)");
  return rx;
}

inline const Regex& CAPITAL_COMMA_BEFORE_RX() {
  static const Regex rx(UR"((?<![\w'’-])\p{Lu}[\p{L}'’-]*[ \t]*,[ \t]*\z)");
  return rx;
}

inline const Regex& CLAUSE_END_RX() {
  static const Regex rx(UR"([ \t]*(?:[.!?]|\n|\z))");
  return rx;
}

// What joins two names of one list.
inline const Regex& LIST_GAP_RX() {
  static const Regex rx(UR"([ \t]*(?:,|&|/|,?[ \t]*(?:and|or))[ \t]*)");
  return rx;
}


class Rules {
 public:
  explicit Rules(ChunkState& st) : st_(st), text_(st.text), given_(tables_seam::name_lexicon().first),
                                   family_(tables_seam::name_lexicon().second) {}

  void part_one() {
    if (tracing()) trace_added().clear();
    step("model_persons", &Rules::model_persons);
    step("name_pairs", &Rules::name_pairs);
    step("family_first_short_given", &Rules::family_first_short_given);
    step("vietnamese_names", &Rules::vietnamese_names);
    step("barrelled_pairs", &Rules::barrelled_pairs);
    step("chat_party_names", &Rules::chat_party_names);
    step("rare_surname_pairs", &Rules::rare_surname_pairs);
    step("titles", &Rules::titles);
    step("collar_numbers", &Rules::collar_numbers);
    step("capital_titles", &Rules::capital_titles);
    step("kinship_titles", &Rules::kinship_titles);
    step("greetings_and_labels", &Rules::greetings_and_labels);
    step("name_label_lines", &Rules::name_label_lines);
    step("signoffs", &Rules::signoffs);
    step_ = "signature_names";
    for (auto [a, b] : _signature_names(st_.words, text_)) add(a, b, 0.6, true);
    step("lower_signoffs", &Rules::lower_signoffs);
    step("lower_pairs", &Rules::lower_pairs);
    step("vocatives", &Rules::vocatives);
    step("particle_extension", &Rules::particle_extension);
    step("particle_names", &Rules::particle_names);
    step("patronymic_names", &Rules::patronymic_names);
    step("last_first", &Rules::last_first);
    step("layout_finders", &Rules::layout_finders);
    step("cyrillic_names", &Rules::cyrillic_names);
    step("wordy_filter", &Rules::wordy_filter);
    step("header_filter", &Rules::header_filter);
    step("label_verbs_and_company_ends", &Rules::label_verbs_and_company_ends);
    step("buildings_after_place_labels", &Rules::buildings_after_place_labels);
  }

  void part_two() {
    step("person_words", &Rules::person_words);
    step("org_names", &Rules::org_names);
    step("people_in_orgs", &Rules::people_in_orgs);
    step("family_businesses", &Rules::family_businesses);
    step("spread_and_lists", &Rules::spread_and_lists);
    if (tracing()) report_trace();
    final_candidates();
  }

 private:
  ChunkState& st_;
  SV text_;
  const tables_seam::WordSet& given_;
  const tables_seam::WordSet& family_;
  std::vector<Range> orgs_exact_;
  NameSet person_words_;
  std::vector<Range> brand_ivs_;
  mutable S prefix_buf_;

  // The label before `s` on its line (see _line_prefix), as a view that stays
  // valid until the next call.
  SV line_prefix(size_t s, size_t n) const { return _line_prefix_view(text_, s, n, prefix_buf_); }

  void add(size_t s, size_t e, double score, bool slot) {
    if (s >= e) return;
    st_.persons.push_back({s, e, score});
    if (slot) st_.slot_set.insert({s, e});
    if (tracing()) trace_added().emplace(std::tuple{s, e, score}, step_);
  }
  // The development trace (set_person_trace): which step added each range.
  const char* step_ = "";
  void step(const char* name, void (Rules::*finder)()) {
    step_ = name;
    (this->*finder)();
  }
  static bool tracing();
  static std::map<std::tuple<size_t, size_t, double>, std::string>& trace_added();
  void report_trace() const;
  void add(Range r, double score, bool slot) { add(r.first, r.second, score, slot); }
  SV at(size_t s, size_t e) const { return slice(text_, s, e); }
  // Whether the chunk may hold one of these words (always, without an index of it).
  bool any_word(const FoldedWordList& words) const { return !st_.words.indexes(text_) || st_.words.has_any(words); }
  // The list `any_word` asks for, made once by each rule.
  static FoldedWordList whole_words(std::initializer_list<SV> words) {
    std::vector<S> folded;
    for (SV w : words) folded.push_back(fold_word(w));
    return FoldedWordList({}, std::move(folded));
  }

  // Whether every hyphen-joined part of a lower-case word is `listed` and no
  // never-a-name word ("smith-jones").
  template <class Listed>
  bool every_part(const S& word, Listed listed) const {
    for (size_t a = 0; a <= word.size();) {
      size_t b = std::min(word.find(U'-', a), word.size());
      S part = word.substr(a, b - a);
      if (!listed(part) || not_name(part)) return false;
      a = b + 1;
    }
    return true;
  }


  // ---- finders that gather names (person_rules.cpp) ----
  bool given_and_street_surname(size_t s, size_t e) const;
  std::vector<Match> pairs_at_word_starts(const Regex& rx, bool capitalised) const;
  void model_persons();
  bool building_line_above_street(size_t s, size_t e) const;
  size_t family_name_after(size_t e, const std::vector<S>& words) const;
  size_t family_name_before_verb(Range name, size_t model_end) const;
  size_t family_name_on_next_line(Range name) const;
  void vietnamese_names();
  static const NameSet& vietnamese_family();
  size_t vietnamese_family_before(size_t s, const S& first_word) const;
  void name_pairs();
  void family_first_short_given();
  void barrelled_pairs();
  void chat_party_names();
  void rare_surname_pairs();
  void titles();
  void collar_numbers();
  void capital_titles();
  void kinship_titles();
  void greetings_and_labels();
  void slot_match(const Match& m, bool field, int vg);
  void name_label_lines();
  void signoffs();
  void lower_signoffs();
  void lower_pairs();
  void vocatives();
  void particle_extension();
  void particle_names();
  size_t given_start(size_t particle) const;
  void patronymic_names();
  void last_first();
  bool capital_word_after(size_t e) const;
  static bool place_surname(const S& f);
  void layout_finders();
  void cyrillic_names();
  void wordy_filter();
  bool told_as_person(const PersonEntry& p) const;
  bool lone_family_name(SV lw) const;
  bool next_word_capitalised(size_t e) const;
  bool title_case_line(size_t s, size_t e) const;
  bool person_cue_around(const PersonEntry& p) const;
  bool sentence_start(size_t s) const;
  bool listed_with_name(const PersonEntry& p) const;
  void header_filter();
  void label_verbs_and_company_ends();
  bool building_after_place_label(const PersonEntry& p) const;
  void buildings_after_place_labels();

  // ---- from names to candidates (person_candidates.cpp) ----
  void person_words();
  void org_names();
  bool sur(SV w, const NameSet& brands) const;
  static bool title_case(SV w);
  void people_in_orgs();
  void family_businesses();
  void spread_and_lists();
  void repeated_names();
  void rare_family_spread();
  std::vector<Range> cap_items(const Match& m) const;
  bool ee_blocked(SV w) const;
  void slash_lists();
  void initial_lists();
  bool bare_surname(SV w) const;
  void paren_lists();
  void slug_names();
  std::vector<Range> slug_name_components(const NameSet& names, const std::vector<Range>& taken) const;
  void firm_phrases();
  bool opens_sentence(size_t s) const;
  bool per_phrase(size_t s, size_t e) const;
  void final_candidates();
};

}  // namespace tw::detail::person_rules_impl
