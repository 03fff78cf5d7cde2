// Value-level name tests (a value that reads as a thing, a lower-case full
// name, an organisation's end, a bare name backed by the lexicon) and the
// trimming of a name candidate to its name words.
#include "detect/name_words_impl.h"
#include "detect/word_answers.h"

namespace tw::detail {

using namespace name_words_impl;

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

namespace {
bool wordy_name_uncached(SV fragment) {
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
}  // namespace

bool _wordy_name(SV fragment) {
  // Asked of every name the rules put and again by the whole-text passes.
  if (fragment.size() > 80) return wordy_name_uncached(fragment);
  thread_local WordAnswers<> answers;
  return answers.get(fragment, wordy_name_uncached);
}

bool _thing_value(SV value) {
  auto words = letter_words(value);
  if (words.empty()) return false;
  if (words.size() >= 2 && en_given(LowerWord(words.front())) && !_common_given(words.front())) return false;
  if (words.size() == 1) return _ordinary_word(words[0]);
  if (has_digit(value) && value.find(U',') == SV::npos) return true;
  return std::any_of(words.begin(), words.end(), [](SV w) { return _ordinary_word(w); });
}

bool _lower_given(SV given) {
  const auto& stops = lang_seam::stop_words();
  // Every part of a joined given name ("mary-jane") must pass on its own.
  for (const S& g : split_on(given, U"-")) {
    if (!en_given(g) || COMMON_LOWER().count(g) || tables_seam::NOT_NAMES().count(g) || PAIR_BAD_FIRST().count(g) ||
        NAMEY_FIRST().count(g) || stops.count(g))
      return false;
    if (score(g).value_or(0.0) < T::LOWER_GIVEN_MIN) return false;
  }
  return true;
}

bool _lower_full_name(SV given, SV surname) {
  if (!_lower_given(given)) return false;
  const auto& stops = lang_seam::stop_words();
  // An Irish "o'" family name ("o'connor") is judged with and without it.
  SV irish = surname.size() > 2 && surname[0] == U'o' && (surname[1] == U'\'' || surname[1] == U'\u2019')
                 ? surname.substr(2)
                 : SV();
  if (!irish.empty()) {
    S joined = U"o" + S(irish), marked = U"o'" + S(irish);
    for (const S& form : {marked, joined})
      if (tables_seam::en_last_names().count(form) || is_family(form)) return true;
  }
  S s(irish.empty() ? surname : irish);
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
  // The tagger misses names in capitals with short parts ("CHEUNG KA YAN",
  // "CHAN KA WING"), and the lexicon lacks many family names, so neither
  // test above holds. A value in capitals is a person when it opens with no
  // English word ("PROJECT ALPHA" stays) and some part is a listed name.
  if (words.size() > 1 && is_all_caps(text.substr(s, e - s)) && !_ordinary_word(first) &&
      !tables_seam::english().count(first) &&
      std::any_of(words.begin(), words.end(), [](const S& w) { return is_given(w) || is_family(w); }))
    return true;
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

// Whether `word` is a degree or honour closing a name whose last word so far
// is `name_word`. Such letters hold two capitals ("PhD", "MBBS"). Two
// capitals after a lone word may be its initials ("Smith JP"). In a name in
// capitals letters count only after two name words, and two letters only
// without a vowel, which no name is spelt with ("DR AMELIA HART MBBS", "Dr
// AMELIA HART MD"): "Jack Ma", "JACK MA" and "NGUYEN VAN BA" keep their
// last name.
bool _post_nominal_after(SV word, SV name_word, size_t name_words) {
  S bare;
  size_t capitals = 0;
  for (char32_t c : word) {
    if (c == U'.') continue;
    bare += c;
    capitals += is_upper(c) ? 1 : 0;
  }
  if (capitals < 2) return false;
  if (is_all_caps(name_word) &&
      (name_words < 2 || (bare.size() < 3 && bare.find_first_of(U"AEIOUYaeiouy") != S::npos)))
    return false;
  if (bare.size() < 3 && name_words < 2) return false;
  return POST_NOMINALS().count(LowerWord(bare).view()) > 0;
}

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
    // A possessive closes the name: "Mr Whitfield's Social Security number"
    // names Whitfield, not the words after him.
    const bool possessive = w.clean.ends_with(U"'s") || w.clean.ends_with(U"\u2019s");
    if (possessive) {
      w.clean.resize(w.clean.size() - 2);
      w.lw = lower_word(w.clean);
      w.b -= 2;
    }
    if (w.clean.empty()) break;
    if (!kept.empty() && _post_nominal_after(w.clean, ws[kept.back()].clean, kept.size())) break;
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
    // "Tran Thi My". Only as the candidate's last word, right after the family
    // name and any particles or Vietnamese middle names, and written in mixed
    // case; in capitals only in a person field's value ("Name: NGUYEN VAN AN"),
    // where "AN" or "MY" cannot be the word.
    bool closing_given = false;
    if (!kept.empty() && i + 1 == ws.size() && w.clean.size() == 2 && is_upper(w.clean[0]) &&
        (!is_upper(w.clean[1]) || (slot_first && is_all_caps(ws[kept.front()].clean))) &&
        two_letter_given().count(w.lw)) {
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
    if (possessive) break;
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

}  // namespace tw::detail
