// The person rules of the chunk pass. Names are gathered in a working list of
// (start, end, score) entries, with the entries that came from a slot kept
// aside; only the last rule turns the list into PERSON candidates of priority
// 45, so among overlapping names the resolution keeps the longer one.
#include "detect/person_rules.h"

#include <algorithm>
#include <map>
#include <unordered_set>

#include "core/regex.h"
#include "core/text.h"
#include "detect/address_rules.h"
#include "detect/ee_surnames.h"
#include "detect/language_seam.h"
#include "detect/label_reread.h"
#include "detect/match_starts.h"
#include "detect/name_patterns.h"
#include "detect/name_words.h"
#include "detect/org/org_vocabulary.h"
#include "detect/pattern_flags.h"
#include "detect/pending_rules.h"
#include "detect/person_post.h"
#include "detect/resolution.h"
#include "detect/secret_rules.h"
#include "detect/start_scan.h"
#include "detect/tables_seam.h"
#include "detect/text_views.h"

namespace tw::detail {

namespace {

using S = std::u32string;
using SV = std::u32string_view;
using T = NameScoreThresholds;

constexpr int PERSON_PRIO = 45;

// The last line of a stretch.
SV last_line(SV t) {
  size_t nl = t.rfind(U'\n');
  return nl == SV::npos ? t : t.substr(nl + 1);
}

bool in_gaz(SV lw) { return tables_seam::PLACES().contains(lw); }
bool en_given(SV lw) { return tables_seam::en_first_names().contains(lw); }
bool not_name(SV lw) { return tables_seam::NOT_NAMES().contains(lw); }

// Street words that are also English family names the name lists lack
// ("Margaret Court", "Lara Croft", "Glenn Close", "Andy Grove").
bool street_word_surname(SV w) {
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
bool word_surname_before_comma(SV lw) {
  static const TextSet words{U"black", U"blue",    U"brown",   U"gray",  U"grey", U"green",
                             U"white", U"bond",    U"english", U"page",  U"sterling", U"swift"};
  return words.count(lw) > 0;
}

// Some range of `ranges` overlaps [s, e) and starts before it or ends after it.
bool overlaps_from_outside(size_t s, size_t e, const std::vector<Range>& ranges) {
  return std::any_of(ranges.begin(), ranges.end(), [&](const Range& r) {
    return r.first < e && s < r.second && (r.first < s || r.second > e);
  });
}

bool inside_entry(size_t s, size_t e, const std::vector<PersonEntry>& persons) {
  return std::any_of(persons.begin(), persons.end(), [&](const PersonEntry& p) { return p.start <= s && e <= p.end; });
}

bool overlaps_entry(size_t s, size_t e, const std::vector<PersonEntry>& persons) {
  return std::any_of(persons.begin(), persons.end(), [&](const PersonEntry& p) { return s < p.end && p.start < e; });
}

std::vector<Range> entry_ranges(const std::vector<PersonEntry>& persons) {
  std::vector<Range> out;
  for (const auto& p : persons) out.emplace_back(p.start, p.end);
  return out;
}

// The words that make a capitalised word after them a thing, a place or a
// time rather than a person: determiners, and prepositions of place and
// time unless a possessive follows the word ("in Rod's office").
const Regex& DETERMINER_BEFORE_RX() {
  static const Regex rx(
      UR"((?i)(?<![\w'’-])(?:the|a|an|this|these|those|my|your|our|their|its|his|her|some|any|every|each|no)[ \t]+\z)");
  return rx;
}

const Regex& PLACE_TIME_BEFORE_RX() {
  static const Regex rx(UR"((?i)(?<![\w'’-])(?:in|at|on|during|until|till|since|through|into)[ \t]+\z)");
  return rx;
}

// A negated auxiliary right after a word ("Ray wasn't", "Ray was n't").
const Regex& NEGATED_VERB_RX() {
  static const Regex rx(
      UR"([ \t]+(?:is|was|are|were|has|have|had|does|do|did|would|could|should|can|ca|wo|must)[ \t]?n['’]t\b)");
  return rx;
}

// An auxiliary or a linking verb right after a word: what any noun can do.
const Regex& AUXILIARY_AFTER_RX() {
  static const Regex rx(
      UR"([ \t]+(?:is|was|are|were|has|had|have|does|did|do|will|would|can|could|should|shall|may|might|must|also|still|)"
      UR"(just|already|never|then|ca|wo)(?![\w-]))");
  return rx;
}

// An adverb in -ly right after a word, before its verb ("Rod simply told").
const Regex& ADVERB_RX() {
  static const Regex rx(UR"([ \t]+[a-z]{2,}ly(?=[ \t]))");
  return rx;
}

// A possessive right after a word, followed by a lower-case word or a number.
const Regex& POSSESSIVE_AFTER_RX() {
  static const Regex rx(UR"([ \t]?['’]s[ \t]+[\p{Ll}\d])");
  return rx;
}

const Regex& PRONOUN_RX() {
  static const Regex rx(UR"((?<![\w'’-])(?:he|she|his|her|him|hers|himself|herself)(?![\w'’-]))");
  return rx;
}

// A greeting or sign-off just before a name, with or without its comma
// ("Hello, Bill", "Regards, Rose"): the project's one list of greetings.
const Regex& GREETING_BEFORE_RX() {
  static const Regex rx(U"(?i)(?<![\\w'’-])(?:" + std::u32string(tables_seam::GREETINGS()) + U")[ \\t]*,?[ \\t]*\\z");
  return rx;
}

// After a name that opens a sentence: a comma that addresses the reader
// ("Mark, I thought", "Earl," on its own line).
const Regex& ADDRESS_COMMA_RX() {
  static const Regex rx(
      UR"([ \t]*,[ \t]*(?:\n|\z|(?:I|you|we|thanks|thank|please|just|hope|here|sorry|can|could|would|will|do|did|)"
      UR"(are|is|have|let)\b))");
  return rx;
}

// Before a name that closes a sentence: a lower-case word and a comma
// ("You're right, Sue."), and what closes the sentence after it.
const Regex& COMMA_BEFORE_RX() {
  static const Regex rx(UR"((?<![\w'’-])(?!(?:and|or)\b)\p{Ll}[\p{Ll}'’]*[ \t]*,[ \t]*\z)");
  return rx;
}

const Regex& CAPITAL_COMMA_BEFORE_RX() {
  static const Regex rx(UR"((?<![\w'’-])\p{Lu}[\p{L}'’-]*[ \t]*,[ \t]*\z)");
  return rx;
}

const Regex& CLAUSE_END_RX() {
  static const Regex rx(UR"([ \t]*(?:[.!?]|\n|\z))");
  return rx;
}

// What joins two names of one list.
const Regex& LIST_GAP_RX() {
  static const Regex rx(UR"([ \t]*(?:,|&|/|,?[ \t]*(?:and|or))[ \t]*)");
  return rx;
}

class Rules {
 public:
  explicit Rules(ChunkState& st) : st_(st), text_(st.text), given_(tables_seam::name_lexicon().first),
                                   family_(tables_seam::name_lexicon().second) {}

  void part_one() {
    model_persons();
    name_pairs();
    family_first_short_given();
    vietnamese_names();
    barrelled_pairs();
    chat_party_names();
    rare_surname_pairs();
    titles();
    capital_titles();
    greetings_and_labels();
    name_label_lines();
    signoffs();
    for (auto [a, b] : _signature_names(st_.words, text_)) add(a, b, 0.6, true);
    lower_signoffs();
    lower_pairs();
    vocatives();
    particle_extension();
    particle_names();
    patronymic_names();
    last_first();
    layout_finders();
    cyrillic_names();
    wordy_filter();
    header_filter();
    label_verbs_and_company_ends();
  }

  void part_two() {
    person_words();
    org_names();
    people_in_orgs();
    family_businesses();
    spread_and_lists();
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
  }
  void add(Range r, double score, bool slot) { add(r.first, r.second, score, slot); }
  SV at(size_t s, size_t e) const { return slice(text_, s, e); }
  // Whether the chunk may hold one of these lower-case words (always, without an index of it).
  bool any_word(std::initializer_list<SV> words) const {
    return !st_.words.indexes(text_) ||
           std::any_of(words.begin(), words.end(), [&](SV w) { return st_.words.has_word(fold_word(w)); });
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

  // ---- part one ----

  // A known given name and a street word that is also a family name, standing
  // where no street's name stands: "Spoke to Margaret Court", but not "12
  // Kings Court", "lives on Elizabeth Close", "Victoria Court, Leeds" or
  // "Hampton Court Palace".
  bool given_and_street_surname(size_t s, size_t e) const {
    static const Regex cap_after(U"[ \\t]+[" + S(UP) + U"]");
    auto words = blank_words(text_, s, e);
    if (words.size() != 2) return false;
    SV first = at(words[0].first, words[0].second), second = at(words[1].first, words[1].second);
    S a = lower_word(first);
    if (!_is_cap(first) || !en_given(a) || not_name(a) || COMMON_LOWER().count(a) || in_gaz(a)) return false;
    if (!street_word_surname(second)) return false;
    if (cap_after.match_at(text_, e) || _org_after(text_, e)) return false;
    return !_street_context(text_, s, e);
  }

  // The pair patterns only look ahead, so every word start is tried; a pair
  // only counts when its first word is an English given name, so only such
  // word starts are tried at all.
  std::vector<Match> pairs_at_word_starts(const Regex& rx, bool capitalised) const {
    std::vector<Match> out;
    auto ascii_lower = [](char32_t c) { return c >= U'a' && c <= U'z'; };
    const size_t min_len = capitalised ? 2 : 3;
    thread_local S key;  // reused: one allocation for all the words of a text
    for (size_t i = 0; i < text_.size(); ++i) {
      char32_t c = text_[i];
      bool head = capitalised ? (c >= U'A' && c <= U'Z') : ascii_lower(c);
      if (!head || (i > 0 && (word_char(text_[i - 1]) || ascii_lower(text_[i - 1])))) continue;
      size_t e = i + 1;
      while (e < text_.size() && ascii_lower(text_[e])) ++e;
      // Both patterns want blanks and a second word right after the first word.
      bool shaped = e - i >= min_len && e - i <= 16 && e < text_.size() && (text_[e] == U' ' || text_[e] == U'\t');
      if (shaped) {
        key.assign(text_.substr(i, e - i));
        key[0] = capitalised ? key[0] + 32 : key[0];
      }
      if (!shaped || !tables_seam::en_first_names().count(key)) {
        i = e - 1;
        continue;
      }
      Match m;
      if (rx.match_at(text_, i, &m)) out.push_back(std::move(m));
    }
    return out;
  }

  void model_persons() {
    for (const auto& ent : st_.model_entities)
      if (ent.label == "ORG") st_.model_orgs.emplace_back(ent.start, ent.end);
    st_.orgs = st_.model_orgs;
    // A model span is cut at line breaks, and at the angle brackets of markup,
    // which never stand inside a name ("Kemal Öztürk>Morning").
    std::vector<Range> pieces;
    for (auto [s, e] : st_.model_persons) {
      size_t a = s;
      while (a < e) {
        size_t nl = a;
        while (nl < e && text_[nl] != U'\n' && text_[nl] != U'<' && text_[nl] != U'>') ++nl;
        size_t ps = a, pe = nl;
        while (ps < pe && space_char(text_[ps])) ++ps;
        while (pe > ps && space_char(text_[pe - 1])) --pe;
        if (pe > ps) pieces.emplace_back(ps, pe);
        a = nl + 1;
      }
    }
    st_.model_persons = pieces;
    for (auto [s, e] : pieces) {
      auto words = words_of(at(s, e));
      S last = lower_word(strip_ends(words.back(), U".,;:"));
      if (words.size() >= 2 && (tables_seam::ORG_SUFFIXES().count(last) || ORG_TAIL_WORDS().count(last))) {
        st_.orgs.emplace_back(s, e);
        continue;
      }
      std::vector<SV> views(words.begin(), words.end());
      if (words.size() >= 2 && street_suffix_word(words.back()) && !_first_last(views) &&
          !given_and_street_surname(s, e))
        continue;
      if (_house_street(text_, s, e)) continue;
      if (MERCHANT_FIELD_RX().contains(line_prefix(s, 40)) && !_lexicon_backed(words)) continue;
      // The tagger can leave out a family-name prefix written apart ("Ó |
      // Briain"), and stop on a particle or a Vietnamese middle name before
      // a given name it reads as an ordinary word ("Nguyen Van | An", "Tran
      // Thi | My"); the word beside the span belongs to the name, and the
      // trim below judges it.
      static const Regex prefix_before(UR"((?<![\w'’-])(\p{Lu}\p{Ll}{0,2})[ \t]+\z)");
      size_t ts = s;
      Match pm;
      SV lead = before(text_, s, 8);
      if (prefix_before.search(lead, pm) && GAELIC_PREFIXES().count(LowerWord(pm.str(lead, 1)).view()))
        ts = s - (lead.size() - pm.start(1));
      size_t te = e;
      static const Regex next_word(UR"([ \t]([\p{Lu}][\p{Ll}]+)(?![\w'’-]))");
      Match nx;
      S last_word = lower_word(words.back());
      if (words.size() >= 2 && (INNER_PARTICLES().count(last_word) || VI_MIDDLE_NAMES().count(last_word)) &&
          next_word.match_at(text_, e, &nx))
        te = nx.end();
      if (te == e) te = family_name_after(e, words);
      if (ts == s) ts = vietnamese_family_before(s, words.front());
      if (auto r = _trim_name(text_, ts, te)) {
        add(*r, 0.85, false);
        continue;
      }
      SV piece = at(s, e);
      bool lower_names = words.size() <= 3 && lower_word(piece) == piece &&
                         std::all_of(words.begin(), words.end(), [&](const S& w) {
                           return w.size() >= 3 && all_letters(w) && (given_.count(w) || family_.count(w)) &&
                                  !not_name(w) && !COMMON_LOWER().count(w);
                         });
      if (lower_names) add(s, e, 0.6, false);
    }
  }

  // The tagger can stop before a family name that is an English word too
  // ("Paris Hilton | Young"): after a given and a middle name, both listed as
  // given names, a common family name that ends the run of capitalised words
  // belongs to the name. Returns where the name ends.
  size_t family_name_after(size_t e, const std::vector<S>& words) const {
    static const Regex next_word(U"[ \\t]+([" + S(UP) + U"][" + S(LO) + UR"(]+)(?![\w'’-])(?![ \t]+\p{Lu}))");
    if (words.size() != 2 || !std::all_of(words.begin(), words.end(), [&](const S& w) {
          return _is_cap(w) && given_.count(LowerWord(w).view()) && !not_name(lower_word(w));
        }))
      return e;
    Match m;
    if (!next_word.match_at(text_, e, &m)) return e;
    SV W = m.str(text_, 1);
    S w = lower_word(W);
    auto rank = census_rank_of(w);
    if (!_surname_word(w) || !rank || *rank >= T::COMMON_SURNAME_RANK || not_name(w) || in_gaz(w) ||
        tables_seam::TITLES().count(w) || street_suffix_word(W) || LOC_ORG_WORDS().count(w) ||
        ORG_FORM_WORDS().count(w) || tables_seam::ORG_SUFFIXES().count(w) || _org_after(text_, m.end()) ||
        PLACE_AFTER_RX().match_at(after(text_, m.end(), 30), 0))
      return e;
    return m.end();
  }

  // The tagger can also start a Vietnamese name on its middle name when the
  // family name before it is an English word too ("Do | Van Hung"): that
  // family name belongs to the name. Returns where the name starts.
  // A Vietnamese family name, the middle name Van or Thi and a given name
  // ("Do Van Hung", "Tran Thi My"): the middle name marks the three words as
  // one name whether or not the model reads them, and the given name is
  // often also an English word ("My", "An").
  void vietnamese_names() {
    if (!any_word({U"van", U"văn", U"thi", U"thị"})) return;
    static const S word = U"[" + S(UP) + UR"(]\p{Ll}*+)";
    static const Regex rx(UR"((?<![\w'’-])()" + word + UR"()[ \t]+()(?:Van|Văn|Thi|Thị)[ \t]+)" + word +
                          UR"((?:[ \t]+)" + word + UR"()?(?![\w'’@-]))");
    for (const Match& m : rx.find_all(text_)) {
      size_t s = m.start(1), e = m.end();
      if (!vietnamese_family().count(LowerWord(m.str(text_, 1)).view())) continue;
      if (_org_after(text_, e) || overlaps_from_outside(s, e, st_.model_orgs) ||
          non_person_field(line_prefix(s, 40)))
        continue;
      add(s, e, 0.6, false);
    }
  }

  static const NameSet& vietnamese_family() {
    static const NameSet family = [] {
      NameSet v;
      for (const auto& [key, names] : tables_seam::name_classes())
        if (key == "vi:L")
          for (const S& n : names) v.insert(lower_word(n));
      return v;
    }();
    return family;
  }

  size_t vietnamese_family_before(size_t s, const S& first_word) const {
    static const NameSet middle{U"van", U"văn", U"thi", U"thị"};
    const NameSet& family = vietnamese_family();
    static const Regex word_before(U"(?<![\\w'’-])([" + S(UP) + UR"(]\p{L}*+)[ \t]+\z)");
    Match m;
    SV b = before(text_, s, 24);
    if (!middle.count(LowerWord(first_word).view()) || !word_before.search(b, m) || !family.count(LowerWord(m.str(b, 1)).view()))
      return s;
    return s - b.size() + m.start(1);
  }

  void name_pairs() {
    static const Regex street_after(U"[ \\t]+" + STREET_SUFFIX + U"\\b\\.?");
    for (const Match& m : pairs_at_word_starts(PAIR_RX(), true)) {
      size_t s = m.start(1), e = m.end(1);
      SV A = m.str(text_, 2), B = m.str(text_, 3);
      S a = lower_word(A), b = lower_word(B);
      if (!en_given(a) || (not_name(a) && !NAMEY_FIRST().count(a))) continue;
      // A given name that is also a town, a state or a firm ("Sydney",
      // "Florence", "Austin") names a person before a family name that is no
      // word and no place ("Sydney Chan"): towns, teams and firms are not
      // called so, while "Dallas Cowboys" or "London Bridge" end on a word.
      const bool placed_pair = _place_or_firm_given(A) && _surname_word(b) && !tables_seam::english().count(b) &&
                               !in_gaz(b) && !tables_seam::world_places().count(b) && !not_name(b) && !_wordlike(B);
      if (PAIR_BAD_FIRST().count(a) && !(NAMEY_FIRST().count(a) && !not_name(b) && !_wordlike(B)) && !placed_pair)
        continue;
      if (!_surname_word(b) && !_country_surname(b) && !given_and_street_surname(s, e)) continue;
      if (tables_seam::EPONYMOUS_BRANDS().count(a) && tables_seam::EPONYMOUS_BRANDS().count(b)) continue;
      if (COMMON_LOWER().count(a) && street_suffix_word(B)) continue;
      if (street_after.match_at(text_, e) || _org_after(text_, e) ||
          PLACE_AFTER_RX().match_at(after(text_, e, 30), 0))
        continue;
      if (overlaps_from_outside(s, e, st_.model_orgs) || overlaps_from_outside(s, e, st_.model_persons)) continue;
      for (const Range& r : st_.model_orgs)
        if (r == Range{s, e}) orgs_exact_.push_back(r);
      if (non_person_field(line_prefix(s, 40))) continue;
      add(s, e, 0.55, false);
    }
  }

  // A family name before a two-letter given name that is also a common word
  // ("Li Na", "Tran My", "Le An"), which the model often passes over. The
  // pair must stand alone: no capitalised word right before it unless that
  // word introduces a person ("Dear", "with"), and no capitalised word, joined
  // word or company form right after it.
  void family_first_short_given() {
    static const Regex capitalised_before(UR"((?:^|[^\w'’-])\p{Lu}[\w'’-]*\.?[ \t]+\z)");
    static const Regex cue_before(
        UR"((?:^|\W)(?:dear|hi|hello|hey|thanks|to|from|cc|attn|per|mr|mrs|ms|dr|for|with|by)\.?[ \t]+\z)",
        PCRE2_CASELESS);
    for (const Match& m : _short_given_pairs(text_)) {
      size_t s = m.start(1), e = m.end(2);
      S family = lower_word(m.str(text_, 1)), given = lower_word(m.str(text_, 2));
      if (!two_letter_given().count(given) || !_surname_word(family) || tables_seam::english().count(family)) continue;
      if (not_name(family) || tables_seam::TITLES().count(family) || in_gaz(family)) continue;
      if (_trim_name(text_, s, e) != Range{s, e}) continue;
      const S lead = _line_prefix(text_, s, 30);
      if (capitalised_before.contains(lead) && !cue_before.contains(lead)) continue;
      if (_org_after(text_, e) || PLACE_AFTER_RX().match_at(after(text_, e, 30), 0)) continue;
      if (overlaps_entry(s, e, st_.persons) || non_person_field(line_prefix(s, 40))) continue;
      add(s, e, 0.55, false);
    }
  }

  // A given name before a double-barrelled family name whose every part is a
  // listed family name ("Eluned Pritchard-Jones", "OLUWAKEMI SMITH-JONES"):
  // such a family name vouches for a given name the lists lack, as long as
  // that word reads as a name and not as an ordinary word.
  void barrelled_pairs() {
    if (text_.find(U'-') == SV::npos) return;
    static const S cap_word = U"[" + S(UP) + UR"(][\w'’]+)";
    static const Regex rx(UR"((?<![\w'’\-.@/])()" + cap_word + UR"()[ \t]+()" + cap_word + U"(?:-" + cap_word +
                          UR"(){1,2})(?![\w@'’-]|\.\w))");
    static const Regex street_after(U"[ \\t]+" + STREET_SUFFIX + U"\\b\\.?");
    for (const Match& m : rx.find_all(text_)) {
      SV G = m.str(text_, 1), F = m.str(text_, 2);
      bool caps = is_all_caps(G) && is_all_caps(F);
      if (!caps && (!_is_cap(G) || is_all_caps(G) || is_all_caps(F))) continue;
      S g = lower_word(G), f = lower_word(F);
      const bool barrelled = every_part(f, [](const S& part) { return _surname_word(part); });
      if (!barrelled || not_name(g) || COMMON_LOWER().count(g) || in_gaz(g)) continue;
      bool given = given_.count(g) > 0 ||
                   (!caps && _namey(G) && !_wordlike(G) && !_ordinary_word(G) && !tables_seam::english().count(g));
      if (!given) continue;
      size_t s = m.start(1), e = m.end(2);
      if (street_after.match_at(text_, e) || _org_after(text_, e) ||
          PLACE_AFTER_RX().match_at(after(text_, e, 30), 0) || overlaps_from_outside(s, e, st_.model_orgs) ||
          non_person_field(line_prefix(s, 40)))
        continue;
      add(s, e, 0.55, false);
    }
  }

  void chat_party_names() {
    for (auto [a, b] : _chat_party_names(text_))
      if (!overlaps_entry(a, b, st_.persons)) add(a, b, 0.6, false);
  }

  void rare_surname_pairs() {
    for (const auto& p : _rare_surname_pairs(st_, orgs_exact_)) add(p.start, p.end, 0.55, false);
    if (orgs_exact_.empty()) return;
    std::erase_if(st_.orgs, [&](const Range& r) {
      return std::find(orgs_exact_.begin(), orgs_exact_.end(), r) != orgs_exact_.end();
    });
  }

  void titles() {
    static const Regex lead_word(UR"([A-Z][a-z]+(?:['’-][A-Z][a-z]+)?)");
    if (!TITLE_GATE().open(st_.words, text_)) return;
    for (const Match& m : TITLE_RX().find_all(text_)) {
      if (auto r = _trim_name(text_, m.start(1), m.end(1))) {
        add(*r, 0.8, true);
        continue;
      }
      Match w;
      if (!lead_word.match_at(text_, m.start(1), &w)) continue;
      S lw = lower_word(w.str(text_));
      if (family_.count(lw) && !tables_seam::TITLES().count(lw)) add(w.start(), w.end(), 0.8, true);
    }
  }

  // An address block or heading in capitals writes the courtesy title in
  // capitals too ("MS OLUWAKEMI ADEBAYO-SMITH"). A listed given name right
  // after the title and a name word after it make it a name, so "MS EXCEL
  // GUIDE" or "DR PEPPER" stay.
  void capital_titles() {
    if (!any_word({U"mr", U"mrs", U"ms", U"miss", U"mx", U"dr", U"prof", U"sir", U"dame", U"lady", U"lord"})) return;
    static const S word = U"[" + S(UP) + U"]{2,}(?:['’-][" + S(UP) + U"]{2,})?";
    static const Regex rx(U"(?<![\\w'’-])(?:MR|MRS|MS|MISS|MX|DR|PROF|SIR|DAME|LADY|LORD)\\.?[ \\t]+(" + word +
                          U"(?:[ \\t]+" + word + U"){1,2})(?![\\w'’-])");
    for (const Match& m : rx.find_all(text_)) {
      auto ws = words_of(m.str(text_, 1));
      S first = lower_word(ws.front());
      if (!given_.count(first) || not_name(first)) continue;
      bool named = std::all_of(ws.begin() + 1, ws.end(), [&](const S& w) {
        S lw = lower_word(w);
        S cap = lw;
        cap[0] = to_upper(S(1, cap[0]))[0];
        return !not_name(lw) && _vocative_word(cap, given_, family_);
      });
      if (named) add(m.start(1), m.end(1), 0.8, true);
    }
  }

  void greetings_and_labels() {
    for (const Match& m : _greetings(st_.words, text_)) slot_match(m, false, 1);
    for (const Match& m : _field_persons(st_.words, text_)) slot_match(m, true, 2);
  }

  void slot_match(const Match& m, bool field, int vg) {
    size_t vs = m.start(vg), ve = m.end(vg);
    SV value = at(vs, ve);
    auto vw = blank_words(text_, vs, ve);
    if (vw.empty()) return;
    SV first = at(vw[0].first, vw[0].second);
    S first_clean = strip_ends(first, U",.;:!?'\u2019");
    bool titled = field && m.matched(1) && m.end(1) > m.start(1);
    bool strong_slot = field && !WEAK_PERSON_LABEL().match_at(text_, m.start());
    S lf = lower_word(first_clean);
    bool slot_name = strong_slot && _is_cap(first_clean) && (given_.count(lf) || family_.count(lf)) &&
                     !HARD_NOT_SURNAME().count(lf);
    static const Regex single_initial(UR"([A-Z]\.)");
    if (not_name(lf) && !single_initial.full_match(first) && !slot_name) return;
    SV before30 = last_line(before(text_, m.start(), 30));
    if (field && strong_slot && !titled) {
      Match c;
      if (CELL_LF_RX().match_at(text_, vs, &c) && at(c.start(), c.end()).find(U'\n') == SV::npos) {
        static const Regex cell_end(UR"([ \t]*(?:\z|\n|  |\t|[|;(]|,[ \t]*\d))");
        if (cell_end.match_at(text_, c.end()) && !THING_NAME_LABEL().contains(before30) &&
            _cell_name(at(c.start(), c.end()), _overlaps(c.start(), c.end(), st_.model_persons))) {
          add(vs, c.end(), 0.7, true);
          return;
        }
      }
    }
    if (_is_cap(first_clean) && !has_digit(first_clean) && first.find(U'@') == SV::npos) {
      auto trimmed = _trim_name(text_, vs, ve, slot_name);
      if (field && !titled && trimmed) {
        if (PARTY_LABEL_RX().contains(line_prefix(vs, 50)) &&
            !_personish(text_, trimmed->first, trimmed->second, st_.model_persons, given_, family_))
          return;
        if (BARE_NAME_LABEL_RX().full_match(at(m.start(), vs)) &&
            !_bare_name_person(text_, trimmed->first, trimmed->second, st_.model_persons))
          return;
      }
      SV lead = at(m.start(), vs);
      if (!field && (lead.find(U'!') != SV::npos || lead.find(U'.') != SV::npos)) return;
      if (field && THING_NAME_LABEL().contains(before30)) return;
      if (!trimmed) return;
      auto r = _namey_trim(text_, *trimmed, st_.model_persons, (field && titled) || strong_slot, slot_name);
      if (!r) return;
      if (field && !titled && !slot_name) {
        size_t nl = value.find(U'\n');
        if (_thing_value(nl == SV::npos ? value : value.substr(0, nl))) return;
      }
      add(*r, 0.7, true);
      return;
    }
    // A handle after a greeting or label is a user name, not a person.
    S handle = strip_ends(first, U",.;:!?'\u2019");
    size_t hs = vw[0].first;
    while (hs < vw[0].second && (text_[hs] == U'\'' || text_[hs] == U'\u2019')) ++hs;
    if (!handle.empty() && handle[0] == U'@') {
      handle.erase(0, 1);
      ++hs;
    }
    if (handle.size() >= 3 && handle.find(U'@') == S::npos && _looks_handle(handle, true))
      st_.cands.push_back({hs, hs + handle.size(), std::string(USERNAME), 0.6, 42, ""});
  }

  void name_label_lines() {
    for (const Match& m : _name_label_lines(text_)) {
      size_t s = m.start(1), e = m.end(1);
      SV v = at(s, e);
      if (FORM_LABEL_WORD_RX().contains(v) || not_name(lower_word(v))) continue;
      auto ws = words_of(v);
      if (!std::all_of(ws.begin(), ws.end(), [](const S& w) { return _is_cap(w) || is_all_caps(w); })) continue;
      if (!overlaps_entry(s, e, st_.persons)) add(s, e, 0.75, true);
    }
  }

  void signoffs() {
    static const Regex next_run(UR"([ \t]+([A-Za-z]+))");
    for (const Match& m : _signoffs(text_)) {
      auto r = _trim_name(text_, m.start(1), m.end(1));
      if (!r) continue;
      Match n;
      if (r->second < m.end(1) && next_run.match_at(slice(text_, 0, m.end(1)), r->second, &n)) {
        S lw = lower_word(n.str(text_, 1));
        if ((not_name(lw) || LOC_ORG_WORDS().count(lw)) && _wordy_name(at(r->first, r->second))) continue;
      }
      add(*r, 0.6, true);
    }
  }

  void lower_signoffs() {
    for (const Match& m : _lower_signoffs(st_.words, text_)) {
      S w(m.str(text_, 1));
      S cap = lower_word(w);
      cap[0] = to_upper(S(1, cap[0]))[0];
      bool named = given_.count(w) || lang_seam::name_score(cap).value_or(0.0) > T::LOWER_SIGNOFF_ABOVE;
      if (named && !COMMON_LOWER().count(w) && !not_name(w)) add(m.start(1), m.end(1), 0.55, false);
    }
  }

  void lower_pairs() {
    for (const Match& m : pairs_at_word_starts(LOWER_PAIR_RX(), false))
      if (_lower_full_name(m.str(text_, 2), m.str(text_, 3))) add(m.start(1), m.end(1), 0.55, false);
  }

  void vocatives() {
    for (const std::vector<Match>& found : {_vocatives(text_), _dash_signoffs(text_)}) {
      for (const Match& m : found) {
        size_t s = m.start(1), e = m.end(1);
        auto ws = word_views(at(s, e));
        if (!std::all_of(ws.begin(), ws.end(), [&](SV w) { return _vocative_word(w, given_, family_); })) continue;
        if (_org_after(text_, e) || overlaps_from_outside(s, e, st_.model_orgs) ||
            _overlaps(s, e, st_.model_places))
          continue;
        add(s, e, 0.55, false);
        std::erase_if(st_.orgs, [&](const Range& r) { return s <= r.first && r.second <= e; });
      }
    }
  }

  void particle_extension() {
    for (auto& p : st_.persons) {
      Match m;
      if (PARTICLE_AFTER_RX().match_at(text_, p.end, &m) && _vocative_word(m.str(text_, 1), given_, family_, true))
        p.end = m.end();
    }
  }

  void particle_names() {
    if (!PARTICLE_GATE().open(st_.words, text_)) return;
    for (const Match& m : PARTICLE_RX().find_all(text_)) {
      SV w = m.str(text_, 1);
      if (!_vocative_word(w, given_, family_) || tables_seam::non_personal_places().count(LowerWord(w).view()) ||
          _overlaps(m.start(), m.end(), st_.model_places) || _org_after(text_, m.end()))
        continue;
      add(std::min(m.start(), given_start(m.start())), m.end(), 0.5, false);
    }
  }

  // Where a listed given name stands right before a particle name on its line
  // ("Juan | de los Santos"), the start of that given name; npos otherwise.
  size_t given_start(size_t particle) const {
    static const Regex given_before(UR"((?<![\w'’-])(\p{Lu}\p{Ll}+)[ \t]+\z)");
    Match g;
    SV lead = before(text_, particle, 30);
    if (!given_before.search(lead, g)) return SV::npos;
    S lg = lower_word(g.str(lead, 1));
    if (!given_.count(lg) || not_name(lg) || tables_seam::TITLES().count(lg) || PAIR_BAD_FIRST().count(lg))
      return SV::npos;
    return particle - lead.size() + g.start(1);
  }

  // Welsh and Irish names join the given name to the family name with a
  // particle that means "son of" or "daughter of" ("Ifan ap Gwilym", "Saoirse
  // Ní Bhraonáin"). Such a particle between two name words marks a name on its
  // own, so the name counts whole even when neither word is listed; a listed
  // given name right before it belongs to the name too.
  void patronymic_names() {
    if (!any_word({U"ap", U"ab", U"ferch", U"verch", U"nic", U"ní", U"uí"})) return;
    static const S word = U"[" + S(UP) + U"][" + S(LO) + U"]+(?:['’-][" + S(UP) + U"]?[" + S(LO) + U"]+)*+";
    static const Regex rx(U"(?<![\\w'’-])(?:(" + word + U")[ \\t]+)?(" + word +
                          U")((?:[ \\t]+(?:ap|ab|ferch|verch|[Nn]ic|[Nn]í|[Uu]í)[ \\t]+" + word + U"){1,3})(?![\\w'’-])");
    static const Regex particle_and_word(UR"([ \t]+\S+[ \t]+(\S+))");
    for (const Match& m : rx.find_all(text_)) {
      SV tail = m.str(text_, 3);
      auto names = particle_and_word.find_all(tail);
      bool named = _vocative_word(m.str(text_, 2), given_, family_) &&
                   std::all_of(names.begin(), names.end(),
                               [&](const Match& n) { return _vocative_word(n.str(tail, 1), given_, family_); });
      size_t s = m.start(2), e = m.end();
      if (!named || _org_after(text_, e) || overlaps_from_outside(s, e, st_.model_orgs) ||
          _overlaps(s, e, st_.model_places))
        continue;
      S lead = m.matched(1) ? lower_word(m.str(text_, 1)) : S();
      if (given_.count(lead) && !not_name(lead)) s = m.start(1);
      add(s, e, 0.55, false);
    }
  }

  void last_first() {
    static const Regex cap_before(U"[" + S(UP) + UR"(][\w'’.-]*[ \t]+\z)");
    static const Regex det_before(UR"((?i)(?<!\w)(?:the|this|that|said|each|such|our|your|its|their|a|an)[ \t]+\z)");
    static const Regex and_cap(UR"([ \t]*(?:&|and)[ \t]*[A-Z])");
    static const Regex comma_word(UR"([ \t]*,[ \t]*([A-Z][\w'’-]*))");
    static const Regex ends_space_cap(UR"( [A-Z]\z)");
    for (const Match& m : _last_firsts(text_)) {
      size_t s = m.start(), e = m.end();
      SV F = m.str(text_, 1), G = m.str(text_, 2);
      S f = lower_word(F), g = lower_word(G);
      SV b30 = before(text_, s, 30);
      bool verb_before = _contact_verb_before(b30);
      if ((cap_before.contains(b30) && !verb_before) || street_suffix_word(F)) continue;
      if (US_STATE_NAMES().count(g) && in_gaz(f)) continue;
      if (det_before.contains(before(text_, s, 8))) continue;
      auto quote = [](char32_t c) { return c == U'"' || c == U'\''; };
      bool quoted = s > 0 && e < text_.size() && quote(text_[s - 1]) && quote(text_[e]);
      if (and_cap.match_at(slice(text_, 0, std::min(text_.size(), e + 8)), e)) continue;
      Match cw;
      if (comma_word.match_at(text_, e, &cw)) {
        S lw = lower_word(cw.str(text_, 1));
        if (family_.count(lw) && !given_.count(lw)) continue;
      }
      bool in_slot = (_slot_label_before(before(text_, s, 60)) && LF_SLOT_AFTER_RX().match_at(text_, e)) ||
                     (verb_before && LF_VERB_AFTER_RX().match_at(text_, e));
      SV whole = at(s, e);
      bool ends_dot_or_cap = whole.back() == U'.' || is_upper(whole.back());
      auto rank = census_rank_of(f);
      // A common family name that is also an ordinary word or a brand
      // ("Brown", "Young"), written as a name before a comma and a listed
      // given name, is the family name of that person ("Reviewed by Brown,
      // Mary"), unless the given name is a brand too ("Morgan, Stanley") or
      // opens a run of capitalised words ("Green, Rose Garden Lane").
      bool same_case = (title_case(F) && title_case(G)) || (is_all_caps(F) && is_all_caps(G));
      bool census_pair = same_case && family_.count(f) && rank &&
                          *rank < T::COMMON_SURNAME_RANK && given_.count(g) &&
                          (!not_name(f) || word_surname_before_comma(f)) &&
                          !tables_seam::EPONYMOUS_BRANDS().count(g) && !capital_word_after(e);
      bool ok = census_pair || quoted || is_all_caps(F) || is_all_caps(G) || ends_dot_or_cap || !family_.count(g) ||
                (in_slot && given_.count(g) && (!given_.count(f) || family_.count(f)));
      if (!ok) continue;
      bool caps_pair = is_all_caps(F) && is_all_caps(G) && F.size() >= 3 && G.size() >= 3 &&
                       _vocative_word(F, given_, family_) && _vocative_word(G, given_, family_) &&
                       (given_.count(g) || family_.count(f) || ends_space_cap.contains(whole));
      bool slot_lf = given_.count(g) && !_common_given(G) && F.size() >= 3 &&
                     ((_namey(F) && !_ordinary_word(F)) || (census_rank_of(f) && !_wordlike(G))) &&
                     (!(in_gaz(f) || tables_seam::world_places().count(f)) || place_surname(f)) && in_slot;
      bool brand_ok = !tables_seam::EPONYMOUS_BRANDS().count(f) ||
                      (in_slot && !_common_given(G) && !tables_seam::EPONYMOUS_BRANDS().count(g) && !in_gaz(g));
      // A double-barrelled family name ("SMITH-JONES") counts as listed when
      // each of its parts is.
      bool barrelled =
          f.find(U'-') != S::npos && every_part(f, [&](const S& part) { return family_.count(part) > 0; });
      // A given name that is also a common word ("Jack", "Mark", "Will") is
      // still one after a common family name that opens a line or cell and
      // ends it ("Smith, Jack").
      bool word_given_ok = !COMMON_LOWER().count(g) || (in_slot && rank && *rank < T::COMMON_SURNAME_RANK &&
                                                        !COMMON_LOWER().count(f) && !not_name(f));
      if ((family_.count(f) || barrelled || quoted || caps_pair || slot_lf) && (given_.count(g) || caps_pair) &&
          (!not_name(f) || census_pair) && !not_name(g) && word_given_ok && (brand_ok || census_pair) &&
          !_org_after(text_, e))
        add(s, e, 0.65, false);
    }
  }

  // A capitalised word follows `e` that is not a listed given name (a
  // middle name keeps the pair a name; "Garden", "Street" do not).
  bool capital_word_after(size_t e) const {
    static const Regex next_cap(UR"([ \t]+(\p{Lu}[\w'’-]*))");
    Match m;
    return next_cap.match_at(text_, e, &m) && !given_.count(lower_word(m.str(text_, 1)));
  }

  // A place that is also a common family name ("England", "Hamilton") still
  // names a person in a slot of family name and given name: "Spoke to
  // England, Rupert" leaves "England" in the copy otherwise.
  static bool place_surname(const S& f) {
    auto rank = census_rank_of(f);
    return rank && *rank < T::COMMON_SURNAME_RANK;
  }

  void layout_finders() {
    if (!st_.cells.empty())
      for (const auto& p : _csv_person_cells(st_)) add(p.start, p.end, p.score, true);
    for (const auto& p : _layout_persons(st_))
      if (!non_person_field(line_prefix(p.start, 40))) add(p.start, p.end, p.score, true);
    for (auto [a, b] : _caps_line_persons(text_))
      if (!overlaps_entry(a, b, st_.persons)) add(a, b, 0.6, true);
    const std::vector<Match> dba_names =
        DBA_GATE().open(st_.words, text_) ? NAME_BEFORE_DBA_RX().find_all(text_) : std::vector<Match>{};
    for (const Match& m : dba_names) {
      S name(m.str(text_, 1));
      std::erase(name, U'.');
      auto ws = words_of(name);
      bool bad = std::any_of(ws.begin(), ws.end(), [](const S& w) {
        S lw = lower_word(w);
        return ORG_FORM_WORDS().count(lw) || tables_seam::ORG_SUFFIXES().count(lw) || LOC_ORG_WORDS().count(lw) ||
               not_name(lw);
      });
      S lf = lower_word(ws.front());
      if (bad || _ordinary_word(ws.back()) || !_namey(ws.back()) || !(given_.count(lf) || _given_any().count(lf)))
        continue;
      add(m.start(1), m.end(1), 0.65, true);
    }
    for (auto [a, b] : _travel_record_persons(text_)) {
      std::erase_if(st_.persons, [&](const PersonEntry& p) { return a <= p.start && p.end <= b; });
      add(a, b, 0.7, true);
      st_.travel_set.insert({a, b});
    }
    for (const auto& p : _label_above_persons(st_)) add(p.start, p.end, p.score, true);
    for (const auto& p : _lower_list_persons(st_)) add(p.start, p.end, p.score, true);
  }

  void cyrillic_names() {
    auto cyr = cyr_persons(st_);
    static const Regex cyr_letter(U"[А-ЯЁЇІЄҐа-яёїієґ]");
    static const Regex latin_run(
        UR"((?<!\p{L})[A-Z][a-z'’]+(?:-[A-Z][a-z'’]+)?(?:[ \t]+[A-Z][a-z'’]+(?:-[A-Z][a-z'’]+)?){1,2}(?!\p{L}))");
    if (cyr_letter.contains(text_)) {
      std::vector<PersonEntry> next;
      for (const auto& p : st_.persons) {
        SV span = at(p.start, p.end);
        if (!cyr_letter.contains(span)) {
          next.push_back(p);
          continue;
        }
        for (const Match& r : latin_run.find_all(span)) next.push_back({p.start + r.start(), p.start + r.end(), p.score});
      }
      st_.persons = std::move(next);
    }
    for (const auto& p : cyr) add(p.start, p.end, p.score, true);
    for (const auto& p : latin_ee_persons(st_)) add(p.start, p.end, p.score, true);
  }

  void wordy_filter() {
    // Whether each person's text reads as words, asked by both loops: worked out once.
    std::vector<signed char> wordy(st_.persons.size(), -1);
    auto wordy_at = [&](size_t i, SV span) {
      if (wordy[i] < 0) wordy[i] = _wordy_name(span) ? 1 : 0;
      return wordy[i] == 1;
    };
    NameSet in_full;
    for (size_t i = 0; i < st_.persons.size(); ++i) {
      const auto& p = st_.persons[i];
      SV span = at(p.start, p.end);
      auto ws = _letter_words(span);
      if (ws.size() >= 2 && !wordy_at(i, span))
        for (const Match& w : ws) in_full.insert(lower_word(w.str(span)));
    }
    std::vector<PersonEntry> kept;
    for (size_t i = 0; i < st_.persons.size(); ++i) {
      const auto& p = st_.persons[i];
      SV span = at(p.start, p.end);
      bool single = std::none_of(span.begin(), span.end(), [](char32_t c) { return space_char(c); });
      if (st_.slot_set.count({p.start, p.end}) || !wordy_at(i, span) ||
          (single && (in_full.count(LowerWord(stripped(span, U".,'\u2019")).view()) || told_as_person(p))))
        kept.push_back(p);
    }
    st_.persons = std::move(kept);
  }

  // A lone given name that is also an ordinary word ("Rod", "Bill", "Sue")
  // is a name where the tagger read that very word as a person and the
  // sentence around it treats it as one; the same word as a flower, an
  // invoice or a season is read as such by the tagger or stands where no
  // person cue does. So is a family name used alone ("Putin", "Musharraf")
  // that is no word of the language, though its score reads like a word's.
  bool told_as_person(const PersonEntry& p) const {
    const size_t s = p.start, e = p.end;
    SV w = at(s, e);
    if (w.size() < 3 || !is_upper(w[0]) || !std::all_of(w.begin() + 1, w.end(), [](char32_t c) { return is_lower(c); }))
      return false;
    if (std::none_of(st_.model_persons.begin(), st_.model_persons.end(), [&](const Range& r) { return r == Range{s, e}; }))
      return false;
    const LowerWord lw(w);
    if (!(given_.count(lw.view()) || en_given(lw) || lone_family_name(lw)) || _namey_bad().count(lw.view()))
      return false;
    const SV lead = before(text_, s, 12);
    if (DETERMINER_BEFORE_RX().contains(lead) ||
        (PLACE_TIME_BEFORE_RX().contains(lead) && !POSSESSIVE_AFTER_RX().match_at(text_, e)) ||
        next_word_capitalised(e) || title_case_line(s, e))
      return false;
    return person_cue_around(p);
  }

  // A word that can only be a name where the tagger reads it as one: no
  // English word and no given name (those take the cues of given names), no
  // place unless also a common family name ("Edwards", not "Hollywood"), and
  // no plural, which names a people or a rank ("Arabs", "Lords").
  bool lone_family_name(SV lw) const {
    if (tables_seam::english().count(lw) || given_.count(lw) || en_given(lw)) return false;
    if (lw.ends_with(U's') && !family_.count(lw)) return false;
    if (in_gaz(lw) || tables_seam::world_places().count(lw)) {
      auto rank = census_rank_of(lw);
      return rank && *rank < T::COMMON_SURNAME_RANK;
    }
    return true;
  }

  // Whether a capitalised word follows the name on its line, blanks apart:
  // then the tagger took one word of a longer title ("Rose Garden").
  bool next_word_capitalised(size_t e) const {
    size_t i = e;
    while (i < text_.size() && (text_[i] == U' ' || text_[i] == U'\t')) ++i;
    return i > e && i < text_.size() && is_upper(text_[i]);
  }

  // Whether the line reads as a heading or a title: most of its longer
  // words, names aside, are capitalised ("Santa Is So Awesome"). A long
  // line is read within 200 characters of the name.
  bool title_case_line(size_t s, size_t e) const {
    size_t ls = s, le = e;
    while (ls > 0 && s - ls < 200 && text_[ls - 1] != U'\n') --ls;
    while (le < text_.size() && le - e < 200 && text_[le] != U'\n') ++le;
    size_t words = 0, capitals = 0;
    for (const Match& m : _letter_words(at(ls, le))) {
      size_t a = ls + m.start(), b = ls + m.end();
      if (b - a < 3 || overlaps_entry(a, b, st_.persons)) continue;
      ++words;
      capitals += is_upper(text_[a]) ? 1 : 0;
    }
    return words >= 3 && capitals * 2 >= words;
  }

  // The cues that the sentence speaks of the word as a person: its capital
  // inside a sentence, a verb after it, a possessive, a personal pronoun
  // later in its sentence, a greeting or contact verb before it, a comma
  // that addresses it, or another name it is listed with.
  bool person_cue_around(const PersonEntry& p) const {
    const size_t s = p.start, e = p.end;
    const bool opens = sentence_start(s);
    // Inside a sentence a capital is itself the cue, for a word that reads
    // as a name (not "Christ" or "Santa", whose scores read as words) or is
    // a family name no dictionary holds, whatever its score. After a
    // capitalised word and a comma it would be the given name of a "Brown,
    // Bill" pair, which the pair rules judge whole.
    if (!opens && (!_ordinary_word(at(s, e)) || lone_family_name(LowerWord(at(s, e)))) &&
        !CAPITAL_COMMA_BEFORE_RX().contains(before(text_, s, 40)))
      return true;
    // Any noun opens a sentence before "is" or "was" ("Bill is due"): there
    // only a verb that wants someone to do it counts.
    const bool some_verb = VERB_RX().match_at(text_, e) || NEGATED_VERB_RX().match_at(text_, e);
    if (some_verb && !(opens && AUXILIARY_AFTER_RX().match_at(text_, e))) return true;
    Match m;
    if (ADVERB_RX().match_at(text_, e, &m) && VERB_RX().match_at(text_, m.end()) &&
        !(opens && AUXILIARY_AFTER_RX().match_at(text_, m.end())))
      return true;
    // "Ray's pizza" opening a line names a shop; inside a sentence the
    // possessive is someone's ("in Rod's office").
    if (!opens && POSSESSIVE_AFTER_RX().match_at(text_, e)) return true;
    size_t stop = e;
    while (stop < text_.size() && stop - e < 80 && text_[stop] != U'\n' && text_[stop] != U'.' && text_[stop] != U'!' &&
           text_[stop] != U'?')
      ++stop;
    if (PRONOUN_RX().contains(at(e, stop))) return true;
    if (GREETING_BEFORE_RX().contains(before(text_, s, 24)) || _person_cue_before(text_, s) == "strong") return true;
    if (opens && ADDRESS_COMMA_RX().match_at(text_, e)) return true;
    if (!opens && COMMA_BEFORE_RX().contains(before(text_, s, 40)) && CLAUSE_END_RX().match_at(text_, e)) return true;
    return listed_with_name(p);
  }

  // Whether the word opens its sentence or a quotation: only blanks,
  // brackets or a bullet stand between it and the line's start, a full stop
  // or an opening quote.
  bool sentence_start(size_t s) const {
    size_t i = s;
    while (i > 0 && (text_[i - 1] == U' ' || text_[i - 1] == U'\t' || SV(U"(*•>-").find(text_[i - 1]) != SV::npos)) --i;
    return i == 0 || SV(U"\n.!?:;…\"'“‘").find(text_[i - 1]) != SV::npos;
  }

  // Whether another name of the list stands next to this one, joined by a
  // comma, "and", "or", "&" or a slash, and is a name in its own right
  // (not itself a word that could be read otherwise).
  bool listed_with_name(const PersonEntry& p) const {
    for (const auto& q : st_.persons) {
      if (q.start == p.start && q.end == p.end) continue;
      SV gap;
      if (q.end <= p.start && p.start - q.end <= 8) gap = at(q.end, p.start);
      else if (p.end <= q.start && q.start - p.end <= 8) gap = at(p.end, q.start);
      else continue;
      if (!LIST_GAP_RX().full_match(gap) || _wordy_name(at(q.start, q.end))) continue;
      return true;
    }
    return false;
  }

  void header_filter() {
    const auto& headers = csv_headers();
    if (headers.empty()) return;
    std::erase_if(st_.persons, [&](const PersonEntry& p) {
      return std::any_of(headers.begin(), headers.end(),
                         [&](const Range& h) { return h.first <= p.start && p.end <= h.second; });
    });
  }

  void label_verbs_and_company_ends() {
    std::vector<PersonEntry> kept;
    for (const auto& p : st_.persons) {
      const LowerWord lower(at(p.start, p.end));
      const SV lt = lower.view();
      if (LABEL_VERBS().count(lt) && LABEL_AFTER_RX().match_at(text_, p.end)) continue;
      auto ws = word_views(lt);
      if (ws.size() == 2 && LABEL_VERBS().count(ws[0]) &&
          (ws[1] == U"to" || ws[1] == U"by" || ws[1] == U"for" || ws[1] == U"from"))
        continue;
      if (auto end = _org_end(text_, p.start, p.end)) {
        st_.orgs.emplace_back(p.start, *end);
        continue;
      }
      kept.push_back(p);
    }
    st_.persons = std::move(kept);
  }

  // ---- part two ----

  void person_words() {
    static const Regex word(UR"([A-Za-z][\w'’-]*)");
    // The words a person gives depend on the name's text alone: a name
    // mentioned again adds nothing and is passed over.
    std::unordered_set<SV> seen;
    for (const auto& p : st_.persons) {
      SV span = at(p.start, p.end);
      if (!seen.insert(span).second) continue;
      for (const Match& m : word.find_all(span)) {
        SV w = m.str(span);
        if (w.size() < 3 || !is_upper(w[0])) continue;
        person_words_.insert(lower_word(w));
        // Each part between hyphens and apostrophes, and the last part.
        size_t from = 0;
        for (size_t k = 0; k <= w.size(); ++k) {
          if (k < w.size() && w[k] != U'-' && w[k] != U'\'' && w[k] != U'\u2019') continue;
          if (k - from >= 3) person_words_.insert(lower_word(w.substr(from, k - from)));
          from = k + 1;
        }
      }
    }
  }

  void org_names() {
    // The closing words of a company name, read by the gate as the words a match must hold.
    static const SV closing =
        UR"(Inc|LLC|L\.L\.C|LLP|Ltd|Limited|PLC|Corp|Corporation|Co|Company|GmbH|Group|Holdings|Partners|Associates|Enterprises|)"
        UR"(Industries|Consulting|Electrical|Plumbing|Construction|Builders|Services|Solutions|Logistics|Systems|Technologies|)"
        UR"(Traders|Trading|Supply|Joinery|Joiners|Bookkeeping|Carpentry|Roofing|Heating|Landscaping|Landscapes|Cleaning|Cleaners|)"
        UR"(Removals|Upholstery|Decorating|Decorators|Haulage|Catering|Photography|Accountancy|Architects|Surveyors|Solicitors|)"
        UR"(Lettings|Electrics|Glazing|Plastering|Carpets|Kitchens|Bathrooms|Gardening|Tiling|Fencing|Garage|Bakery|Hardware|)"
        UR"(Chiropractic|Physiotherapy|Opticians|Salon|Barbers|Florist|Florists|Butchers|Couriers|Taxis|Tutoring|Coaching|Design|)"
        UR"(Designs|Plasterers|Groundworks|Scaffolding|Locksmiths|Brickwork|Interiors|Renovations|Handyman|Drainage|Autos|Motors)";
    static const PhraseGate closing_gate(closing, true);
    static const Regex rx(
        UR"((?<![\w&])((?:(?:[A-Z][\w'’-]{1,40}+|[A-Z](?=[ \t]+(?:Ltd|LLC|Inc|Co|Corp|Limited|PLC|GmbH)\b))[ \t]+(?:(?:&|and)[ \t]+)?){1,4}))"
        UR"((?:)" + S(closing) + UR"()\b\.?)");
    if (closing_gate.open(st_.words, text_))
      for (const Match& m : rx.find_all(text_))
        if (!_overlaps(m.start(), m.end(), st_.orgs)) st_.orgs.emplace_back(m.start(), m.end());
    for (const Match& m : _brand_phrases(st_.words, text_)) brand_ivs_.emplace_back(m.start(), m.end());
  }

  bool sur(SV w, const NameSet& brands) const {
    if (!_is_cap(w)) return false;
    S lw = lower_word(w);
    if (tables_seam::ORG_SUFFIXES().count(lw) || not_name(lw) || brands.count(lw) || ORG_TAIL_WORDS().count(lw))
      return false;
    if (family_.count(lw)) return true;
    S part;
    std::vector<S> parts;
    for (char32_t c : lw + U"-") {
      if (c == U'-' || c == U'\'' || c == U'\u2019') {
        parts.push_back(part);
        part.clear();
      } else {
        part += c;
      }
    }
    return parts.size() >= 2 && std::all_of(parts.begin(), parts.end(), [&](const S& p) { return family_.count(p) > 0; });
  }

  static bool title_case(SV w) {
    static const Regex rx(UR"([A-Z][a-z\x{E0}-\x{FF}]+(?:[-'’][A-Z][a-z\x{E0}-\x{FF}]+)?)");
    return rx.full_match(w);
  }

  void people_in_orgs() {
    static const Regex tok_rx(UR"([\w'’-]+)");
    static const Regex sons_after(UR"((?i:[ \t]+(?:&|and)[ \t]+)(?:Sons?|Daughters?|Grandsons?)\b)");
    static const NameSet FAMILY_FIRM_WORDS{U"&", U"and", U"son", U"bros", U"sons", U"family", U"sisters", U"brothers",
                                           U"daughters"};
    const auto& epo = tables_seam::EPONYMOUS_BRANDS();
    const auto& amb = tables_seam::AMBIGUOUS_BRANDS();
    const size_t n_orgs = st_.orgs.size();
    for (size_t oi = 0; oi < n_orgs; ++oi) {
      auto [rs, re] = st_.orgs[oi];
      SV range = at(rs, re);
      if (has_digit(range) || _house_street(text_, rs, re)) continue;
      auto take_toks = [&](size_t start, bool drop_the) {
        std::vector<Range> toks;
        for (const Match& m : tok_rx.find_all(at(start, re))) toks.emplace_back(start + m.start(), start + m.end());
        if (drop_the && !toks.empty() && lower_word(at(toks[0].first, toks[0].second)) == U"the") toks.erase(toks.begin());
        return toks;
      };
      std::vector<Range> toks = take_toks(rs, true);
      if (toks.empty()) continue;
      auto tok = [&](size_t i) { return at(toks[i].first, toks[i].second); };
      auto ltok = [&](size_t i) { return lower_word(tok(i)); };
      bool alone = toks.size() == 1;
      bool place_led = toks.size() >= 2 && epo.count(ltok(0)) && in_gaz(ltok(1)) && !person_words_.count(ltok(1));
      NameSet brands;
      for (size_t i = 0; i < toks.size(); ++i) {
        S lt = ltok(i);
        if (epo.count(lt) && (!amb.count(lt) || alone || place_led || _overlaps(toks[i].first, toks[i].second, brand_ivs_)))
          brands.insert(lt);
      }
      // Partner firms: names joined by commas and ampersands.
      std::set<size_t> partners;
      static const Regex and_rx(UR"((?i)\s(?:&|and)\s)");
      if (and_rx.contains(range)) {
        static const Regex joiner(UR"(\s*[,&]\s*)");
        std::vector<size_t> pos;
        for (size_t i = 0; i < toks.size(); ++i) {
          if (ltok(i) == U"and") continue;
          bool next = i + 1 < toks.size() && joiner.full_match(at(toks[i].second, toks[i + 1].first));
          bool prev = i > 0 && joiner.full_match(at(toks[i - 1].second, toks[i].first));
          if (next || prev) pos.push_back(i);
        }
        bool ordinary = std::any_of(pos.begin(), pos.end(), [&](size_t i) { return _ordinary_word(tok(i)) && !family_.count(ltok(i)); });
        if (!ordinary && !pos.empty()) {
          bool namey_partners = pos.size() >= 2 && std::all_of(pos.begin(), pos.end(), [&](size_t i) {
            SV w = tok(i);
            S lw = ltok(i);
            return _namey(w) && !_wordlike(w) && !_ordinary_word(w) && !in_gaz(lw) &&
                   (family_.count(lw) || lang_seam::is_oov(lw) ||
                    lang_seam::name_score(w).value_or(0.0) > T::PARTNER_ABOVE);
          });
          bool some_sur = std::any_of(pos.begin(), pos.end(), [&](size_t i) { return sur(tok(i), brands) || family_.count(ltok(i)); });
          bool all_ok = std::all_of(pos.begin(), pos.end(), [&](size_t i) {
            S lw = ltok(i);
            return _is_cap(tok(i)) && !tables_seam::ORG_SUFFIXES().count(lw) && !ORG_TAIL_WORDS().count(lw) && !brands.count(lw);
          });
          if ((some_sur || namey_partners) && all_ok) partners.insert(pos.begin(), pos.end());
        }
      }
      bool brand_led = brands.count(ltok(0)) && partners.empty();
      auto trimmed_lower = [&](size_t i) {
        S l = ltok(i);
        while (!l.empty() && l.back() == U'.') l.pop_back();
        return l;
      };
      size_t start = rs;
      // A given name right before a two-word company named after its owner.
      if (toks.size() == 2 && partners.empty() && !brand_led &&
          (ORG_FORM_WORDS().count(trimmed_lower(1)) || ORG_TAIL_WORDS().count(trimmed_lower(1))) && title_case(tok(0)) &&
          _namey(tok(0)) && !_wordlike(tok(0))) {
        static const Regex lead(UR"((?:^|(?<=[\s(\["'“,;:]))([A-Z][a-z\x{E0}-\x{FF}]+(?:[-'’][A-Z][a-z\x{E0}-\x{FF}]+)?) \z)");
        SV b30 = before(text_, rs, 30);
        Match lm;
        if (lead.search(b30, lm)) {
          SV w = lm.str(b30, 1);
          S lw = lower_word(w);
          if (_namey(w) && !_wordlike(w) && !_ordinary_word(w) && !tables_seam::TITLES().count(lw) && !brands.count(lw) &&
              !epo.count(lw) && (given_.count(lw) || !in_gaz(lw)) &&
              (given_.count(lw) || lang_seam::is_oov(lw) || lang_seam::name_score(w).value_or(0.0) > T::LEAD_NAME_ABOVE)) {
            start = rs - b30.size() + lm.start(1);
            toks = take_toks(start, false);
          }
        }
      }
      std::set<size_t> lead2;
      if (toks.size() >= 3 && partners.empty() && !brand_led) {
        S third = trimmed_lower(2);
        if (ORG_FORM_WORDS().count(third) || tables_seam::ORG_SUFFIXES().count(third) || ORG_TAIL_WORDS().count(third)) {
          SV a = tok(0), b = tok(1);
          S la = ltok(0), lb = ltok(1);
          bool first_way = title_case(a) && title_case(b) &&
                           (lang_seam::is_oov(la) || lang_seam::name_score(a).value_or(0.0) > T::LEAD_NAME_ABOVE ||
                            (en_given(la) && !_common_given(a))) &&
                           !_wordlike(a) && !epo.count(la) && family_.count(lb) && !epo.count(lb) &&
                           !HARD_NOT_SURNAME().count(lb);
          auto namey_tok = [&](SV w, const S& lw) {
            return title_case(w) && _namey(w) && !_wordlike(w) && !epo.count(lw) &&
                   (!in_gaz(lw) || given_.count(lw) || family_.count(lw));
          };
          if (first_way || (namey_tok(a, la) && namey_tok(b, lb))) lead2 = {0, 1};
        }
      }
      // Name words, from the last token to the first.
      std::vector<bool> hit(toks.size(), false);
      for (size_t k = toks.size(); k-- > 0;) {
        SV w = tok(k);
        S lw = ltok(k);
        bool pw = person_words_.count(lw) > 0;
        if (brand_led && !pw) continue;
        if (k > 0 && ltok(k - 1) == U"of" && !pw) continue;
        bool name = partners.count(k) || lead2.count(k) || sur(w, brands);
        if (!name && _is_cap(w) && !brands.count(lw) && k + 1 < toks.size() && hit[k + 1] && sur(tok(k + 1), brands)) {
          bool given_like = given_.count(lw) || (k == 0 && _namey(w) && !_wordlike(w) && !in_gaz(lw));
          name = given_like;
        }
        // A word the text gives a person elsewhere names the person here too,
        // unless an article makes it the firm's product ("bought a Ford").
        if (!name && _is_cap(w) && pw && !tables_seam::ORG_SUFFIXES().count(lw) && !ORG_TAIL_WORDS().count(lw) &&
            !(k == 0 && _article_before(text_, toks[k].first)))
          name = true;
        if (name && !partners.count(k) && !lead2.count(k) && !pw) {
          // toks relative to the range text for the compound test
          std::vector<Range> rel;
          size_t base = toks[0].first;
          SV seg = at(base, re);
          for (auto [a, b] : toks) rel.emplace_back(a - base, b - base);
          if (_org_compound(rel, k, seg)) name = false;
        }
        if (name && k > 0 && !partners.count(k) && !pw) {
          static const Regex amp(UR"(\s*&\s*)");
          if (amp.full_match(at(toks[k - 1].second, toks[k].first)) && _ordinary_word(tok(k - 1)) &&
              !family_.count(ltok(k - 1)))
            name = false;
        }
        if (!name && _is_cap(w) && family_.count(lw) && !brands.count(lw) &&
            sons_after.match_at(slice(text_, 0, re), toks[k].second))
          name = true;
        hit[k] = name;
        if (name) add(toks[k].first, toks[k].second, 0.5, false);
      }
      if (partners.empty() && toks.size() >= 2 && hit[0] && hit[1] && !FAMILY_FIRM_WORDS.count(trimmed_lower(1)) &&
          (given_.count(ltok(0)) || !_wordlike(tok(0))) && !coined_company(at(start, re), slice(text_, 0, start)))
        st_.personal_orgs.emplace_back(start, re);
    }
  }

