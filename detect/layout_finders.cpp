// The layout finders: names in table cells, gapped and payroll rows, before a
// mail address, in list items, after role labels and payment apps, and in
// form boxes; identifier cells typed by their column header.
#include "detect/layout_finders.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>

#include "core/regex.h"
#include "core/text.h"
#include "detect/field_labels.h"
#include "detect/id_labels.h"
#include "detect/match_starts.h"
#include "detect/name_patterns.h"
#include "detect/name_words.h"
#include "detect/opening_words.h"
#include "detect/org/org_vocabulary.h"
#include "detect/raw_table.h"
#include "detect/resolution.h"
#include "detect/tables_seam.h"
#include "detect/text_views.h"

namespace tw::detail {

namespace {

using S = std::u32string;
using SV = std::u32string_view;

// Only a space and a tab are blank here, so a newline, a carriage return or any other white space
// ends no run that this test measures. The code uses is_space where those must count too.
bool blank(char32_t c) { return c == U' ' || c == U'\t'; }
bool ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
bool in_gaz(SV lw) { return tables_seam::PLACES().contains(lw); }
bool listed(const FixedTextSet& set, SV w) { return set.contains(LowerWord(w).view()); }

// A text laid out in columns: it holds a double blank, a tab or a bar.
bool gapped(SV text) {
  // Four characters at a time, each beside the one after it: most texts
  // have no gap, and are read to their end.
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i tab = _mm_set1_epi32(U'\t'), bar = _mm_set1_epi32(U'|'), blank = _mm_set1_epi32(U' ');
  // The second load reads the characters i + 1 to i + 4, so i + 4 must still lie inside the text.
  // With five characters the loop runs once and leaves the last one to the loop below.
  for (; i + 5 <= text.size(); i += 4) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i + 1));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi32(c, tab), _mm_cmpeq_epi32(c, bar)),
                                     _mm_and_si128(_mm_cmpeq_epi32(c, blank), _mm_cmpeq_epi32(next, blank)));
    if (_mm_movemask_epi8(hit)) return true;
  }
#endif
  // Reads what the wide loop left over, or the whole text where SSE2 is not there. The length test
  // on the second half keeps a blank at the very end from reading past the text.
  for (; i < text.size(); ++i)
    if (text[i] == U'\t' || text[i] == U'|' || (text[i] == U' ' && i + 1 < text.size() && text[i + 1] == U' '))
      return true;
  return false;
}

// The lines of a text (cut at newlines) with their start offsets.
std::vector<std::pair<size_t, SV>> lines_of(SV text) {
  std::vector<std::pair<size_t, SV>> out;
  // The bound is inclusive, so an empty text gives one empty line and "a\n" gives "a" at 0 and an
  // empty line at 2. The views point into the text, which must outlive them, and a carriage return
  // stays on its line.
  for (size_t a = 0; a <= text.size();) {
    size_t nl = std::min(find_char(text, U'\n', a), text.size());
    out.emplace_back(a, text.substr(a, nl - a));
    a = nl + 1;
  }
  return out;
}

// A cell word: a letter, then word characters, apostrophes and hyphens.
const S& CELL_WORD() {
  // The possessive quantifier takes the word whole and never gives a character back, so a longer
  // pattern built on it cannot match by cutting a word short.
  static const S s = UR"(\p{L}[\w'’-]*+)";
  return s;
}
// A capitalised word of list items, role labels and names before a mail address.
S cap_word() { return U"[" + S(UP) + UR"(][\w'’-]++)"; }
S capital() { return U"[" + S(UP) + U"]"; }

// Given name first: a word, at most one initial straight after it, then one or two more words.
// "Ann B. Lee" fits; the lookahead stops the B of "Bo" from passing as an initial.
const Regex& CELL_FL_RX() {
  static const Regex rx(CELL_WORD() + UR"((?:[ \t]++\p{L}\.?(?!\w))?(?:[ \t]++)" + CELL_WORD() + U"){1,2}");
  return rx;
}

// Only the end of a word is pinned. "Postcode" matches through "code", while "codes" does not,
// because the word goes on past the listed form.
const Regex& THING_HEADER_RX() {
  static const Regex rx(
      UR"((?:product|item|description|desc|category|vendor|supplier|company|business|branch|location|city|town|region|)"
      UR"(account|department|dept|project|service|plan|sku|code|type|status|month|period|store|site|office|team|)"
      UR"(team[ \t]+name|cost[ \t]+cent(?:er|re)|ledger|nominal|gl|merchant|payee[ \t]+business|bank|organisation|)"
      UR"(organization|org|client[ \t]+company|course|module|task|activity|expense|income|source)\b)",
      PCRE2_CASELESS);
  return rx;
}

// Up to three capitals, one separator, a digit, then 2 to 22 digits, blanks or hyphens and perhaps
// a closing capital. In "AB 12 34 56 C" the prefix is AB, the middle runs from 1 to the blank
// after 56, and C closes it.
const Regex& ID_CELL_RX() {
  static const Regex rx(UR"([A-Z]{0,3}+[ \t-]?\d[\d \t-]{2,22}+[A-Z]?)");
  return rx;
}

// Group 1 is one or two family words, a comma, a given name and perhaps an initial. An amount or
// the line's end must follow: "101 Lee, Ann 1,250.00" gives "Lee, Ann". The opening condition is
// mirrored by the loop in _row_last_first_matches, so the two must change together.
const Regex& ROW_LF_RX() {
  static const Regex rx(UR"rx((?:^|(?<=[\d)][ \t]))[ \t]*+()rx" + CELL_WORD() + UR"rx((?:[ \t]++)rx" + CELL_WORD() +
                        UR"rx()?,[ \t]*+)rx" + CELL_WORD() +
                        UR"rx((?:[ \t]++\p{L}\.?(?!\w))?)(?=[ \t]++[-$£€(]?\d|[ \t]*+$))rx");
  return rx;
}

// One further item of a name: a capitalised word or a single capital.
S name_item() { return UR"rx((?:[ \t]++(?:)rx" + cap_word() + U"|" + capital() + UR"rx(\.?(?!\w))))rx"; }

// Group 1 is an optional title and two to four name words, and the lookahead demands a clear end.
// "- Ann Lee, clerk" gives "Ann Lee", but "1) Ann Lee works" gives nothing, since running prose
// follows. A new kind of opener must also be let through by list_item_starts.
const Regex& LIST_NAME_RX() {
  static const S line_opener = UR"rx((?:^|(?<=\n))[ \t]*+(?:[-•*·–]|\d{1,2}[.)]))rx";
  static const S inline_opener = UR"rx((?:^|(?<=[\s:;,]))(?:\d{1,2}\)|\((?:\d{1,2}|[a-hA-H])\)|[a-h]\)))rx";
  static const Regex rx(U"(?:" + line_opener + U"|" + inline_opener + U")" +
                        UR"rx([ \t]++((?:(?:Mr|Mrs|Ms|Miss|Dr|Mx)\.?[ \t]++)?)rx" + cap_word() + name_item() +
                        UR"rx({1,3}))rx" + UR"rx((?=[ \t]*+(?:[,;(:–—]|-[ \t]|\z|\n)|[ \t]\d|[ \t]{2}|\t))rx");
  return rx;
}

