// The person rules of the chunk pass. Names are gathered in a working list of
// (start, end, score) entries, with the entries that came from a slot kept
// aside; only the last rule turns the list into PERSON candidates of priority
// 45, so among overlapping names the resolution keeps the longer one.
// This file holds the finders that gather names into the working list.
#include "detect/person_rules_impl.h"
#include "core/tables/ru_morph.h"
#include "detect/field_labels.h"
#include "detect/org/org_pass.h"
#include "detect/word_tests.h"

namespace tw::detail::person_rules_impl {

// A known given name and a street word that is also a family name, standing
// where no street's name stands: "Spoke to Margaret Court", but not "12
// Kings Court", "lives on Elizabeth Close", "Victoria Court, Leeds" or
// "Hampton Court Palace".
bool Rules::given_and_street_surname(size_t s, size_t e) const {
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
std::vector<Match> Rules::pairs_at_word_starts(const Regex& rx, bool capitalised) const {
  std::vector<Match> out;
  auto ascii_lower = [](char32_t c) { return c >= U'a' && c <= U'z'; };
  // Two letters make a given name in either case ("Jo Evans", "jo evans").
  const size_t min_len = 2;
  thread_local S key;  // reused: one allocation for all the words of a text
  for (size_t i = 0; i < text_.size(); ++i) {
    char32_t c = text_[i];
    bool head = capitalised ? (c >= U'A' && c <= U'Z') : ascii_lower(c);
    if (!head || (i > 0 && (word_char(text_[i - 1]) || ascii_lower(text_[i - 1])))) continue;
    size_t e = i + 1;
    while (e < text_.size() && ascii_lower(text_[e])) ++e;
    // A given name can be joined to a second one ("mary-jane", "Ella-Rose"):
    // the first part is looked up, the pattern reads both.
    size_t gap = e;
    const auto second_head = [&](char32_t c) { return capitalised ? c >= U'A' && c <= U'Z' : ascii_lower(c); };
    if (gap + 1 < text_.size() && text_[gap] == U'-' && second_head(text_[gap + 1])) {
      for (gap += 2; gap < text_.size() && ascii_lower(text_[gap]);) ++gap;
    }
    // Both patterns want blanks and a second word right after the first word.
    bool shaped = e - i >= min_len && e - i <= 16 && gap < text_.size() && (text_[gap] == U' ' || text_[gap] == U'\t');
    if (shaped) {
      key.assign(text_.substr(i, e - i));
      key[0] = capitalised ? key[0] + 32 : key[0];
    }
    if (!shaped || !tables_seam::en_first_names().count(key)) {
      i = gap - 1;
      continue;
    }
    Match m;
    if (rx.match_at(text_, i, &m)) out.push_back(std::move(m));
  }
  return out;
}

// "Thu-Fri", "Jan–Mar": a range of weekdays or months joined by a dash or
// slash, which the tagger can read as a double-barrelled name in a timesheet
// comment ("Annual leave Thu-Fri").
static bool weekday_month_range(SV piece) {
  size_t parts = 0;
  for (size_t a = 0, b; a <= piece.size(); a = b + 1) {
    b = std::min(piece.find_first_of(U"-\u2013/", a), piece.size());
    S w = lower_word(strip_ends(piece.substr(a, b - a), U"."));
    if (!WEEKDAYS_MONTHS().count(w)) return false;
    ++parts;
  }
  return parts >= 2;
}

// A line holding only a name and a building word, after a unit's number or
// none, above a line that opens with a house number, is an address's
// building ("Lister House" over "12 High Street", "Unit 4, Kelvin Tower"
// over "4 Dock Road"), unless a listed given name opens it and the building
// word is a listed family name too ("Gregory House").
bool Rules::building_line_above_street(size_t s, size_t e) const {
  static const Regex street_next(UR"(\r?\n[ \t]*\d+[A-Za-z]?,?[ \t]+\p{Lu})");
  const size_t ls = s == 0 ? 0 : text_.rfind(U'\n', s - 1) + 1;  // npos + 1 is 0
  size_t le = std::min(text_.find(U'\n', e), text_.size());
  if (le > ls && text_[le - 1] == U'\r') --le;
  static const Regex unit_before(UR"((?i)[ \t]*(?:unit|flat|suite|floor|level)[ \t]+[\w./-]+,?[ \t]+\z)");
  if ((!trim(at(ls, s)).empty() && !unit_before.full_match(at(ls, s))) || !street_next.match_at(text_, le))
    return false;
  const auto words = words_of(strip_ends(at(s, le), U" \t,"));
  if (words.size() < 2 || words.size() > 4) return false;
  const S last = lower_word(words.back());
  return building_name_end(last) && !(given_.count(LowerWord(words.front()).view()) && is_family(last));
}

// A listed family name that may close a name the trim would stop short of
// ("King", also a title and a word): no degree's letters, no word that ends
// a firm's or a venue's name, no street word.
static bool closing_family_word(SV word) {
  const S lw = lower_word(word);
  return _surname_word(lw) && !POST_NOMINALS().count(lw) && !tables_seam::ORG_SUFFIXES().count(lw) &&
         !ORG_TAIL_WORDS().count(lw) && !ORG_FORM_WORDS().count(lw) && !VENUE_WORDS().count(lw) &&
         !street_suffix_word(word);
}

void Rules::model_persons() {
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
      if (pe > ps && !weekday_month_range(at(ps, pe))) pieces.emplace_back(ps, pe);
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
    // A place closing a body's name, after the word saying what the body is:
    // "Jesus College Oxford", "Trinity College Dublin".
    if (words.size() >= 3 && in_gaz(last) && LOC_ORG_WORDS().count(LowerWord(words[words.size() - 2]).view())) {
      st_.orgs.emplace_back(s, e);
      continue;
    }
    std::vector<SV> views(words.begin(), words.end());
    if (words.size() >= 2 && street_suffix_word(words.back()) && !_first_last(views) &&
        !given_and_street_surname(s, e))
      continue;
    if (_house_street(text_, s, e) || building_line_above_street(s, e)) continue;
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
      if (r->second <= e) r->second = family_name_before_verb(*r, te);
      if (r->second == e) r->second = family_name_on_next_line(*r);
      add(*r, 0.85, false);
      continue;
    }
    SV piece = at(s, e);
    auto lower_name_word = [&](const S& w) {
      return w.size() >= 3 && all_letters(w) && (given_.count(w) || family_.count(w)) && !not_name(w) &&
             !COMMON_LOWER().count(w);
    };
    // Joined words ("mary-jane", "o'neill") count when every part does; an
    // Irish "o'" needs no listing of its own.
    auto lower_joined_word = [&](const S& w) {
      static constexpr SV joins = U"-'\u2019";
      size_t a = w.size() > 2 && w[0] == U'o' && joins.find(w[1]) != SV::npos && w[1] != U'-' ? 2 : 0;
      for (size_t b; a <= w.size(); a = b + 1) {
        b = std::min(w.find_first_of(joins, a), w.size());
        if (!lower_name_word(w.substr(a, b - a))) return false;
      }
      return true;
    };
    bool lower_names = words.size() <= 3 && lower_word(piece) == piece &&
                       std::all_of(words.begin(), words.end(), lower_joined_word);
    if (lower_names) add(s, e, 0.6, false);
  }
}

