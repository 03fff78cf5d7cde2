// The post-pass that spreads the names found in a text to their other
// mentions: given and family names, family names after a record code at a
// title edge, and given names listed beside a found one.
#include "detect/person_post.h"
#include "detect/name_mentions.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "core/regex.h"
#include "core/text.h"
#include "detect/detect_entry.h"
#include "detect/field_labels.h"
#include "detect/label_reread.h"
#include "detect/match_starts.h"
#include "detect/name_patterns.h"
#include "detect/name_words.h"
#include "detect/org/org_vocabulary.h"
#include "detect/pattern_flags.h"
#include "detect/chunk_pass.h"
#include "detect/resolution.h"
#include "detect/tables_seam.h"
#include "detect/text_views.h"

namespace tw::detail {

namespace {

using S = std::u32string;
using SV = std::u32string_view;

S capitalised(SV w) {
  S l = lower_word(w);
  if (!l.empty()) l[0] = to_upper(S(1, l[0]))[0];
  return l;
}

// The person spans, those separated by one blank joined into one group.
std::vector<Range> person_groups(SV text, const std::vector<Span>& spans) {
  std::vector<Range> groups;
  for (const Span& s : spans) {
    if (s.etype() != PERSON) continue;
    if (!groups.empty() && s.start() == groups.back().second + 1 &&
        (text[groups.back().second] == U' ' || text[groups.back().second] == U'\t'))
      groups.back().second = s.end();
    else
      groups.emplace_back(s.start(), s.end());
  }
  return groups;
}

// A town item spelling a known given or family name, outside a town's
// context and the world's place names, is the person.
void towns_named_as_persons(SV text, std::vector<Span>& spans, const KnownNameParts& known) {
  for (Span& s : spans) {
    if (s.etype() != CITY) continue;
    S t(slice(text, s.start(), s.end()));
    if ((known.given.count(t) || known.family.count(t)) && !tables_seam::world_places().count(LowerWord(t).view()) &&
        !_town_context(text, s.start(), s.end()))
      s = Span(s.start(), s.end(), std::string(PERSON), s.score());
  }
}

std::vector<S> longest_first(const NameSet& set) {
  std::vector<S> v(set.begin(), set.end());
  std::sort(v.begin(), v.end(), [](const S& a, const S& b) { return a.size() != b.size() ? a.size() > b.size() : a < b; });
  return v;
}

const Regex& STREET_AFTER_RX() {
  static const Regex street_after(U"[ \\t]+" + STREET_SUFFIX + U"\\b");
  return street_after;
}
const Regex& CAP_FOLLOW_RX() {
  static const Regex cap_follow(UR"([ \t]+(?:&[ \t]+)?[A-Z\x{C0}-\x{D6}\x{D8}-\x{DE}\x{100}-\x{17F}][a-z\x{DF}-\x{F6}\x{F8}-\x{FF}\x{100}-\x{17F}])");
  return cap_follow;
}

// A mention is a whole word: a word character, dot, at sign or hyphen (or,
// with `slash`, a slash) before it only where an affix joins it ("ex-").
bool edge_before_ok(SV text, size_t a, bool slash) {
  if (a == 0) return true;
  char32_t c = text[a - 1];
  if (word_char(c) || c == U'.' || c == U'@' || c == U'-' || (slash && c == U'/')) return affix_hyphen_before(text, a);
  return true;
}

// And after it ("-led"), or with `possessive` its "'s".
bool edge_after_ok(SV text, size_t b, bool possessive) {
  if (b >= text.size()) return true;
  char32_t c = text[b];
  if (possessive && b + 1 < text.size() && (c == U'\'' || c == U'\u2019') && text[b + 1] == U's' &&
      (b + 2 >= text.size() || !word_char(text[b + 2])))
    return true;
  bool dot_letter = c == U'.' && b + 1 < text.size() && is_letter(text[b + 1]);
  if (word_char(c) || c == U'@' || c == U'-' || dot_letter) return affix_hyphen_after(text, b);
  return true;
}

// The first run of word characters at or after `from`, as [a, b); a is the
// text's size when none is left.
Range next_word_run(SV text, size_t from) {
  while (from < text.size() && !word_char(text[from])) ++from;
  size_t b = from;
  while (b < text.size() && word_char(text[b])) ++b;
  return {from, b};
}

// The short forms of a given name that name the same person wherever they
// stand ("Desmond" -> "des"), in lower case: a short form that is also an
// English word, a place or never a name ("Will", "Sue") is left to the rules
// that read its place.
std::vector<S> same_person_short_forms(SV given) {
  std::vector<S> out;
  for (const S& short_form : tables_seam::en_short_forms_of(lower_word(given)))
    if (short_form.size() >= 3 && !tables_seam::english().count(short_form) &&
        !tables_seam::NOT_NAMES().count(short_form) && !tables_seam::PLACES().count(short_form))
      out.push_back(short_form);
  return out;
}

// One text's spreading of its known names: the places already taken (every
// span and firm phrase), the spans put so far, and the capitalised runs in
// which one-word names are looked up. Each step puts new PERSON spans only
// where nothing is taken yet, so the steps run in a fixed order.
class KnownNameSpread {
 public:
  KnownNameSpread(SV text, const std::vector<Span>& spans, const std::vector<Range>& groups, const KnownNameParts& known,
                  FirmPhrases* firms);
  void whole_names_in_other_cases();
  void given_names();
  void family_names();
  void family_names_after_record_codes();
  void capital_given_names_beside_persons();
  void coordinated_given_names(const std::vector<Span>& spans);
  void name_words_in_lower_case();
  void initials_of_names();
  std::vector<Span>& put_spans() { return put_spans_; }

