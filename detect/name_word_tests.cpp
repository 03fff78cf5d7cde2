// Word-level name tests: whether a word is capitalised, ordinary, a common
// given name, a surname, a compound of words, a vocative or name-like, and
// the covers of ranges a pass has taken.
#include "detect/name_words_impl.h"

#include <list>

#include "detect/word_answers.h"

namespace tw::detail {

using namespace name_words_impl;

namespace {

// The entries are lower-case because _org_compound looks up the lower-cased form of the word that
// follows; an entry with a capital would not match.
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

// Strips . , ' ’ " ( ) from both ends and lower-cases.
// What is cut from both ends of a word before it is looked up.
constexpr SV OUTER_PUNCT = U".,'\u2019\"()";

}  // namespace

// ---- word tests ----

bool _overlaps(size_t s, size_t e, const std::vector<Range>& intervals) {
  // Ranges are half-open, so touching is not overlapping: (2, 5) against (5, 8) fails on 5 < 5. An
  // empty range at 3 does overlap (2, 5), while one at 2 does not.
  return std::any_of(intervals.begin(), intervals.end(), [&](const Range& r) { return s < r.second && e > r.first; });
}

// Each range goes into all_ as given; non-empty ones are also merged into joined_, which stays
// sorted with gaps between its ranges, and the rest go into odd_. The binary searches here and in
// overlaps depend on that order.
void RangeCover::add(size_t s, size_t e) {
  all_.emplace_back(s, e);
  if (s >= e) {
    odd_.emplace_back(s, e);
    return;
  }
  // Join every range that overlaps or touches the new one: [it, last).
  auto it = std::upper_bound(joined_.begin(), joined_.end(), s, [](size_t v, const Range& r) { return v < r.first; });
  // The search gives the first range starting after s, so the one before may still reach s. With
  // (0, 3), (5, 8), (10, 12) joined, adding (3, 6) steps back to (0, 3), takes in (5, 8) and
  // leaves (0, 8), (10, 12).
  if (it != joined_.begin() && std::prev(it)->second >= s) --it;
  auto last = it;
  for (; last != joined_.end() && last->first <= e; ++last) {
    s = std::min(s, last->first);
    e = std::max(e, last->second);
  }
  if (it == last) {
    // Nothing was met, and it points at the first range starting after s, so inserting there keeps
    // the order.
    joined_.insert(it, Range{s, e});
  } else {
    *it = Range{s, e};
    // The first range met now holds the whole union, so the others met are dropped. When only one
    // was met, this erases nothing.
    joined_.erase(it + 1, last);
  }
}

// Gives the same answer as _overlaps over all the ranges added, but reads the joined list where it
// can.
bool RangeCover::overlaps(size_t s, size_t e) const {
  // An empty range overlaps only a range that holds it strictly inside, which
  // the union cannot tell; such questions go through the plain list.
  if (s >= e) return _overlaps(s, e, all_);
  // A non-empty range meets one of the ranges exactly when it meets their
  // union: the joined range that starts last before e, if it ends after s.
  auto it = std::lower_bound(joined_.begin(), joined_.end(), e, [](const Range& r, size_t v) { return r.first < v; });
  if (it != joined_.begin() && std::prev(it)->second > s) return true;
  // Empty ranges are not in joined_, yet a non-empty question can surround one: (2, 6) overlaps
  // (4, 4).
  return _overlaps(s, e, odd_);
}

bool _is_cap(SV w) { return !w.empty() && is_upper(w[0]); }

// A low score means word-like. A word without a score is not word-like, whereas _vocative_word
// accepts such a word.
bool _wordlike(SV w) {
  auto sc = score(w);
  return sc && *sc < T::WORDLIKE_BELOW;
}

namespace {
bool ordinary_word_uncached(SV w) {
  // The view taken next reads the storage of this object, so the object has to stay in scope as
  // long as the view is used.
  const LowerWord lower(stripped(w, OUTER_PUNCT));
  const SV lw = lower;
  if (lw.size() < 3 || !all_letters(lw) || en_given(lw) || is_family(lw)) return false;
  auto sc = score(lw);
  return sc && *sc < T::ORDINARY_BELOW;
}

// Membership in COMMON_LOWER settles the answer at once. Other words must be in a given-name list,
// score below the limit and not also be a family name.
bool common_given_uncached(SV w) {
  const LowerWord lower(stripped(w, OUTER_PUNCT));
  const SV lw = lower;
  if (COMMON_LOWER().count(lw)) return true;
  if (!en_given(lw) && !is_given(lw)) return false;
  auto sc = score(lw);
  return sc && *sc < T::COMMON_GIVEN_BELOW && !is_family(lw);
}
}  // namespace

// Both are asked of most capitalised words of a text, by many rules.
bool _ordinary_word(SV w) {
  // This store is separate from the one in _common_given, since the same word can have a different
  // answer there. A kept answer stays right only while the test depends on nothing but the word
  // and fixed tables.
  thread_local WordAnswers<> answers;
  return answers.get(w, ordinary_word_uncached);
}

bool _common_given(SV w) {
  thread_local WordAnswers<> answers;
  return answers.get(w, common_given_uncached);
}

// The word must already be lower-case. The exclusion set wins over the family list.
bool _surname_word(SV lw) { return is_family(lw) && !HARD_NOT_SURNAME().contains(lw); }

bool _country_surname(SV lw) {
  if (!tables_seam::non_personal_places().count(lw)) return false;
  // The rank is a position in the census list, so a smaller number is nearer its head. A place
  // without a rank is not taken as a surname.
  auto r = census_rank_of(lw);
  return r && *r < T::COMMON_SURNAME_RANK;
}

bool _compound_part(SV p) {
  return p.size() >= 3 && !is_given(p) && !_given_any().contains(p) && _wordlike(p);
}

namespace {
// Six letters is the least that can be cut into two parts of three. Words known as names in any of
// these lists are refused before a cut is tried.
bool compound_uncached(const S& lw) {
  if (!all_letters(lw) || lw.size() < 6 || is_given(lw) || is_family(lw) || _given_any().count(lw) ||
      _world_names().first.count(lw) || _world_names().second.count(lw) || _census_rank().count(lw))
    return false;
  // The empty ending comes first and tests the whole word. For "snowfalls" the ending "s" later
  // leaves "snowfall", cut after 3, 4 and 5 letters; the cut at 4 gives "snow" and "fall", which
  // must both pass _compound_part.
  for (SV ending : {SV(), SV(U"ing"), SV(U"s"), SV(U"es")}) {
    if (!ending.empty() && !SV(lw).ends_with(ending)) continue;
    SV stem = SV(lw).substr(0, lw.size() - ending.size());
    if (stem.size() >= 6)
      for (size_t cut = 3; cut + 3 <= stem.size(); ++cut)
        if (_compound_part(stem.substr(0, cut)) && _compound_part(stem.substr(cut))) return true;
    // Without this, the whole word would count as a compound merely for being word-like itself.
    if (ending.empty()) continue;
    if (stem.size() >= 4 && _compound_part(stem)) return true;
    // "inlets" loses "s", then "in", leaving "let", which just meets the three-letter minimum of
    // _compound_part.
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
  // The index stores list iterators, which stay valid when other entries are added, moved or
  // removed.
  thread_local std::unordered_map<S, std::list<std::pair<S, bool>>::iterator> index;
  S lw = lower_word(w);
  if (auto it = index.find(lw); it != index.end()) {
    // Moving the node to the front copies nothing and leaves its iterator in the index valid.
    order.splice(order.begin(), order, it->second);
    return it->second->second;
  }
  bool result = compound_uncached(lw);
  order.emplace_front(lw, result);
  index[lw] = order.begin();
  if (order.size() > 20000) {
    // The index entry goes first, because its key is read from the list entry about to be
    // destroyed.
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
  // This comes before the name lists, so a short word in capitals such as "ANN" is refused even if
  // it is a listed name.
  if (is_upper_word(w) && w.size() <= 4) return false;
  if (has_digit(w) || ORG_FORM_WORDS().count(lw) || tables_seam::ORG_SUFFIXES().count(lw)) return false;
  if (given.count(lw) || family.count(lw)) return true;
  auto sc = score(w);
  // A word without a score passes; otherwise its score must lie above the limit that loose
  // selects.
  return !sc || *sc > (loose ? T::VOCATIVE_LOOSE_ABOVE : T::VOCATIVE_ABOVE);
}

const NameSet& _namey_bad() {
  static const NameSet s = [] {
    NameSet v;
    for (const tables_seam::WordSet* set : {&tables_seam::NOT_NAMES(), &tables_seam::TITLES(), &tables_seam::ORG_SUFFIXES()})
      v.insert(set->begin(), set->end());
    for (const NameSet* set : {&ORG_FORM_WORDS(), &ORG_TAIL_WORDS(), &LOC_ORG_WORDS()}) v.insert(set->begin(), set->end());
    v.insert(tables_seam::non_personal_places().begin(), tables_seam::non_personal_places().end());
    // Brands that are also listed as ambiguous stay out, so _namey can still accept them.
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
  // The outer punctuation is already gone, so "Smith's," has become "Smith's" and is now cut to
  // "Smith".
  if (c.size() >= 2 && (c.ends_with(U"'s") || c.ends_with(U"\u2019s"))) c.remove_suffix(2);
  const LowerWord lower(c);
  const SV lw = lower;
  if (lw.size() < 2 || _namey_bad().count(lw)) return false;
  // A street suffix is refused unless it is also a family name.
  if (street_suffix_word(c) && !is_family(lw)) return false;
  // The parts between hyphens and apostrophes, read in place: every one must
  // be letters, and each is then scored as a name.
  auto each_part = [&](auto&& fn) {
    // Empty parts are skipped, so doubled or trailing hyphens do no harm. "O'Brien" gives "O" and
    // "Brien".
    for (size_t a = 0; a <= c.size();) {
      size_t b = c.find_first_of(U"-'\u2019", a);
      if (b == SV::npos) b = c.size();
      if (b > a && !fn(c.substr(a, b - a))) return false;
      a = b + 1;
    }
    return true;
  };
  size_t parts = 0;
  // This pass must finish first, as the scoring pass reads the total in parts. The zero test
  // catches a word such as "--", for which no part would ever fail.
  if (!each_part([&](SV p) { return ++parts, all_letters(p); }) || parts == 0) return false;
  return each_part([&](SV p) {
    const LowerWord lp(p);
    if (is_given(lp) || is_family(lp)) return true;
    // A part of one or two letters passes only beside another part, as "O" does in "O'Brien".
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
  // Only spaces and tabs may separate the pair; a comma or line break between the words means they
  // are not judged together.
  if (i > 0 && blanks_only(toks[i - 1].second, toks[i].first)) {
    SV p = tok(i - 1);
    S lp = lower_word(p);
    // A given name in front ends the test, even if a feature word follows.
    if (en_given(lp) && !PAIR_BAD_FIRST().count(lp)) return false;
    if (_is_cap(p) && !ORG_FORM_WORDS().count(lp) && !tables_seam::ORG_SUFFIXES().count(lp)) {
      auto sc = score(p);
      // The word in front must be no known name, or word-like, or a given name only with a low
      // score; a missing score counts as 1.0 here.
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
  // Only the first word is checked against the exclusion sets; the second needs just to be a
  // family name.
  return is_given(la) && is_family(lb) && !tables_seam::NOT_NAMES().count(la) && !COMMON_LOWER().count(la);
}

}  // namespace tw::detail