// Only the role label ignores case; the name after it needs its capitals. A hyphen counts as a
// separator only with blanks on both sides. The source is kept as a string because the pattern and
// the OpeningGate in _role_label_names are both built from it.
const S& ROLE_NAME_SOURCE() {
  static const S s(
      UR"rx((?<!\w)(?i:card[ \t]?holder|account[ \t]?holder|policy[ \t]?holder|card[ \t]?member|payee|tenant|guest|)rx"
      UR"rx(patient|beneficiary|taxpayer|claimant|applicant|co-?borrower|borrower|dependant|dependent|insured|passenger|)rx"
      UR"rx(homeowner|occupant|signatory|named[ \t]+driver|subscriber|consignee|addressee|employee|)rx"
      UR"rx(name[ \t]+on[ \t]+(?:the[ \t]+)?(?:account|card)))rx"
      UR"rx((?:[ \t]*+[:=–][ \t]*+|[ \t]++-[ \t]++|[ \t]++))rx"
      UR"rx(((?:(?:Mr|Mrs|Ms|Miss|Dr|Mx|MR|MRS|MS|DR)\.?[ \t]++)?)rx" +
      cap_word() + name_item() + U"{0,3})");
  return s;
}
const Regex& ROLE_NAME_RX() {
  static const Regex rx(ROLE_NAME_SOURCE());
  return rx;
}

// Group 1 is two or three capitalised words, with room for an initial after the first, joined by
// single blanks so that a name does not run across a column gap. "ZELLE TO ANN B LEE" gives "ANN B
// LEE". The OpeningGate in _payment_app_names shares this source.
const S& P2P_NAME_SOURCE() {
  static const S s(
      UR"rx((?<!\w)(?i:venmo|zelle|cash[ \t]?app|apple[ \t]+cash|paypal|popmoney|revolut|wise))rx"
      UR"rx((?:[ \t]*+\*[ \t]*+|[ \t]++(?i:(?:payment|transfer|xfer)[ \t]++)?(?i:to|from)[ \t]++|[ \t]++))rx"
      U"(" + cap_word() + U"(?:[ \\t]" + capital() + UR"rx(\.?)?(?:[ \t])rx" + cap_word() + U"){1,2})");
  return s;
}
const Regex& P2P_NAME_RX() {
  static const Regex rx(P2P_NAME_SOURCE());
  return rx;
}

// Where a list item may open: at a line's start, after its blanks, a bullet
// or a number; or inline, after a blank or ":;,", a "1)", "(a)" or "a)".
// A loop over the characters finds these places for a small part of what
// the pattern costs tried at every character.
std::vector<size_t> list_item_starts(SV text) {
  // The filter may let through places the pattern then refuses, but a place it leaves out is never
  // tried. It must therefore stay at least as wide as both openers of LIST_NAME_RX.
  std::vector<size_t> out;
  for (size_t p = 0; p < text.size(); ++p) {
    // Standing in a newline before the first character makes the text's start count as a line's
    // start.
    const char32_t before = p ? text[p - 1] : U'\n';
    bool may = false;
    if (before == U'\n') {
      // The look ahead skips the line's blanks, yet p itself is recorded, because the pattern
      // begins at the line's start and eats those blanks on its own.
      size_t q = p;
      while (q < text.size() && (text[q] == U' ' || text[q] == U'\t')) ++q;
      may = one_of_at(text, q, U"-•*·–") || digit_at(text, q);
    }
    if (!may && (pattern_space(before) || before == U':' || before == U';' || before == U',')) {
      const char32_t c = text[p];
      // A digit or an opening bracket is enough here and the pattern checks the rest. A bare
      // letter must have its closing bracket at once, or every word starting with a to h would be
      // tried.
      may = maybe_digit(c) || c == U'(' || (c >= U'a' && c <= U'h' && char_at(text, p + 1, U')'));
    }
    if (may) out.push_back(p);
  }
  return out;
}

// Group 1 is the name and group 2 the part of the address before its "@", which _email_named
// compares with the name. The opening bracket between them is required, so a name merely standing
// beside an address does not match.
const Regex& NAME_EMAIL_RX() {
  static const Regex rx(U"(?<![\\w'’-])(" + cap_word() + U"(?:[ \\t]++" + capital() + UR"rx(\.?(?!\w))?(?:[ \t]++)rx" +
                        cap_word() +
                        UR"rx(){1,2})[ \t]*+[(<\[][ \t]*+(?:mailto:)?([\w.+'’-]++)@[\w-]++(?:\.[\w-]++)++)rx");
  return rx;
}

// One token of a value: "A" or "A.", a capitalised word with an optional comma, or paired initials
// such as "J.R.". A token that opens with a small letter fits none of these, and _name_value then
// refuses the whole value.
const Regex& VALUE_TOKEN_RX() {
  static const Regex rx(U"(?:" + capital() + UR"rx(\.?|)rx" + capital() + UR"rx([\w'’-]++,?|)rx" + capital() + U"\\." +
                        capital() + U"\\.?)");
  return rx;
}

// Matched against the whole trimmed line, so a label inside a sentence does not count. A
// possessive word may lead and a plain or full-width colon may close it.
const Regex& LABEL_ALONE_RX() {
  static const Regex rx(
      UR"((?:(?:ihre?|unsere?|your|our|votre|notre|su|vuestro|uw|il[ \t]+vostro|la[ \t]+vostra|wasza?|nasza?|seu|sua|)"
      UR"(vosso|vossa)[ \t]++)?(?:)" +
          FOREIGN_PERSON_LABELS() +
          UR"(|contact[ \t]+person|prepared[ \t]+by|approved[ \t]+by|reviewed[ \t]+by|signed[ \t]+by)[ \t]*+[:：]?)",
      PCRE2_CASELESS);
  return rx;
}

// Tried right at the end of a list item's name, to drop it when a street suffix is the next word.
const Regex& STREET_AFTER_RX() {
  static const Regex rx(U"[ \\t]++" + STREET_SUFFIX + U"\\b");
  return rx;
}

bool is_name_core(SV lw) {
  return lw == U"name" || lw == U"names" || lw == U"surname" || lw == U"surnames" || lw == U"forename" ||
         lw == U"forenames";
}

// The given and family names of the lexicon and of the world name lists, lower case.
bool given_name(SV lw) {
  return tables_seam::name_lexicon().first.contains(lw) || _world_names().first.count(lw) > 0;
}
bool family_name(SV lw) {
  return tables_seam::name_lexicon().second.contains(lw) || _world_names().second.count(lw) > 0;
}

// The runs of a letter followed by word characters, apostrophes and hyphens
// (extra characters may be allowed after the first).
std::vector<SV> letter_runs(SV t, bool dots = false) {
  std::vector<SV> out;
  for (size_t i = 0; i < t.size();) {
    if (!is_letter(t[i])) {
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < t.size() && (is_word_char(t[j]) || t[j] == U'\'' || t[j] == U'’' || t[j] == U'-' || (dots && t[j] == U'.')))
      ++j;
    out.push_back(t.substr(i, j - i));
    i = j;
  }
  return out;
}

