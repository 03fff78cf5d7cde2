// Which given and family names may spread through a text, the words that
// end or head a name there (a firm's noun, a street, the speaker's "I", a
// title's edge), and the name parts a text's known names give.
#include "detect/name_words_impl.h"
#include "detect/word_answers.h"

namespace tw::detail {

using namespace name_words_impl;

namespace {

bool in_up_class(char32_t c) {
  return (c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xDE) || (c >= 0x100 && c <= 0x17F);
}

// Each hyphen-joined part with its first letter upper and the rest lower:
// "ADEBAYO-SMITH" -> "Adebayo-Smith".
S capitalised_parts(SV w) {
  S out = lower_word(w);
  for (size_t i = 0; i < out.size(); ++i)
    if (i == 0 || out[i - 1] == U'-') out[i] = to_upper(S(1, out[i]))[0];
  return out;
}

}  // namespace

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

namespace {
bool spreadable_surname_uncached(SV w, bool family) {
  const LowerWord lower(w);
  const SV lw = lower;
  // A family name of two or three letters ("Eze", "Wu") spreads only where
  // the name lexicon lists it and it is neither an English word nor a
  // particle; the word vectors of such short names read as words ("Li",
  // "Wu"), so they are not asked.
  const bool short_family = family && w.size() >= 2 && w.size() < 4 && is_family(lw) &&
                            !tables_seam::english().count(lw) && !INNER_PARTICLES().count(lw);
  if ((w.size() < 4 && !short_family) || !_namey(w, true) || _ordinary_word(w) || (!short_family && _wordlike(w)) ||
      _common_given(w))
    return false;
  if (in_gaz(lw) && !(family && is_family(lw))) return false;
  return !tables_seam::EPONYMOUS_BRANDS().count(lw) && !_namey_bad().count(lw) &&
         !tables_seam::non_personal_places().count(lw) && !street_suffix_word(w);
}
}  // namespace

bool _spreadable_surname(SV w, bool family) {
  // Asked of every name's last word, in the chunk's rules and again over the whole text.
  thread_local WordAnswers<> answers[2];
  return answers[family].get(w, [family](SV x) { return spreadable_surname_uncached(x, family); });
}

namespace {
bool spreadable_given_uncached(SV w) {
  const LowerWord lower(w);
  const SV lw = lower;
  if (w.size() < 3 || !_given_any().count(lw) || _ordinary_word(w) || _common_given(w)) return false;
  return !in_gaz(lw) && !tables_seam::non_personal_places().count(lw) && !tables_seam::RELIGION_NATION_NAMES().count(lw) &&
         !tables_seam::EPONYMOUS_BRANDS().count(lw) && !tables_seam::NOT_NAMES().count(lw);
}
}  // namespace

bool _spreadable_given(SV w) {
  thread_local WordAnswers<> answers;
  return answers.get(w, spreadable_given_uncached);
}

namespace {

// Words that stand in a name without naming anyone, and names that are first
// of all a common word, a place, a people or a firm: in lower case they name
// no one, whatever the text found. An English given name that some small
// town also bears ("gordon", "thomas", "olivia") is the person's first: the
// mention's own context tells the town apart ("drove to gordon").
bool no_lower_case_name(SV lw) {
  for (const auto* set : {&COMMON_LOWER(), &PAIR_BAD_FIRST(), &ORG_TAIL_WORDS(), &LOC_ORG_WORDS()})
    if (set->count(lw)) return true;
  if (tables_seam::PLACES().count(lw) && !en_given(lw)) return true;
  for (const tables_seam::WordSet* set :
       {&tables_seam::NOT_NAMES(), &tables_seam::TITLES(), &tables_seam::ORG_SUFFIXES(),
        &tables_seam::non_personal_places(), &tables_seam::RELIGION_NATION_NAMES(), &tables_seam::EPONYMOUS_BRANDS(),
        &tables_seam::brand_words()})
    if (set->count(lw)) return true;
  return lang_seam::stop_words().count(lw) || ORG_FORM_WORDS().count(lw) || INNER_PARTICLES().count(lw) ||
         GAELIC_PREFIXES().count(lw) || street_suffix_word(capitalised_parts(lw)) || _common_given(lw);
}

}  // namespace

namespace {
LowerSpread lower_case_spread_uncached(SV w) {
  const LowerWord lower(w);
  const SV lw = lower;
  if (lw.size() < 2 || !all_letters(lw) || no_lower_case_name(lw)) return LowerSpread::never;
  // The census lists ordinary words too ("rang", "bright"), so it vouches
  // for none here.
  const bool listed = is_given(lw) || is_family(lw) || _given_any().count(lw) ||
                      tables_seam::en_short_forms().count(lw) || _world_names().first.count(lw) ||
                      _world_names().second.count(lw);
  // An English word, or one of two letters, names someone in lower case only
  // where the scores lean to names ("raj", "jo"; not "mark" or "bill") and
  // the place shows a person.
  if (tables_seam::english().count(lw) || lw.size() < 3)
    return listed && score(lw).value_or(0.0) > T::LOWER_MENTION_ABOVE ? LowerSpread::where_a_person_stands
                                                                       : LowerSpread::never;
  // A common family name that is no English word ("whitlock") is the
  // person's wherever it stands, though the language model knows it.
  const std::optional<int> rank = census_rank_of(lw);
  const bool common_family = rank && *rank < T::COMMON_SURNAME_RANK;
  if (listed || common_family || lang_seam::is_oov_safe(lw)) return LowerSpread::anywhere;
  // A word the language model knows, on no list, whose scores lean to names
  // ("funmi" after "Funmi"): a person only where the place shows one.
  return score(lw).value_or(0.0) > T::LOWER_MENTION_ABOVE ? LowerSpread::where_a_person_stands : LowerSpread::never;
}
}  // namespace

LowerSpread _lower_case_spread(SV w) {
  // Asked of each known name's words wherever they stand in lower case.
  thread_local WordAnswers<LowerSpread> answers;
  return answers.get(w, lower_case_spread_uncached);
}

std::vector<S> _given_clippings(SV given) {
  std::vector<S> out;
  const S lg = lower_word(given);
  if (!(is_given(lg) || _given_any().count(lg))) return out;
  for (size_t n = 3; n + 2 <= lg.size(); ++n) {
    const SV clipping = SV(lg).substr(0, n);
    if (!std::all_of(clipping.begin(), clipping.end(), [](char32_t c) { return c >= U'a' && c <= U'z'; })) break;
    if (tables_seam::english().count(clipping) || no_lower_case_name(clipping)) continue;
    if (score(clipping).value_or(0.0) > T::CLIPPED_GIVEN_ABOVE) out.emplace_back(clipping);
  }
  return out;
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

KnownNameParts _known_name_parts(SV text, const std::vector<Range>& intervals) {
  KnownNameParts out;
  const NameHeads heads(text);
  static const Regex cap_lower(U"[A-Z][" + S(LO) + U"]+");
  static const Regex hyph_given(U"[A-Z][" + S(LO) + U"]+-[A-Z][" + S(LO) + U"]+");
  static const Regex up_lower(U"[" + S(UP) + U"][" + S(LO) + U"]+");
  static const Regex up_lower2(U"[" + S(UP) + U"][" + S(LO) + U"]{2,}");
  static const Regex family_shape(U"[" + S(UP) + U"][" + S(LO) + U"]+(?:-[" + S(UP) + U"][" + S(LO) + U"]+)?");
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

}  // namespace tw::detail