  void family_businesses() {
    static const Regex saint_before(UR"((?<!\w)(?:St|Saint|Ste|San|Santa)\.?[ \t]+\z)");
    const auto& brands_pos = tables_seam::POSSESSIVE_BRANDS();
    const auto& warner = tables_seam::WARNER_LIKE_BRANDS();
    auto consider = [&](const Match& m, bool is_possessive) {
      SV w = m.str(text_, 1);
      S lw = lower_word(w);
      if (brands_pos.count(lw) || warner.count(lw) ||
          (tables_seam::EPONYMOUS_BRANDS().count(lw) && !tables_seam::AMBIGUOUS_BRANDS().count(lw)))
        return;
      if (saint_before.contains(before(text_, m.start(), 8))) return;
      if (!(_namey(w) || family_.count(lw)) || _wordlike(w) || tables_seam::TITLES().count(lw) || lw == U"st" ||
          lw == U"saint")
        return;
      if (is_possessive) {
        auto ws = words_of(m.str(text_, 2));
        if (ws.empty() || !(_ordinary_word(ws[0]) || ORG_TAIL_WORDS().count(LowerWord(ws[0]).view()))) return;
      }
      if (overlaps_entry(m.start(1), m.end(1), st_.persons)) return;
      add(m.start(1), m.end(1), 0.5, false);
    };
    for (const Match& m : _possessive_names(text_)) consider(m, true);
    for (const Match& m : _family_firms(st_.words, text_)) consider(m, false);
  }