// The blank-free tokens of a stretch, as offsets within it.
std::vector<Range> blank_tokens(SV t) {
  std::vector<Range> out;
  for (size_t i = 0; i < t.size();) {
    if (blank(t[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < t.size() && !blank(t[j])) ++j;
    out.emplace_back(i, j);
    i = j;
  }
  return out;
}

S strip_chars(SV w, SV chars) {
  size_t a = 0, b = w.size();
  while (a < b && chars.find(w[a]) != SV::npos) ++a;
  while (b > a && chars.find(w[b - 1]) != SV::npos) --b;
  return S(w.substr(a, b - a));
}

// The word capitalised as a name is written (an all-capitals word read as a name).
S capitalised(SV w) {
  S lw = lower_word(w);
  if (!lw.empty()) lw[0] = to_upper(lw.substr(0, 1))[0];
  return lw;
}

bool org_word(SV lw) {
  return tables_seam::ORG_SUFFIXES().contains(lw) || ORG_FORM_WORDS().count(lw) > 0;
}

// The rule under a header: only hyphens, colons, bars, equals signs and blanks.
bool rule_row(SV line) {
  // Without a single mark the answer is no, so an empty or blank line is not taken for a rule.
  bool mark = false;
  for (char32_t c : line) {
    if (c == U'-' || c == U':' || c == U'|' || c == U'=') mark = true;
    else if (!blank(c) && c != U'\r') return false;
  }
  return mark;
}

// Name-label words of a label segment, read piece by piece so that a label
// grown part by part is judged in one pass over it.
struct LabelWords {
  size_t words = 0;
  bool core = false;
  bool all_label = true;
  bool bad = false;  // a digit or "@" outside a leading item number
  bool only() const { return core && all_label && !bad && words <= 14; }
  // Past repair: a later piece can never make the label name-only again.
  bool spoilt() const { return !all_label || bad || words > 14; }

  // A piece must not begin in the middle of a word, as each call starts its words afresh. Callers
  // cut at white space, which keeps to this.
  void feed(SV t) {
    for (size_t i = 0; i < t.size();) {
      if (is_decimal(t[i]) || t[i] == U'@') bad = true;
      // Only ASCII letters and the slash form words, so "first/last" is looked up as one word and
      // any other character parts two words.
      if (!ascii_letter(t[i]) && t[i] != U'/') {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < t.size() && (ascii_letter(t[j]) || t[j] == U'/')) ++j;
      S w = lower_word(t.substr(i, j - i));
      // Steps over a possessive ending, so that "applicant's name" is judged as "applicant" and
      // "name" and no stray "s" is counted or looked up.
      if (j + 1 < t.size() && (t[j] == U'\'' || t[j] == U'’') && (t[j + 1] == U's' || t[j + 1] == U'S')) j += 2;
      ++words;
      if (is_name_core(w)) core = true;
      // One word that is neither a core word nor a known label word settles it: this stretch is
      // not a label alone.
      if (!is_name_core(w) && !NAME_LABEL_WORDS().count(w)) all_label = false;
      i = j;
    }
  }
};

// The length of a leading item marker ("1a. ", "e ") that a letter follows, else 0.
size_t item_marker(SV seg) {
  static const Regex rx(UR"([ \t]*+(?:\d{1,2}[a-z]?|[a-z])[ \t.)]++(?=\p{L}))");
  Match m;
  return rx.match_at(seg, 0, &m) ? m.end() : 0;
}

// The length of a leading number of one or two digits that may stand in a label.
size_t leading_number(SV seg) {
  static const Regex rx(UR"([ \t]*+\d{1,2}[a-z]?[ \t.)])");
  Match m;
  return rx.match_at(seg, 0, &m) ? m.end() : 0;
}

LabelWords label_words(SV seg) {
  LabelWords lw;
  // The two readings differ in reach: in "1. Name" the marker takes 3 characters and the bare
  // number 2, and the longer wins. What is skipped never reaches feed, so a leading item number
  // does not count as a digit in the label.
  size_t from = std::max(item_marker(seg), leading_number(seg));
  lw.feed(seg.substr(from));
  return lw;
}

// The runs of non-blank text joined by single blanks: the parts of a form line.
std::vector<Range> line_parts(SV line) {
  std::vector<Range> out;
  for (size_t i = 0; i < line.size();) {
    if (is_space(line[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < line.size()) {
      if (!is_space(line[j])) {
        ++j;
        continue;
      }
      if (line[j] == U' ' && j + 1 < line.size() && !is_space(line[j + 1])) {
        ++j;
        continue;
      }
      break;
    }
    out.emplace_back(i, j);
    i = j;
  }
  return out;
}

// The first non-blank line among the two after line `i`.
const std::pair<size_t, SV>* value_line(const std::vector<std::pair<size_t, SV>>& lines, size_t i) {
  // At most one blank line may lie between a label and its value. The pointer returned goes into
  // the vector, so the vector must not change while it is in use.
  for (size_t k = i + 1; k <= i + 2 && k < lines.size(); ++k)
    if (!is_blank(lines[k].second)) return &lines[k];
  return nullptr;
}

}  // namespace

// Cells are offsets into the line, parted by a bar, a tab or at least two blanks. "Ann Lee  12|x"
// gives 0 to 7, 9 to 11 and 12 to 13. Callers add the line's own offset to reach the text.
std::vector<Range> _row_cells(SV line) {
  std::vector<Range> out;
  size_t end = line.size();
  while (end > 0 && is_space(line[end - 1])) --end;
  // npos means that no cell is open; every gap must put it back, or the next cell would swallow
  // the gap.
  size_t cell = SV::npos;
  for (size_t i = 0; i < end;) {
    if (blank(line[i]) || line[i] == U'|') {
      size_t j = i;
      bool gap = false;
      while (j < end && (blank(line[j]) || line[j] == U'|')) {
        if (line[j] != U' ') gap = true;
        ++j;
      }
      if (j - i >= 2) gap = true;
      if (gap) {
        if (cell != SV::npos) out.emplace_back(cell, i);
        cell = SV::npos;
      } else if (cell == SV::npos) {
        // A single blank before a cell's first character opens the cell there, so a cell may begin
        // with a blank and callers strip it.
        cell = i;
      }
      i = j;
      continue;
    }
    if (cell == SV::npos) cell = i;
    ++i;
  }
  if (cell != SV::npos) out.emplace_back(cell, end);
  // A stretch of blanks alone is no cell.
  std::erase_if(out, [&](const Range& r) { return is_blank(line.substr(r.first, r.second - r.first)); });
  return out;
}

// Judges a whole cell, either as "Lee, Ann" or as "Ann B. Lee", each with its own tests.
// Lower-case cells need the strongest proof, as ordinary words look the same; a person column or
// an overlap with a model find eases the given-name-first form alone.
bool _cell_name(SV value, bool model_hit, bool person_column) {
  bool lower_case = std::none_of(value.begin(), value.end(), [](char32_t c) { return is_upper(c); });
  auto words = letter_runs(value);
  // Once there is a capital anywhere, every word must be capitalised, so a phrase in mixed case is
  // turned away early.
  if (!lower_case && !std::all_of(words.begin(), words.end(), [](SV w) { return _is_cap(w); })) return false;
  S whole = lower_word(trim(value));
  // The whole cell is looked up first, so that a place of several words is refused even if its
  // single words could be names.
  if (in_gaz(whole) || tables_seam::non_personal_places().contains(whole)) return false;
  auto any_listed = [](const std::vector<S>& ws) {
    return std::any_of(ws.begin(), ws.end(), [](const S& w) { return given_name(w) || family_name(w); });
  };
  Match m;
  if (CELL_LF_RX().full_match(value, &m)) {
    // Family name words, a comma, the given name; a trailing middle word is not among them.
    size_t comma = value.find(U',');
    std::vector<S> ws;
    for (SV w : letter_runs(value.substr(0, comma))) ws.emplace_back(w);
    auto after = letter_runs(value.substr(comma + 1));
    if (!after.empty()) ws.emplace_back(after.front());
    std::vector<S> lws;
    for (const S& w : ws) lws.push_back(lower_word(w));
    if (!std::all_of(ws.begin(), ws.end(), [](const S& w) { return _namey(w, false); })) return false;
    // Counts words known as places but not as names. Two of them sink the cell. A single one may
    // stay if it scores at least 0.2 as a name, a missing score counting as 0, and if every word
    // passes the strict test while the others are neither places nor common words.
    size_t places = 0, place_at = 0;
    for (size_t i = 0; i < lws.size(); ++i)
      if (in_gaz(lws[i]) && !given_name(lws[i]) && !family_name(lws[i])) ++places, place_at = i;
    if (places > 0) {
      if (places >= 2) return false;
      double score = lang_seam::name_score(ws[place_at]).value_or(0.0);
      if (score < 0.2) return false;
      for (size_t i = 0; i < ws.size(); ++i) {
        if (ws[i].size() < 3 || !_namey(ws[i], true)) return false;
        if (i != place_at && (in_gaz(lws[i]) || _wordlike(ws[i]))) return false;
      }
    }
    bool strong_all = std::all_of(ws.begin(), ws.end(), [](const S& w) { return _namey(w, true); });
    // In lower case every word must pass the strict test, and beyond that either one is a listed
    // name or all are at least three long, not wordlike and not scored 0.3 or less. Here a missing
    // score does no harm, unlike in the place test above.
    if (lower_case) {
      bool very = std::all_of(ws.begin(), ws.end(), [](const S& w) {
        auto sc = lang_seam::name_score(w);
        return w.size() >= 3 && (!sc || *sc > 0.3) && !_wordlike(w);
      });
      return strong_all && (any_listed(lws) || very);
    }
    return std::any_of(ws.begin(), ws.end(), [](const S& w) { return _namey(w, true); });
  }
  if (!CELL_FL_RX().full_match(value)) return false;
  std::vector<S> ws;
  // Initials are left out, so "Ann B. Lee" is judged by "Ann" and "Lee", and a cell with fewer
  // than two full words is refused.
  for (SV w : letter_runs(value))
    if (w.size() > 1) ws.emplace_back(w);
  if (ws.size() < 2) return false;
  if (!std::all_of(ws.begin(), ws.end(), [](const S& w) { return _namey(w, false); })) return false;
  S first = lower_word(ws.front()), last = lower_word(ws.back());
  // Without capitals both ends must be listed, the first as a given and the last as a family name,
  // and the first must not be one that _common_given flags.
  if (lower_case)
    return given_name(first) && family_name(last) && !_common_given(ws.front()) && _namey(ws.front(), true);
  // From here each word has passed the loose test, so outside support is enough. Without it the
  // words have to prove themselves below.
  if (person_column || model_hit) return true;
  if (given_name(first) && !_common_given(ws.front())) return true;
  bool strong_all = std::all_of(ws.begin(), ws.end(), [](const S& w) { return _namey(w, true); });
  return strong_all && (given_name(first) || family_name(last));
}

// Trusts the column header for the kind of value and uses the cell itself only to rule things out.
// The spans are offsets into the chunk's text, without the quotes, blanks and title around the
// name.
PersonFinds _csv_person_cells(ChunkState& st) {
  PersonFinds out;
  static const SV not_person[] = {U"company", U"product", U"file",  U"bank",     U"user",     U"business",
                                  U"brand",   U"item",    U"org",   U"vendor",   U"supplier", U"store"};
  static const Regex value_shape(UR"(\p{L}[\w' .,-]{0,60}+)");
  const SV text = st.text;
  for (const Cell& c : st.cells) {
    if (c.start >= c.end || c.end > text.size()) continue;
    S header = lower_word(trim(c.header));
    if (!CSV_PERSON_HEADER().full_match(header)) continue;
    // A listed word anywhere in the header rules it out, even inside a longer word: "username"
    // falls to "user", "vendor name" to "vendor".
    if (std::any_of(std::begin(not_person), std::end(not_person),
                    [&](SV w) { return header.find(w) != S::npos; }))
      continue;
    size_t s = c.start, e = c.end;
    while (s < e && (text[s] == U' ' || text[s] == U'"' || text[s] == U'\t')) ++s;
    while (e > s && (text[e - 1] == U' ' || text[e - 1] == U'"' || text[e - 1] == U'\t' || text[e - 1] == U'\r')) --e;
    SV value = text.substr(s, e - s);
    if (!value_shape.full_match(value)) continue;
    auto words = letter_runs(value);
    if (words.empty()) continue;
    // A cell is dropped for its words only when every one is a known non-name and none a listed
    // given or family name. One other word is enough to keep it.
    bool all_not_names = std::all_of(words.begin(), words.end(), [](SV w) {
      S lw = lower_word(w);
      return tables_seam::NOT_NAMES().contains(lw) && !given_name(lw) && !family_name(lw);
    });
    if (all_not_names || _thing_value(value)) continue;
    // "Dr Ann Lee" moves the start on by 3, past the title and its blank. A cell holding a title
    // alone has nothing left and is skipped.
    if (tables_seam::TITLES().contains(LowerWord(words.front()).view())) {
      size_t k = 0;
      while (k < value.size() && !blank(value[k])) ++k;
      while (k < value.size() && blank(value[k])) ++k;
      if (k >= value.size()) continue;
      s += k;
    }
    out.push_back({s, e, 0.6});
  }
  return out;
}

// An organisation label wins over everything and gives no type. Where a header reads both as an
// account and as an id, the account reading is used.
std::optional<std::string> _header_id_type(SV header) {
  auto kinds = label_kinds(header);
  if (kinds.count("org") || (!kinds.count("id") && !kinds.count("account"))) return std::nullopt;
  std::string t = value_type(header, kinds.count("account") ? "account" : "id", U"");
  if (t.empty()) return std::nullopt;
  return t;
}

// Walks the lines once, keeping the header in force. A multi-cell row without digits becomes the
// header, a row with digits is read against it, a rule row leaves it alone, and a line of fewer
// than two cells ends the table.
std::vector<TypedCell> _header_typed_cells(SV text) {
  std::vector<TypedCell> out;
  if (!gapped(text)) return out;
  struct HeaderCell {
    Range range;
    S name;
  };
  std::vector<HeaderCell> header;
  auto value_of = [](SV cell) { return strip_chars(cell, U" |"); };
  for (const auto& [at, line] : lines_of(text)) {
    auto cells = _row_cells(line);
    if (cells.size() < 2) {
      header.clear();
      continue;
    }
    std::vector<S> values;
    for (auto [a, b] : cells) values.push_back(value_of(line.substr(a, b - a)));
    bool rule = std::all_of(values.begin(), values.end(), [](const S& v) {
      return std::all_of(v.begin(), v.end(), [](char32_t c) { return c == U':' || c == U'-' || c == U' '; });
    });
    if (rule) continue;
    if (!has_digit(line)) {
      header.clear();
      for (size_t i = 0; i < cells.size(); ++i) header.push_back({cells[i], values[i]});
      continue;
    }
    if (header.empty()) continue;
    for (size_t i = 0; i < cells.size(); ++i) {
      const S* name = nullptr;
      // With as many cells as headers the two are paired by place, whatever their offsets.
      // Otherwise the header with the widest overlap is taken: a cell at 10 to 14 under headers at
      // 0 to 4 and 10 to 17 shares 4 characters with the second and none with the first.
      if (cells.size() == header.size()) {
        name = &header[i].name;
      } else {
        size_t best = 0;
        for (const auto& h : header) {
          size_t lo = std::max(h.range.first, cells[i].first), hi = std::min(h.range.second, cells[i].second);
          size_t overlap = hi > lo ? hi - lo : 0;
          if (overlap == 0) continue;
          // On equal overlap the name that sorts later wins, so the choice does not hang on the
          // order of the headers.
          if (overlap > best || (overlap == best && name && h.name > *name)) {
            best = overlap;
            name = &h.name;
          }
        }
      }
      if (!name) continue;
      const S& value = values[i];
      if (!ID_CELL_RX().full_match(value)) continue;
      // The stripped value is looked up again in the line, so that the span starts at its first
      // real character and not at a blank that opened the cell.
      size_t pos = line.find(value, cells[i].first);
      if (pos == SV::npos) continue;
      auto type = _header_id_type(*name);
      if (!type && not_id_label(*name + U" ") && !PERSONAL_ID_WORD().contains(*name)) {
        // The empty type records a cell whose header names some other kind of number; it is not
        // the same as finding nothing.
        out.push_back({at + pos, at + pos + value.size(), ""});
        continue;
      }
      if (!type) continue;
      size_t digits = std::count_if(value.begin(), value.end(), [](char32_t c) { return is_decimal(c); });
      // "12-34" has four digits, enough for ID_NUMBER, which needs three, but not for any other
      // type, which needs five.
      if (digits >= (*type == "ID_NUMBER" ? 3u : 5u)) out.push_back({at + pos, at + pos + value.size(), *type});
    }
  }
  return out;
}

// Gives the length of the name before the comma, or 0 when the value does not read this way: "Ann
// Lee, CPA" gives 7. The length counts from the value's first character, so a caller adds it to
// the start of that same value.
size_t _name_then_affiliation(SV value) {
  size_t comma = value.find(U',');
  if (comma == SV::npos) return 0;
  SV head = value.substr(0, comma);
  SV tail = trim(value.substr(comma + 1));
  if (tail.empty() || head.empty() || is_space(head.back()) || !CELL_FL_RX().full_match(trim(head))) return 0;
  std::vector<S> ws;
  for (SV w : letter_runs(head)) ws.emplace_back(w);
  if (ws.size() < 2) return 0;
  S first = lower_word(ws.front());
  // The first word must be a known given name, or pass the strict test without being an English
  // word.
  bool accepted = _given_any().contains(first) || (_namey(ws.front(), true) && !tables_seam::english().contains(first));
  if (!accepted) return 0;
  if (_common_given(ws.front()) && !_namey(ws.back(), true)) return 0;
  for (size_t i = 0; i < ws.size(); ++i) {
    if (!_namey(ws[i], false)) return 0;
    // The first word is spared the place test, since many given names are also places.
    if (i > 0 && in_gaz(lower_word(ws[i]))) return 0;
  }
  auto tail_words = letter_runs(tail, true);
  if (tail_words.empty()) return 0;
  // One sign in the tail is enough: a word of two or more characters with no small letter, an
  // English word that is no given name, an organisation word, or a hyphenated word that starts
  // small, as in "co-founder".
  bool affiliation = std::any_of(tail_words.begin(), tail_words.end(), [](SV w) {
    if (w.size() >= 2 && std::none_of(w.begin(), w.end(), [](char32_t c) { return is_lower(c); })) return true;
    S core = strip_chars(lower_word(w), U".");
    if (tables_seam::english().contains(core) && !_given_any().contains(core)) return true;
    if (org_word(core)) return true;
    size_t hy = w.find(U'-');
    return hy != SV::npos && lower_word(w.substr(0, hy)) == w.substr(0, hy);
  });
  if (!affiliation) return 0;
  // A lone given name after the comma points to the surname-first order, so 0 is returned and
  // _table_row_persons goes on to _cell_name.
  if (tail_words.size() == 1 && _given_any().contains(LowerWord(tail_words[0]).view()) &&
      std::any_of(tail_words[0].begin(), tail_words[0].end(), [](char32_t c) { return is_lower(c); }))
    return 0;
  return head.size();
}

std::vector<Match> _row_last_first_matches(SV line) {
  // A row opens the line or follows a number or a closing bracket and a
  // blank (a character past ASCII may be a digit too).
  std::vector<size_t> starts{0};
  // Starting at 2 keeps both looks back inside the line. The places come out in rising order.
  for (size_t i = 2; i < line.size(); ++i)
    if ((line[i - 1] == U' ' || line[i - 1] == U'\t') &&
        ((line[i - 2] >= U'0' && line[i - 2] <= U'9') || line[i - 2] == U')' || line[i - 2] >= 0x80))
      starts.push_back(i);
  return find_all_at(ROW_LF_RX(), line, starts);
}

namespace {

PersonFinds numeric_row_last_first(const std::vector<std::pair<size_t, SV>>& lines,
                                   const std::vector<Range>& model_persons) {
  PersonFinds out;
  for (const auto& [at, line] : lines) {
    // A line needs both a comma and a digit to hold such a row, and this cheap test spares the
    // pattern on the rest.
    if (line.find(U',') == SV::npos || !has_digit(line)) continue;
    for (const Match& m : _row_last_first_matches(line)) {
      size_t s = at + m.start(1), e = at + m.end(1);
      // "31 Heron Way, Eastmoor" at a line's end is a street and its town.
      const SV family = m.str(line, 1).substr(0, m.str(line, 1).find(U','));
      const auto family_words = letter_runs(family);
      if (family_words.size() == 2 && street_suffix_word(family_words.back())) continue;
      if (_cell_name(m.str(line, 1), _overlaps(s, e, model_persons))) out.push_back({s, e, 0.6});
    }
  }
  return out;
}

}  // namespace

// Text without columns is searched only for numbered surname-first rows. With columns, each
// digit-free cell is weighed with the header above it. That row search then runs as well, so one
// name can be reported twice; no duplicates are removed here.
PersonFinds _table_row_persons(SV text, const std::vector<Range>& model_persons) {
  auto lines = lines_of(text);
  if (!gapped(text)) return numeric_row_last_first(lines, model_persons);
  PersonFinds out;
  struct HeaderCell {
    size_t start;
    S name;
  };
  std::vector<HeaderCell> header;
  bool previous_multi = false;
  for (const auto& [at, line] : lines) {
    auto cells = _row_cells(line);
    if (cells.size() < 2) {
      // A rule under the header keeps it; any other one-cell line ends the table.
      if (rule_row(line) && !is_blank(line)) continue;
      header.clear();
      previous_multi = false;
      continue;
    }
    if (rule_row(line)) continue;
    // Only the first multi-cell row of a table can become its header. After "Name  City" the row
    // "Ann Lee  Leeds" has no digit either, but previous_multi is set, so it is read as data.
    if (!has_digit(line) && !previous_multi) {
      header.clear();
      for (auto [a, b] : cells) header.push_back({a, S(trim(line.substr(a, b - a)))});
      previous_multi = true;
      continue;
    }
    previous_multi = true;
    for (auto [a, b] : cells) {
      size_t vs = a, ve = b;
      while (vs < ve && (line[vs] == U' ' || line[vs] == U'"')) ++vs;
      while (ve > vs && (line[ve - 1] == U' ' || line[ve - 1] == U'"' || line[ve - 1] == U'\r')) --ve;
      SV value = line.substr(vs, ve - vs);
      if (value.empty() || has_digit(value)) continue;
      // The header cell nearest the cell's start among those starting at
      // most two characters right of it or inside it.
      const HeaderCell* head = nullptr;
      size_t best = SV::npos;
      for (const auto& h : header) {
        if (h.start > a + 2 && h.start >= b) continue;
        size_t dist = h.start > a ? h.start - a : a - h.start;
        // For a cell at 10 with headers at 0 and 12 the distances are 10 and 2, so the second is
        // taken. On equal distance the earlier header stays.
        if (dist < best) head = &h, best = dist;
      }
      bool person_column = false;
      if (head) {
        // A header naming a thing drops the cell, unless it also holds a person header. The column
        // counts as a person column only if the whole header matches, which is the stricter test.
        if (THING_HEADER_RX().contains(head->name) && !CSV_PERSON_HEADER().contains(head->name)) continue;
        person_column = CSV_PERSON_HEADER().full_match(lower_word(trim(head->name)));
      }
      size_t s = at + vs, e = at + ve;
      bool hit = _overlaps(s, e, model_persons);
      // This comes before _cell_name so that a name with a title or post after its comma is not
      // read as surname and given name. Only the part before the comma is reported.
      if (size_t k = _name_then_affiliation(value)) {
        out.push_back({s, s + k, 0.6});
        continue;
      }
      if (_cell_name(value, hit, person_column)) {
        out.push_back({s, e, 0.6});
        continue;
      }
      auto words = letter_runs(value);
      // A single word is accepted only in a person column, and only when it fills the cell, passes
      // the strict test and is no ordinary word.
      if (person_column && words.size() == 1 && words[0].size() == value.size() && _namey(value, true) &&
          !_ordinary_word(value))
        out.push_back({s, e, 0.55});
    }
  }
  auto rows = numeric_row_last_first(lines, model_persons);
  out.insert(out.end(), rows.begin(), rows.end());
  return out;
}

// Trims a matched slot to the name at its front: titles are skipped, then words are taken while
// they read as names. The range is in offsets of the text and leaves out titles, a closing
// possessive and initials hanging at the end. With need_two, one full word is not enough.
std::optional<Range> _slot_words_name(SV text, size_t s, size_t e, bool need_two) {
  const auto& [given, family] = tables_seam::name_lexicon();
  std::vector<Range> toks;
  for (auto [a, b] : blank_tokens(text.substr(s, e - s))) toks.emplace_back(s + a, s + b);
  size_t i = 0;
  while (i < toks.size() && tables_seam::TITLES().contains(LowerWord(strip_chars(slice(text, toks[i].first, toks[i].second), U".")).view()))
    ++i;
  std::vector<Range> run;
  std::optional<size_t> possessive_at;
  bool has_word = false;
  static const Regex possessive(UR"rx(['’]s?[.,;:]*\z)rx");
  auto initial = [&](Range r) {
    S bare = strip_chars(slice(text, r.first, r.second), U".");
    return bare.size() == 1 && is_upper(bare[0]);
  };
  for (; i < toks.size(); ++i) {
    if (initial(toks[i])) {
      // An initial counts only after a full word, so a slot that opens with one gives an empty run
      // and no name.
      if (!has_word) break;
      run.push_back(toks[i]);
      continue;
    }
    SV tok = slice(text, toks[i].first, toks[i].second);
    Match pm;
    // The position test keeps a token that is nothing but an apostrophe ending from counting as a
    // possessive of an empty word.
    bool poss = possessive.search(tok, pm) && pm.start() > 0;
    // The first word must pass the strict test and the later ones the loose one.
    if (!_namey(poss ? tok.substr(0, pm.start()) : tok, !has_word)) break;
    run.push_back(toks[i]);
    has_word = true;
    if (poss) {
      // In "Ann Lee's" the name ends before the apostrophe, giving "Ann Lee". A possessive closes
      // the name, so the words after it are not read.
      possessive_at = toks[i].first + pm.start();
      break;
    }
  }
  while (!run.empty() && !possessive_at && initial(run.back())) run.pop_back();
  if (run.empty()) return std::nullopt;
  const size_t name_end = possessive_at ? *possessive_at : run.back().second;
  std::vector<S> names;
  for (auto [a, b] : run) {
    S w = strip_chars(slice(text, a, std::min(b, name_end)), U".,'’");
    if (w.size() > 1) names.push_back(lower_word(w));
  }
  if (names.empty() || (need_two && names.size() < 2)) return std::nullopt;
  // A single word needs a place in the lexicon or a score above 0.2; a missing score counts as 0.
  if (names.size() == 1) {
    const S& w = names[0];
    if (!(given.contains(w) || family.contains(w) || lang_seam::name_score(w).value_or(0.0) > 0.2)) return std::nullopt;
  } else {
    bool strong_all = true;
    for (auto [a, b] : run) {
      S w = strip_chars(slice(text, a, std::min(b, name_end)), U".,'’");
      if (w.size() > 1 && !_namey(w, true)) strong_all = false;
    }
    // With several words one support is enough: a listed given name in front, a listed family name
    // at the end, or every full word passing the strict test.
    if (!given.contains(names.front()) && !family.contains(names.back()) && !strong_all) return std::nullopt;
  }
  S joined;
  for (const S& w : names) joined += (joined.empty() ? U"" : U" ") + w;
  // Words that are fine alone may together be a place, so the joined form is looked up as well.
  if (in_gaz(joined)) return std::nullopt;
  if (_ordinary_word(names.front())) return std::nullopt;
  return Range{run.front().first, name_end};
}

// Makes a name and a mail address comparable: "Zoë" becomes "zoe", "O'Brien" becomes "obrien" and
// "ann.lee" becomes "annlee". Decomposing first splits an accent from its letter, so that the mark
// can be dropped alone.
S _key_fold(SV word) {
  S out;
  for (char32_t c : nfkd(to_lower(word)))
    if ((is_letter(c) || is_decimal(c)) && combining_class(c) == 0) out += c;
  return out;
}

std::vector<Match> _names_before_mail(const WordIndex& words, SV text) {
  // A match is one line: a capitalised word that opens the name, then the
  // rest of the name, a bracket and an address with its "@". It is tried
  // only at capitalised words with an "@" later on their line.
  std::vector<size_t> scratch, starts;
  size_t line_end = 0, last_at = SV::npos;
  for (size_t p : word_starts(words, text, scratch)) {
    // The line's end and its last "@" are worked out once and kept until a word lies past that
    // line. This relies on the word starts coming in rising order.
    if (p >= line_end) {
      line_end = find_char(text, U'\n', p);
      if (line_end == SV::npos) line_end = text.size();
      const size_t line_start = text.rfind(U'\n', p);
      const size_t from = line_start == SV::npos ? 0 : line_start + 1;
      last_at = slice(text, from, line_end).rfind(U'@');
      if (last_at != SV::npos) last_at += from;
    }
    const char32_t c = text[p];
    // A rough test by code range: 0xD7 is the multiplication sign, and the last range holds small
    // letters too. The pattern decides on what gets through.
    const bool capital = (c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x100 && c <= 0x17F);
    if (capital && last_at != SV::npos && p < last_at) starts.push_back(p);
  }
  return find_all_at(NAME_EMAIL_RX(), text, starts);
}

PersonFinds _email_named(const WordIndex& words, SV text) {
  PersonFinds out;
  if (text.find(U'@') == SV::npos) return out;
  for (const Match& m : _names_before_mail(words, text)) {
    SV name = m.str(text, 1);
    S local = _key_fold(m.str(text, 2));
    std::vector<SV> words;
    for (auto [a, b] : blank_tokens(name)) {
      SV w = name.substr(a, b - a);
      if (strip_chars(w, U".").size() > 1) words.push_back(w);
    }
    // One full word of at least three letters must occur in the folded local part: for "Ann Lee"
    // the part "a.lee" folds to "alee", which holds "lee". Shorter words are ignored, as they
    // would turn up by chance.
    bool in_local = std::any_of(words.begin(), words.end(), [&](SV w) {
      S f = _key_fold(w);
      return f.size() >= 3 && local.find(f) != S::npos;
    });
    if (!in_local) continue;
    bool bad = false;
    S joined;
    for (SV w : words) {
      // The address backs up the name but does not settle it: one ordinary or organisation word,
      // or one that fails the loose test, drops the find.
      if (!_namey(w, false) || _ordinary_word(w) || org_word(strip_chars(lower_word(w), U"."))) bad = true;
      joined += (joined.empty() ? U"" : U" ") + _key_fold(w);
    }
    if (bad || in_gaz(joined) || _org_after(text, m.end(1))) continue;
    out.push_back({m.start(1), m.end(1), 0.65});
  }
  return out;
}

// The word index is not needed, since the starts come from list openers and not from words; the
// parameter keeps the signature shared with the other scans in _layout_scans.
std::vector<Match> _list_item_names(const WordIndex&, SV text) {
  return find_all_at(LIST_NAME_RX(), text, list_item_starts(text));
}
std::vector<Match> _role_label_names(const WordIndex& words, SV text) {
  // Built once from the same source as the pattern it narrows, so the two cannot drift apart.
  static const OpeningGate gate(ROLE_NAME_SOURCE());
  return gate.find_all(ROLE_NAME_RX(), words, text);
}
std::vector<Match> _payment_app_names(const WordIndex& words, SV text) {
  static const OpeningGate gate(P2P_NAME_SOURCE());
  return gate.find_all(P2P_NAME_RX(), words, text);
}
// Sets each pattern beside the search that tries it only at chosen places. A pattern given a
// narrowed search of its own belongs in this list. The lambda only drops the word index, which the
// row search does not take.
std::vector<ScanCheck> _layout_scans() {
  return {{"list item name", &LIST_NAME_RX(), _list_item_names},
          {"role label name", &ROLE_NAME_RX(), _role_label_names},
          {"payment app name", &P2P_NAME_RX(), _payment_app_names},
          {"name before its mail address", &NAME_EMAIL_RX(), _names_before_mail},
          {"surname-first row", &ROW_LF_RX(), [](const WordIndex&, SV t) { return _row_last_first_matches(t); }}};
}

namespace {

// "Patient CHI No.", "Employee MRN number": a short word in capitals after a
// role word, with a number's label after it, names a register, not a person.
bool number_label_after_acronym(SV text, Range r) {
  static const Regex number_label(UR"rx([ \t]*+(?i:no\.?|nr\.?|num(?:ber)?|#|id)(?!\w))rx");
  const SV w = slice(text, r.first, r.second);
  // A range of several words holds a blank and fails the capitals test, so this touches only a
  // lone run of two to five ASCII capitals.
  if (w.size() < 2 || w.size() > 5 || !std::all_of(w.begin(), w.end(), [](char32_t c) { return c >= U'A' && c <= U'Z'; }))
    return false;
  return number_label.match_at(text, r.second);
}

}  // namespace

// Joins the finds of the separate searches in a fixed order without sorting or merging, so spans
// may overlap or repeat. The patterns only propose; the checks after each match decide.
PersonFinds _layout_persons(ChunkState& st) {
  const SV text = st.text;
  PersonFinds out = _table_row_persons(text, st.model_persons);
  auto mails = _email_named(st.words, text);
  out.insert(out.end(), mails.begin(), mails.end());
  for (const Match& m : _list_item_names(st.words, text)) {
    // A list item must hold two full words, because a bullet or number says little about what
    // follows it. After a role label one word will do.
    auto r = _slot_words_name(text, m.start(1), m.end(1), true);
    if (!r || _org_after(text, r->second) || STREET_AFTER_RX().match_at(text, r->second)) continue;
    out.push_back({r->first, r->second, 0.6});
  }
  for (const Match& m : _role_label_names(st.words, text)) {
    // "Tenant: Ann Lee  Landlord: ...": past a column gap, a word before a
    // colon is the next field's label, not the end of the name.
    size_t e = m.end(1);
    size_t after = e;
    while (after < text.size() && (text[after] == U' ' || text[after] == U'\t')) ++after;
    if (after < text.size() && text[after] == U':') {
      static const Regex gap(UR"rx([ \t]*\t[ \t]*|[ \t]{2,})rx");
      std::optional<size_t> last_gap;
      // In "Tenant: Ann Lee  Landlord: Bo" the pattern takes "Ann Lee  Landlord" and a colon
      // follows, so the end moves back to the last gap, leaving "Ann Lee". Without a gap the end
      // stays where it was.
      for (const Match& g : gap.find_all(slice(text, m.start(1), e))) last_gap = m.start(1) + g.start();
      if (last_gap) e = *last_gap;
    }
    auto r = _slot_words_name(text, m.start(1), e, false);
    if (!r || _org_after(text, r->second) || number_label_after_acronym(text, *r)) continue;
    out.push_back({r->first, r->second, 0.65});
  }
  for (const Match& m : _payment_app_names(st.words, text)) {
    size_t s = m.start(1), e = m.end(1);
    auto toks = blank_tokens(slice(text, s, e));
    std::vector<SV> words;
    for (auto [a, b] : toks) words.push_back(slice(text, s + a, s + b));
    size_t long_words = std::count_if(words.begin(), words.end(), [](SV w) { return strip_chars(w, U".").size() > 1; });
    // With three or more full words the last may belong to the payment text: "ANN LEE PAYMENT"
    // loses "PAYMENT" unless it is a listed family name. At least three tokens exist here, so the
    // one before the last can be read.
    if (long_words >= 3) {
      S last = lower_word(words.back());
      if (!family_name(last)) {
        e = s + toks[toks.size() - 2].second;
        words.pop_back();
      }
    }
    // The first word must be a known given name that _common_given does not flag. It is recased
    // first, since payment lines are often all capitals.
    bool bad = !_given_any().contains(LowerWord(words.front()).view()) || _common_given(capitalised(words.front()));
    for (SV w : words) {
      S lw = lower_word(w);
      if (org_word(lw) || is_industry(capitalised(w))) bad = true;
    }
    if (bad || _org_after(text, e)) continue;
    out.push_back({s, e, 0.65});
  }
  return out;
}

bool _label_only(SV segment) { return label_words(segment).only(); }

// Reads the whole value as a name or refuses it: at most five tokens, each in one of the shapes of
// VALUE_TOKEN_RX. The range is relative to the value. Set strong only when the label itself
// vouches for a name, as it eases the test for a single word.
std::optional<Range> _name_value(SV value, const FixedTextSet& given, const FixedTextSet& family, bool strong) {
  if (is_blank(value)) return std::nullopt;
  std::vector<Range> toks;
  for (size_t i = 0; i < value.size();) {
    if (is_space(value[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < value.size() && !is_space(value[j])) ++j;
    toks.emplace_back(i, j);
    if (toks.size() > 5) return std::nullopt;
    i = j;
  }
  std::vector<S> long_words;
  for (auto [a, b] : toks) {
    SV tok = value.substr(a, b - a);
    if (!VALUE_TOKEN_RX().full_match(tok)) return std::nullopt;
    S core = lower_word(strip_chars(tok, U".,"));
    // A label or organisation word anywhere refuses the whole value, so a neighbouring label is
    // not taken for a name.
    if (is_name_core(core) || org_word(core)) return std::nullopt;
    // Single and paired initials pass as tokens but are not counted as evidence; a value made of
    // them alone is refused below.
    if (core.size() >= 2 && core.find(U'.') == S::npos) long_words.push_back(strip_chars(tok, U".,"));
  }
  if (long_words.empty() || long_words.size() > 4) return std::nullopt;
  size_t name_words = 0;
  for (const S& w : long_words) {
    S lw = lower_word(w);
    if (_namey_bad().count(lw)) return std::nullopt;
    if (given.contains(lw) || family.contains(lw) || _vocative_word(capitalised(w), given, family, true)) ++name_words;
  }
  // All full words but one must be known as names, and at least one in any case: one of one, one
  // of two, two of three, three of four.
  if (name_words < std::max<size_t>(1, long_words.size() - 1)) return std::nullopt;
  if (toks.size() == 1 && !strong) {
    S lw = lower_word(long_words[0]);
    if (!given.contains(lw) && !family.contains(lw)) return std::nullopt;
  }
  size_t end = toks.back().second;
  while (end > toks.front().first && (value[end - 1] == U',' || value[end - 1] == U';' || value[end - 1] == U':')) --end;
  return Range{toks.front().first, end};
}

// Tries the layouts in turn for each line: a known label alone, label and value on one line, a row
// of labels over a row of values, and a name label with its value below. The first one that fits
// ends the work on that line, so the order matters.
PersonFinds _label_above_persons(ChunkState& st) {
  PersonFinds out;
  const SV text = st.text;
  const auto& [given, family] = tables_seam::name_lexicon();
  auto lines = lines_of(text);
  static const Regex name_word(U"name", PCRE2_CASELESS);
  static const Regex sur_fore(U"sur|fore", PCRE2_CASELESS);
  static const Regex strong_label(U"sur|fore|first|last|given", PCRE2_CASELESS);
  auto emit_below = [&](size_t i) {
    const auto* below = value_line(lines, i);
    if (!below) return;
    if (auto r = _name_value(below->second, given, family))
      out.push_back({below->first + r->first, below->first + r->second, 0.7});
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    const auto& [at, line] = lines[i];
    // A label alone ends with its last letter or a colon.
    const SV alone = trim(line);
    // The last character is tested first because it is cheap and spares most lines the large
    // pattern.
    if (!alone.empty() && (is_letter(alone.back()) || alone.back() == U':' || alone.back() == U'\uFF1A') &&
        LABEL_ALONE_RX().full_match(alone)) {
      emit_below(i);
      continue;
    }
    // From here on a label must contain "name"; labels without it were handled just above.
    if (!name_word.contains(line)) continue;
    auto parts = line_parts(line);
    // Label and value on one line: the label grows part by part until it reads as a name label.
    bool found = false;
    LabelWords label;
    size_t runs = 0;
    bool sur = false;
    for (size_t k = 0; k + 1 < parts.size(); ++k) {
      // Each later piece starts where the part before it ended, so it opens with the gap and no
      // word is cut in two. Only the first piece may carry an item number; a digit further on
      // spoils the label.
      SV piece = k == 0 ? line.substr(parts[0].first, parts[0].second - parts[0].first)
                        : line.substr(parts[k - 1].second, parts[k].second - parts[k - 1].second);
      if (k == 0) {
        label = label_words(piece);
      } else {
        label.feed(piece);
      }
      for (size_t c = 0; c < piece.size();) {
        if (!ascii_letter(piece[c])) {
          ++c;
          continue;
        }
        size_t d = c;
        while (d < piece.size() && ascii_letter(piece[d])) ++d;
        // Counts words of two or more letters. A lone "Name" gives one and is not enough on one
        // line, while "First name" gives two and "Surname" passes through sur_fore.
        if (d - c >= 2) ++runs;
        c = d;
      }
      sur = sur || sur_fore.contains(piece);
      if (label.spoilt()) break;
      if (!(runs >= 2 || sur) || !label.only()) continue;
      SV next = line.substr(parts[k + 1].first, parts[k + 1].second - parts[k + 1].first);
      // If the next part is a label too, it is no value, and the label grows on by that part.
      if (_label_only(next)) continue;
      SV label_text = line.substr(parts[0].first, parts[k].second - parts[0].first);
      // The value is all that is left of the line, not just the next part, so further columns can
      // push it over the token limit and have it refused.
      SV rest = line.substr(parts[k + 1].first);
      if (auto r = _name_value(rest, given, family, strong_label.contains(label_text))) {
        size_t base = at + parts[k + 1].first;
        out.push_back({base + r->first, base + r->second, 0.7});
        found = true;
      }
      break;
    }
    if (found) continue;
    bool whole_label = _label_only(line);
    if (!whole_label) {
      // A label row over a value row.
      std::vector<size_t> name_cells;
      for (size_t p = 0; p < parts.size(); ++p)
        if (_label_only(line.substr(parts[p].first, parts[p].second - parts[p].first))) name_cells.push_back(p);
      // A label row needs at least two parts, one of which reads as a name label on its own.
      if (parts.size() < 2 || name_cells.empty()) continue;
      const auto* below = value_line(lines, i);
      if (!below) continue;
      auto vparts = line_parts(below->second);
      for (size_t p : name_cells) {
        // A column runs from its label's start to the next label's start, and the last one to the
        // line's end.
        size_t col_start = parts[p].first, col_end = p + 1 < parts.size() ? parts[p + 1].first : line.size();
        const Range* cell = nullptr;
        // Equal counts pair by place. Otherwise a value belongs to a column if it starts at most
        // three characters left of it and at least two before the next: for 20 to 40 that is 17 to
        // 38. Two candidates are as bad as none, and the cell is left alone.
        if (vparts.size() == parts.size()) {
          cell = &vparts[p];
        } else {
          size_t hits = 0;
          for (const auto& vp : vparts)
            if (vp.first + 3 >= col_start && vp.first + 1 < col_end) ++hits, cell = &vp;
          if (hits != 1) cell = nullptr;
        }
        if (!cell) continue;
        SV v = below->second.substr(cell->first, cell->second - cell->first);
        size_t base = below->first + cell->first;
        if (auto r = _name_value(v, given, family)) {
          out.push_back({base + r->first, base + r->second, 0.7});
          continue;
        }
        static const Regex single(capital() + UR"([\w'’-]++)");
        // A second chance for a single capitalised word that _name_value refused: it must pass the
        // vocative test and not be on the list of bad words.
        if (single.full_match(v) && _vocative_word(capitalised(v), given, family, true) &&
            !_namey_bad().count(LowerWord(v).view()))
          out.push_back({base, base + v.size(), 0.7});
      }
      continue;
    }
    // Reached only when the whole line is a name label and no value was found beside it, so the
    // value is looked for below.
    emit_below(i);
  }
  return out;
}

}  // namespace tw::detail
