// Name-word tests, name vocabularies and name-shape tests shared by every
// person rule of detection. The word sets are built once, on first use.
#include "detect/name_words.h"

#include <algorithm>
#include <list>

#include "core/text.h"
#include "detect/cyrillic/cyrillic_names.h"
#include "detect/field_labels.h"
#include "detect/language_seam.h"
#include "detect/name_patterns.h"
#include "detect/org/org_vocabulary.h"
#include "detect/pattern_flags.h"
#include "detect/pending_rules.h"
#include "detect/resolution.h"
#include "detect/tables_seam.h"

namespace tw::detail {

namespace {

using S = std::u32string;
using SV = std::u32string_view;
using T = NameScoreThresholds;

constexpr SV APOS = U"'\u2019";

std::optional<double> score(SV w) { return lang_seam::name_score(w); }

bool has_cyrillic(SV w) {
  return std::any_of(w.begin(), w.end(), [](char32_t c) { return (c >= 0x400 && c <= 0x4FF); });
}

std::vector<S> split_on(SV w, SV seps) {
  std::vector<S> out;
  S cur;
  for (char32_t c : w) {
    if (seps.find(c) != SV::npos) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

bool is_upper_word(SV w) {
  bool letter = false;
  for (char32_t c : w) {
    if (is_lower(c)) return false;
    if (is_letter(c)) letter = true;
  }
  return letter;
}

const Regex& CONTRACTION_RX() {
  static const Regex rx(UR"((?i)^I['’]|['’](?:ve|ll|re|m|d|t)$|n['’]t$)");
  return rx;
}

const NameSet& FEATURE_WORDS() {
  static const NameSet s{U"bay",    U"bridge", U"bridges", U"brook",  U"canyon",   U"cedar",  U"coast",  U"creek",
                         U"crest",  U"crown",  U"dale",    U"falls",  U"field",    U"fields", U"forest", U"gate",
                         U"glen",   U"grove",  U"harbor",  U"harbour", U"haven",   U"heights", U"hill",  U"hills",
                         U"house",  U"island", U"lake",    U"lakes",  U"light",    U"line",   U"maple",  U"meadow",
                         U"meadows", U"mill",  U"mills",   U"mountain", U"mountains", U"oak", U"oaks",   U"park",
                         U"path",   U"peak",   U"pine",    U"pines",  U"point",    U"port",   U"ridge",  U"river",
                         U"rock",   U"rocks",  U"shore",   U"spring", U"springs",  U"square", U"star",   U"stone",
                         U"stones", U"street", U"summit",  U"sun",    U"tower",    U"valley", U"view",   U"water",
                         U"waters", U"way",    U"wood",    U"woods",  U"works"};
  return s;
}

const NameSet& PLACE_OPENERS() {
  static const NameSet s{U"saint", U"st",    U"ste",   U"san",   U"santa", U"fort",  U"port",
                         U"mount", U"lake",  U"new",   U"north", U"south", U"east",  U"west",
                         U"upper", U"lower", U"great", U"little", U"old"};
  return s;
}

bool in_up_class(char32_t c) {
  return (c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xDE) || (c >= 0x100 && c <= 0x17F);
}

// The label announces a person or a contact. Cue tests ask this of the same
// few words again and again, so answers are kept (per thread, bounded).
bool person_label(const S& label) {
  thread_local std::unordered_map<S, bool> known;
  if (auto it = known.find(label); it != known.end()) return it->second;
  if (known.size() > 20000) known.clear();
  auto kinds = label_kinds(label);
  return known[label] = kinds.count("person") || kinds.count("contact");
}

bool in_gaz(SV lw) { return tables_seam::PLACES().contains(lw); }

bool en_given(SV lw) { return tables_seam::en_first_names().contains(lw); }

// Strips . , ' ’ " ( ) from both ends and lower-cases.
// What is cut from both ends of a word before it is looked up.
constexpr SV OUTER_PUNCT = U".,'\u2019\"()";

}  // namespace

// ---- small helpers ----

std::u32string lower_word(SV w) {
  S out(w);
  for (char32_t& c : out) {
    if (c >= 128) return to_lower(w);
    if (c >= U'A' && c <= U'Z') c += 32;
  }
  return out;
}

LowerWord::LowerWord(SV w) {
  if (w.size() <= kInPlace) {
    size_t i = 0;
    for (; i < w.size() && w[i] < 128; ++i) buf_[i] = w[i] >= U'A' && w[i] <= U'Z' ? w[i] + 32 : w[i];
    size_ = i;
    if (i == w.size()) return;
  }
  long_ = true;
  heap_ = lower_word(w);
}

std::u32string letters_fold(SV word) {
  S out;
  for (char32_t c : nfkd(lower_word(word)))
    if ((is_letter(c) || is_decimal(c)) && combining_class(c) == 0) out += c;
  return out;
}

std::u32string strip_ends(SV w, SV chars) { return S(stripped(w, chars)); }

SV stripped(SV w, SV chars) {
  size_t a = 0, b = w.size();
  while (a < b && chars.find(w[a]) != SV::npos) ++a;
  while (b > a && chars.find(w[b - 1]) != SV::npos) --b;
  return w.substr(a, b - a);
}

bool all_letters(SV w) {
  return !w.empty() && std::all_of(w.begin(), w.end(), [](char32_t c) { return is_letter(c); });
}

bool is_given(SV lw) { return tables_seam::name_lexicon().first.contains(lw); }
bool is_family(SV lw) { return tables_seam::name_lexicon().second.contains(lw); }

const NameSet& two_letter_given() {
  static const NameSet s = [] {
    NameSet v;
    for (const S& n : tables_seam::name_lexicon().first)
      if (n.size() == 2) v.insert(n);
    for (const auto& [key, names] : tables_seam::name_classes()) {
      if (key.size() >= 2 && key.substr(key.size() - 2) == ":L") continue;
      for (const S& n : names)
        if (n.size() == 2) v.insert(lower_word(n));
    }
    return v;
  }();
  return s;
}

std::u32string cut_possessive(SV w) {
  if (w.size() >= 2 && (w.ends_with(U"'s") || w.ends_with(U"\u2019s"))) return S(w.substr(0, w.size() - 2));
  return S(w);
}

const NameSet& VENUE_WORDS() {
  static const NameSet s{U"café",    U"bar",      U"inn",      U"pub",       U"spa",       U"beer",       U"cafe",
                         U"club",    U"deli",     U"park",     U"shop",      U"taxi",      U"wine",       U"grill",
                         U"hotel",   U"house",    U"plaza",    U"salon",     U"store",     U"bakery",     U"bistro",
                         U"burger",  U"center",   U"centre",   U"coffee",    U"garden",    U"hostel",     U"lounge",
                         U"market",  U"museum",   U"studio",   U"airport",   U"airways",   U"burgers",    U"cantina",
                         U"flowers", U"gallery",  U"kitchen",  U"parking",   U"station",   U"airlines",   U"pharmacy",
                         U"pizzeria", U"roasters", U"transport", U"restaurant", U"workspaces", U"boulangerie"};
  return s;
}

const NameSet& INNER_PARTICLES() {
  static const NameSet s{U"ab",  U"abu", U"al",    U"ap",  U"ben",   U"bin", U"bint", U"da",  U"das", U"de",
                         U"del", U"della", U"den", U"der", U"di",    U"dos", U"du",   U"el",  U"ferch", U"ibn",
                         U"la",  U"las", U"le",  U"los", U"mac",   U"mc",  U"nic",   U"ní",  U"st",   U"st.",
                         U"ten", U"ter", U"ua",  U"uí",  U"van",   U"verch", U"von", U"y",   U"ó"};
  return s;
}

const NameSet& GAELIC_PREFIXES() {
  static const NameSet s{U"mac", U"mc", U"nic", U"ní", U"ó", U"ua", U"uí"};
  return s;
}

const NameSet& VI_MIDDLE_NAMES() {
  static const NameSet s{U"thi", U"thị", U"van", U"văn"};
  return s;
}

const NameSet& STREET_WEAK() {
  static const NameSet s{U"bank",  U"brow",   U"chase", U"cir",   U"circle", U"close",  U"common", U"cottages",
                         U"court", U"croft",  U"ct",    U"dr",    U"end",    U"fold",   U"gardens", U"gate",
                         U"glen",  U"green",  U"heights", U"hill", U"hollow", U"lea",   U"loop",   U"meadow",
                         U"meadows", U"park", U"path",  U"pl",    U"place",  U"plaza",  U"ridge",  U"rise",
                         U"row",   U"sq",     U"square", U"st",   U"ter",    U"vale",   U"view",   U"walk",
                         U"way",   U"yard"};
  return s;
}

const NameSet& PLACE_PART_WORDS() {
  static const NameSet s = [] {
    NameSet v{U"acres",  U"bay",     U"beach",  U"bridge", U"center",  U"centre",  U"city",    U"common",
              U"creek",  U"cross",   U"dale",   U"end",    U"falls",   U"field",   U"fields",  U"ford",
              U"forest", U"glen",    U"green",  U"grove",  U"harbor",  U"harbour", U"head",    U"heath",
              U"heights", U"high",   U"hill",   U"hills",  U"island",  U"junction", U"lakes",  U"long",
              U"low",    U"marsh",   U"meadows", U"mill",  U"mills",   U"moor",    U"mountain", U"oak",
              U"oaks",   U"orchard", U"park",   U"plains", U"point",   U"ridge",   U"river",   U"rock",
              U"rocks",  U"rural",   U"spring", U"springs", U"station", U"town",   U"vale",    U"valley",
              U"village", U"water",  U"wood",   U"woods"};
    v.insert(PLACE_OPENERS().begin(), PLACE_OPENERS().end());
    return v;
  }();
  return s;
}

// ---- word tests ----

bool _overlaps(size_t s, size_t e, const std::vector<Range>& intervals) {
  return std::any_of(intervals.begin(), intervals.end(), [&](const Range& r) { return s < r.second && e > r.first; });
}

void RangeCover::add(size_t s, size_t e) {
  all_.emplace_back(s, e);
  if (s >= e) {
    odd_.emplace_back(s, e);
    return;
  }
  // Join every range that overlaps or touches the new one: [it, last).
  auto it = std::upper_bound(joined_.begin(), joined_.end(), s, [](size_t v, const Range& r) { return v < r.first; });
  if (it != joined_.begin() && std::prev(it)->second >= s) --it;
  auto last = it;
  for (; last != joined_.end() && last->first <= e; ++last) {
    s = std::min(s, last->first);
    e = std::max(e, last->second);
  }
  if (it == last) {
    joined_.insert(it, Range{s, e});
  } else {
    *it = Range{s, e};
    joined_.erase(it + 1, last);
  }
}

bool RangeCover::overlaps(size_t s, size_t e) const {
  // An empty range overlaps only a range that holds it strictly inside, which
  // the union cannot tell; such questions go through the plain list.
  if (s >= e) return _overlaps(s, e, all_);
  // A non-empty range meets one of the ranges exactly when it meets their
  // union: the joined range that starts last before e, if it ends after s.
  auto it = std::lower_bound(joined_.begin(), joined_.end(), e, [](const Range& r, size_t v) { return r.first < v; });
  if (it != joined_.begin() && std::prev(it)->second > s) return true;
  return _overlaps(s, e, odd_);
}

bool _is_cap(SV w) { return !w.empty() && is_upper(w[0]); }

bool _wordlike(SV w) {
  auto sc = score(w);
  return sc && *sc < T::WORDLIKE_BELOW;
}

bool _ordinary_word(SV w) {
  const LowerWord lower(stripped(w, OUTER_PUNCT));
  const SV lw = lower;
  if (lw.size() < 3 || !all_letters(lw) || en_given(lw) || is_family(lw)) return false;
  auto sc = score(lw);
  return sc && *sc < T::ORDINARY_BELOW;
}

bool _common_given(SV w) {
  const LowerWord lower(stripped(w, OUTER_PUNCT));
  const SV lw = lower;
  if (COMMON_LOWER().count(lw)) return true;
  if (!en_given(lw) && !is_given(lw)) return false;
  auto sc = score(lw);
  return sc && *sc < T::COMMON_GIVEN_BELOW && !is_family(lw);
}

bool _surname_word(SV lw) { return is_family(lw) && !HARD_NOT_SURNAME().contains(lw); }

bool _country_surname(SV lw) {
  if (!tables_seam::non_personal_places().count(lw)) return false;
  auto r = census_rank_of(lw);
  return r && *r < T::COMMON_SURNAME_RANK;
}

bool _compound_part(SV p) {
  return p.size() >= 3 && !is_given(p) && !_given_any().contains(p) && _wordlike(p);
}

namespace {
bool compound_uncached(const S& lw) {
  if (!all_letters(lw) || lw.size() < 6 || is_given(lw) || is_family(lw) || _given_any().count(lw) ||
      _world_names().first.count(lw) || _world_names().second.count(lw) || _census_rank().count(lw))
    return false;
  for (SV ending : {SV(), SV(U"ing"), SV(U"s"), SV(U"es")}) {
    if (!ending.empty() && !SV(lw).ends_with(ending)) continue;
    SV stem = SV(lw).substr(0, lw.size() - ending.size());
    if (stem.size() >= 6)
      for (size_t cut = 3; cut + 3 <= stem.size(); ++cut)
        if (_compound_part(stem.substr(0, cut)) && _compound_part(stem.substr(cut))) return true;
    if (ending.empty()) continue;
    if (stem.size() >= 4 && _compound_part(stem)) return true;
    for (SV lead : {SV(U"on"), SV(U"in"), SV(U"up")})
      if (stem.size() > 2 && stem.starts_with(lead) && _compound_part(stem.substr(2))) return true;
  }
  return false;
}
}  // namespace

bool _compound_word(SV w) {
  // Results of the last 20,000 distinct words are kept, least recently used
  // dropped first; one cache per thread, as callers may detect in parallel.
  thread_local std::list<std::pair<S, bool>> order;
  thread_local std::unordered_map<S, std::list<std::pair<S, bool>>::iterator> index;
  S lw = lower_word(w);
  if (auto it = index.find(lw); it != index.end()) {
    order.splice(order.begin(), order, it->second);
    return it->second->second;
  }
  bool result = compound_uncached(lw);
  order.emplace_front(lw, result);
  index[lw] = order.begin();
  if (order.size() > 20000) {
    index.erase(order.back().first);
    order.pop_back();
  }
  return result;
}

bool _vocative_word(SV w, const FixedTextSet& given, const FixedTextSet& family, bool loose) {
  if (CONTRACTION_RX().contains(w)) return false;
  S lw = lower_word(strip_ends(w, APOS));
  if (tables_seam::NOT_NAMES().count(lw) || tables_seam::TITLES().count(lw) ||
      tables_seam::non_personal_places().count(lw))
    return false;
  if (is_upper_word(w) && w.size() <= 4) return false;
  if (has_digit(w) || ORG_FORM_WORDS().count(lw) || tables_seam::ORG_SUFFIXES().count(lw)) return false;
  if (given.count(lw) || family.count(lw)) return true;
  auto sc = score(w);
  return !sc || *sc > (loose ? T::VOCATIVE_LOOSE_ABOVE : T::VOCATIVE_ABOVE);
}

const NameSet& _namey_bad() {
  static const NameSet s = [] {
    NameSet v;
    for (const tables_seam::WordSet* set : {&tables_seam::NOT_NAMES(), &tables_seam::TITLES(), &tables_seam::ORG_SUFFIXES()})
      v.insert(set->begin(), set->end());
    for (const NameSet* set : {&ORG_FORM_WORDS(), &ORG_TAIL_WORDS(), &LOC_ORG_WORDS()}) v.insert(set->begin(), set->end());
    v.insert(tables_seam::non_personal_places().begin(), tables_seam::non_personal_places().end());
    for (const S& b : tables_seam::EPONYMOUS_BRANDS())
      if (!tables_seam::AMBIGUOUS_BRANDS().count(b)) v.insert(b);
    for (SV t : {U"n/a", U"at", U"by", U"in", U"no", U"of", U"on", U"to", U"and", U"due", U"for", U"net", U"tbc",
                 U"tbd", U"the", U"yes", U"from", U"paid", U"with", U"gross", U"total", U"pending", U"approved",
                 U"subtotal"})
      v.insert(S(t));
    return v;
  }();
  return s;
}

bool _namey(SV w, bool strong) {
  SV c = stripped(w, U".,;:'\u2019\"()");
  if (c.size() >= 2 && (c.ends_with(U"'s") || c.ends_with(U"\u2019s"))) c.remove_suffix(2);
  const LowerWord lower(c);
  const SV lw = lower;
  if (lw.size() < 2 || _namey_bad().count(lw)) return false;
  if (street_suffix_word(c) && !is_family(lw)) return false;
  // The parts between hyphens and apostrophes, read in place: every one must
  // be letters, and each is then scored as a name.
  auto each_part = [&](auto&& fn) {
    for (size_t a = 0; a <= c.size();) {
      size_t b = c.find_first_of(U"-'\u2019", a);
      if (b == SV::npos) b = c.size();
      if (b > a && !fn(c.substr(a, b - a))) return false;
      a = b + 1;
    }
    return true;
  };
  size_t parts = 0;
  if (!each_part([&](SV p) { return ++parts, all_letters(p); }) || parts == 0) return false;
  return each_part([&](SV p) {
    const LowerWord lp(p);
    if (is_given(lp) || is_family(lp)) return true;
    if (p.size() <= 2 && parts > 1) return true;
    auto sc = score(p);
    if (!sc) return p.size() >= 3;
    return !(*sc < (strong ? T::NAMEY_STRONG_BELOW : T::NAMEY_WEAK_BELOW));
  });
}

bool _org_compound(const std::vector<Range>& toks, size_t i, SV seg) {
  auto tok = [&](size_t k) { return seg.substr(toks[k].first, toks[k].second - toks[k].first); };
  auto blanks_only = [&](size_t a, size_t b) {
    for (size_t k = a; k < b; ++k)
      if (seg[k] != U' ' && seg[k] != U'\t') return false;
    return true;
  };
  SV t = tok(i);
  if (!_wordlike(t)) return false;
  S lt = lower_word(t);
  if (en_given(lt) && !PAIR_BAD_FIRST().count(lt)) return false;
  if (i > 0 && blanks_only(toks[i - 1].second, toks[i].first)) {
    SV p = tok(i - 1);
    S lp = lower_word(p);
    if (en_given(lp) && !PAIR_BAD_FIRST().count(lp)) return false;
    if (_is_cap(p) && !ORG_FORM_WORDS().count(lp) && !tables_seam::ORG_SUFFIXES().count(lp)) {
      auto sc = score(p);
      if ((!is_given(lp) && !is_family(lp)) || _wordlike(p) || (!is_family(lp) && sc.value_or(1.0) < T::ORG_COMPOUND_BELOW))
        return true;
    }
  }
  if (i + 1 < toks.size() && blanks_only(toks[i].second, toks[i + 1].first) &&
      FEATURE_WORDS().count(LowerWord(tok(i + 1)).view()))
    return true;
  return false;
}

bool _first_last(const std::vector<SV>& words) {
  if (words.size() != 2) return false;
  S a = strip_ends(words[0], U".,'\u2019\""), b = strip_ends(words[1], U".,'\u2019\"");
  if (!_is_cap(a) || !_is_cap(b)) return false;
  S la = lower_word(a), lb = lower_word(b);
  return is_given(la) && is_family(lb) && !tables_seam::NOT_NAMES().count(la) && !COMMON_LOWER().count(la);
}

// ---- value tests ----

namespace {
// Views into `text`.
std::vector<SV> letter_words(SV text) {
  const std::vector<Match> found = _letter_words(text);
  std::vector<SV> out;
  out.reserve(found.size());
  for (const Match& m : found) out.emplace_back(m.str(text));
  return out;
}
}  // namespace

bool _wordy_name(SV fragment) {
  auto words = letter_words(fragment);
  if (words.empty()) return false;
  if (words.size() >= 2 && en_given(LowerWord(words.front()))) {
    const LowerWord last(words.back());
    if (is_family(last) || _country_surname(last)) return false;
  }
  bool longer = false;
  for (SV w : words) {
    if (w.size() > 1) longer = true;
    if (!(_ordinary_word(w) || _common_given(w) || w.size() == 1)) return false;
  }
  return longer;
}

bool _thing_value(SV value) {
  auto words = letter_words(value);
  if (words.empty()) return false;
  if (words.size() >= 2 && en_given(LowerWord(words.front())) && !_common_given(words.front())) return false;
  if (words.size() == 1) return _ordinary_word(words[0]);
  if (has_digit(value) && value.find(U',') == SV::npos) return true;
  return std::any_of(words.begin(), words.end(), [](SV w) { return _ordinary_word(w); });
}

bool _lower_full_name(SV given, SV surname) {
  S g(given), s(surname);
  const auto& stops = lang_seam::stop_words();
  if (!en_given(g) || COMMON_LOWER().count(g) || tables_seam::NOT_NAMES().count(g) || PAIR_BAD_FIRST().count(g) ||
      NAMEY_FIRST().count(g) || stops.count(g))
    return false;
  if (score(g).value_or(0.0) < T::LOWER_GIVEN_MIN) return false;
  if (stops.count(s) || tables_seam::NOT_NAMES().count(s) || STREET_WEAK().count(s)) return false;
  S cap = s;
  if (!cap.empty()) cap[0] = to_upper(S(1, cap[0]))[0];
  if (street_suffix_word(cap)) return false;
  for (const S& p : split_on(s, U"-")) {
    if (tables_seam::en_last_names().count(p)) continue;
    if (is_family(p) && score(p).value_or(0.0) > T::LOWER_FAMILY_ABOVE) continue;
    return false;
  }
  return true;
}

std::optional<size_t> _org_end(SV text, size_t s, size_t e) {
  static const Regex word(UR"([^\s,;:()]+)");
  SV cand = text.substr(s, e - s);
  auto ws = word.find_all(cand);
  for (size_t k = 1; k < ws.size(); ++k) {
    SV w = ws[k].str(cand);
    if (!_is_cap(w)) continue;
    const LowerWord lower(w);
    SV lw = lower.view();
    while (!lw.empty() && lw.back() == U'.') lw.remove_suffix(1);  // trailing full stops only
    if (ORG_FORM_WORDS().count(lw)) return s + ws[k].end();
  }
  Match m;
  if (_org_after(text, e, &m)) {
    if (!has_cyrillic(cand) || has_cyrillic(m.str(text))) return m.end();
  }
  return std::nullopt;
}

bool _lexicon_backed(const std::vector<S>& words) {
  for (const S& w : words) {
    S lw = lower_word(cut_possessive(strip_ends(w, U".,;:()'\u2019\"")));
    if (_given_any().count(lw) || is_given(lw) || is_family(lw) || strong_surname_latin(lw)) return true;
  }
  return false;
}

bool _bare_name_person(SV text, size_t s, size_t e, const std::vector<Range>& model_persons) {
  std::vector<S> words;
  for (SV raw : tw::blank_words(text.substr(s, e - s))) {
    S w = lower_word(cut_possessive(strip_ends(raw, U".,'\u2019\"()")));
    if (w.empty()) continue;
    if (!_given_any().count(w)) w = letters_fold(w);
    words.push_back(w);
  }
  if (words.empty() || words.size() > 4) return false;
  for (const S& w : words)
    if (tables_seam::ORG_SUFFIXES().count(w) || ORG_TAIL_WORDS().count(w) || ORG_FORM_WORDS().count(w) ||
        VENUE_WORDS().count(w))
      return false;
  const S& first = words[0];
  if (words.size() == 1 && _given_any().count(first) && !_common_given(first) &&
      !tables_seam::EPONYMOUS_BRANDS().count(first) && !_ordinary_word(first))
    return true;
  if (words.size() > 1 && _given_any().count(first) && !_common_given(first) && !_ordinary_word(first)) return true;
  if (!_overlaps(s, e, model_persons)) return false;
  return _lexicon_backed(words) ||
         std::none_of(words.begin(), words.end(), [](const S& w) { return _ordinary_word(w); });
}

bool _personish(SV text, size_t s, size_t e, const std::vector<Range>& model_persons, const FixedTextSet& given,
                const FixedTextSet& family) {
  if (_overlaps(s, e, model_persons) && !_org_after(text, e)) return true;
  std::vector<S> words;
  for (SV raw : tw::blank_words(text.substr(s, e - s))) {
    S w = lower_word(stripped(raw, U".,'\u2019"));
    if (!w.empty()) words.push_back(w);
  }
  if (words.empty()) return false;
  const auto& nn = tables_seam::NOT_NAMES();
  if (given.count(words[0]) && !COMMON_LOWER().count(words[0]) && !nn.count(words[0])) return true;
  return words.size() >= 2 && family.count(words.back()) && !nn.count(words[0]);
}

// ---- trimming ----

std::optional<Range> _trim_name(SV text, size_t s, size_t e, bool slot_first) {
  static const Regex word(UR"([^\s,;:()]+)");
  struct W {
    size_t a, b;
    S clean, lw;
  };
  std::vector<W> ws;
  for (const Match& m : word.find_all(text.substr(s, e - s))) {
    size_t a = s + m.start(), b = s + m.end();
    S clean = strip_ends(text.substr(a, b - a), U".'\u2019\"");
    ws.push_back({a, b, clean, lower_word(clean)});
  }
  const auto& nn = tables_seam::NOT_NAMES();
  const auto& titles = tables_seam::TITLES();
  auto same_line_gap = [&](size_t a, size_t b) {
    for (size_t k = a; k < b; ++k)
      if (text[k] == U'\n') return false;
    return true;
  };
  std::vector<size_t> kept;
  for (size_t i = 0; i < ws.size(); ++i) {
    W& w = ws[i];
    if (!kept.empty()) {
      SV gap = text.substr(ws[i - 1].b, w.a - ws[i - 1].b);
      if (gap.find_first_of(U"\n\r\t") != SV::npos || gap.find(U"  ") != SV::npos) break;
      if (gap.find(U',') != SV::npos && (kept.size() >= 2 || !is_given(w.lw))) break;
    }
    if (w.clean.ends_with(U"'s") || w.clean.ends_with(U"\u2019s")) {
      w.clean.resize(w.clean.size() - 2);
      w.lw = lower_word(w.clean);
      w.b -= 2;
    }
    if (w.clean.empty()) break;
    bool initial = w.clean.size() == 1 && is_upper(w.clean[0]);
    S last_lw = kept.empty() ? S() : ws[kept.back()].lw;
    bool surname_ok = !kept.empty() && _is_cap(w.clean) && _surname_word(w.lw) &&
                      (is_given(last_lw) || last_lw.size() == 1 || NAMEY_FIRST().count(last_lw));
    bool first_ok = false;
    if (kept.empty() && _is_cap(w.clean)) {
      if (slot_first) {
        first_ok = true;
      } else if (NAMEY_FIRST().count(w.lw) && i + 1 < ws.size() && same_line_gap(w.b, ws[i + 1].a)) {
        S next = strip_ends(text.substr(ws[i + 1].a, ws[i + 1].b - ws[i + 1].a), U".,'\u2019\"");
        S ln = lower_word(next);
        first_ok = _is_cap(next) && is_family(ln) && !nn.count(ln);
      }
    }
    if (slot_first && kept.empty() && !_is_cap(w.clean)) first_ok = false;
    bool lead_initial = kept.empty() && initial && text[w.b - 1] == U'.' && i + 1 < ws.size() &&
                        same_line_gap(w.b, ws[i + 1].a) && _is_cap(ws[i + 1].clean);
    // An Irish or Scottish family-name prefix written apart ("Ó Briain",
    // "Mac Carthy") opens the name when a capitalised name word follows it.
    if (kept.empty() && is_upper(w.clean[0]) && GAELIC_PREFIXES().count(w.lw) && i + 1 < ws.size() &&
        same_line_gap(w.b, ws[i + 1].a) && _is_cap(ws[i + 1].clean) && !_ordinary_word(ws[i + 1].clean) &&
        !tables_seam::english().count(LowerWord(ws[i + 1].clean).view())) {
      kept.push_back(i);
      continue;
    }
    if (kept.empty() && titles.count(w.lw) && !first_ok) {
      if (slot_first) break;
      continue;
    }
    // A role or document word leading the span ("Secretary Cardona") is passed
    // over like a title when a capitalised word follows on its line.
    if (kept.empty() && !slot_first && nn.count(w.lw) && !first_ok && !lead_initial && i + 1 < ws.size() &&
        same_line_gap(w.b, ws[i + 1].a) && _is_cap(ws[i + 1].clean))
      continue;
    if (!kept.empty() && INNER_PARTICLES().count(w.lw) && i + 1 < ws.size()) {
      // A run of particles ("de la", "van der") joins the name when a
      // capitalised word follows it on the same stretch of text.
      size_t j = i + 1;
      while (j + 1 < ws.size() && INNER_PARTICLES().count(ws[j].lw) &&
             text.substr(ws[j - 1].b, ws[j].a - ws[j - 1].b).find_first_of(U"\n,") == SV::npos)
        ++j;
      SV gap = text.substr(ws[j - 1].b, ws[j].a - ws[j - 1].b);
      S next = strip_ends(text.substr(ws[j].a, ws[j].b - ws[j].a), U".'\u2019\"");
      if (_is_cap(next) && gap.find_first_of(U"\n,") == SV::npos) {
        kept.push_back(i);
        continue;
      }
    }
    // A two-letter given name that is also a common word ("Na", "An", "My")
    // ends a name that opens with a family name: "Li Na", "Nguyen Van An",
    // "Tran Thi My". Only as the candidate's last word, written in mixed case,
    // right after the family name and any particles or Vietnamese middle names.
    bool closing_given = false;
    if (!kept.empty() && i + 1 == ws.size() && w.clean.size() == 2 && is_upper(w.clean[0]) &&
        !is_upper(w.clean[1]) && two_letter_given().count(w.lw)) {
      size_t heads = 0;
      // The first word is a head even when it is also a particle ("Le An").
      for (size_t k : kept)
        heads += k != kept.front() && (INNER_PARTICLES().count(ws[k].lw) || VI_MIDDLE_NAMES().count(ws[k].lw)) ? 0 : 1;
      const W& head = ws[kept.front()];
      SV gap = text.substr(ws[i - 1].b, w.a - ws[i - 1].b);
      closing_given = heads == 1 && _is_cap(head.clean) && _surname_word(head.lw) && text[ws[i - 1].b - 1] != U'.' &&
                      gap.find_first_of(U"\n,") == SV::npos;
    }
    if (nn.count(w.lw) && !((initial && !kept.empty()) || surname_ok || first_ok || lead_initial || closing_given))
      break;
    if (titles.count(w.lw) && !surname_ok) break;
    if (w.clean.find_first_of(U"@/") != S::npos || has_digit(w.clean)) break;
    if (!_is_cap(w.clean)) break;
    kept.push_back(i);
  }
  while (!kept.empty()) {
    S bare = ws[kept.back()].clean;
    bare.erase(std::remove(bare.begin(), bare.end(), U'.'), bare.end());
    if (bare.size() != 1) break;
    kept.pop_back();
  }
  // A particle kept inside a name cannot end it; a lone first word such as
  // "Ben", "Al" or "Del" is a given name, not a particle.
  while (kept.size() > 1 && INNER_PARTICLES().count(ws[kept.back()].lw)) kept.pop_back();
  // A family-name prefix whose name word was not kept is no name.
  if (kept.size() == 1 && GAELIC_PREFIXES().count(ws[kept.front()].lw) && kept.front() + 1 < ws.size())
    return std::nullopt;
  if (kept.empty()) return std::nullopt;
  size_t a = ws[kept.front()].a, b = ws[kept.back()].b;
  while (b > a && (text[b - 1] == U'.' || text[b - 1] == U'-' || APOS.find(text[b - 1]) != SV::npos)) --b;
  if (b <= a) return std::nullopt;
  return Range{a, b};
}

std::optional<Range> _namey_trim(SV text, Range span, const std::vector<Range>& model_persons, bool keep_first,
                                 bool slot_first) {
  auto ws = blank_words(text, span.first, span.second);
  std::optional<size_t> last_end;
  for (size_t i = 0; i < ws.size(); ++i) {
    auto [a, b] = ws[i];
    SV raw = text.substr(a, b - a);
    S tok = strip_ends(cut_possessive(raw), U".,'\u2019\"");
    if (CONTRACTION_RX().contains(raw)) break;
    S lt = lower_word(tok);
    if (i > 0 && INNER_PARTICLES().count(lt) && i + 1 < ws.size()) continue;
    bool namey = (tok.size() == 1 && is_upper(tok[0])) || is_given(lt) || is_family(lt) || _overlaps(a, b, model_persons);
    if (!namey) {
      bool all = true, any = false;
      for (const S& p : split_on(tok, U"-")) {
        if (p.empty()) continue;
        any = true;
        S lp = lower_word(p);
        if (is_given(lp) || is_family(lp)) continue;
        double sc = score(p).value_or(1.0);
        if (!(sc > (i == 0 ? T::TRIM_FIRST_ABOVE : T::TRIM_LATER_ABOVE))) all = false;
      }
      namey = any && all;
    }
    if (!namey && !(i == 0 && keep_first)) break;
    last_end = b;
  }
  if (!last_end) return std::nullopt;
  return _trim_name(text, span.first, *last_end, slot_first);
}

// ---- vocabularies ----

const std::pair<NameSet, NameSet>& _world_names() {
  static const std::pair<NameSet, NameSet> v = [] {
    std::pair<NameSet, NameSet> out;
    for (const auto& [key, names] : tables_seam::name_classes()) {
      bool family = key.size() >= 2 && key.substr(key.size() - 2) == ":L";
      for (const S& n : names) {
        S l = lower_word(n);
        if (l.size() < 4 || !all_letters(l) || tables_seam::english().count(l) || in_gaz(l)) continue;
        (family ? out.second : out.first).insert(l);
      }
    }
    return out;
  }();
  return v;
}

const FixedTextSet& _given_any() {
  static const FixedTextSet s = [] {
    const auto& lexicon = tables_seam::name_lexicon().first;
    NameSet v(lexicon.begin(), lexicon.end());
    v.insert(tables_seam::en_first_names().begin(), tables_seam::en_first_names().end());
    v.insert(tables_seam::latin_given().begin(), tables_seam::latin_given().end());
    v.insert(_world_names().first.begin(), _world_names().first.end());
    return FixedTextSet(v);
  }();
  return s;
}

const FixedTextMap<int>& _census_rank() {
  static const FixedTextMap<int> m = [] {
    const std::vector<S>& names = tables_seam::census_general();
    // A name listed twice keeps its first position. The repeats are found
    // first, with views, and the names copied after: copies made between the
    // short-lived entries of the set would leave the heap full of small holes.
    std::vector<bool> first(names.size());
    {
      std::unordered_set<SV> seen;
      seen.reserve(names.size());
      for (size_t i = 0; i < names.size(); ++i) first[i] = seen.insert(names[i]).second;
    }
    std::vector<S> keys;
    std::vector<int> ranks;
    for (size_t i = 0; i < names.size(); ++i)
      if (first[i]) {
        keys.push_back(names[i]);
        ranks.push_back(static_cast<int>(i));
      }
    return FixedTextMap<int>(std::move(keys), std::move(ranks));
  }();
  return m;
}

std::optional<int> census_rank_of(SV lw) {
  const int* rank = _census_rank().find(lw);
  if (!rank) return std::nullopt;
  return *rank;
}

// ---- name-shape, slot and place tests ----

bool _surname_like(SV w) {
  if (auto r = census_rank_of(w); r && *r < T::COMMON_SURNAME_RANK) return true;
  if (is_family(w) && !_given_any().contains(w)) {
    auto sc = score(w);
    return !sc || *sc > T::SURNAME_LIKE_ABOVE;
  }
  return strong_surname_latin(w);
}

bool _rare_surname(SV w) {
  S lw = lower_word(w);
  static const Regex shape(UR"([a-z][a-z'-]*)");
  if (lw.size() < 5 || !shape.full_match(lw)) return false;
  if (tables_seam::english().count(lw) || _given_any().count(lw) || tables_seam::NOT_NAMES().count(lw) || in_gaz(lw))
    return false;
  auto r = census_rank_of(lw);
  return !r || *r >= T::COMMON_SURNAME_RANK;
}

bool _listed_name(SV w) {
  S lw = lower_word(strip_ends(w, U".,;:'\u2019"));
  if (is_given(lw) || is_family(lw) || _given_any().count(lw) || _world_names().second.count(lw) || _surname_like(lw))
    return true;
  return has_cyrillic(w) && tables_seam::has_ru_name_reading(lw);
}

bool _known_place(SV w) {
  S lw = lower_word(strip_ends(w, U".,;:'\u2019"));
  return in_gaz(lw) || tables_seam::non_personal_places().count(lw) || tables_seam::world_places().count(lw) ||
         tables_seam::cyr_places().count(lw);
}

bool _town_context(SV text, size_t a, size_t b, bool given_name) {
  SV after = text.substr(b, std::min<size_t>(30, text.size() - b));
  if (PLACE_AFTER_RX().match_at(after, 0)) return true;
  // One goes to or comes from a place: "moved to Georgia", "flew back to
  // Jordan", "relocated from Virginia".
  static const Regex journey_rx(
      UR"((?i)(?<!\w)(?:move[ds]?|moving|relocat(?:e[ds]?|ing)|fl(?:y|ew|ying|ies)|travel(?:s|l?ed|l?ing)?|)"
      UR"(emigrat(?:e[ds]?|ing)|return(?:s|ed|ing)?|trip|journey|flights?)[ \t]+(?:back[ \t]+)?(?:to|from)[ \t]+\z)");
  // "at" and "of" lead to persons as often as to places ("a photo of
  // Jordan", "at Georgia's"), so for a given name only "in" and "near" count.
  static const Regex before_rx(UR"((?i)(?<!\w)(?:in|near|at|of)[ \t]+\z)");
  static const Regex given_before_rx(UR"((?i)(?<!\w)(?:in|near)[ \t]+\z)");
  // A given name with "'s" after it is someone's: "in Florence's view".
  if (given_name && b + 1 < text.size() && (text[b] == U'\'' || text[b] == U'\u2019') && text[b + 1] == U's') return false;
  const size_t from = a > 30 ? a - 30 : 0;
  const SV lead = text.substr(from, a - from);
  return (given_name ? given_before_rx : before_rx).contains(lead) || journey_rx.contains(lead) ||
         _joined_place(text, a, b);
}

bool _thing_too(SV w) {
  const LowerWord lower(w);
  const SV lw = lower;
  return tables_seam::EPONYMOUS_BRANDS().count(lw) || tables_seam::brand_words().count(lw) ||
         tables_seam::english().count(lw) || _known_place(w);
}

bool _joined_place(SV text, size_t a, size_t b) {
  static const Regex compass_rx(UR"((?<![\w'’-])(North|South|East|West|New)[ \t]+\z)");
  const size_t from = a > 8 ? a - 8 : 0;
  const SV lead = text.substr(from, a - from);
  Match m;
  return compass_rx.search(lead, m) && _known_place(S(m.str(lead, 1)) + U" " + S(text.substr(a, b - a)));
}

bool _article_before(SV text, size_t a, bool indefinite_only) {
  static const Regex rx(UR"((?<![\w'’.-])(an?|the|this|every|another|An?|The|This|Every|Another)[ \t]+\z)");
  static const Regex indefinite_rx(UR"((?<![\w'’.-])(an?|An?)[ \t]+\z)");
  const size_t from = a > 12 ? a - 12 : 0;
  const SV lead = text.substr(from, a - from);
  Match m;
  if (!(indefinite_only ? indefinite_rx : rx).search(lead, m)) return false;
  if (m.str(lead, 1) != U"A") return true;
  // A capital "A" is also an initial ("J A Kelly"): it is the article only
  // where a sentence opens.
  size_t at = from + m.start(1);
  while (at > 0 && (text[at - 1] == U' ' || text[at - 1] == U'\t')) --at;
  return at == 0 || SV(U".!?:;\n\"“(").find(text[at - 1]) != SV::npos;
}

namespace {
const Regex& UNCASED_ORG_RX() {
  static const Regex rx(UR"__((?:公司|有限|株式|会社|會社|集团|集團|銀行|银行|商店|工厂|工場|協会|协会|協會|大学|大學|医院|醫院|病院|事務所|事务所|中心|商事|商会|商會|组织|組織|주식회사|\(주\)|회사|은행|그룹|협회|대학교|병원|บริษัท|จำกัด|ธนาคาร|ห้างหุ้นส่วน|มหาวิทยาลัย|โรงพยาบาล|בעמ|חברה|חברת|בנק|עמותה|אוניברסיטה|شركة|مؤسسة|بنك|مصرف|مجموعة|ذ\.م\.م|جامعة|مستشفى|कंपनी|लिमिटेड|प्राइवेट|बैंक|समूह|विश्वविद्यालय|अस्पताल|შპს|სს|ბანკი|კომპანია|ჯგუფი|უნივერსიტეტი|ΕΠΕ|Ε\.Π\.Ε\.|Τράπεζα|ΤΡΑΠΕΖΑ|Εταιρ|Όμιλος|Πανεπιστήμιο|ՍՊԸ|ՓԲԸ|ԲԲԸ|բանկ|Բանկ|ընկերություն|支店|支社|営業所|事業所|本社|本店|分公司|分行|办事处|辦事處|门店|門市|营业部|營業部|지점|지사|본사|영업소|센터|사무소|סניף|משרד|מחלקה|فرع|مكتب|قسم|สาขา|สำนักงาน|แผนก|בע"מ|Α\.?Ε\.?|Ι\.?Κ\.?Ε\.?|Ο\.?Ε\.?))__");;
  return rx;
}

const std::vector<std::pair<std::string, Regex>>& UNCASED_NAME_RX() {
  static const std::vector<std::pair<std::string, Regex>> v = [] {
    // Script groups in table order; each word is one or more letters of the
    // group, joined by apostrophes, hyphens, geresh or gershayim.
    const std::vector<std::pair<std::string, S>> groups{
        {"cjk", U"\\p{Han}\\p{Hiragana}\\p{Katakana}\\p{Hangul}\\x{30FC}"},
        {"th", U"\\p{Thai}"},
        {"he", U"\\p{Hebrew}"},
        {"ar", U"\\p{Arabic}"},
        {"indic", U"\\p{Devanagari}\\p{Bengali}\\p{Gurmukhi}\\p{Gujarati}\\p{Oriya}\\p{Tamil}\\p{Telugu}\\p{Kannada}\\p{Malayalam}\\p{Sinhala}"},
        {"ka", U"\\p{Georgian}"},
        {"el", U"\\p{Greek}"},
        {"hy", U"\\p{Armenian}"}};
    std::vector<std::pair<std::string, Regex>> out;
    for (const auto& [name, body] : groups) {
      S cls = U"[" + body + U"]+";
      out.emplace_back(name, Regex(cls + U"(?:['’\\-\\x{05F3}\\x{05F4}]" + cls + U"){0,6}"));
    }
    return out;
  }();
  return v;
}
}  // namespace

bool _uncased_name(SV val) {
  // None of the uncased scripts shares a letter with Latin; a value without letters is no name.
  bool letter = false;
  for (char32_t c : val) {
    if (!is_letter(c)) continue;
    if (c < 0x370) return false;
    letter = true;
  }
  if (!letter) return false;
  SV t = trim(val);
  const auto words = tw::blank_words(t);
  if (words.empty() || words.size() > 6 || UNCASED_ORG_RX().contains(t)) return false;
  for (const auto& [group, rx] : UNCASED_NAME_RX()) {
    if (!std::all_of(words.begin(), words.end(), [&](SV w) { return rx.full_match(w); })) continue;
    if (group == "cjk") {
      size_t n = 0;
      for (SV w : words) n += w.size();
      return n >= 2 && n <= 6 && (words.size() > 1 || n <= 5);
    }
    size_t max_words = group == "ar" ? 6 : 4;
    return words.size() >= 2 && words.size() <= max_words &&
           std::all_of(words.begin(), words.end(), [](SV w) { return w.size() >= 2; });
  }
  return false;
}

namespace {
// The lists that weaken or veto a name-shaped value's word, asked in one
// look-up: each lower-case word maps to the bits of the lists that hold it.
enum ShapeList : uint32_t {
  SHAPE_NOT_NAME = 1,  // NOT_NAMES
  SHAPE_TITLE = 2,     // TITLES
  SHAPE_VETO = 4,      // either of those, or an organisation, venue, brand, religion or nation word
};

uint32_t shape_lists(SV lw) {
  static const FixedTextMap<uint32_t> lists = [] {
    TextMap<uint32_t> bits;
    auto mark = [&](const auto& words, uint32_t b) {
      for (const S& w : words) bits[w] |= b;
    };
    mark(tables_seam::NOT_NAMES(), SHAPE_NOT_NAME | SHAPE_VETO);
    mark(tables_seam::TITLES(), SHAPE_TITLE | SHAPE_VETO);
    mark(tables_seam::ORG_SUFFIXES(), SHAPE_VETO);
    mark(ORG_FORM_WORDS(), SHAPE_VETO);
    mark(ORG_TAIL_WORDS(), SHAPE_VETO);
    mark(LOC_ORG_WORDS(), SHAPE_VETO);
    mark(VENUE_WORDS(), SHAPE_VETO);
    mark(tables_seam::RELIGION_NATION_NAMES(), SHAPE_VETO);
    // A brand vetoes unless it is as common a family name as a brand.
    for (const S& b : tables_seam::EPONYMOUS_BRANDS())
      if (!tables_seam::AMBIGUOUS_BRANDS().count(b)) bits[b] |= SHAPE_VETO;
    return FixedTextMap<uint32_t>(std::vector<std::pair<S, uint32_t>>(bits.begin(), bits.end()));
  }();
  const uint32_t* b = lists.find(lw);
  return b ? *b : 0;
}
}  // namespace

std::string _name_shaped(SV val) {
  if (_uncased_name(val)) return "yes";
  // Counted before anything else: most values read here are longer than any name.
  size_t count = 0;
  for (size_t i = 0; i < val.size(); ++i)
    if (!space_char(val[i]) && (i == 0 || space_char(val[i - 1])) && ++count > 5) return "";
  const auto words = tw::blank_words(val);
  if (words.size() < 2 || words.size() > 5) return "";
  static const Regex initial(U"[" + S(UP) + U"]\\.?");
  static const Regex shape(U"(?:[" + S(UP) + U"]['’])?[" + S(UP) + U"][" + S(LO) + U"]+(?:['’-][" + S(UP) + U"]?[" +
                           S(LO) + U"]+){0,4}");
  std::vector<SV> kept;
  for (size_t i = 0; i < words.size(); ++i) {
    const SV w = words[i];
    bool inner = i > 0 && i + 1 < words.size();
    const LowerWord lower(w);
    const SV lw = lower;
    if (inner && (initial.full_match(w) || (INNER_PARTICLES().count(lw) && lw != U"st" && lw != U"st."))) continue;
    if (!shape.full_match(w)) return "";
    kept.push_back(w);
  }
  if (kept.size() < 2 || kept.size() > 3) return "";
  auto place = [](SV lp) { return in_gaz(lp) || tables_seam::non_personal_places().count(lp) > 0; };
  auto listed = [](SV lp) { return _given_any().count(lp) || is_given(lp) || is_family(lp); };
  auto family = [](SV lp) { return is_family(lp) || census_rank_of(lp).has_value(); };
  const LowerWord first_lower(kept.front()), last_lower(kept.back());
  const SV first = first_lower, last = last_lower;
  if (PLACE_OPENERS().count(first) || (PLACE_PART_WORDS().count(first) && !_given_any().count(first))) return "";
  bool anchor = std::any_of(kept.begin(), kept.end(), [&](SV w) { return !place(LowerWord(w)); });
  bool pair = (is_given(first) || _given_any().count(first)) && family(last) && !PLACE_PART_WORDS().count(first) &&
              !PLACE_PART_WORDS().count(last);
  std::string verdict = "yes";
  size_t weak = 0;
  for (SV word : kept) {
    S straight(word);
    std::replace(straight.begin(), straight.end(), U'\u2019', U'\'');
    auto parts = split_on(straight, U"-");
    for (size_t pi = 0; pi < parts.size(); ++pi) {
      const S& p = parts[pi];
      const LowerWord lower(p);
      const SV lp = lower;
      const uint32_t lists = shape_lists(lp);
      const bool is_listed = listed(lp);
      if (((lists & SHAPE_NOT_NAME) || _common_given(p)) && is_listed && !(lists & SHAPE_TITLE)) {
        ++weak;
        continue;
      }
      if ((lists & SHAPE_VETO) || is_industry(p) || street_suffix_word(p)) return "";
      if (!is_listed && (_ordinary_word(p) || _wordlike(p) || tables_seam::english().count(lp) || _compound_word(p)))
        verdict = "maybe";
      bool barrel = false;
      for (size_t pj = 0; pj < parts.size(); ++pj) {
        const LowerWord lq(parts[pj]);
        if (pj != pi && is_family(lq) && !place(lq)) barrel = true;
      }
      if (place(lp) && !pair && !barrel && (!is_listed || !anchor || _common_given(p))) verdict = "maybe";
    }
  }
  if (weak > 0 && (weak == kept.size() || verdict != "yes")) return "maybe";
  return verdict;
}

bool has_label_kind(const S& word) {
  thread_local std::unordered_map<S, bool> known;
  if (auto it = known.find(word); it != known.end()) return it->second;
  if (known.size() > 20000) known.clear();
  return known[word] = !label_kinds(word).empty();
}

std::string _slot_strength(SV label) {
  thread_local std::unordered_map<S, std::string> known;
  S key(label);
  if (auto it = known.find(key); it != known.end()) return it->second;
  if (known.size() > 20000) known.clear();
  auto kinds = label_kinds(label);
  std::string strength;
  for (const auto& k : kinds)
    if (k != "person" && k != "contact") strength = "other";
  if (strength.empty() && (!kinds.empty() || party_label(label))) strength = "person";
  return known[key] = strength;
}

const Regex& TRAILING_LOWER_WORDS_RX() {
  static const Regex rx(UR"((?:^|[^a-z])((?:[a-z][\w'’-]*[ \t]+){1,3})\z)");
  return rx;
}

std::optional<SV> _trailing_lower_words(SV text) {
  // The pattern read by hand. Its words are the last blank-separated runs
  // of the text, each followed by blanks up to the end; every one but the
  // first is a whole run of word characters, quotes and hyphens opening with
  // a small letter, and the first may be the end of its run, from a small
  // letter after a character that is none. The leftmost match takes as many
  // runs as it can, and the longest end of the first.
  auto blank = [](char32_t c) { return c == U' ' || c == U'\t'; };
  auto small = [](char32_t c) { return c >= U'a' && c <= U'z'; };
  auto inner = [](char32_t c) { return pattern_word_char(c) || c == U'\'' || c == U'\u2019' || c == U'-'; };
  size_t e = text.size();
  while (e > 0 && blank(text[e - 1])) --e;
  if (e == text.size()) return std::nullopt;
  std::pair<size_t, size_t> runs[3];  // the last runs, latest first
  size_t count = 0;
  while (count < 3 && e > 0) {
    size_t s = e;
    while (s > 0 && !blank(text[s - 1])) --s;
    runs[count++] = {s, e};
    while (s > 0 && blank(text[s - 1])) --s;
    e = s;
  }
  // Where the first word may open in a run: from a small letter after a
  // non-small character (or the text's start), over inner characters to its end.
  auto opening = [&](std::pair<size_t, size_t> r) -> size_t {
    size_t from = r.second;
    while (from > r.first && inner(text[from - 1])) --from;
    for (size_t i = from; i < r.second; ++i)
      if (small(text[i]) && (i == 0 || !small(text[i - 1]))) return i;
    return SIZE_MAX;
  };
  auto whole = [&](std::pair<size_t, size_t> r) { return opening(r) == r.first; };
  for (size_t k = count; k >= 1; --k) {
    bool later_whole = true;
    for (size_t j = 0; j + 1 < k; ++j) later_whole = later_whole && whole(runs[j]);
    if (!later_whole) continue;
    const size_t i = opening(runs[k - 1]);
    if (i != SIZE_MAX) return text.substr(i);
  }
  return std::nullopt;
}

std::string _person_cue_before(SV text, size_t pos) {
  S prefix_buf;
  const SV prefix = _line_prefix_view(text, pos, 40, prefix_buf);
  // Every contact verb phrase and every cue ends in one of these words.
  static const NameSet CUE_END_WORDS{
      U"called", U"phoned", U"rang", U"emailed", U"e-mailed", U"texted", U"messaged", U"pinged", U"contacted", U"met",
      U"with", U"ask", U"call", U"phone", U"ring", U"email", U"e-mail", U"text", U"message", U"ping", U"contact",
      U"remind", U"thank", U"invite", U"chase", U"tell", U"to", U"from", U"reminded", U"asked", U"told", U"thanked",
      U"invited", U"reimbursed", U"interviewed", U"onboarded", U"chased", U"on", U"for", U"by", U"per", U"cc",
      U"attn", U"attention", U"dear", U"hi", U"hello", U"thanks", U"you", U"regards"};
  size_t end = prefix.size();
  while (end > 0 && (prefix[end - 1] == U' ' || prefix[end - 1] == U'\t')) --end;
  size_t word_end = end > 0 && prefix[end - 1] == U'.' ? end - 1 : end;
  size_t start = word_end;
  while (start > 0 && (word_char(prefix[start - 1]) || prefix[start - 1] == U'-')) --start;
  bool cue_word = end < prefix.size() && CUE_END_WORDS.count(LowerWord(SV(prefix).substr(start, word_end - start)).view());
  if (cue_word && _contact_verb_before(prefix)) return "strong";
  // The words end in blanks at the prefix's end: without them there is nothing to look for.
  if (auto label_words = end < prefix.size() ? _trailing_lower_words(prefix) : std::nullopt) {
    // the last one to three lower-case words form a label
    const auto ws = tw::blank_words(*label_words);
    S lab;
    for (size_t k = 0; k < ws.size(); ++k) {
      lab.clear();
      for (size_t j = k; j < ws.size(); ++j) {
        if (j > k) lab += U' ';
        lab += ws[j];
      }
      if (person_label(lab)) return "strong";
    }
  }
  static const Regex cue(
      UR"((?i)(?:^|\W)(to|for|with|by|from|per|cc|attn|attention|dear|hi|hello|thanks|thank[ \t]+you|regards)\.?[ \t]+\z)");
  Match m;
  if (!cue_word || !cue.search(prefix, m)) return "";
  static const Regex weak(UR"((?i)\W*(?:to|for|with|by|from|per)[ \t]+)");
  if (weak.full_match(m.str(prefix))) return "weak";
  return "strong";
}

bool _org_noun(SV w) {
  S lw = lower_word(w);
  while (!lw.empty() && (lw.back() == U'.' || lw.back() == U',')) lw.pop_back();
  S probe = U" " + lw;
  Match m;
  if (VENUE_AFTER_RX().match_at(probe, 0, &m) && m.end() == probe.size()) return true;
  if (INSTITUTION().count(lw)) return true;
  S cap = lw;
  if (!cap.empty()) cap[0] = to_upper(S(1, cap[0]))[0];
  return is_industry(cap);
}

bool _street_as_family(SV val) {
  const auto ws = tw::blank_words(val);
  if (ws.size() != 2 || has_digit(val)) return false;
  S second = lower_word(ws[1]);
  if (!second.empty() && second.back() == U'.') second.pop_back();
  return _given_any().count(LowerWord(ws[0]).view()) && !_ordinary_word(ws[0]) && !_wordlike(ws[0]) &&
         (is_family(second) || census_rank_of(second).has_value());
}

bool _family_tail(SV val) {
  const auto ws = tw::blank_words(val);
  if (ws.size() < 2) return false;
  S last(ws.back());
  while (!last.empty() && (last.back() == U'.' || last.back() == U',')) last.pop_back();
  S ll = lower_word(last);
  return !_ordinary_word(last) && !_wordlike(last) && !PLACE_PART_WORDS().count(ll) && !tables_seam::TITLES().count(ll) &&
         !tables_seam::ORG_SUFFIXES().count(ll) && !_org_noun(last) && !street_suffix_word(last);
}

bool _spreadable_surname(SV w, bool family) {
  const LowerWord lower(w);
  const SV lw = lower;
  if (w.size() < 4 || !_namey(w, true) || _ordinary_word(w) || _wordlike(w) || _common_given(w)) return false;
  if (in_gaz(lw) && !(family && is_family(lw))) return false;
  return !tables_seam::EPONYMOUS_BRANDS().count(lw) && !_namey_bad().count(lw) &&
         !tables_seam::non_personal_places().count(lw) && !street_suffix_word(w);
}

bool _spreadable_given(SV w) {
  const LowerWord lower(w);
  const SV lw = lower;
  if (w.size() < 3 || !_given_any().count(lw) || _ordinary_word(w) || _common_given(w)) return false;
  return !in_gaz(lw) && !tables_seam::non_personal_places().count(lw) && !tables_seam::RELIGION_NATION_NAMES().count(lw) &&
         !tables_seam::EPONYMOUS_BRANDS().count(lw) && !tables_seam::NOT_NAMES().count(lw);
}

bool _place_or_firm_given(SV w) {
  const LowerWord lower(w);
  const SV lw = lower;
  if (w.size() < 3 || !_given_any().count(lw) || tables_seam::NOT_NAMES().count(lw)) return false;
  // A firm's name is a person's only where English speakers give it as a
  // given name ("Chase", "Morgan"): "Dell said" and "Ford told me" speak of
  // the firms as often as of anyone.
  if (tables_seam::EPONYMOUS_BRANDS().count(lw) || tables_seam::brand_words().count(lw))
    return tables_seam::en_first_names().count(lw) > 0;
  return in_gaz(lw) || tables_seam::non_personal_places().count(lw) || tables_seam::RELIGION_NATION_NAMES().count(lw);
}

bool _word_given(SV w) {
  const LowerWord lower(w);
  const SV lw = lower;
  // Only English speakers' given names: "Heaven" and "Friend" are given
  // elsewhere, but "Thank Heaven" and "Dear Friend" name no one.
  if (w.size() < 3 || !(tables_seam::en_first_names().count(lw) || COMMON_LOWER().count(lw))) return false;
  if (!tables_seam::english().count(lw) && !tables_seam::NOT_NAMES().count(lw) && !_ordinary_word(w) &&
      !_common_given(w))
    return false;
  // Titles, the words of firms and venues, brands, countries and peoples
  // name no one after "ask" or "Dear" either ("Dear Captain", "ask Delta").
  for (const tables_seam::WordSet* set : {&tables_seam::TITLES(), &tables_seam::ORG_SUFFIXES(),
                                          &tables_seam::non_personal_places(), &tables_seam::RELIGION_NATION_NAMES(),
                                          &tables_seam::EPONYMOUS_BRANDS(), &tables_seam::brand_words()})
    if (set->count(lw)) return false;
  return !ORG_FORM_WORDS().count(lw) && !ORG_TAIL_WORDS().count(lw) && !LOC_ORG_WORDS().count(lw);
}

bool _speaker_i(SV text, size_t k) {
  static const NameSet contractions{U"I'm", U"I'll", U"I've", U"I'd", U"I’m", U"I’ll", U"I’ve", U"I’d"};
  static const Regex lower_after(UR"([ \t]+(?!of(?![\w'’-]))\p{Ll})");
  if (k >= text.size() || text[k] != U'I') return false;
  size_t e = k + 1;
  while (e < text.size() && (word_char(text[e]) || text[e] == U'\'' || text[e] == U'\u2019' || text[e] == U'-')) ++e;
  if (e == k + 1) return lower_after.match_at(text, e);
  return contractions.count(text.substr(k, e - k)) > 0;
}

bool _heads_a_name(SV text, SV w) {
  if (w.empty()) return false;
  auto name_char = [](char32_t c) { return word_char(c) || c == U'\'' || c == U'\u2019' || c == U'-'; };
  for (size_t pos = text.find(w); pos != SV::npos; pos = text.find(w, pos + 1)) {
    if (pos > 0 && name_char(text[pos - 1])) continue;
    size_t k = pos + w.size();
    size_t blanks = k;
    while (k < text.size() && (text[k] == U' ' || text[k] == U'\t')) ++k;
    if (k == blanks || k >= text.size() || !is_upper(text[k]) || !in_up_class(text[k])) continue;
    size_t e = k + 1;
    while (e < text.size() && name_char(text[e])) ++e;
    if (_speaker_i(text, k)) continue;
    S next = lower_word(text.substr(k, e - k));
    if (!is_family(next) && !_given_any().count(next)) return true;
  }
  return false;
}

bool NameHeads::operator()(SV w) const {
  auto name_char = [](char32_t c) { return word_char(c) || c == U'\'' || c == U'\u2019' || c == U'-'; };
  if (w.empty()) return false;
  // A word that is all name characters can only stand as the whole run of
  // name characters before a blank, so the runs before a blank and a
  // capitalised word answer it; any other word is looked for as written.
  if (!std::all_of(w.begin(), w.end(), name_char)) return _heads_a_name(text_, w);
  if (!heads_) {
    NameSet heads;
    std::unordered_map<SV, bool> plain_next;  // capitalised word as written -> no listed name
    const SV t = text_;
    for (size_t i = 0; i < t.size(); ++i) {
      if ((t[i] != U' ' && t[i] != U'\t') || i == 0 || !name_char(t[i - 1])) continue;
      size_t k = i;
      while (k < t.size() && (t[k] == U' ' || t[k] == U'\t')) ++k;
      if (k >= t.size() || !is_upper(t[k]) || !in_up_class(t[k])) continue;
      size_t r = i;
      while (r > 0 && name_char(t[r - 1])) --r;
      S run(t.substr(r, i - r));
      if (heads.count(run)) continue;
      size_t e = k + 1;
      while (e < t.size() && name_char(t[e])) ++e;
      if (_speaker_i(t, k)) continue;
      SV next = t.substr(k, e - k);
      auto it = plain_next.find(next);
      if (it == plain_next.end()) {
        S lower = lower_word(next);
        it = plain_next.emplace(next, !is_family(lower) && !_given_any().count(lower)).first;
      }
      if (it->second) heads.insert(std::move(run));
    }
    heads_ = std::move(heads);
  }
  return heads_->count(S(w)) > 0;
}

namespace {
// Each hyphen-joined part with its first letter upper and the rest lower:
// "ADEBAYO-SMITH" -> "Adebayo-Smith".
S capitalised_parts(SV w) {
  S out = lower_word(w);
  for (size_t i = 0; i < out.size(); ++i)
    if (i == 0 || out[i - 1] == U'-') out[i] = to_upper(S(1, out[i]))[0];
  return out;
}
}  // namespace

KnownNameParts _known_name_parts(SV text, const std::vector<Range>& intervals) {
  KnownNameParts out;
  const NameHeads heads(text);
  static const Regex cap_lower(U"[A-Z][" + S(LO) + U"]+");
  static const Regex hyph_given(U"[A-Z][" + S(LO) + U"]+-[A-Z][" + S(LO) + U"]+");
  static const Regex up_lower(U"[" + S(UP) + U"][" + S(LO) + U"]+");
  static const Regex up_lower2(U"[" + S(UP) + U"][" + S(LO) + U"]{2,}");
  static const Regex family_shape(U"[" + S(UP) + U"][" + S(LO) + U"]{3,}(?:-[" + S(UP) + U"][" + S(LO) + U"]+)?");
  // What an interval gives depends on its words alone (and the text, which is
  // fixed here), so a name mentioned again adds nothing new and is passed over.
  std::unordered_set<SV> seen;
  for (auto [a, b] : intervals) {
    SV span = text.substr(a, b - a);
    if (!seen.insert(span).second || span.find(U'\n') != SV::npos) continue;
    const auto ws = tw::blank_words(span);
    if (ws.empty()) continue;
    if (ws.size() >= 2) {
      S last = strip_ends(ws.back(), U".,");
      if (_is_cap(last) && !tables_seam::TITLES().count(LowerWord(ws[0]).view())) {
        // A name written in capitals spreads in title case too ("OLUWAKEMI" -> "Oluwakemi").
        const S f = ws[0].size() >= 3 && is_upper_word(ws[0]) ? capitalised_parts(ws[0]) : S(ws[0]);
        const LowerWord lf(f);
        bool given_word = cap_lower.full_match(f) && (is_given(lf) || _given_any().count(lf.view()));
        if (!given_word && hyph_given.full_match(f) && _namey(f)) {
          auto parts = split_on(f, U"-");
          given_word = std::none_of(parts.begin(), parts.end(), [](const S& p) { return _ordinary_word(p); });
        }
        if (given_word) {
          out.given.insert(f);
          if (ws.size() >= 3 && cap_lower.full_match(ws[1]) && is_given(LowerWord(ws[1])) && !_ordinary_word(ws[1]))
            out.given.insert(f + U" " + S(ws[1]));
        } else if (ws.size() == 2 && up_lower.full_match(f) && lang_seam::is_oov_safe(f) && _namey(f) &&
                   _spreadable_surname(f) && ws.back().back() != U'.') {
          out.given.insert(f);
        }
      }
    } else if (up_lower2.full_match(ws[0]) && _spreadable_given(ws[0]) && !heads(ws[0])) {
      out.given.emplace(ws[0]);
    }
    S cand;
    bool alone = false;
    if (ws.size() >= 2) {
      cand = strip_ends(ws.back(), U".,;:'\u2019");
    } else {
      S one = strip_ends(ws[0], U".,;:'\u2019");
      if (one.size() >= 5) {
        cand = one;
        alone = true;
      }
    }
    if (cand.size() >= 4 && is_upper_word(cand)) cand = capitalised_parts(cand);
    if (!cand.empty() && family_shape.full_match(cand) && _spreadable_surname(cand, !alone))
      (alone ? out.family_alone : out.family).insert(cand);
  }
  return out;
}

bool title_edge_word(SV w, SV rest, SV text) {
  const LowerWord lower(w);
  const SV lw = lower;
  if (is_given(lw) || _given_any().count(lw)) return false;
  if (_ordinary_word(w)) return true;
  if (!_compound_word(w) || rest.empty()) return false;
  auto name_char = [](char32_t c) { return word_char(c) || c == U'\'' || c == U'\u2019' || c == U'-'; };
  for (size_t pos = text.find(rest); pos != SV::npos; pos = text.find(rest, pos + 1)) {
    size_t e = pos + rest.size();
    if (e < text.size() && name_char(text[e])) continue;
    size_t k = pos;
    while (k > 0 && (text[k - 1] == U' ' || text[k - 1] == U'\t')) --k;
    if (k == pos) continue;
    size_t ws = k;
    while (ws > 0 && name_char(text[ws - 1])) --ws;
    // the word must start with a capital and not follow a word character, apostrophe or hyphen
    while (ws < k && !in_up_class(text[ws])) ++ws;
    if (k - ws < 2 || (ws > 0 && name_char(text[ws - 1]))) continue;
    SV other = text.substr(ws, k - ws);
    if (LowerWord(other).view() != lw && !_ordinary_word(other) && !_compound_word(other) &&
        !tables_seam::TITLES().count(LowerWord(other).view()))
      return true;
  }
  return false;
}

bool _at_title_edge(SV text, size_t pos) {
  static const Regex rx(UR"((?:^[ \t]*|[|\t:;,(\[/_•*#>][ \t]*|[ \t]-[ \t]*|^[ \t]*-[ \t]*|[–—][ \t]*)\z)");
  // The 40 characters before the position, cut at a line break; the break is
  // looked for in that window only, so a long line costs no backward scan.
  size_t from = pos > 40 ? pos - 40 : 0;
  for (size_t i = pos; i > from; --i)
    if (text[i - 1] == U'\n') {
      from = i;
      break;
    }
  return rx.contains(text.substr(from, pos - from));
}

bool has_digit(std::u32string_view w) {
  return std::any_of(w.begin(), w.end(), [](char32_t c) { return is_decimal(c); });
}

bool is_all_caps(std::u32string_view w) {
  bool letter = false;
  for (char32_t c : w) {
    if (is_lower(c)) return false;
    if (is_letter(c)) letter = true;
  }
  return letter;
}

std::vector<Range> blank_words(std::u32string_view text, size_t s, size_t e) {
  std::vector<Range> out;
  size_t i = s;
  while (i < e) {
    while (i < e && space_char(text[i])) ++i;
    size_t j = i;
    while (j < e && !space_char(text[j])) ++j;
    if (j > i) out.emplace_back(i, j);
    i = j;
  }
  return out;
}

namespace {
// Calls fn(start, end) for each non-blank run of `text`, left to right.
template <typename Fn>
void each_word(std::u32string_view text, Fn&& fn) {
  for (size_t i = 0; i < text.size();) {
    while (i < text.size() && space_char(text[i])) ++i;
    size_t j = i;
    while (j < text.size() && !space_char(text[j])) ++j;
    if (j > i) fn(i, j);
    i = j;
  }
}
}  // namespace

std::vector<std::u32string> words_of(std::u32string_view text) {
  // Counted first, so the words are stored with one allocation for the list.
  size_t count = 0;
  each_word(text, [&](size_t, size_t) { ++count; });
  std::vector<std::u32string> out;
  out.reserve(count);
  each_word(text, [&](size_t a, size_t b) { out.emplace_back(text.substr(a, b - a)); });
  return out;
}

std::vector<std::u32string_view> word_views(std::u32string_view text) {
  std::vector<std::u32string_view> out;
  each_word(text, [&](size_t a, size_t b) { out.push_back(text.substr(a, b - a)); });
  return out;
}

std::u32string_view first_word_of(std::u32string_view text) {
  size_t i = 0;
  while (i < text.size() && space_char(text[i])) ++i;
  size_t j = i;
  while (j < text.size() && !space_char(text[j])) ++j;
  return text.substr(i, j - i);
}

std::u32string_view last_word_of(std::u32string_view text) {
  size_t j = text.size();
  while (j > 0 && space_char(text[j - 1])) --j;
  size_t i = j;
  while (i > 0 && !space_char(text[i - 1])) --i;
  return text.substr(i, j - i);
}

}  // namespace tw::detail