  void spread_and_lists() {
    st_.persons = _extend_names(st_);
    for (const auto& p : _coordinated_names(st_)) add(p.start, p.end, p.score, false);
    for (const auto& p : _initial_persons(st_)) add(p.start, p.end, p.score, true);
    auto [chat, users] = _chat_speakers(st_);
    for (const auto& p : _inverted_slot_names(st_)) chat.push_back(p);
    for (auto [a, b] : users) st_.cands.push_back({a, b, std::string(USERNAME), 0.65, 44, ""});
    static const Regex dash_pair(
        UR"(^[ \t]*[-–—~][ \t]*([A-Z][a-z'’-]{1,20})[ \t]*(?:&|and|\+)[ \t]*([A-Z][a-z'’-]{1,20})[ \t]*[.!x]*[ \t]*$)",
        PCRE2_MULTILINE);
    for (const Match& m : dash_pair.find_all(text_))
      if (_vocative_word(m.str(text_, 1), given_, family_) && _vocative_word(m.str(text_, 2), given_, family_)) {
        chat.push_back({m.start(1), m.end(1), 0.55});
        chat.push_back({m.start(2), m.end(2), 0.55});
      }
    auto [payment, payees] = _payment_party_persons(st_);
    for (const auto* list : {&payment, &chat})
      for (const auto& p : *list)
        if (!inside_entry(p.start, p.end, st_.persons)) add(p.start, p.end, p.score, true);
    if (!payees.empty()) {
      std::erase_if(st_.persons, [&](const PersonEntry& p) { return _overlaps(p.start, p.end, payees); });
      st_.orgs.insert(st_.orgs.end(), payees.begin(), payees.end());
    }
    auto prose = _lower_prose_persons(st_);
    auto paid = _paid_list_persons(st_);
    for (const auto* list : {&prose, &paid})
      for (const auto& p : *list) add(p.start, p.end, p.score, true);
    repeated_names();
    rare_family_spread();
    slash_lists();
    initial_lists();
    paren_lists();
    slug_names();
    firm_phrases();
  }

