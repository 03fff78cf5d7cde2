// The checks a detected cover passes before the picture keeps it: what reads
// as a name or a number on a picture is often a closing, a brand, a company
// word, a date or a toll-free line.
#include <algorithm>

#include "core/text.h"
#include "detect/pattern_flags.h"
#include "ocr/address_blocks.h"
#include "ocr/name_rules.h"
#include "ocr/number_rules.h"
#include "ocr/plan.h"
#include "ocr/vocabulary.h"

namespace tw::ocr {

namespace {

using SV = std::u32string_view;

Regex caseless(SV p) { return Regex(p, PCRE2_CASELESS); }

SV strip(SV w, SV chars) {
  while (!w.empty() && chars.find(w.front()) != SV::npos) w.remove_prefix(1);
  while (!w.empty() && chars.find(w.back()) != SV::npos) w.remove_suffix(1);
  return w;
}

bool known_name(const std::u32string& folded) {
  const auto& [first, last] = names();
  return first.count(folded) || last.count(folded);
}

const Regex& SECRET_CTX() {
  static const Regex rx = caseless(
      U"pass|pwd|\\bpin\\b|user|login|log-in|sign-?in|credential|secret|security code|access code");
  return rx;
}

const Regex& CONFIDENTIAL() {
  static const Regex rx = caseless(
      U"received (?:this )?(?:\\w+ )?in error|intended (?:only )?(?:for the )?recipient"
      U"|in error,? (?:please )?(?:call|notify|contact)");
  return rx;
}

const Regex& TOLL_FREE() {
  static const Regex rx(U"(?:\\+?1[ .\\-]?)?\\(?8(?:00|88|77|66|55|44|33)\\)?[ .\\-]?\\d{3}[ .\\-]?\\d{4}");
  return rx;
}

const Regex& MONTH_DATE() {
  static const Regex rx = caseless(
      U"(?:jan|feb|mar|apr|may|jun|jul|aug|sep|sept|oct|nov|dec)[\\-/. ]\\d{1,2}[\\-/. ]\\d{2,4}"
      U"|\\d{1,2}[\\-/. ](?:jan|feb|mar|apr|may|jun|jul|aug|sep|sept|oct|nov|dec)[\\-/. ]\\d{2,4}");
  return rx;
}

const std::vector<std::u32string>& BRAND_PHRASES() {
  static const std::vector<std::u32string> list = [] {
    std::vector<std::u32string> out;
    for (const char* p : {"blue cross", "blue shield", "liberty mutual", "john hancock", "wells fargo", "charles schwab",
                          "edward jones", "raymond james", "morgan stanley", "goldman sachs", "merrill lynch",
                          "kaiser permanente", "johnson & johnson", "procter & gamble", "trader joe", "dick's sporting",
                          "harris teeter", "dollar general", "ross dress", "jack henry", "ben & jerry", "smith barney",
                          "allen edmonds", "les schwab", "louis vuitton", "ralph lauren", "calvin klein",
                          "tommy hilfiger"})
      out.push_back(from_utf8(p));
    return out;
  }();
  return list;
}

const std::set<std::u32string>& COLLECTIVE() {
  static const std::set<std::u32string> set = [] {
    std::set<std::u32string> out;
    for (const char* w : {"all", "crew", "customers", "department", "dept", "everyone", "family", "folks", "group",
                          "office", "staff", "support", "team", "teams"})
      out.insert(from_utf8(w));
    return out;
  }();
  return set;
}

// The next n blank-separated words after offset e, folded and stripped.
std::vector<std::u32string> words_after(SV t, size_t e, size_t n) {
  std::vector<std::u32string> out;
  for (SV w : blank_words(t.substr(std::min(e, t.size())))) {
    if (out.size() == n) break;
    out.emplace_back(strip(norm(w), U".,&()'"));
  }
  return out;
}

bool org_word_or_form(const std::u32string& w) { return ORG_WORDS().count(w) || org_suffixes().count(w); }

bool person_span_dropped(SV t, size_t s, size_t e, SV seg) {
  static const Regex part_cut(U"\\h+|/|(?<=\\w)-(?=\\w)");
  static const Regex title_before = caseless(U"\\b(?:mr|mrs|ms|miss|mx|dr|dear|hi|hello)\\.?,?\\h*\\z");
  static const Regex label_after = caseless(U"^\\h?(?:names?|address|phone|signature|number|no\\.?)\\h*:");
  static const Regex state_zip_after(U"^\\W*[A-Z]{2}\\.?\\h+\\d{5}");
  static const Regex numeric_date(U"^\\W*\\d{1,2}[/.\\-]\\d{1,2}[/.\\-]\\d{2,4}");
  static const Regex next_letters(U"^\\P{L}*(\\p{L}+)");
  static const Regex date_like = caseless(U"[d0o]a[a-z]e|[d0o][a-z]te|dated");
  const auto seg_words = blank_words(seg);
  const bool one_word = seg_words.size() == 1;
  // a. role words only
  std::vector<std::u32string> parts;
  size_t from = 0;
  for (const Match& m : part_cut.find_all(seg)) {
    parts.emplace_back(strip(norm(seg.substr(from, m.start() - from)), U".,:()'-"));
    from = m.end();
  }
  parts.emplace_back(strip(norm(seg.substr(from)), U".,:()'-"));
  std::erase_if(parts, [](const auto& p) { return p.empty(); });
  if (!parts.empty() && std::all_of(parts.begin(), parts.end(), [](const auto& p) { return ROLE_WORDS().count(p) > 0; }))
    return true;
  // b. closings
  const std::u32string sign_off(strip(norm(seg), U",.!"));
  if (CLOSING().full_match(seg) || sign_off == U"best" || sign_off == U"yours" || sign_off == U"cheers" ||
      sign_off == U"warmly")
    return true;
  // c. form words, unless a title or greeting stands before them
  if (form_words_only(seg) && !title_before.contains(t.substr(0, s))) return true;
  // d. a short token that is no known name
  const SV bare = strip(seg, U".,");
  if (bare.size() <= 2 && bare.find(U' ') == SV::npos && !known_name(norm(bare))) return true;
  // e, i. organisation words
  const bool org_line = org_name_line(t);
  for (SV w : seg_words) {
    const std::u32string f(strip(norm(w), U".,&()'"));
    if (org_line && ORG_NONNAME().count(std::u32string(strip(norm(w), U".,&")))) return true;
    if (f.size() > 2 && (ORG_NONNAME().count(f) || ORG_WORDS().count(f))) return true;
  }
  const SV after = t.substr(std::min(e, t.size()));
  // f. a collective word after one word that is no name
  Match m;
  if (next_letters.search(after, m) && COLLECTIVE().count(to_lower(m.str(after, 1))) && one_word &&
      !known_name(std::u32string(strip(norm(seg), U".,"))))
    return true;
  // g. a form label right after a lone word at the line's start
  if (label_after.contains(after) && one_word && is_blank(t.substr(0, s))) return true;
  // h. inside a brand phrase
  const std::u32string folded = norm(t);
  if (folded.size() == t.size()) {
    std::vector<bool> in(t.size(), false);
    for (const auto& p : BRAND_PHRASES())
      for (size_t at = folded.find(p); at != std::u32string::npos; at = folded.find(p, at + 1))
        for (size_t k = at; k < at + p.size(); ++k) in[k] = true;
    bool all_in = false, any = false;
    for (size_t k = s; k < std::min(e, t.size()); ++k) {
      if (!is_letter(t[k]) && !is_decimal(t[k])) continue;
      if (!any) all_in = true;
      any = true;
      if (!in[k]) all_in = false;
    }
    if (any && all_in) return true;
  }
  // j, k. organisation words after the name
  if (!state_zip_after.contains(after)) {
    const auto next = words_after(t, e, 3);
    const bool org_after = std::any_of(next.begin(), next.end(), org_word_or_form);
    if (org_after) {
      const bool unknown = std::any_of(seg_words.begin(), seg_words.end(), [](SV w) {
        const std::u32string f(strip(norm(w), U".,&()'"));
        return f.size() > 1 && !known_name(f);
      });
      if (unknown && !owner_of_firm(t, s, e)) return true;
      const auto after_words = blank_words(after);
      if (one_word && COMMON().count(std::u32string(strip(norm(seg), U".,&()'"))) && !after_words.empty() &&
          is_upper(after_words[0][0]))
        return true;
    }
  }
  // l. a company named after a place, or a card purchase's shop
  if (company_word_person(t, s, e) || card_merchant(t, s, e)) return true;
  // m. a date word before a numeric date
  return date_like.full_match(strip(seg, U":.,")) && numeric_date.contains(after);
}

// A street name wrapped at its line's end ("who resided at 8 Kirkhill" over
// "Gardens, Penicuik EH26 8HF."): the line right under it, starting at the
// paragraph's margin, opens with a capitalised street-type word. The town
// and postcode that make a line an address then stand on the line below.
bool street_wraps_below(const std::vector<Line>& lines, size_t line) {
  if (line + 1 >= lines.size()) return false;
  const Line& a = lines[line];
  const Line& b = lines[line + 1];
  const double h = std::min(a.height(), b.height());
  const double step = b.cy() - a.cy();
  if (step < 0.5 * h || step > 2.0 * h || b.bbox()[0] > a.bbox()[0] + h) return false;
  const auto words = blank_words(b.text);
  if (words.empty()) return false;
  const SV first = strip(words[0], U".,;:\uFF0C");
  return !first.empty() && is_upper(first[0]) && STREETS().count(norm(first)) > 0;
}

}  // namespace

bool keep_engine_span(const std::vector<Line>& lines, const CoverEntry& entry) {
  static const Regex fee_words = caseless(
      U"\\b(?:fee|fees|charge|charges|surcharge|tax|levy|adjustment|franchise|limits)\\b");
  static const Regex zip5(U"(?<![\\d\\-])\\d{5}(?:-\\d{4})?(?![\\d\\-])");
  static const Regex uk_postcode(U"\\b[A-Z]{1,2}\\d[A-Z\\d]?\\h+\\d[A-Z]{2}\\b");
  const SV t = lines[entry.line].text;
  const size_t s = std::min(entry.start, t.size()), e = std::clamp(entry.end, s, t.size());
  const SV seg = trim(t.substr(s, e - s));
  const std::string& r = entry.reason;
  if (r == "PASSWORD" || r == "USERNAME") {
    const auto alnum_at = [&](size_t k) { return is_letter(t[k]) || is_decimal(t[k]); };
    if (s > 0 && s < t.size() && alnum_at(s - 1) && alnum_at(s)) return false;
    return SECRET_CTX().contains(t);
  }
  if (r == "STREET_ADDRESS") {
    const bool letter = std::any_of(seg.begin(), seg.end(), is_letter);
    // A house number whose street name ends the line and wraps onto the next.
    static const Regex name_to_end(U"\\h+(?:\\p{Lu}[\\p{L}'\u2019-]*\\h*){1,3}\\z");
    const bool wrapped = name_to_end.match_at(t, e) && street_wraps_below(lines, entry.line);
    return letter || wrapped || HOUSE().contains(t.substr(value_start(t))) || STATE_ZIP().contains(digitfix(t));
  }
  if (r == "PERSON") return !person_span_dropped(t, s, e, seg);
  if (r == "PHONE" && CONFIDENTIAL().contains(t)) return false;
  if (r == "EMAIL") return !role_mailbox(seg);
  const bool number = r == "ID_NUMBER" || r == "ACCOUNT_NUMBER" || r == "PHONE";
  if (number && MONTH_DATE().full_match(seg)) return false;
  if (number && TOLL_FREE().full_match(strip(seg, U".,;:"))) return false;
  if (r == "PHONE" && MONEY_CELL().full_match(seg)) return false;
  if (r == "CITY") {
    if (fee_words.contains(seg)) return false;
    for (SV w : blank_words(seg))
      if (ORG_WORDS().count(std::u32string(strip(norm(w), U".,&()'")))) return false;
    const bool address_line = STATE_ZIP().contains(t) || HOUSE().contains(t.substr(value_start(t))) ||
                              blank_words(t).size() <= 4 || zip5.contains(t) || uk_postcode.contains(t) ||
                              (is_blank(strip(t.substr(e), U".,")) && street_wraps_below(lines, entry.line));
    if (!address_line) return false;
  }
  return true;
}

}  // namespace tw::ocr