 private:
  void put(size_t a, size_t b);
  void index_capital_runs();
  template <class Fn>
  void occurrences(const S& form, Fn&& fn) const;

  SV text;
  const std::vector<Range>& groups;
  const KnownNameParts& known;
  // The given names found and the short forms that name the same person
  // ("Desmond Okafor ... Des had a fall"); a short form that is also an
  // English word ("Will", "Sue") is left to the rules that read its place.
  NameSet given_forms;
  RangeCover taken;
  std::vector<Span> put_spans_;
  // The text's runs of word characters, found once for every step that reads them.
  std::vector<Range> word_runs;
  std::unordered_map<S, std::vector<size_t>> runs;
};

KnownNameSpread::KnownNameSpread(SV text, const std::vector<Span>& spans, const std::vector<Range>& groups,
                                 const KnownNameParts& known, FirmPhrases* firms)
    : text(text), groups(groups), known(known) {
  for (const Span& s : spans) taken.add(s.start(), s.end());
  FirmPhrases own_firms(text);
  for (Range r : (firms ? *firms : own_firms).ranges()) taken.add(r.first, r.second);
  given_forms = known.given;
  for (const S& g : known.given)
    for (const S& short_form : same_person_short_forms(g)) given_forms.insert(capitalised(short_form));
  index_capital_runs();
}

void KnownNameSpread::put(size_t a, size_t b) {
  put_spans_.emplace_back(a, b, std::string(PERSON), 0.5);
  taken.add(a, b);
}

// Every accepted occurrence of a one-word name is a whole run of word
// characters, and every name form here begins with a capital, so such names
// are looked up among the capitalised runs, read once.
void KnownNameSpread::index_capital_runs() {
  NameSet wanted;
  for (const S& g : given_forms) wanted.insert(g);
  for (const NameSet* set : {&known.family, &known.family_alone})
    for (const S& f : *set) {
      wanted.insert(f);
      wanted.insert(to_upper(f));
    }
  std::unordered_set<SV> seen_groups;  // a name mentioned again adds nothing
  for (Range g : groups) {
    if (!seen_groups.insert(slice(text, g.first, g.second)).second) continue;
    auto ws = words_of(slice(text, g.first, g.second));
    if (ws.empty()) continue;
    S last = strip_ends(ws.back(), U".,;:'\u2019");
    wanted.insert(last);
    wanted.insert(to_upper(last));
  }
  for (auto [i, e] = next_word_run(text, 0); i < text.size(); std::tie(i, e) = next_word_run(text, e)) {
    word_runs.emplace_back(i, e);
    char32_t c = text[i];
    if ((c >= U'A' && c <= U'Z') || (c >= 128 && is_upper(c))) {
      const SV run = text.substr(i, e - i);
      if (wanted.count(run)) runs[S(run)].push_back(i);
    }
  }
}

template <class Fn>
void KnownNameSpread::occurrences(const S& form, Fn&& fn) const {
  if (!form.empty() && is_upper(form[0]) &&
      std::all_of(form.begin(), form.end(), [&](char32_t c) { return word_char(c); })) {
    auto it = runs.find(form);
    if (it == runs.end()) return;
    for (size_t pos : it->second) fn(pos, pos + form.size());
    return;
  }
  // find_text searches by the form's first character; an empty form is found everywhere.
  auto next = [&](size_t from) { return form.empty() ? text.find(form, from) : find_text(text, form, from); };
  size_t pos = 0;
  while ((pos = next(pos)) != SV::npos) {
    fn(pos, pos + form.size());
    pos += 1;
  }
}

// Whether [a, b) stands alone at a line's start (after blanks, quote marks
// or bullets) and a colon follows it, with a blank, a tab or the line's end
// after that: a speaker's label.
bool speaker_label_at(SV text, size_t a, size_t b) {
  size_t p = a;
  while (p > 0 && (text[p - 1] == U' ' || text[p - 1] == U'\t' || text[p - 1] == U'>' || text[p - 1] == U'*' ||
                   text[p - 1] == U'-' || text[p - 1] == U'\u2022'))
    --p;
  if (p > 0 && text[p - 1] != U'\n' && text[p - 1] != U'\r') return false;
  size_t q = b;
  while (q < text.size() && (text[q] == U' ' || text[q] == U'\t')) ++q;
  if (q >= text.size() || text[q] != U':') return false;
  ++q;
  return q >= text.size() || text[q] == U' ' || text[q] == U'\t' || text[q] == U'\n' || text[q] == U'\r';
}

// Whether a building word that no family bears follows `b`: the building
// is named after someone ("Kelvin Tower"), and names no one in this text.
bool building_after(SV text, size_t b) {
  static const Regex next(UR"([ \t]+(\p{Lu}\p{Ll}+)(?![\w'’-]))");
  Match m;
  if (!next.match_at(text, b, &m)) return false;
  const S lw = lower_word(m.str(text, 1));
  return building_name_end(lw) && !is_family(lw);
}

// Each word with its first letter, and each letter after a hyphen or an
// apostrophe, upper case and the rest lower ("O'NEILL-HAY" -> "O'Neill-Hay").
S title_case(SV t) {
  S out = lower_word(t);
  for (size_t i = 0; i < out.size(); ++i)
    if (i == 0 || !is_letter(out[i - 1])) out[i] = to_upper(S(1, out[i]))[0];
  return out;
}

// A full name found once is the same person written again whole in capitals
// (a heading, a line in capitals: "KWOK HO KING" after "Kwok Ho King") or,
// found in capitals, in title case. Its words alone in capitals are often
// words ("KING STREET"), so only the whole name is looked for.
void KnownNameSpread::whole_names_in_other_cases() {
  std::vector<S> forms;
  std::unordered_set<SV> seen;
  std::unordered_set<S> wanted;
  for (Range g : groups) {
    const SV name = slice(text, g.first, g.second);
    if (!seen.insert(name).second || name.find(U'\n') != SV::npos || words_of(name).size() < 2) continue;
    S other = is_all_caps(name) ? title_case(name) : to_upper(name);
    if (other != name && wanted.insert(other).second) forms.push_back(std::move(other));
  }
  if (forms.empty()) return;
  // Every form opens with a whole run of word characters, its first word:
  // the forms are looked up by the runs of the text, read once, longest
  // form first where several share a first word.
  std::sort(forms.begin(), forms.end(), [](const S& a, const S& b) { return a.size() > b.size(); });
  std::unordered_map<SV, std::vector<size_t>> by_first;
  for (size_t k = 0; k < forms.size(); ++k) {
    const SV f = forms[k];
    size_t e = 0;
    while (e < f.size() && word_char(f[e])) ++e;
    if (e > 0) by_first[f.substr(0, e)].push_back(k);
  }
  // The runs the constructor read, each from `from` on: a run that `from`
  // falls inside is read from there, as a fresh scan from `from` reads it.
  for (size_t from = 0, r = 0;;) {
    while (r < word_runs.size() && word_runs[r].second <= from) ++r;
    if (r == word_runs.size()) break;
    const size_t a = std::max(word_runs[r].first, from);
    from = word_runs[r].second;
    auto it = by_first.find(text.substr(a, from - a));
    if (it == by_first.end()) continue;
    for (size_t k : it->second) {
      const size_t b = a + forms[k].size();
      if (!text.substr(a).starts_with(forms[k]) || !edge_before_ok(text, a, true) || !edge_after_ok(text, b, true) ||
          taken.overlaps(a, b) || _org_after(text, b) || STREET_AFTER_RX().match_at(text, b))
        continue;
      put(a, b);
      from = b;  // the next word starts past the name put
      break;
    }
  }
}

// Given names, longest first.
void KnownNameSpread::given_names() {
  for (const S& g : longest_first(given_forms)) {
    // "a Sandeep" still speaks of someone called so; "a Ford", "the Crystal"
    // and "the Jordan" speak of a firm's product, a thing or a place.
    const bool thing_too = _thing_too(g);
    occurrences(g, [&](size_t a, size_t b) {
      if (!edge_before_ok(text, a, false) || !edge_after_ok(text, b, false)) return;
      if (taken.overlaps(a, b) || _org_after(text, b) || STREET_AFTER_RX().match_at(text, b) ||
          building_after(text, b))
        return;
      // The same word where a thing or a place stands is that thing or place:
      // "Mr Ford bought a Ford", "Georgia Smith moved to Georgia".
      if ((thing_too && _article_before(text, a)) || _joined_place(text, a, b) ||
          (_known_place(g) && _town_context(text, a, b, true)))
        return;
      put(a, b);
    });
  }
  // In capitals a given name is put only where it labels a speaker, alone at
  // a line's start before its colon ("AGNIESZKA: I started in 2019"): a
  // transcript names its speaker so on every turn, while other words in
  // capitals ("WILL", "HOPE") are often no one. The first word of a full
  // name found in the text counts too, listed or not: the speaker is that
  // person.
  static const Regex first_word(U"[" + S(UP) + U"][" + S(LO) + U"]{2,}");
  NameSet speakers = known.given;
  for (Range g : groups) {
    const auto ws = words_of(slice(text, g.first, g.second));
    if (ws.size() >= 2 && first_word.full_match(ws[0]) && !tables_seam::TITLES().count(LowerWord(ws[0]).view()))
      speakers.insert(ws[0]);
  }
  for (const S& g : longest_first(speakers)) {
    const S upper = to_upper(g);
    if (upper == g) continue;
    for (size_t a = find_text(text, upper); a != SV::npos; a = find_text(text, upper, a + 1)) {
      const size_t b = a + upper.size();
      if (speaker_label_at(text, a, b) && !taken.overlaps(a, b)) put(a, b);
    }
  }
}

// Family names, known and found alone, longest first.
void KnownNameSpread::family_names() {
  NameSet all_family = known.family;
  all_family.insert(known.family_alone.begin(), known.family_alone.end());
  static const Regex word_before(UR"(([A-Z\x{C0}-\x{D6}\x{D8}-\x{DE}\x{100}-\x{17F}][\w'’-]*)[ \t]+\z)");
  for (const S& f : longest_first(all_family)) {
    bool known_family = known.family.count(f) > 0;
    const bool thing_too = _thing_too(f);
    for (const S& form : {f, to_upper(f)}) {
      // A short family name in capitals is as often an abbreviation ("NG", "REM").
      if (f.size() < 4 && form != f) continue;
      occurrences(form, [&](size_t a, size_t b) {
        if (!edge_before_ok(text, a, true) || !edge_after_ok(text, b, true)) return;
        if (taken.overlaps(a, b) || _org_after(text, b) || CAP_FOLLOW_RX().match_at(text, b) ||
            STREET_AFTER_RX().match_at(text, b))
          return;
        if (tables_seam::PLACES().count(LowerWord(f).view()) && _town_context(text, a, b)) return;
        // "a Hoover" is the firm's product; "the Smith family" is still the
        // Smiths, so only "a" and "an" count here.
        if (thing_too && _article_before(text, a, true)) return;
        Match wb;
        SV b30 = before(text, a, 30);
        if (word_before.search(b30, wb)) {
          SV w = wb.str(b30, 1);
          size_t ws = a - b30.size() + wb.start(1);
          S cap = capitalised(w);
          S lw = lower_word(w);
          // A Gaelic prefix written apart belongs to the family name: "Ó
          // Súilleabháin", "Ní Bhriain" (in the accent-folded reading too:
          // "O Suilleabhain").
          static const NameSet prefixes = [] {
            NameSet s = GAELIC_PREFIXES();
            for (const S& p : GAELIC_PREFIXES()) s.insert(_fold_latin(p));
            return s;
          }();
          if (prefixes.count(lw) && !taken.overlaps(ws, a)) {
            put(ws, b);
            return;
          }
          if (_ordinary_word(cap) || tables_seam::english().count(lw) || tables_seam::TITLES().count(lw) || has_digit(w) ||
              _compound_word(w)) {
            if (known_family) put(a, b);
            return;
          }
          if (_namey(cap) && !_wordlike(cap) && !tables_seam::PLACES().count(lw) && !tables_seam::ORG_SUFFIXES().count(lw) &&
              !ORG_FORM_WORDS().count(lw) && !is_industry(cap) && !taken.overlaps(ws, a) &&
              is_all_caps(w) == is_all_caps(form)) {
            put(ws, b);
          }
          return;
        }
        if (known_family) put(a, b);
      });
    }
  }
}

// Family names of full names after a record code at a title edge.
void KnownNameSpread::family_names_after_record_codes() {
  static const Regex code(UR"([A-Z]{1,3}-?[0-9]{1,5}[A-Z]?)");
  static const Regex digits34(UR"([0-9]{3,4})");
  static const Regex family_shape(UR"([A-Z\x{C0}-\x{D6}\x{D8}-\x{DE}\x{100}-\x{17F}][a-z\x{DF}-\x{F6}\x{F8}-\x{FF}\x{100}-\x{17F}]+(?:-[A-Z\x{C0}-\x{D6}\x{D8}-\x{DE}\x{100}-\x{17F}][a-z\x{DF}-\x{F6}\x{F8}-\x{FF}\x{100}-\x{17F}]+)?|\p{Lu}{2,})");
  NameSet tails;
  for (Range g : groups) {
    SV gt = slice(text, g.first, g.second);
    if (gt.find(U'\n') != SV::npos) continue;
    auto ws = words_of(gt);
    if (ws.size() < 2 || ws.size() > 3 || tables_seam::TITLES().count(LowerWord(ws[0]).view())) continue;
    S last = strip_ends(ws.back(), U".,;:'\u2019");
    S ll = lower_word(last);
    if (family_shape.full_match(last) && !tables_seam::TITLES().count(ll) && !tables_seam::ORG_SUFFIXES().count(ll) &&
        !ORG_FORM_WORDS().count(ll))
      tails.insert(last);
  }
  static const Regex token_before(UR"((\S+)[ \t]+\z)");
  for (const S& f : longest_first(tails)) {
    for (const S& form : {f, to_upper(f)}) {
      occurrences(form, [&](size_t a, size_t b) {
        bool after_blank = a > 0 && (text[a - 1] == U' ' || text[a - 1] == U'\t');
        bool hyph = a > 0 && text[a - 1] == U'-';
        if (!after_blank && !affix_hyphen_before(text, a) && !hyph) return;
        if (!edge_after_ok(text, b, false) || CAP_FOLLOW_RX().match_at(text, b)) return;
        if (taken.overlaps(a, b) || _org_after(text, b)) return;
        S lf = lower_word(f);
        bool placey = tables_seam::PLACES().count(lf) || tables_seam::non_personal_places().count(lf);
        if (placey && _town_context(text, a, b)) return;
        if (!hyph) {
          SV b30 = before(text, a, 30);
          Match tm;
          if (!token_before.search(b30, tm)) return;
          size_t ts = a - b30.size() + tm.start(1);
          SV tok = tm.str(b30, 1);
          if (!_at_title_edge(text, ts)) return;
          bool ok = code.full_match(tok) || (digits34.full_match(tok) && !placey) ||
                    (all_letters(tok) && title_edge_word(tok, f, text));
          if (!ok) return;
        }
        put(a, b);
      });
    }
  }
}

// A known given name in capitals right beside a person in capitals, one
// blank between, is that person's ("WOJCIECHOWSKA AGNIESZKA" after
// "AGNIESZKA WOJCIECHOWSKA"), unless it is also an English word ("WILL").
void KnownNameSpread::capital_given_names_beside_persons() {
  std::vector<Range> persons(groups.begin(), groups.end());
  for (const Span& s : put_spans_) persons.emplace_back(s.start(), s.end());
  auto caps_person_at = [&](size_t a, size_t b) {
    return std::any_of(persons.begin(), persons.end(), [&](Range r) {
      return ((r.second + 1 == a && text[r.second] == U' ') || (b + 1 == r.first && text[b] == U' ')) &&
             is_all_caps(slice(text, r.first, r.second));
    });
  };
  for (const S& g : longest_first(known.given)) {
    const S upper = to_upper(g);
    if (upper == g || g.find(U' ') != S::npos || tables_seam::english().count(LowerWord(g).view())) continue;
    for (size_t a = find_text(text, upper); a != SV::npos; a = find_text(text, upper, a + 1)) {
      const size_t b = a + upper.size();
      if (edge_before_ok(text, a, false) && edge_after_ok(text, b, false) && !taken.overlaps(a, b) &&
          caps_person_at(a, b))
        put(a, b);
    }
  }
}

// Coordinated given names: "Ana, Ben and Carla".
void KnownNameSpread::coordinated_given_names(const std::vector<Span>& spans) {
  std::vector<Range> look;
  for (const Span& s : spans)
    if (s.etype() == PERSON) look.emplace_back(s.start(), s.end());
  for (const Span& s : put_spans_) look.emplace_back(s.start(), s.end());
  static const S cap_word = UR"([A-Z\x{C0}-\x{D6}\x{D8}-\x{DE}\x{100}-\x{17F}][a-z\x{DF}-\x{F6}\x{F8}-\x{FF}\x{100}-\x{17F}]{2,})";
  static const Regex next_rx(UR"((?:,| and| &)[ \t]+()" + cap_word + UR"()(?![\w@-]|\.\p{L}))");
  static const Regex prev_rx(UR"((?<![\w.@-])()" + cap_word + UR"()(?:,|[ \t]+(?:and|&))[ \t]+\z)");
  static const Regex cap_after(UR"([ \t]+(?:&[ \t]+)?\p{Lu})");
  auto try_word = [&](size_t a, size_t b) {
    SV w = slice(text, a, b);
    if (taken.overlaps(a, b) || !_spreadable_given(w) || cap_after.match_at(text, b) || _org_after(text, b))
      return false;
    put(a, b);
    look.emplace_back(a, b);
    return true;
  };
  std::set<Range> seen;
  while (!look.empty()) {
    Range r = look.back();
    look.pop_back();
    if (!seen.insert(r).second) continue;
    Match m;
    if (next_rx.match_at(text, r.second, &m)) try_word(m.start(1), m.end(1));
    SV b30 = before(text, r.first, 30);
    if (prev_rx.search(b30, m)) try_word(r.first - b30.size() + m.start(1), r.first - b30.size() + m.end(1));
  }
}

// Whether the word at [a, b) stands where a person does, as a name that is
// also an English word needs to in lower case: opening an item or a labelled
// line ("- raj to send", "Actions: raj to send"), after a word that speaks
// to or of someone ("thanks raj", "spoke to raj", "by jo evans"), or before
// "to" and a verb or a verb of saying ("raj said"); never after a
// determiner ("the raj").
bool person_stands_at(SV text, size_t a, size_t b) {
  static const Regex determiner(
      UR"((?i)(?<![\w'’-])(?:the|a|an|this|that|these|those|my|your|our|their|its|his|her|some|any|)"
      UR"(every|each|no)[ \t]+\z)");
  static const Regex item_opening(
      UR"([ \t>]*(?:[-*•–—+][ \t]*|\d{1,2}[.)][ \t]*)?(?:\p{L}[\p{L} ]{0,24}(?::|[ \t][-–—])[ \t]*)?)");
  static const Regex contact_before(
      UR"((?i)(?<![\w'’-])(?:thanks|thank[ \t]+you|cheers|ask|asked|tell|told|ping|pinged|call|called|rang|phoned|)"
      UR"(e-?mail|e-?mailed|texted|messaged|remind|reminded|cc|cc'd|ccd|by|per|dear|hi|hello|hey|)"
      UR"((?:spoke|talked|speak|talk|met|meet|check|checked)[ \t]+(?:to|with))[ \t]*,?[ \t]*\z)");
  static const Regex verb_after(
      UR"([ \t]+(?:to[ \t]+\p{Ll}{2,}|will|would|can|could|should|said|says|asked|agreed|wrote|replied|sent|)"
      UR"(confirmed|has|had|is|was)(?![\w'’-]))");
  const SV lead = before(text, a, 40);
  if (determiner.contains(lead)) return false;
  const size_t nl = lead.rfind(U'\n');
  if ((nl != SV::npos || a <= 40) && item_opening.full_match(nl == SV::npos ? lead : lead.substr(nl + 1))) return true;
  return contact_before.contains(lead) || verb_after.match_at(text, b);
}

// Whether a word that ends a firm's name follows `b`, in any case: "gupta
// ltd", "patel & co" are firms named after someone.
bool firm_word_after(SV text, size_t b) {
  static const Regex next(UR"([ \t]+(?:&[ \t]+)?([\p{L}.]+))");
  Match m;
  if (!next.match_at(text, b, &m)) return false;
  const S lw = lower_word(strip_ends(m.str(text, 1), U"."));
  return tables_seam::ORG_SUFFIXES().count(lw) || ORG_FORM_WORDS().count(lw) || ORG_TAIL_WORDS().count(lw);
}

// The words of the names found, written in lower case elsewhere ("raj to
// send the minutes" after "raj patel", "tomasz" after "Tomasz Nowak", "kev
// will confirm" after "spoke to kev"), and, of a name found in lower case,
// written capitalised ("Raj", "Patel"). Each mention passes
// _name_word_mention; a capitalised one also heads no longer proper name.
void KnownNameSpread::name_words_in_lower_case() {
  struct Form {
    LowerSpread spread;
    bool capitalised;
    bool thing_too;
  };
  std::vector<S> words;
  std::vector<Form> forms;
  std::unordered_set<S> wanted;
  std::unordered_map<S, LowerSpread> judged;  // lower-case word -> how it spreads
  auto want = [&](S word, LowerSpread spread, bool capitalised) {
    if (!wanted.insert(word).second) return;
    forms.push_back({spread, capitalised, _thing_too(word)});
    words.push_back(std::move(word));
  };
  std::unordered_set<SV> seen;
  for (Range g : groups) {
    const SV name = slice(text, g.first, g.second);
    if (!seen.insert(name).second || name.find(U'\n') != SV::npos) continue;
    const bool lower_name = lower_word(name) == name;
    auto want_form = [&](const S& form, LowerSpread spread) {
      if (spread == LowerSpread::never) return;
      if (lower_name) want(title_case(form), spread, true);
      want(lower_word(form), spread, false);
    };
    auto judge = [&](const S& form) {
      auto [at, fresh] = judged.try_emplace(lower_word(form));
      if (fresh) at->second = _lower_case_spread(form);
      return at->second;
    };
    const std::vector<S> name_words = words_of(name);
    for (size_t k = 0; k < name_words.size(); ++k) {
      const S w = strip_ends(cut_possessive(name_words[k]), U".,;:'\u2019()\"");
      want_form(w, judge(w));
      // A given name brings its short forms and clippings ("des" after
      // "desmond", "gav" after "gavin"); the last word of a longer name is
      // its family name.
      if (name_words.size() > 1 && k + 1 == name_words.size()) continue;
      for (const S& short_form : same_person_short_forms(w)) want_form(short_form, judge(short_form));
      for (const S& clipping : _given_clippings(w)) want_form(clipping, LowerSpread::anywhere);
    }
  }
  if (forms.empty()) return;
  // Every form is all letters and taken only as a whole word, so the forms
  // are looked up by the runs of word characters of the text, read once.
  const FixedTextIndex index(words);
  for (auto [s, b] : word_runs) {
    const int64_t k = index.position(text.substr(s, b - s));
    if (k < 0) continue;
    const Form& f = forms[static_cast<size_t>(k)];
    if (taken.overlaps(s, b) || (f.capitalised && CAP_FOLLOW_RX().match_at(text, b)) ||
        !_name_word_mention(text, s, b, f.spread, f.thing_too))
      continue;
    put(s, b);
  }
}

// Abbreviations written in capitals that a person's initials may spell.
const TextSet& COMMON_ABBREVIATIONS() {
  static const TextSet s{U"hr",  U"it",  U"pa",  U"gp",  U"pm",  U"am",  U"uk",  U"us",  U"eu",  U"id",  U"tv",
                         U"pc",  U"qa",  U"pr",  U"hq",  U"cv",  U"md",  U"ceo", U"cfo", U"cto", U"coo", U"cio",
                         U"vp",  U"nhs", U"vat", U"dob", U"ni",  U"rtw", U"bbc", U"ict", U"ok",  U"faq", U"aob",
                         U"tbc", U"tba", U"eta", U"fyi", U"ooo", U"wfh", U"eod", U"po",  U"ref", U"rn",  U"np",
                         U"phd", U"mba", U"llp", U"plc", U"ltd", U"inc", U"gmt", U"bst", U"utc", U"pdf", U"sms"};
  return s;
}

// The initials of the full names found, in capitals, where the text uses
// them for the person ("Helen Barraclough (HB) ... HB to interview", "HL:"
// opening a transcript's turn). Initials the text defines in brackets right
// after the name stand for the person everywhere; others only where a person
// stands and when they are no word or common abbreviation ("NO asked" after
// "Nkechi Obi" stays unless the text defines "(NO)").
void KnownNameSpread::initials_of_names() {
  static const Regex cap_word(UR"([A-Z][A-Za-z'’]*(?:-[A-Z][A-Za-z'’]*)*)");
  std::unordered_map<S, bool> initials;  // initials -> taken for the person
  for (Range g : groups) {
    const auto ws = words_of(slice(text, g.first, g.second));
    S letters;
    bool ok = true;
    for (const S& w : ws) {
      if (tables_seam::TITLES().count(strip_ends(lower_word(w), U"."))) continue;
      if (!cap_word.full_match(w)) ok = false;
      else letters += w[0];
    }
    if (!ok || letters.size() < 2 || letters.size() > 3) continue;
    static const Regex bracket(UR"([ \t]*\(([A-Z]{2,3})\))");
    Match m;
    const bool defined = bracket.match_at(text, g.second, &m) && m.str(text, 1) == SV(letters);
    initials[letters] |= defined;
  }
  if (initials.empty()) return;
  // Initials standing once where a person does, and no word, stand for the
  // person at every mention ("TW confirmed ... notes to TW and NO").
  std::vector<Range> mentions;
  for (auto [s, b] : word_runs) {
    if (b - s < 2 || b - s > 3) continue;
    auto it = initials.find(S(text.substr(s, b - s)));
    if (it == initials.end() || taken.overlaps(s, b) || !edge_before_ok(text, s, true) || !edge_after_ok(text, b, true)) continue;
    mentions.emplace_back(s, b);
    if (it->second) continue;
    const S lw = lower_word(it->first);
    const bool word = tables_seam::english().count(lw) || tables_seam::NOT_NAMES().count(lw) ||
                      tables_seam::ORG_SUFFIXES().count(lw) || tables_seam::TITLES().count(lw) ||
                      tables_seam::US_STATE_ABBR().count(it->first) || COMMON_ABBREVIATIONS().count(lw);
    if (!word && person_stands_at(text, s, b)) it->second = true;
  }
  for (Range r : mentions)
    if (initials[S(text.substr(r.first, r.second - r.first))]) put(r.first, r.second);
}

}  // namespace

bool _name_word_mention(SV text, size_t a, size_t b, LowerSpread spread, bool thing_too) {
  if (spread == LowerSpread::never) return false;
  // A word before a slash, or beside a backslash, names a folder or a file
  // ("/home/tomasz/", "C:\Users\tomasz\notes"): changing it breaks the path.
  if (!edge_before_ok(text, a, true) || !edge_after_ok(text, b, true) ||
      (b < text.size() && (text[b] == U'/' || text[b] == U'\\')) || (a > 0 && text[a - 1] == U'\\'))
    return false;
  if (_org_after(text, b) || firm_word_after(text, b) || STREET_AFTER_RX().match_at(text, b) ||
      building_after(text, b))
    return false;
  if ((thing_too && _article_before(text, a)) || _joined_place(text, a, b) || _town_context(text, a, b, true))
    return false;
  return spread == LowerSpread::anywhere || person_stands_at(text, a, b);
}

std::vector<Span> _propagate_known_names(SV text, std::vector<Span> spans, FirmPhrases* firms) {
  const std::vector<Range> groups = person_groups(text, spans);
  if (groups.empty()) return spans;
  KnownNameParts known = _known_name_parts(text, groups);
  towns_named_as_persons(text, spans, known);
  KnownNameSpread spread(text, spans, groups, known, firms);
  spread.whole_names_in_other_cases();
  // These steps spread the given and family names the names found give; a
  // name in lower case ("raj patel") gives none of them, yet spreads below.
  if (!known.given.empty() || !known.family.empty() || !known.family_alone.empty()) {
    spread.given_names();
    spread.family_names();
    spread.family_names_after_record_codes();
    spread.capital_given_names_beside_persons();
    spread.coordinated_given_names(spans);
  }
  spread.name_words_in_lower_case();
  spread.initials_of_names();
  std::vector<Span>& put_spans = spread.put_spans();
  if (put_spans.empty()) return spans;
  spans.insert(spans.end(), put_spans.begin(), put_spans.end());
  sort_spans(spans);
  return spans;
}

}  // namespace tw::detail

namespace tw {

std::vector<Span> name_word_mentions(std::u32string_view text, const std::vector<std::u32string>& names,
                                     const std::vector<std::pair<size_t, size_t>>& found) {
  // The names follow the text a paragraph each, as the cells of a table
  // read together do, so the rule sees them as the text's own finds; only
  // mentions inside the text itself are kept.
  std::u32string joined(text);
  std::vector<Span> spans;
  std::vector<detail::Range> groups;
  for (auto [a, b] : found) spans.emplace_back(a, b, std::string(PERSON));
  for (const std::u32string& name : names) {
    joined += U"\n\n";
    groups.emplace_back(joined.size(), joined.size() + name.size());
    spans.emplace_back(joined.size(), joined.size() + name.size(), std::string(PERSON));
    joined += name;
  }
  if (groups.empty()) return {};
  const detail::KnownNameParts known;
  detail::KnownNameSpread spread(joined, spans, groups, known, nullptr);
  spread.name_words_in_lower_case();
  std::vector<Span> out;
  for (const Span& s : spread.put_spans())
    if (s.end() <= text.size()) out.push_back(s);
  detail::sort_spans(out);
  return out;
}

}  // namespace tw