  void repeated_names() {
    static const Regex initial(UR"((?<![A-Za-z])[A-Za-z]\.)");
    std::vector<S> texts;
    for (const auto& p : st_.persons) {
      S t(at(p.start, p.end));
      bool multi = blank_words(t, 0, t.size()).size() >= 2;
      if ((multi || initial.contains(t)) && t.size() >= 5 && t.find(U'\n') == S::npos &&
          std::find(texts.begin(), texts.end(), t) == texts.end())
        texts.push_back(t);
    }
    // Each name's places, in order, name by name: an added one keeps a later
    // overlapping one off.
    const std::vector<std::vector<size_t>> places = needle_places(text_, texts);
    for (size_t k = 0; k < texts.size(); ++k) {
      for (size_t pos : places[k]) {
        size_t e = pos + texts[k].size();
        bool edge_before = pos == 0 || !(word_char(text_[pos - 1]) || text_[pos - 1] == U'@' ||
                                         text_[pos - 1] == U'.' || text_[pos - 1] == U'-');
        bool edge_after = e >= text_.size() || !(word_char(text_[e]) || text_[e] == U'@' || text_[e] == U'-');
        if (edge_before && edge_after && !overlaps_entry(pos, e, st_.persons)) add(pos, e, 0.55, true);
      }
    }
  }

