// Re-reading of stacked label grids and markup key/value pairs, the accent
// fold and the non-person field labels.
#include "detect/label_reread.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>

#include "core/regex.h"
#include "core/text.h"
#include "detect/detect_entry.h"
#include "detect/field_labels.h"
#include "detect/name_patterns.h"
#include "detect/name_words.h"
#include "detect/text_views.h"
#include "detect/word_answers.h"

namespace tw::detail {

namespace {

using S = std::u32string;
using SV = std::u32string_view;

// Matches a label word anywhere in a line. The lookarounds demand whole words, so "Update" does
// not count as "date". Callers use it in two ways: label_shape asks whether the line contains such
// a word, while grid_namey_label asks whether a stretch is nothing but one.
const Regex& GRID_LABEL_RX() {
  static const Regex rx(
      UR"((?i)(?<!\w)(?:(?:(?:first|last|middle|legal|full|preferred|maiden|contact|given|family|nick|user)[ \t]*)?name|)"
      UR"(surname|forename|nickname|date|birth|dob|number|no\.|nr\.?|id|ssn|tin|itin|address|phone|mobile|e-?mail|)"
      UR"(user[ ]?name|login|licen[cs]e|passport|state|zip|postcode|city|country|status|title|department|relationship|)"
      UR"(contact|account|routing|iban|swift|bank|type|gender|sex|signature|salary|rate|location|employer|occupation|)"
      UR"(nationality|citizenship|initial|m\.i\.)(?!\w))");
  return rx;
}

// A party label has to fill the line, as in "Beneficiary (if any):". Such a word is weaker
// evidence than a field word, so _grid_label accepts it only with a field label on the next line.
const Regex& GRID_PARTY_RX() {
  static const Regex rx(U"(?i)(?:" + role_alternation() +
                        UR"(|applicant|beneficiary|insured|policy[ ]?holder|card[ ]?holder|account[ ]?holder|payee|)"
                        UR"(employee|member|guardian|director|officer)s?(?:[ \t]+name)?(?:[ \t]*\([^)\n]{1,30}\))?[ \t]*:?)");
  return rx;
}

const Regex& NAME_ORDER_HINT_RX() {
  static const Regex rx(
      UR"((?i)\((?:last|surname|family)[ \t]*,?[ \t]*(?:first|given)[^)]*\)|\((?:first|given)[ \t]*,?[ \t]*(?:last|surname|family)[^)]*\))");
  return rx;
}

// Two alternatives share one numbering: groups 1 and 2 are an element's name and text; 4 and 6 are
// a quoted key and its value. Groups 3 and 5 hold the opening quotes so that \3 and \5 demand the
// same closing quote, as \1 demands the same closing tag. Adding a group shifts the numbers
// _markup_kv_spans reads.
const Regex& MARKUP_KV_RX() {
  static const Regex rx(
      UR"(<([A-Za-z][\w.-]{1,40})(?:[ \t][^<>\n]*)?>([^<>\n]{1,80})</\1>)"
      UR"(|(["'])([A-Za-z][\w.-]{1,40})\3[ \t]*:[ \t]*(["'])([^"'\n]{1,80})\5)");
  return rx;
}

// Findings of other types in the grid probe are ignored.
constexpr std::array<std::string_view, 13> GRID_TYPES{PERSON,      USERNAME,      DRIVER_LICENSE, PASSPORT, ID_NUMBER,
                                                      SSN,         TAX_ID,        DATE_OF_BIRTH,  ACCOUNT_NUMBER,
                                                      CREDIT_CARD, IBAN,          PHONE,          EMAIL};
// The types that may displace spans already found inside a grid value; GRID_RETYPE lists the types
// they may displace.
constexpr std::array<std::string_view, 5> SERIES_ID_TYPES{PASSPORT, DRIVER_LICENSE, ID_NUMBER, SSN, TAX_ID};
constexpr std::array<std::string_view, 4> GRID_RETYPE{ACCOUNT_NUMBER, ID_NUMBER, PHONE, ZIP};

template <size_t N>
bool one_of(const std::array<std::string_view, N>& types, const std::string& t) {
  return std::find(types.begin(), types.end(), t) != types.end();
}

// Ends are exclusive, so spans that merely touch, such as 0 to 5 and 5 to 9, do not overlap.
bool overlap(size_t s1, size_t e1, size_t s2, size_t e2) { return s1 < e2 && s2 < e1; }

// The lines of the text as (start, end); empty lines are left out, a line of blanks is kept.
std::vector<std::pair<size_t, size_t>> text_lines(SV text) {
  std::vector<std::pair<size_t, size_t>> out;
  size_t a = 0;
  while (a <= text.size()) {
    size_t b = a;
    while (b < text.size() && text[b] != U'\n' && text[b] != U'\r') ++b;
    if (b > a) out.emplace_back(a, b);
    // Stopping here handles text without a final line break. With "\r\n" the empty stretch between
    // the two characters is dropped by the test above.
    if (b >= text.size()) break;
    a = b + 1;
  }
  return out;
}

// Length, "@", a missing capital and digits rule a line out before the patterns run. Digits inside
// parentheses are tolerated: "Phone (2 numbers)" passes, "Address 2" does not.
bool label_shape(SV line) {
  SV t = trim(line);
  if (t.empty() || t.size() > 60 || t.find(U'@') != SV::npos || !is_upper(t[0])) return false;
  int depth = 0;
  for (char32_t c : t) {
    if (c == U'(') ++depth;
    else if (c == U')' && depth > 0) --depth;
    else if (depth == 0 && is_decimal(c)) return false;
  }
  return GRID_LABEL_RX().contains(t) || NAME_ORDER_HINT_RX().contains(t);
}

// A person span on the line holds more than a label word: the line is a name, not a label.
bool grid_namey_label(SV text, size_t a, size_t b, const std::vector<Span>& spans) {
  // The person span is clipped to the line before the test. A span covering just "Name" leaves the
  // line a label, since the clipped part is itself a label word; a span with further words makes
  // it a name.
  for (const Span& s : spans) {
    if (s.etype() != PERSON || !overlap(s.start(), s.end(), a, b)) continue;
    size_t from = std::max(s.start(), a), to = std::min(s.end(), b);
    if (!GRID_LABEL_RX().full_match(trim(text.substr(from, to - from)))) return true;
  }
  return false;
}

// A substring test, so "Surname" and "Username" count as well.
bool has_name_word(SV label) { return lower_word(label).find(U"name") != S::npos; }

// Ties a value's place in the probe to its place in the text. Values are copied unchanged, so an
// offset inside one is the same in the other; altering a value while building the probe would
// break the mapping.
struct ProbeValue {
  size_t probe_start;  // where the value stands in the probe
  size_t probe_end;
  size_t text_start;   // where it stands in the text
  bool name_label;
};

}  // namespace

bool _grid_label(SV line, SV next_line) {
  if (label_shape(line)) return true;
  SV t = trim(line);
  return !t.empty() && is_upper(t[0]) && GRID_PARTY_RX().full_match(t) && !next_line.empty() && label_shape(next_line);
}

// Whether the cell's first line holds a digit and two letters side by side,
// as the pattern reads it. Printable ASCII, the common case, is read by
// a plain loop; anything else (a line break, a letter or digit beyond ASCII)
// goes to the pattern.
bool _digit_and_letters(SV t) {
  static const Regex digit_letters(UR"((?=.*\d)(?=.*\p{L}{2}))");
  bool digit = false, letters = false;
  for (size_t i = 0; i < t.size(); ++i) {
    const char32_t c = t[i];
    // The pattern starts again from the first character, so the flags gathered so far can be
    // dropped.
    if (c >= 0x7F || (c < 0x20 && c != U'\t')) return digit_letters.match_at(t, 0);
    auto letter = [](char32_t x) { return (x >= U'a' && x <= U'z') || (x >= U'A' && x <= U'Z'); };
    digit = digit || (c >= U'0' && c <= U'9');
    letters = letters || (i > 0 && letter(c) && letter(t[i - 1]));
  }
  return digit && letters;
}

// The order of the tests decides the answer. "2020-01-15" also fits the id pattern, and "12 March
// 1990" has a digit and adjoining letters, so dates come first; "AB 123456" must be tried as an id
// before the address test. An empty cell is "other".
std::string _cell_shape(SV cell) {
  static const Regex date(UR"(\d{1,4}[./-]\d{1,2}[./-]\d{2,4}|\d{1,2}[ \t]\p{L}{3,9}\.?[ \t]\d{4})");
  static const Regex id(UR"([A-Z]{0,3}[ \t-]?\d[\d \t./-]{3,}[A-Z]?)");
  static const Regex digit(UR"(\d)");
  SV t = trim(cell);
  if (date.full_match(t)) return "date";
  if (id.full_match(t)) return "id";
  if (_digit_and_letters(t)) return "addr";
  if (!t.empty() && !digit.contains(t)) return "words";
  return "other";
}

std::pair<std::vector<Span>, std::vector<Span>> _stacked_grid_spans(SV text, const std::vector<Span>& spans) {
  const auto lines = text_lines(text);
  // The smallest grid is two labels over two values.
  if (lines.size() < 4) return {};
  auto line = [&](size_t i) { return text.substr(lines[i].first, lines[i].second - lines[i].first); };
  // Every existing span blocks an overlapping new one through taken, but just the non-person ones,
  // in hard, stop a line from being a label. Person spans get the finer test of grid_namey_label.
  std::vector<Range> taken, hard;
  for (const Span& s : spans) {
    taken.emplace_back(s.start(), s.end());
    if (s.etype() != PERSON) hard.emplace_back(s.start(), s.end());
  }
  const size_t L = lines.size();
  std::vector<bool> is_label(L);
  for (size_t i = 0; i < L; ++i) {
    auto [a, b] = lines[i];
    if (!_grid_label(line(i), i + 1 < L ? line(i + 1) : SV())) continue;
    bool hits_hard = std::any_of(hard.begin(), hard.end(), [&](const Range& r) { return overlap(a, b, r.first, r.second); });
    is_label[i] = !hits_hard && !grid_namey_label(text, a, b, spans);
  }
  struct Pair {
    S label;
    size_t value_line;
  };
  std::vector<Pair> pairs;
  std::vector<Span> drop;
  size_t i = 0;
  while (i < L) {
    if (!is_label[i]) {
      ++i;
      continue;
    }
    size_t n = 0;
    while (i + n < L && is_label[i + n]) ++n;
    // The first row sets the shapes, so its cells need only be present, not blank and not labels.
    auto value_ok = [&](size_t k) { return k < L && !is_label[k] && !is_blank(line(k)); };
    size_t first = i + n;
    bool first_row = first + n <= L;
    for (size_t k = 0; k < n && first_row; ++k) first_row = value_ok(first + k);
    size_t rows = first_row ? 1 : 0;
    while (first_row) {
      size_t row = first + rows * n;
      if (row + n > L) break;
      bool same = true;
      // A further row counts only if each cell has the shape of the first row's cell in the same
      // column, which keeps following prose from being read as another row.
      for (size_t k = 0; k < n && same; ++k)
        same = value_ok(row + k) && _cell_shape(line(row + k)) == _cell_shape(line(first + k));
      if (!same) break;
      ++rows;
    }
    size_t after = first + rows * n;
    // One row alone is accepted only if the text ends or another label follows. Two rows of
    // matching shape are evidence enough whatever comes next.
    bool closed = after >= L || is_label[after] || rows >= 2;
    if (n >= 2 && first_row && closed) {
      for (size_t r = 0; r < rows; ++r)
        for (size_t k = 0; k < n; ++k) {
          // Trailing colons go because the probe adds its own ": ".
          S label(trim(line(i + k)));
          while (!label.empty() && label.back() == U':') label.pop_back();
          pairs.push_back({S(trim(label)), first + r * n + k});
        }
      // Person spans wholly inside the label block are label words taken for names, so they are
      // dropped even if the probe finds nothing new.
      size_t block_start = lines[i].first, block_end = lines[i + n - 1].second;
      for (const Span& s : spans)
        if (s.etype() == PERSON && s.start() >= block_start && s.end() <= block_end) drop.push_back(s);
    }
    i += n;
  }
  if (pairs.empty()) return {std::vector<Span>{}, drop};

  S probe;
  std::vector<ProbeValue> values;
  // One "label: value" line per pair. "First name: Anna" puts the value at 12 to 16; after the
  // line break, "Date of birth: " starts at 17 and its value stands at 32 to 42.
  for (const Pair& p : pairs) {
    if (!probe.empty()) probe += U'\n';
    probe += p.label + U": ";
    size_t at = probe.size();
    probe += line(p.value_line);
    values.push_back({at, probe.size(), lines[p.value_line].first, has_name_word(p.label)});
  }
  std::vector<Span> fresh;
  for (const Span& s : _detect_plain(probe)) {
    if (!one_of(GRID_TYPES, s.etype())) continue;
    // A finding must lie inside a single value; one that touches a label or runs across lines has
    // no single place in the text.
    auto v = std::find_if(values.begin(), values.end(),
                          [&](const ProbeValue& pv) { return pv.probe_start <= s.start() && s.end() <= pv.probe_end; });
    if (v == values.end()) continue;
    // In the example above the date starts at 30 in the text, so probe 32 to 42 becomes 30 to 40.
    size_t a = v->text_start + (s.start() - v->probe_start), b = v->text_start + (s.end() - v->probe_start);
    bool free = std::none_of(taken.begin(), taken.end(), [&](const Range& r) { return overlap(a, b, r.first, r.second); });
    // A person is accepted only under a label containing "name". Adding the span to taken keeps
    // later findings off it.
    if ((s.etype() != PERSON || v->name_label) && free) {
      fresh.emplace_back(a, b, s.etype(), s.score());
      taken.emplace_back(a, b);
      continue;
    }
    if (!one_of(SERIES_ID_TYPES, s.etype())) continue;
    // An identity number read under its label replaces the number spans inside the same value.
    std::vector<Span> inner;
    bool all_inside = true;
    for (const Span& t : spans) {
      if (!overlap(a, b, t.start(), t.end())) continue;
      if (t.start() < a || t.end() > b || !one_of(GRID_RETYPE, t.etype())) all_inside = false;
      inner.push_back(t);
    }
    // Replacement is all or nothing: one overlapped span that sticks out or has another type keeps
    // the old spans. An empty inner means the clash was with a span added in this pass, so there
    // is nothing to replace.
    if (!all_inside || inner.empty()) continue;
    drop.insert(drop.end(), inner.begin(), inner.end());
    fresh.emplace_back(a, b, s.etype(), s.score());
    taken.emplace_back(a, b);
  }
  return {fresh, drop};
}

// Keeps what follows the last dot and splits at separators and at a lower-to-upper step. A run of
// capitals stays whole: "userID" gives "user id".
S _key_words(SV key) {
  size_t dot = key.rfind(U'.');
  SV k = dot == SV::npos ? key : key.substr(dot + 1);
  S out;
  for (size_t i = 0; i < k.size(); ++i) {
    char32_t c = k[i];
    if (c == U'_' || c == U'-') {
      // Repeated separators yield one blank.
      if (out.empty() || out.back() != U' ') out += U' ';
      continue;
    }
    if (i > 0 && is_upper(c) && is_lower(k[i - 1])) out += U' ';
    out += c;
  }
  return lower_word(trim(out));
}

// Each key and value is rewritten as a "key words: value" line, filtered by the field patterns,
// and the surviving lines are read together as one probe.
std::pair<std::vector<Span>, std::vector<Span>> _markup_kv_spans(SV text, const std::vector<Span>& spans) {
  // A match closes an element ("</") or has a quote, perhaps blanks, then a colon.
  bool may_hold = find_text(text, U"</") != SV::npos;
  for (size_t p = 0; p < text.size() && !may_hold; ++p) {
    if (text[p] != U'"' && text[p] != U'\'') continue;
    size_t q = p + 1;
    while (q < text.size() && (text[q] == U' ' || text[q] == U'\t')) ++q;
    may_hold = q < text.size() && text[q] == U':';
  }
  if (!may_hold) return {};
  S probe;
  std::vector<ProbeValue> values;
  for (const Match& m : MARKUP_KV_RX().find_all(text)) {
    const bool element = m.matched(1);
    SV key = element ? m.str(text, 1) : m.str(text, 4);
    const int vg = element ? 2 : 6;
    SV value = m.str(text, vg);
    if (is_blank(value) || std::none_of(value.begin(), value.end(), [](char32_t c) { return is_letter(c); })) continue;
    S line = _key_words(key) + U": ";
    size_t value_at = line.size();
    line += value;
    Match fm;
    // The pattern's second group must begin in the value; a match that starts it among the key
    // words is refused.
    if (!FIELD_PERSON_RX().match_at(line, 0, &fm) || !fm.matched(2) || fm.start(2) < value_at) continue;
    // "companyName" becomes "company name: ", which is a non-person label, so its value is left
    // out.
    if (non_person_field(SV(line).substr(0, value_at))) continue;
    if (!probe.empty()) probe += U'\n';
    // Taken after the line break is added, since value_at counts from the start of this line.
    size_t base = probe.size();
    probe += line;
    values.push_back({base + value_at, probe.size(), m.start(vg), true});
  }
  if (values.empty()) return {};
  std::vector<Span> fresh, drop;
  for (const Span& s : _detect_plain(probe)) {
    if (s.etype() != PERSON) continue;
    auto v = std::find_if(values.begin(), values.end(),
                          [&](const ProbeValue& pv) { return pv.probe_start <= s.start() && s.end() <= pv.probe_end; });
    if (v == values.end()) continue;
    size_t a = v->text_start + (s.start() - v->probe_start), b = v->text_start + (s.end() - v->probe_start);
    std::vector<Span> inner;
    bool persons_inside = true;
    for (const Span& t : spans) {
      if (!overlap(a, b, t.start(), t.end())) continue;
      if (t.etype() != PERSON || t.start() < a || t.end() > b) persons_inside = false;
      inner.push_back(t);
    }
    bool clash = std::any_of(fresh.begin(), fresh.end(), [&](const Span& f) { return overlap(a, b, f.start(), f.end()); });
    // The new span may replace person spans lying wholly inside it. An overlapping span of another
    // type, or one reaching beyond it, wins over the new reading.
    if (!persons_inside || clash) continue;
    drop.insert(drop.end(), inner.begin(), inner.end());
    fresh.emplace_back(a, b, std::string(PERSON), s.score());
  }
  return {fresh, drop};
}

S _fold_latin(SV text) {
  // Base letters of U+00C0..U+024F and of Latin Extended Additional (U+1E00..U+1EFF,
  // the letters of Vietnamese), worked out once from the canonical decompositions.
  static const std::vector<char32_t> base = [] {
    // Zero means "leave the character alone", so if ICU fails the entries not yet filled simply
    // fold nothing.
    std::vector<char32_t> out(0x1F00, 0);
    UErrorCode err = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(err);
    if (U_FAILURE(err)) return out;
    for (char32_t c = 0xC0; c < 0x1F00; ++c) {
      // Jumps over the blocks between the two ranges.
      if (c == 0x250) c = 0x1E00;
      if (c == 0xD7 || c == 0xF7) continue;
      icu::UnicodeString d = nfd->normalize(icu::UnicodeString(static_cast<UChar32>(c)), err);
      if (U_FAILURE(err)) return out;
      // U+1EBF decomposes to "e" and two marks, so it maps to "e". Letters without a
      // decomposition, such as "ø", stay as they are.
      if (d.countChar32() > 1) {
        const char32_t first = static_cast<char32_t>(d.char32At(0));
        if ((first >= U'a' && first <= U'z') || (first >= U'A' && first <= U'Z')) out[c] = first;
      }
    }
    return out;
  }();
  S out(text);
  // One character replaces one character, so positions in the folded text hold for the original.
  for (char32_t& c : out)
    if (c >= 0xC0 && c < 0x1F00 && base[c]) c = base[c];
  return out;
}

namespace {

// The last word of every label of NON_PERSON_FIELD_RX, lower case: keep in
// step with the pattern.
constexpr std::array<std::u32string_view, 45> FIELD_LAST_WORDS{
    U"colour",   U"color",      U"complexion",   U"gender",     U"orientation", U"sex",        U"ethnicity",
    U"race",     U"religion",   U"nationality",  U"type",       U"account",     U"product",    U"plan",
    U"bank name", U"bank",       U"company",      U"organisation", U"organization", U"employer", U"school",
    U"university", U"hospital", U"ward",         U"department", U"job",         U"title",      U"role",
    U"position", U"occupation", U"profession", U"designation", U"currency",  U"vehicle",     U"vin",        U"vrm",
    U"make",     U"model",      U"street",       U"city",       U"county",      U"state",      U"country",
    U"building", U"address"};

// Whether one of the field labels can end where NON_PERSON_FIELD_RX's tail
// (blanks; "is", "was", "=", ":" or "- "; blanks; tags) starts: the tail is
// stripped back in each way it can be read, and a label's last word must end
// where it starts. Tags are left to the pattern.
bool field_label_may_end(SV prefix) {
  auto blanks_before = [&](size_t at) {
    while (at > 0 && (prefix[at - 1] == U' ' || prefix[at - 1] == U'\t')) --at;
    return at;
  };
  auto one_of_at = [&](size_t at, SV chars) { return at > 0 && chars.find(prefix[at - 1]) != SV::npos; };
  auto word_ends_at = [&](size_t at) {
    const SV head = prefix.substr(0, at);
    return std::any_of(FIELD_LAST_WORDS.begin(), FIELD_LAST_WORDS.end(), [&](SV w) { return may_end_with_word(head, w); });
  };
  // A label word, or one with its "name" ending: a separator, maybe "legal", and "name".
  auto label_ends_at = [&](size_t at) {
    if (word_ends_at(at)) return true;
    if (!may_end_with_word(prefix.substr(0, at), U"name")) return false;
    at -= 4;
    // The dot is allowed here but not in the step between "legal" and "name", as in the pattern.
    auto word_before = [&](size_t end) { return word_ends_at(end) || (one_of_at(end, U" \t_.-") && word_ends_at(end - 1)); };
    if (word_before(at)) return true;
    if (one_of_at(at, U" \t_-")) --at;
    // For "company legal name", at is now 13, the end of "legal"; taking off 5 leaves 8, and
    // "company" ends at 7 before the blank. The word test runs first, so the subtraction cannot go
    // below zero.
    return may_end_with_word(prefix.substr(0, at), U"legal") && word_before(at - 5);
  };
  const size_t e = blanks_before(prefix.size());
  if (e > 0 && prefix[e - 1] == U'>') return true;
  if (label_ends_at(e)) return true;
  if (e > 0 && (prefix[e - 1] == U':' || prefix[e - 1] == U'=') && label_ends_at(blanks_before(e - 1))) return true;
  // The pattern takes a dash only with a blank after it, hence e must be short of the prefix's
  // end: "Job title - " passes, "Job title-" does not.
  if (e > 0 && e < prefix.size() && prefix[e - 1] == U'-' && label_ends_at(blanks_before(e - 1))) return true;
  for (SV verb : {SV(U"is"), SV(U"was")})
    if (may_end_with_word(prefix.substr(0, e), verb) && label_ends_at(blanks_before(e - verb.size()))) return true;
  return false;
}

}  // namespace

// The text must end with the label and its tail, because of \z. The lookbehinds refuse a label
// joined to something before it by "&", "/" or "and", and refuse "title" after words like
// "meeting", so "Meeting title:" does not match while "Job title:" does.
const Regex& NON_PERSON_FIELD_RX() {
  static const Regex rx(
      UR"((?i)(?<![&/])(?<![&/][ \t])(?<!\band[ \t])(?<!\w))"
      UR"((?:(?:eye|hair|skin|car|vehicle)[ \t]*colou?r|complexion|gender|sexual[ ]orientation|sex|ethnicity|race|)"
      UR"(religion|nationality|account[ ]type|type[ ]of[ ]account|accounttype|product|plan|bank[ ]name|bank|company|)"
      UR"(organi[sz]ation|employer|school|university|hospital|ward|department|job(?:[ \t]*(?:title|role|type))?|)"
      UR"((?<!group[ _.-]|chat[ _.-]|channel[ _.-]|thread[ _.-]|conversation[ _.-]|meeting[ _.-]|event[ _.-]|)"
      UR"(call[ _.-]|document[ _.-]|doc[ _.-]|file[ _.-]|page[ _.-]|email[ _.-]|message[ _.-]|post[ _.-]|)"
      UR"(ticket[ _.-]|folder[ _.-]|room[ _.-]|space[ _.-]|workspace[ _.-]|board[ _.-]|calendar[ _.-])title|)"
      UR"(role|position|occupation|profession|designation|currency|vehicle|vin|vrm|make|model|street|city|county|)"
      UR"(state|country|building|secondary[ ]address))"
      UR"((?:[ \t_.-]?(?:legal[ \t_-]?)?name)?)"
      UR"([ \t]*(?:is|was|=|:|-[ \t])?[ \t]*(?:</?[^<>]*>[ \t]*)*\z)");
  return rx;
}

bool non_person_field(SV prefix) {
  // Asked of the line's text before every name the rules put: the names of a
  // table's column, or of a form's repeated field, share it.
  auto test = [](SV p) { return field_label_may_end(p) && NON_PERSON_FIELD_RX().contains(p); };
  // Long prefixes are tested directly and never enter the store of answers. The store belongs to
  // one thread, so no lock is needed, and an answer can be reused because the test depends on the
  // prefix alone.
  if (prefix.size() > 80) return test(prefix);
  thread_local WordAnswers<> answers;
  return answers.get(prefix, test);
}

}  // namespace tw::detail