// The tagger can stop before a family name that is an English word too
// ("Paris Hilton | Young"): after a given and a middle name, both listed as
// given names, a common family name that ends the run of capitalised words
// belongs to the name. Returns where the name ends.
size_t Rules::family_name_after(size_t e, const std::vector<S>& words) const {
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

// A family name that is a common word or a title too ("King") is cut off
// a name by the trim, or left out by the tagger: after a name of two words
// or more it joins only where it cannot open anything else, as a name the
// parse reads before a lower-case verb ("Kwok Ho King called"; not "King
// of Norway", "King Street", "King's Cross" or a modal "May resign") or
// before "and his" ("Kwok Ho King and his wife"). When
// the tagger read it inside the name, it also joins before a possessive,
// a closing stop or comma, or a lower-case word that is no preposition or
// conjunction ("I saw Kwok Ho King yesterday", "Kwok Ho King's office").
// Returns where the name ends.
size_t Rules::family_name_before_verb(Range name, size_t model_end) const {
  static const Regex rx(UR"( (\p{Lu}\p{Ll}+)(?:(['’]s)? (\p{Ll}+)(?![\w'’-])|(?=[.,;:!?](?:\s|\z)|[ \t]*(?:\r?\n|\z))))");
  Match m;
  if (blank_words(text_, name.first, name.second).size() < 2 || !rx.match_at(text_, name.second, &m) ||
      !closing_family_word(m.str(text_, 1)))
    return name.second;
  auto token_at = [&](size_t s, size_t e) -> const lang_seam::Token* {
    auto t = std::lower_bound(st_.tokens.begin(), st_.tokens.end(), s,
                              [](const lang_seam::Token& t, size_t at) { return t.start < at; });
    return t != st_.tokens.end() && t->start == s && t->end == e ? &*t : nullptr;
  };
  const auto* family = token_at(m.start(1), m.end(1));
  if (!family || family->pos != "PROPN") return name.second;
  const bool read_in_name = model_end >= m.end(1);
  if (!m.matched(3)) return read_in_name ? m.end(1) : name.second;
  const auto* next = m.matched(2) ? nullptr : token_at(m.start(3), m.end(3));
  if (next && (next->pos == "VERB" || next->pos == "AUX")) return m.end(1);
  // "and" or "or" and a possessive after the word close a person there: no
  // other proper name goes on so ("Kwok Ho King and his wife").
  static const Regex possessive(UR"([ \t]+(?:his|her|their)(?![\w'’-]))");
  if (next && next->pos == "CCONJ" && possessive.match_at(text_, m.end(3))) return m.end(1);
  if (!read_in_name || (next && (next->pos == "ADP" || next->pos == "CCONJ" || next->pos == "SCONJ")))
    return name.second;
  return m.end(1);
}

// Prose wrapped at a line's end can part a name: a given name closing a
// line of running text and a family name opening the next, the text going
// on in lower case after it ("a woman called Bernadette\nFitzgerald-Hughes
// from Sefton Lettings"). Returns where the name ends.
size_t Rules::family_name_on_next_line(Range name) const {
  static const Regex wrapped(UR"([ \t]*\r?\n[ \t]*(\p{Lu}\p{Ll}+(?:-\p{Lu}\p{Ll}+)?)(?:['’]s)?[ \t]+\p{Ll})");
  static const Regex prose_before(UR"(\p{Ll}[,;]?[ \t]+\z)");
  Match m;
  if (!wrapped.match_at(text_, name.second, &m) || !prose_before.contains(line_prefix(name.first, 40)))
    return name.second;
  const S last = lower_word(last_word_of(at(name.first, name.second)));
  if (!given_.count(last) || not_name(last)) return name.second;
  // A town's name is a family name too ("London"); two family names joined
  // by a hyphen name no town.
  const SV family = m.str(text_, 1);
  const bool barrelled = family.find(U'-') != SV::npos;
  for (size_t a = 0, b; a <= family.size(); a = b + 1) {
    b = std::min(family.find(U'-', a), family.size());
    const S part = lower_word(family.substr(a, b - a));
    if (!_surname_word(part) || not_name(part) || COMMON_LOWER().count(part) || (in_gaz(part) && !barrelled) ||
        tables_seam::english().contains(part) || tables_seam::TITLES().count(part))
      return name.second;
  }
  return m.end(1);
}

// The tagger can also start a Vietnamese name on its middle name when the
// family name before it is an English word too ("Do | Van Hung"): that
// family name belongs to the name. Returns where the name starts.
// A Vietnamese family name, the middle name Van or Thi and a given name
// ("Do Van Hung", "Tran Thi My"): the middle name marks the three words as
// one name whether or not the model reads them, and the given name is
// often also an English word ("My", "An").
void Rules::vietnamese_names() {
  static const FoldedWordList middle_names = whole_words({U"van", U"văn", U"thi", U"thị"});
  if (!any_word(middle_names)) return;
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

const NameSet& Rules::vietnamese_family() {
  static const NameSet family = [] {
    NameSet v;
    for (const auto& [key, names] : tables_seam::name_classes())
      if (key == "vi:L")
        for (const S& n : names) v.insert(lower_word(n));
    return v;
  }();
  return family;
}

size_t Rules::vietnamese_family_before(size_t s, const S& first_word) const {
  static const NameSet middle{U"van", U"văn", U"thi", U"thị"};
  const NameSet& family = vietnamese_family();
  static const Regex word_before(U"(?<![\\w'’-])([" + S(UP) + UR"(]\p{L}*+)[ \t]+\z)");
  Match m;
  SV b = before(text_, s, 24);
  if (!middle.count(LowerWord(first_word).view()) || !word_before.search(b, m) || !family.count(LowerWord(m.str(b, 1)).view()))
    return s;
  return s - b.size() + m.start(1);
}

void Rules::name_pairs() {
  static const Regex street_after(U"[ \\t]+" + STREET_SUFFIX + U"\\b\\.?");
  for (const Match& m : pairs_at_word_starts(PAIR_RX(), true)) {
    size_t s = m.start(1), e = m.end(1);
    SV A = m.str(text_, 2), B = m.str(text_, 3);
    // A double given name ("Ella-Rose") counts when both its parts are
    // given names; the first stands for it in the tests below.
    if (const size_t hy = A.find(U'-'); hy != SV::npos) {
      const S second = lower_word(A.substr(hy + 1));
      if (!en_given(second) || not_name(second)) continue;
      A = A.substr(0, hy);
    }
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
void Rules::family_first_short_given() {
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
void Rules::barrelled_pairs() {
  if (find_char(text_, U'-') == SV::npos || !has_up_class_char(text_)) return;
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

void Rules::chat_party_names() {
  for (auto [a, b] : _chat_party_names(text_))
    if (!overlaps_entry(a, b, st_.persons)) add(a, b, 0.6, false);
}

void Rules::rare_surname_pairs() {
  for (const auto& p : _rare_surname_pairs(st_, orgs_exact_)) add(p.start, p.end, 0.55, false);
  if (orgs_exact_.empty()) return;
  std::erase_if(st_.orgs, [&](const Range& r) {
    return std::find(orgs_exact_.begin(), orgs_exact_.end(), r) != orgs_exact_.end();
  });
}

void Rules::titles() {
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

// A police rank with the officer's collar number ("PC 2231 Wojcik") leaves
// the word after the number no reading but the officer's name, listed or not.
void Rules::collar_numbers() {
  static const Regex rx(UR"((?<![\w'’-])(?:PC|WPC|PCSO|PS|DC|DS|Sgt)\.?[ \t]+[0-9]{2,6}[ \t]+)"
                        UR"((\p{Lu}[\p{Ll}'’-]+(?:[ \t]+\p{Lu}[\p{Ll}'’-]+)?)(?![\w'’-]))");
  static const PhraseGate gate(U"PC|WPC|PCSO|PS|DC|DS|Sgt", true);
  if (!gate.open(st_.words, text_)) return;
  for (const Match& m : rx.find_all(text_)) {
    // A model's or product's word after the number ("PC 2000 Series") is no name.
    SV w = first_word_of(m.str(text_, 1));
    if (_ordinary_word(w) || _wordlike(w) || not_name(lower_word(w))) continue;
    if (auto r = _trim_name(text_, m.start(1), m.end(1))) {
      add(*r, 0.8, true);
      continue;
    }
    add(m.start(1), m.start(1) + w.size(), 0.8, true);
  }
}

// An address block or heading in capitals writes the courtesy title in
// capitals too ("MS OLUWAKEMI ADEBAYO-SMITH"). A listed given name right
// after the title and a name word after it make it a name, so "MS EXCEL
// GUIDE" or "DR PEPPER" stay.
void Rules::capital_titles() {
  static const FoldedWordList titles =
      whole_words({U"mr", U"mrs", U"ms", U"miss", U"mx", U"dr", U"prof", U"sir", U"dame", U"lady", U"lord"});
  if (!any_word(titles)) return;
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
    if (!named) continue;
    // Degree or honour letters after the name are no part of it ("DR AMELIA
    // HART MBBS", "SIR KEITH BLAND OBE").
    auto spans = blank_words(text_, m.start(1), m.end(1));
    size_t end = m.end(1);
    if (spans.size() == 3 && _post_nominal_after(at(spans[2].first, spans[2].second),
                                                 at(spans[1].first, spans[1].second), 2))
      end = spans[1].second;
    add(m.start(1), end, 0.8, true);
  }
  // A bank statement writes the payee as initials and a family name after
  // the title ("MR K OYELARAN"): one name word after them makes the name.
  static const Regex initials_rx(U"(?<![\\w'’-])(?:MR|MRS|MS|MISS|MX|DR|PROF|SIR|DAME|LADY|LORD)\\.?[ \\t]+((?:[" +
                                 S(UP) + U"]\\.?[ \\t]+){1,2}" + word + U")(?![\\w'’-])");
  for (const Match& m : initials_rx.find_all(text_)) {
    S family = lower_word(words_of(m.str(text_, 1)).back());
    if (not_name(family)) continue;
    S cap = family;
    cap[0] = to_upper(S(1, cap[0]))[0];
    if (_vocative_word(cap, given_, family_)) add(m.start(1), m.end(1), 0.8, true);
  }
}

// A kinship title ("Auntie Dot", "Uncle Ray's") opens a name only when a
// listed given name follows it: "Nan Bread" and "Cousin Marriage" stay.
void Rules::kinship_titles() {
  static const FoldedWordList kin =
      whole_words({U"aunty", U"auntie", U"aunt", U"uncle", U"nana", U"nan", U"grandma", U"cousin"});
  if (!any_word(kin)) return;
  static const Regex rx(
      UR"((?<![\w'’-])(?:Aunty|Auntie|Aunt|Uncle|Nana|Nan|Grandma|Cousin)[ \t]+([A-Z][a-z]+)(?=['’]s(?!\w)|(?![\w'’-])))");
  for (const Match& m : rx.find_all(text_)) {
    const S name = lower_word(m.str(text_, 1));
    if (given_.count(name) && !not_name(name)) add(m.start(1), m.end(1), 0.8, true);
  }
}

void Rules::greetings_and_labels() {
  for (const Match& m : _greetings(st_.words, text_)) slot_match(m, false, 1);
  for (const Match& m : _field_persons(st_.words, text_)) slot_match(m, true, 2);
}


// A family name alone, a comma, one more name word and a comma before a job
// title ("Agent: Staithes, Peregrine, Lettings Manager"): the word between
// the commas is the given name even where no list holds it, as the job
// title closes the person's item. Returns where the name ends.
static size_t given_before_job_title(SV text, Range name) {
  static const Regex rx(
      UR"([ \t]*,[ \t]*(\p{Lu}\p{Ll}[\p{L}'’-]*)[ \t]*,[ \t]*((?:\p{Lu}[\p{L}'’-]*|&)(?:[ \t]+(?:\p{Lu}[\p{L}'’-]*|)"
      UR"(of|and|for|the|&))*)[ \t]*(?:[,.;|\r\n]|\z))");
  if (blank_words(text, name.first, name.second).size() != 1) return name.second;
  Match m;
  if (!rx.match_at(text, name.second, &m)) return name.second;
  const SV given = m.str(text, 1);
  const S lg = lower_word(given);
  if (!_namey(given) || _ordinary_word(given) || not_name(lg) || in_gaz(lg) || ROLE_TITLES().contains(lg))
    return name.second;
  const auto post = word_views(m.str(text, 2));
  const bool job_title =
      std::any_of(post.begin(), post.end(), [](SV w) { return ROLE_TITLES().contains(LowerWord(w).view()); });
  return job_title ? m.end(1) : name.second;
}

// A person field's value is one person, read to its end ("Name: Kwok Ho
// King"): a listed family name that closes the value belongs to the name
// even where it is also a word, a title or a place the trim stops at
// ("King"). Only a word that ends the value or its item joins: in "Name:
// Kwok Ho King Street" or "Patient: Kwok Ho King Ward" the name stays as
// trimmed. Returns where the name ends.
static size_t family_name_closing_value(SV text, Range name, size_t value_end) {
  static const Regex rx(UR"( (\p{Lu}[\p{L}'’-]*)[ \t]*(?:[,;|\t\r\n]|\z))");
  Match m;
  if (!rx.match_at(text.substr(0, value_end), name.second, &m)) return name.second;
  const SV word = m.str(text, 1);
  const bool caps_name = is_all_caps(text.substr(name.first, name.second - name.first));
  if (!(caps_name ? is_all_caps(word) : _is_cap(word)) || !closing_family_word(word)) return name.second;
  return m.end(1);
}

// The label of a field slot: its words before the mark that ends it.
static SV slot_label(SV text, size_t start, size_t value_start) {
  SV head = text.substr(start, value_start - start);
  head = head.substr(0, std::min(head.size(), head.find_first_of(U":=|–-#(<")));
  return trim(head);
}

void Rules::slot_match(const Match& m, bool field, int vg) {
  size_t vs = m.start(vg), ve = m.end(vg);
  if (Match rank; RANK_BEFORE_NAME_RX().match_at(text_, vs, &rank) && rank.end() < ve) vs = rank.end();
  SV value = at(vs, ve);
  auto vw = blank_words(text_, vs, ve);
  if (vw.empty()) return;
  // A person field of a ticket or a roster may name no one ("Assignee:
  // Unassigned", "Reporter: Service Desk"): its value stays as written.
  if (field && names_no_person(value)) return;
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
    // A body's name as the value ("Contact: Duchy of Lancaster"): the trim
    // keeps the word before "of", which says what the body is.
    if (blank_words(text_, trimmed->first, trimmed->second).size() == 1 &&
        body_word_before_of(text_, trimmed->first, trimmed->second))
      return;
    auto r = _namey_trim(text_, *trimmed, st_.model_persons, (field && titled) || strong_slot, slot_name);
    if (!r) return;
    if (field) r->second = given_before_job_title(text_, *r);
    if (strong_slot) r->second = family_name_closing_value(text_, *r, ve);
    if (field && !titled && !slot_name) {
      // Only the item the name stands in is judged: a job title after the
      // name and its comma ("Staithes, Peregrine, Lettings Manager") names
      // the person's post, not a thing in the person's place.
      size_t cut = value.find_first_of(U"\n,", r->second - vs);
      if (_thing_value(cut == SV::npos ? value : value.substr(0, cut))) return;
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
  } else if (!field && handle.size() >= 3 && all_letters(handle) && lower_word(handle) == handle &&
             given_.count(handle) && !tables_seam::english().count(handle) && !COMMON_LOWER().count(handle) &&
             !_wordlike(handle) && !_ordinary_word(handle)) {
    // A listed given name written small after a greeting, as chats write
    // them ("hi tomasz,"), when it is no English word.
    add(hs, hs + handle.size(), 0.6, true);
    return;
  }
  // A given name written small in a list of people ("attendees: oliwia, sam
  // k") is the person, whom the list finder reads, and no login.
  if (field && _people_list_given(slot_label(text_, m.start(), vs), handle)) return;
  if (handle.size() >= 3 && handle.find(U'@') == S::npos && _looks_handle(handle, true))
    st_.cands.push_back({hs, hs + handle.size(), std::string(USERNAME), 0.6, 42, ""});
}

void Rules::name_label_lines() {
  for (const Match& m : _name_label_lines(text_)) {
    size_t s = m.start(1), e = m.end(1);
    SV v = at(s, e);
    if (FORM_LABEL_WORD_RX().contains(v) || not_name(lower_word(v))) continue;
    auto ws = words_of(v);
    if (!std::all_of(ws.begin(), ws.end(), [](const S& w) { return _is_cap(w) || is_all_caps(w); })) continue;
    if (!overlaps_entry(s, e, st_.persons)) add(s, e, 0.75, true);
  }
}

void Rules::signoffs() {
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
  // A given name that is also a function word ("An", "My", "Per", "Can")
  // cannot end a closing line as a word, so alone after it it signs.
  for (const Match& m : _one_word_signoffs(text_)) {
    S lw = lower_word(m.str(text_, 1));
    if (given_.count(lw) && lang_seam::stop_words().count(lw)) add(m.start(1), m.end(1), 0.6, true);
  }
}

void Rules::lower_signoffs() {
  for (const Match& m : _lower_signoffs(st_.words, text_)) {
    S w(m.str(text_, 1));
    S cap = lower_word(w);
    cap[0] = to_upper(S(1, cap[0]))[0];
    bool named = given_.count(w) || lang_seam::name_score(cap).value_or(0.0) > T::LOWER_SIGNOFF_ABOVE;
    if (named && !COMMON_LOWER().count(w) && !not_name(w)) add(m.start(1), m.end(1), 0.55, false);
  }
  // A word alone on the last line signs when it is a listed given name or
  // short form: the name score alone takes chat words ("lol", "tbc", "yep")
  // for names there. An English word signs only after a dash or a kiss and
  // as an English given name or short form ("- rob", not "- mate" or
  // "\n\nmay").
  static const std::set<S> CHAT_CLOSINGS{U"ta", U"tia", U"ty", U"imo", U"xo"};
  if (auto sign = _last_line_sign(text_)) {
    S w(at(sign->start, sign->end));
    bool english_name = tables_seam::en_first_names().count(w) || tables_seam::en_short_forms().count(w);
    bool listed = english_name || given_.count(w);
    bool word = tables_seam::english().contains(w) || lang_seam::stop_words().count(w);
    if (listed && !CHAT_CLOSINGS.count(w) && !COMMON_LOWER().count(w) && !not_name(w) &&
        (!word || (sign->marked && english_name)))
      add(sign->start, sign->end, 0.55, false);
  }
}

void Rules::lower_pairs() {
  // A middle name before the pair belongs to it ("mary | jane o'neill").
  static const Regex given_before(UR"((?<![\w@./\-'’])([a-z]{3,15})[ \t]+\z)");
  static const Regex word_before(UR"((?<![\w@./\-'’])([a-z]{2,15})\.?[ \t]+\z)");
  for (const Match& m : pairs_at_word_starts(LOWER_PAIR_RX(), false)) {
    if (!_lower_full_name(m.str(text_, 2), m.str(text_, 3))) continue;
    size_t s = m.start(1);
    Match g;
    SV lead = before(text_, s, 20);
    // A title that is also a word, written small, is as often a clipped
    // word opening a phrase ("prof dev day", professional development day):
    // the pair after it is a name only where its family name is no English
    // word ("prof dev patel").
    if (word_before.search(lead, g)) {
      const S lw(g.str(lead, 1));
      if (tables_seam::TITLES().count(lw) && tables_seam::english().count(lw) &&
          tables_seam::english().count(LowerWord(m.str(text_, 3)).view()))
        continue;
    }
    if (given_before.search(lead, g) && _lower_given(g.str(lead, 1))) s -= lead.size() - g.start(1);
    add(s, m.end(1), 0.55, false);
  }
}

void Rules::vocatives() {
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

void Rules::particle_extension() {
  for (auto& p : st_.persons) {
    Match m;
    if (PARTICLE_AFTER_RX().match_at(text_, p.end, &m) && _vocative_word(m.str(text_, 1), given_, family_, true))
      p.end = m.end();
  }
}

void Rules::particle_names() {
  if (!PARTICLE_GATE().open(st_.words, text_)) return;
  // After a venue's word the particle goes on with the venue's own name
  // ("Hôtel du Parc", "Café de Flore"), not with a family name.
  static const Regex word_before(UR"((\p{L}+)[ \t]+\z)");
  auto after_venue = [&](size_t particle) {
    Match b;
    SV lead = before(text_, particle, 30);
    return word_before.search(lead, b) && LOC_ORG_WORDS().count(_fold_latin(lower_word(b.str(lead, 1)))) > 0;
  };
  for (const Match& m : PARTICLE_RX().find_all(text_)) {
    SV w = m.str(text_, 1);
    if (!_vocative_word(w, given_, family_) || tables_seam::non_personal_places().count(LowerWord(w).view()) ||
        _overlaps(m.start(), m.end(), st_.model_places) || _org_after(text_, m.end()) || after_venue(m.start()))
      continue;
    add(std::min(m.start(), given_start(m.start())), m.end(), 0.5, false);
  }
}

// Where a listed given name stands right before a particle name on its line
// ("Juan | de los Santos"), the start of that given name; npos otherwise.
size_t Rules::given_start(size_t particle) const {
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
void Rules::patronymic_names() {
  static const FoldedWordList particles = whole_words({U"ap", U"ab", U"ferch", U"verch", U"nic", U"ní", U"uí"});
  if (!any_word(particles)) return;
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

void Rules::last_first() {
  static const Regex cap_before(U"[" + S(UP) + UR"(][\w'’.-]*[ \t]+\z)");
  static const Regex det_before(UR"((?i)(?<!\w)(?:the|this|that|said|each|such|our|your|its|their|a|an)[ \t]+\z)");
  static const Regex and_cap(UR"([ \t]*(?:&|and)[ \t]*[A-Z])");
  static const Regex comma_word(UR"([ \t]*,[ \t]*([A-Z][\w'’-]*))");
  static const Regex ends_space_cap(UR"( [A-Z]\z)");
  for (const Match& m : _last_firsts(text_)) {
    size_t s = m.start(), e = m.end();
    SV F = m.str(text_, 1), G = m.str(text_, 2);
    S f = lower_word(F), g = lower_word(G);
    // "Cheers, Ed" is a closing and the name after it, not a family name and a
    // given name: the closing word must stay. ("Best" and "Love" are family
    // names often enough to stay out.)
    static const TextSet closings{U"cheers", U"thanks", U"regards", U"sincerely", U"warmly", U"respectfully", U"thx"};
    if (closings.count(f)) continue;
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
bool Rules::capital_word_after(size_t e) const {
  static const Regex next_cap(UR"([ \t]+(\p{Lu}[\w'’-]*))");
  Match m;
  return next_cap.match_at(text_, e, &m) && !given_.count(LowerWord(m.str(text_, 1)).view());
}

// A place that is also a common family name ("England", "Hamilton") still
// names a person in a slot of family name and given name: "Spoke to
// England, Rupert" leaves "England" in the copy otherwise.
bool Rules::place_surname(const S& f) {
  auto rank = census_rank_of(f);
  return rank && *rank < T::COMMON_SURNAME_RANK;
}

void Rules::layout_finders() {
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

void Rules::cyrillic_names() {
  auto cyr = cyr_persons(text_);
  static const Regex latin_run(
      UR"((?<!\p{L})[A-Z][a-z'’]+(?:-[A-Z][a-z'’]+)?(?:[ \t]+[A-Z][a-z'’]+(?:-[A-Z][a-z'’]+)?){1,2}(?!\p{L}))");
  if (ru_morph::has_cyrillic(text_)) {
    std::vector<PersonEntry> next;
    for (const auto& p : st_.persons) {
      SV span = at(p.start, p.end);
      if (!ru_morph::has_cyrillic(span)) {
        next.push_back(p);
        continue;
      }
      for (const Match& r : latin_run.find_all(span)) next.push_back({p.start + r.start(), p.start + r.end(), p.score});
    }
    st_.persons = std::move(next);
  }
  for (const auto& p : cyr) add(p.start, p.end, p.score, true);
  const auto& [first_names, last_names] = tables_seam::name_lexicon();
  for (const auto& p : latin_ee_persons(text_, tables_seam::en_first_names(), last_names, tables_seam::PLACES(),
                                        lang_seam::is_oov_safe, &first_names))
    add(p.start, p.end, p.score, true);
}

void Rules::wordy_filter() {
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
bool Rules::told_as_person(const PersonEntry& p) const {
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
bool Rules::lone_family_name(SV lw) const {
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
bool Rules::next_word_capitalised(size_t e) const {
  size_t i = e;
  while (i < text_.size() && (text_[i] == U' ' || text_[i] == U'\t')) ++i;
  return i > e && i < text_.size() && is_upper(text_[i]);
}

// Whether the line reads as a heading or a title: most of its longer
// words, names aside, are capitalised ("Santa Is So Awesome"). A long
// line is read within 200 characters of the name.
bool Rules::title_case_line(size_t s, size_t e) const {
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
bool Rules::person_cue_around(const PersonEntry& p) const {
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
bool Rules::sentence_start(size_t s) const {
  size_t i = s;
  while (i > 0 && (text_[i - 1] == U' ' || text_[i - 1] == U'\t' || SV(U"(*•>-").find(text_[i - 1]) != SV::npos)) --i;
  return i == 0 || SV(U"\n.!?:;…\"'“‘").find(text_[i - 1]) != SV::npos;
}

// Whether another name of the list stands next to this one, joined by a
// comma, "and", "or", "&" or a slash, and is a name in its own right
// (not itself a word that could be read otherwise).
bool Rules::listed_with_name(const PersonEntry& p) const {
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

void Rules::header_filter() {
  const auto& headers = csv_headers();
  if (headers.empty()) return;
  std::erase_if(st_.persons, [&](const PersonEntry& p) {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const Range& h) { return h.first <= p.start && p.end <= h.second; });
  });
}

void Rules::label_verbs_and_company_ends() {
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

// A place or address field's value that ends in a building word is the
// building's name ("Location: Kelvin Tower", "Site: Kelvin Court"), whatever
// the words before it: no person, however the tagger reads it. After such a
// label "Court" is a building too.
bool Rules::building_after_place_label(const PersonEntry& p) const {
  static const Regex rest(UR"(((?:[ \t]+\p{Lu}[\p{L}'’-]*)*)[ \t]*(?:[,;|\r\n]|\z))");
  Match m;
  if (!rest.match_at(text_, p.end, &m)) return false;
  auto words = blank_words(text_, p.start, m.end(1));
  if (words.size() < 2) return false;
  const S last = lower_word(at(words.back().first, words.back().second));
  if (!building_name_end(last) && last != U"court") return false;
  const std::set<std::string> kinds = label_kinds_before(line_prefix(p.start, 40));
  return !kinds.empty() && std::all_of(kinds.begin(), kinds.end(),
                                       [](const std::string& k) { return k == "place" || k == "address"; });
}

void Rules::buildings_after_place_labels() {
  std::erase_if(st_.persons, [&](const PersonEntry& p) { return building_after_place_label(p); });
}

}  // namespace tw::detail::person_rules_impl

namespace {
tw::detail::PersonTrace& person_trace() {
  static tw::detail::PersonTrace trace;
  return trace;
}
}  // namespace

namespace tw::detail::person_rules_impl {

bool Rules::tracing() { return static_cast<bool>(person_trace()); }

std::map<std::tuple<size_t, size_t, double>, std::string>& Rules::trace_added() {
  thread_local std::map<std::tuple<size_t, size_t, double>, std::string> added;
  return added;
}

void Rules::report_trace() const {
  std::vector<PersonTraceEntry> out;
  for (const auto& p : st_.persons) {
    auto it = trace_added().find({p.start, p.end, p.score});
    out.push_back({p.start, p.end, p.score, st_.slot_set.count({p.start, p.end}) > 0,
                   it == trace_added().end() ? "?" : it->second});
  }
  person_trace()(text_, out);
}

}  // namespace tw::detail::person_rules_impl

namespace tw::detail {

void set_person_trace(PersonTrace trace) { person_trace() = std::move(trace); }

void person_rules_part_one(ChunkState& st) { person_rules_impl::Rules(st).part_one(); }

void person_rules_part_two(ChunkState& st) { person_rules_impl::Rules(st).part_two(); }

}  // namespace tw::detail