  void rare_family_spread() {
    std::vector<S> forms;
    for (const auto& p : st_.persons) {
      SV span = at(p.start, p.end);
      auto ws = _letter_words(span);
      if (ws.size() != 2 || ws[0].start() != 0 || ws[1].end() != span.size()) continue;
      if (!is_blank(span.substr(ws[0].end(), ws[1].start() - ws[0].end()))) continue;
      S g = lower_word(ws[0].str(span));
      S f(ws[1].str(span));
      if (!_given_any().count(g) || !_rare_surname(f)) continue;
      S title = lower_word(f);
      title[0] = to_upper(S(1, title[0]))[0];
      for (const S& form : {f, to_upper(f), title})
        if (std::find(forms.begin(), forms.end(), form) == forms.end()) forms.push_back(form);
    }
    const std::vector<std::vector<size_t>> places = needle_places(text_, forms);
    for (size_t k = 0; k < forms.size(); ++k) {
      for (size_t pos : places[k]) {
        size_t e = pos + forms[k].size();
        char32_t b = pos ? text_[pos - 1] : U' ';
        bool ok_before = pos == 0 || !(word_char(b) || b == U'.' || b == U'@' || b == U'-') || affix_hyphen_before(text_, pos);
        bool ok_after = true;
        if (e < text_.size()) {
          char32_t a = text_[e];
          bool dot_letter = a == U'.' && e + 1 < text_.size() && (text_[e + 1] < 128 && std::isalpha(static_cast<int>(text_[e + 1])));
          ok_after = !(word_char(a) || a == U'@' || a == U'-' || dot_letter) || affix_hyphen_after(text_, e);
        }
        if (ok_before && ok_after && !overlaps_entry(pos, e, st_.persons) && !_overlaps(pos, e, st_.orgs) &&
            !_org_after(text_, e))
          add(pos, e, 0.5, false);
      }
    }
  }

  std::vector<Range> cap_items(const Match& m) const {
    static const Regex item(UR"([A-Z][\w'’-]+)");
    std::vector<Range> out;
    SV span = at(m.start(), m.end());
    for (const Match& w : item.find_all(span)) out.emplace_back(m.start() + w.start(), m.start() + w.end());
    return out;
  }

  bool ee_blocked(SV w) const {
    S lw = lower_word(w);
    return tables_seam::english().count(lw) || in_gaz(lw) || not_name(lw);
  }

  void slash_lists() {
    for (const Match& m : _slash_lists(text_)) {
      auto items = cap_items(m);
      size_t n = items.size();
      auto hit = [&](Range r) { return inside_entry(r.first, r.second, st_.persons); };
      size_t hits = std::count_if(items.begin(), items.end(), hit);
      size_t ee = std::count_if(items.begin(), items.end(),
                                [&](Range r) { return strong_surname_latin(lower_word(at(r.first, r.second))); });
      bool clean = std::none_of(items.begin(), items.end(), [&](Range r) {
        SV w = at(r.first, r.second);
        return ee_blocked(w) || is_all_caps(w);
      });
      if (hits < n && ee >= std::max<size_t>(1, n >= 2 ? n - 2 : 0) && clean) {
        for (Range r : items)
          if (!hit(r)) add(r, 0.6, true);
      } else if (hits >= std::max<size_t>(2, n - 1) && hits < n) {
        for (Range r : items) {
          if (hit(r) || ee_blocked(at(r.first, r.second))) continue;
          bool org = std::any_of(st_.orgs.begin(), st_.orgs.end(), [&](const Range& o) {
            return o.first < r.second && r.first < o.second && !(m.start() <= o.first && o.second <= m.end());
          });
          if (!org) add(r, 0.6, true);
        }
      }
    }
  }

  // A list of family names with initials ("Raman P / Bishop G."): when one
  // item holds a person, every other item whose family name stands alone as
  // one is a person too, and every name in the list takes its initial.
  void initial_lists() {
    static const Regex family_word(UR"(\S+)");
    for (const Match& m : _initial_lists(text_)) {
      std::vector<Range> items, words;
      for (const Match& i : INITIAL_ITEM_RX().find_all(at(m.start(), m.end()))) {
        items.emplace_back(m.start() + i.start(), m.start() + i.end());
        Match w;
        family_word.match_at(text_, items.back().first, &w);
        words.emplace_back(w.start(), w.end());
      }
      auto hit = [&](size_t k) { return overlaps_entry(words[k].first, words[k].second, st_.persons); };
      size_t hits = 0;
      for (size_t k = 0; k < items.size(); ++k) hits += hit(k) ? 1 : 0;
      if (hits == 0 || _overlaps(m.start(), m.end(), st_.orgs)) continue;
      for (size_t k = 0; k < items.size(); ++k) {
        auto [is, ie] = items[k];
        if (!hit(k)) {
          if (bare_surname(at(words[k].first, words[k].second))) add(is, ie, 0.6, true);
          continue;
        }
        // The person found in the item grows over its initial, score kept.
        for (auto& p : st_.persons)
          if (is <= p.start && p.end < ie && p.start < words[k].second) p = {is, ie, p.score};
      }
    }
  }

  bool bare_surname(SV w) const {
    S lw = lower_word(w);
    if (tables_seam::english().count(lw) || in_gaz(lw) || not_name(lw) || ORG_FORM_WORDS().count(lw) ||
        tables_seam::ORG_SUFFIXES().count(lw) || tables_seam::EPONYMOUS_BRANDS().count(lw))
      return false;
    return family_.count(lw) || census_rank_of(lw) || strong_surname_latin(lw) || lang_seam::is_oov_safe(w);
  }

  void paren_lists() {
    static const Regex meeting(
        UR"((?i)\b(?:call|meeting|sync|review|sign-?off|interview|session|workshop|demo|walk-?through|catch-?up|stand-?up|)"
        UR"(discussion|briefing|training|kick-?off|presentation|lunch|dinner|visit|approval|approved|attendees|with)[ \t]*\z)");
    for (const Match& m : _paren_lists(text_)) {
      auto items = cap_items(m);
      auto hit = [&](Range r) { return inside_entry(r.first, r.second, st_.persons); };
      size_t hits = std::count_if(items.begin(), items.end(), hit);
      bool met = meeting.contains(before(text_, m.start(), 40));
      if ((hits == 0 && !met) || hits == items.size()) continue;
      bool all_names = std::all_of(items.begin(), items.end(), [&](Range r) { return hit(r) || bare_surname(at(r.first, r.second)); });
      bool backed = hits > 0 || std::any_of(items.begin(), items.end(), [&](Range r) {
                      S lw = lower_word(at(r.first, r.second));
                      return family_.count(lw) || census_rank_of(lw).has_value();
                    });
      if (!all_names || _overlaps(m.start(), m.end(), st_.orgs) || !backed) continue;
      for (Range r : items)
        if (!hit(r)) add(r, 0.6, true);
    }
  }

  void slug_names() {
    auto ranges = entry_ranges(st_.persons);
    KnownNameParts parts = _known_name_parts(text_, ranges);
    NameSet names = parts.given;
    // A name in capitals is known in title case ("OLUWAKEMI ADEBAYO-SMITH").
    NameSet given_lower, family_lower;
    for (const S& g : parts.given) given_lower.insert(lower_word(g));
    for (const S& f : parts.family) family_lower.insert(lower_word(f));
    // What a person adds depends on the name's text alone: each text is read once.
    std::unordered_set<SV> seen;
    for (const auto& p : st_.persons) {
      if (!seen.insert(at(p.start, p.end)).second) continue;
      auto ws = word_views(at(p.start, p.end));
      if (ws.size() >= 2 && given_lower.count(LowerWord(ws[0]).view()) && family_lower.count(LowerWord(ws.back()).view()))
        names.insert(S(ws.back()));
      static const Regex lone(U"[A-Z][" + S(LO) + U"]{3,}");
      SV t = at(p.start, p.end);
      if (lone.full_match(t) && _given_any().count(LowerWord(t).view())) names.insert(S(t));
    }
    for (auto [a, b] : slug_name_components(names, ranges)) add(a, b, 0.5, false);
  }

  std::vector<Range> slug_name_components(const NameSet& names, const std::vector<Range>& taken) const {
    std::vector<S> words;
    // Each part of a double-barrelled name stands glued on its own ("O_Adebayo-Smith").
    std::vector<S> parts;
    for (const S& n : names) {
      for (size_t a = 0; a <= n.size() && n.find(U' ') == S::npos;) {
        size_t b = std::min(n.find(U'-', a), n.size());
        parts.push_back(n.substr(a, b - a));
        a = b + 1;
      }
    }
    for (const S& n : parts) {
      if (n.find(U' ') != S::npos || n.size() < 4 || !all_letters(n) || _ordinary_word(n)) continue;
      S l = lower_word(n);
      if (COMMON_LOWER().count(l) || in_gaz(l) || tables_seam::non_personal_places().count(l)) continue;
      if (std::find(words.begin(), words.end(), l) == words.end()) words.push_back(l);
    }
    if (words.empty()) return {};
    // A word counts only as a whole run of letters, so each run is looked up once.
    const NameSet wanted(words.begin(), words.end());
    // Most runs are no wanted word. A run of ASCII letters lowers to one of the
    // same length and first letter, so one whose length or first letter no
    // wanted word has is passed over unlowered; any other run is looked up.
    uint64_t lengths = 0;  // bit n: a wanted word of n letters (bit 63: 63 or more)
    uint32_t firsts = 0;   // bit k: a wanted word starts with the k-th letter a-z
    for (const S& w : words) {
      lengths |= uint64_t{1} << std::min<size_t>(w.size(), 63);
      if (!w.empty() && w[0] >= U'a' && w[0] <= U'z') firsts |= uint32_t{1} << (w[0] - U'a');
    }
    auto letter = [](char32_t c) {
      return c < 128 ? (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') : is_letter(c);
    };
    auto join = [](char32_t c) { return c == U'-' || c == U'_' || c == U'/' || c == U'.'; };
    auto alnum = [](char32_t c) { return is_letter(c) || is_decimal(c); };
    std::vector<Range> out;
    size_t i = 0;
    while (i < text_.size()) {
      if (!letter(text_[i])) {
        ++i;
        continue;
      }
      size_t s = i, e = i;
      bool ascii = true;
      for (; e < text_.size() && letter(text_[e]); ++e)
        if (text_[e] >= 128) ascii = false;
      i = e;
      if (ascii && (!(lengths >> std::min<size_t>(e - s, 63) & 1) || !(firsts >> ((text_[s] | 0x20) - U'a') & 1)))
        continue;
      if (!wanted.count(LowerWord(at(s, e)).view())) continue;
      bool glued = (s >= 2 && join(text_[s - 1]) && alnum(text_[s - 2])) ||
                   (e + 1 < text_.size() && join(text_[e]) && alnum(text_[e + 1]));
      if (!glued) continue;
      SV w = at(s, e);
      S title = lower_word(w);
      title[0] = to_upper(S(1, title[0]))[0];
      if (!(w == lower_word(w) || w == title || w == to_upper(w))) continue;
      if (_overlaps(s, e, taken)) continue;
      out.emplace_back(s, e);
      // A login of a known name and its other name part ("priya.raman" after
      // "Priya"): the other part is replaced too, or it stays in the copy.
      auto other_part = [&](size_t a, size_t b) {
        if (a >= b || (a > 0 && is_letter(text_[a - 1])) || (b < text_.size() && is_letter(text_[b]))) return;
        S lw = lower_word(at(a, b));
        if (b - a < 3 || wanted.count(lw) || !(is_given(lw) || is_family(lw)) || _ordinary_word(at(a, b)) ||
            COMMON_LOWER().count(lw) || _overlaps(a, b, taken))
          return;
        out.emplace_back(a, b);
      };
      if (e + 1 < text_.size() && (text_[e] == U'.' || text_[e] == U'_')) {
        size_t b = e + 1;
        while (b < text_.size() && is_letter(text_[b])) ++b;
        other_part(e + 1, b);
      }
      if (s >= 2 && (text_[s - 1] == U'.' || text_[s - 1] == U'_')) {
        size_t a = s - 1;
        while (a > 0 && is_letter(text_[a - 1])) --a;
        other_part(a, s - 1);
      }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }

  void firm_phrases() {
    for (const Match& m : _firm_phrases(st_.words, text_)) st_.firm_ivs.emplace_back(m.start(), m.end());
    for (const Match& m : _brand_phrases(st_.words, text_)) st_.firm_ivs.emplace_back(m.start(), m.end());
    if (st_.firm_ivs.empty()) return;
    std::erase_if(st_.persons, [&](const PersonEntry& p) { return _overlaps(p.start, p.end, st_.firm_ivs); });
    st_.orgs.insert(st_.orgs.end(), st_.firm_ivs.begin(), st_.firm_ivs.end());
  }

  // Whether a sentence or line opens at `s`: only blanks, and before them
  // the text's start or a sentence's or line's end.
  bool opens_sentence(size_t s) const {
    size_t k = s;
    while (k > 0 && (text_[k - 1] == U' ' || text_[k - 1] == U'\t')) --k;
    return k == 0 || SV(U".!?\n\"“(").find(text_[k - 1]) != SV::npos;
  }

  // "Per" opening a sentence is the word of "as per": "Per Sandeep, the
  // numbers are final." A name of one word after it that ends the phrase
  // (a comma or "'s" follows) is the whole name; "Per Olsen signed" keeps its
  // given name.
  bool per_phrase(size_t s, size_t e) const {
    SV name = at(s, e);
    if (std::any_of(name.begin(), name.end(), [](char32_t c) { return space_char(c); })) return false;
    if (e < text_.size() && text_[e] == U',') return true;
    return e + 1 < text_.size() && (text_[e] == U'\'' || text_[e] == U'\u2019') && text_[e + 1] == U's';
  }

  void final_candidates() {
    static const Regex ps_mark(UR"(P\. ?S\.?[ \t]+)");
    static const Regex per_lead(UR"(Per[ \t]+)");
    static const NameSet APP_BRANDS{U"wise",    U"xero",     U"gusto",    U"monzo",    U"venmo",     U"zelle",
                                    U"klarna",  U"paypal",   U"dropbox",  U"revolut",  U"afterpay",  U"docusign",
                                    U"payoneer", U"turbotax", U"expensify", U"quickbooks", U"stripe"};
    static const NameSet ADDRESSEE_WORDS{U"herrn", U"herr",   U"frau",  U"firma",  U"familie", U"fam",   U"madame",
                                         U"monsieur", U"mademoiselle", U"mme", U"mlle", U"messieurs", U"señor", U"señora",
                                         U"señorita", U"sr",   U"sra",   U"srta",   U"signor",  U"signora", U"sig",
                                         U"dhr",   U"mevr",   U"mevrouw", U"heer",  U"pan",     U"pani",  U"państwo"};
    static const Regex bldg_num(UR"((?:^|(?<=[\s,(]))([0-9]{1,6}[A-Za-z]?(?:-[0-9]{1,4})?)[ \t]+(?:[A-Z][a-z]+[ \t]+){0,2}\z)");
    static const Regex addr_tail(UR"((?:[ \t]+[A-Z][a-z]+){1,2}(?=[ \t]*(?:,|\n|\z|\.(?:\s|\z))))");
    static const Regex item_end(UR"(\.?[ \t]*(?:,|\n|\z|\.(?:\s|\z)))");
    const Regex& hyphen_place = HYPHEN_PLACE_RX();
    static const Regex id_after(UR"(-(?:ID|Id|Nr|No|Nummer|Number)\b)");
    static const Regex det_before(UR"((?i)(?<!\w)(?:the|this|that|said|each|such|our|your|its|their)[ \t]+\z)");
    const NameSet& USPS = USPS_SUFFIX();
    for (const auto& entry : st_.persons) {
      size_t s = entry.start, e = entry.end;
      Match m;
      if (ps_mark.match_at(text_, s, &m) && m.end() < e) s = m.end();
      if (per_lead.match_at(text_, s, &m) && m.end() < e && opens_sentence(s) && per_phrase(m.end(), e)) s = m.end();
      if (DBA_IN_NAME_RX().search(slice(text_, 0, e), s + 1, m) && m.start() > s) e = m.start();
      if (DBA_BEFORE_RX().contains(before(text_, s, 16))) {
        S prefix = lower_word(_line_prefix(text_, s, 60));
        auto pw = words_of(prefix);
        auto ws = words_of(lower_word(at(s, e)));
        bool repeats = std::any_of(ws.begin(), ws.end(), [&](const S& w) { return std::find(pw.begin(), pw.end(), w) != pw.end(); });
        if (!repeats) continue;
      }
      S trimmed_lower = lower_word(trim(at(s, e)));
      if (APP_BRANDS.count(trimmed_lower)) continue;
      bool slot = st_.slot_set.count({s, e}) > 0;
      if (!slot) {
        Match b;
        SV b40 = before(text_, s, 40);
        // The number's words end in blanks at the window's end.
        const bool numbered = !b40.empty() && (b40.back() == U' ' || b40.back() == U'\t') &&
                              std::any_of(b40.begin(), b40.end(), [](char32_t c) { return c >= U'0' && c <= U'9'; });
        if (numbered && bldg_num.search(b40, b)) {
          size_t wide_end = e;
          Match t;
          if (addr_tail.match_at(text_, e, &t)) wide_end = t.end();
          auto ws = words_of(at(s, wide_end));
          S last = lower_word(ws.back());
          if (!last.empty() && last.back() == U'.') last.pop_back();
          if (USPS.count(last) && item_end.match_at(text_, wide_end)) {
            size_t num_start = s - b40.size() + b.start(1);
            st_.cands.push_back({num_start, wide_end, std::string(STREET_ADDRESS), 0.7, 56, ""});
            continue;
          }
        }
        if (CITYLINE_AFTER_RX().match_at(text_, e) && words_of(at(s, e)).size() <= 3) {
          st_.cands.push_back({s, e, std::string(CITY), 0.6, 31, "field"});
          continue;
        }
      }
      if (char_at(text_, e, U'-') && hyphen_place.match_at(text_, e, &m)) {
        st_.cands.push_back({s, m.end(), std::string(CITY), 0.6, 46, ""});
        continue;
      }
      if (non_person_field(line_prefix(s, 40))) continue;
      auto ws = words_of(at(s, e));
      if (ws.empty()) continue;
      if (ws.size() <= 2 && PAIR_BAD_FIRST().count(LowerWord(ws[0]).view()) && VENUE_AFTER_RX().match_at(text_, e)) continue;
      SV span = at(s, e);
      if (trim(span).size() < 2) continue;
      bool blank_free = std::none_of(span.begin(), span.end(), [](char32_t c) { return space_char(c); });
      if (is_all_caps(span) && span.size() <= 4 && blank_free && !st_.travel_set.count({entry.start, entry.end})) continue;
      if (char_at(text_, e, U'-') && id_after.match_at(text_, e)) continue;
      if (IDENTITY_DOC_RX().full_match(trim(span))) continue;
      if (ws.size() == 1 && ADDRESSEE_WORDS.count(LowerWord(stripped(ws[0], U".,;:")).view())) continue;
      // "that" and "said" also open a clause ("I think that Harry has it",
      // "that Edwards knows"): a name the tagger and its sentence read as a
      // person stays.
      if (ws.size() == 1 && _wordlike(strip_ends(ws[0], U".,;:")) && !slot && det_before.contains(before(text_, s, 8)) &&
          !told_as_person(entry))
        continue;
      st_.cands.push_back({s, e, std::string(PERSON), entry.score, PERSON_PRIO, ""});
    }
  }
};

}  // namespace

void person_rules_part_one(ChunkState& st) { Rules(st).part_one(); }

void person_rules_part_two(ChunkState& st) { Rules(st).part_two(); }

}  // namespace tw::detail
