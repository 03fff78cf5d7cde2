// Date patterns, the context cues around a date and the date-of-birth
// scoring. Patterns are compiled once; nothing else is kept between calls.
#include "detect/dates.h"
#include "detect/pattern_flags.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "core/regex.h"
#include "core/text.h"
#include "detect/field_labels.h"
#include "detect/phrase_alternation.h"
#include "detect/start_scan.h"
#include "detect/text_views.h"

namespace tw::detail {

namespace {

const std::u32string MONTH =
    U"(?:January|February|March|April|May|June|July|August|September|October|November|December|"
    U"Jan|Feb|Mar|Apr|Jun|Jul|Aug|Sept|Sep|Oct|Nov|Dec)";
const std::u32string DAY = U"[0-9]{1,2}(?:st|nd|rd|th)?";
// The year after a day and a month's name: four digits, or two after an
// apostrophe ("3rd March '84").
const std::u32string YEAR = U"(?:[0-9]{4}|['’][0-9]{2})";
// A day of the month in words, as a statement or a letter writes it before
// "of" and the month ("the fourteenth of March 1988").
const std::u32string DAY_WORD =
    U"(?:first|second|third|fourth|fifth|sixth|seventh|eighth|ninth|tenth|eleventh|twelfth|thirteenth|fourteenth|"
    U"fifteenth|sixteenth|seventeenth|eighteenth|nineteenth|twentieth|"
    U"twenty[- ]?(?:first|second|third|fourth|fifth|sixth|seventh|eighth|ninth)|thirtieth|thirty[- ]?first)";
// A hyphen before a date counts only after "pre" or "ost" (pre-2020, post-2020).
const std::u32string HYPHEN_OK = U"(?:(?<!-)|(?<=pre-|ost-))";
// A numeric date may touch a birth label that a scan or a hurried typist ran
// into it ("3 DOB02/14/1986" on a licence, "D.O.B.14/02/1978"): the label,
// not a code's letters, stands there.
const std::u32string GLUED_BIRTH_LABEL = UR"((?<=(?<![\w.])(?i:dob)|(?<![\w.])(?i:d\.o\.b\.)))";
// A label's colon before a date stands for the blank after it ("DOB:02/14/1986",
// "D.O.B.:14/02/1978"); after a digit the colon belongs to a time or a ratio.
const std::u32string LABEL_COLON = UR"((?<=[^\d:]:))";

// Where a date pattern's match can start: every pattern opens at a word's
// start (or, with digits, right after a birth label run into them), with
// digits, with a month's name (its first three letters, which the caseless
// patterns also read in capitals and with a long s) or with a day in words,
// and the test is passed by every match's first characters. Every test but
// `month_start` and `day_word_start` holds only where an ASCII digit stands.
using StartTest = bool (*)(std::u32string_view text, size_t word_start);

bool digits_then(std::u32string_view t, size_t p, size_t n, std::u32string_view after) {
  for (size_t k = 0; k < n; ++k)
    if (!ascii_digit_at(t, p + k)) return false;
  return one_of_at(t, p + n, after);
}
// One or two digits and then one of `after`.
bool day_then(std::u32string_view t, size_t p, std::u32string_view after) {
  return digits_then(t, p, 1, after) || digits_then(t, p, 2, after);
}
// A character that may be white space to a pattern's \s (no printable ASCII character is).
bool space_like(std::u32string_view t, size_t i) { return i < t.size() && (t[i] <= 0x20 || t[i] >= 0x7F); }
// A day of the month before its month's name: one or two digits, maybe an
// ordinal ending (two letters, in any case), and white space.
bool day_start(std::u32string_view t, size_t p) {
  const size_t n = !ascii_digit_at(t, p) ? 0 : ascii_digit_at(t, p + 1) ? 2 : 1;
  if (n == 0 || ascii_digit_at(t, p + n)) return false;
  const size_t k = p + n;
  auto ending_letter = [&](size_t i) {
    return i < t.size() && (((t[i] | 0x20) >= U'a' && (t[i] | 0x20) <= U'z') || t[i] >= 0x80);
  };
  return space_like(t, k) || (ending_letter(k) && ending_letter(k + 1) && space_like(t, k + 2));
}
// A day in words opens with one of these letters (in any case, an s also long).
// A day in words: its first three letters, which a caseless pattern also
// reads in capitals and with a long s first.
bool day_word_start(std::u32string_view t, size_t p) {
  if (p + 3 > t.size()) return false;
  const char32_t a = t[p] == 0x17F ? U's' : t[p] | 0x20;
  if (a != U'f' && a != U's' && a != U't' && a != U'e' && a != U'n') return false;
  const char32_t f[3] = {a, t[p + 1] | 0x20, t[p + 2] | 0x20};
  static constexpr std::u32string_view openings[] = {U"fir", U"sec", U"thi", U"fou", U"fif", U"six",
                                                     U"sev", U"eig", U"nin", U"ten", U"ele", U"twe"};
  return std::ranges::find(openings, std::u32string_view(f, 3)) != std::end(openings);
}
bool month_start(std::u32string_view t, size_t p) {
  if (p + 3 > t.size()) return false;
  auto folded = [&](size_t k) {
    char32_t c = t[p + k];
    if (c >= U'A' && c <= U'Z') return static_cast<char32_t>(c + 0x20);
    return c == 0x17F ? U's' : c;  // the long s, which a caseless pattern reads as s
  };
  const char32_t a = folded(0);
  // The letters a month's name opens with ("jfmasond"), one bit each: this
  // runs at every word of a text, and most words open with another letter.
  constexpr uint32_t OPENERS = 1u << (U'j' - U'a') | 1u << (U'f' - U'a') | 1u << (U'm' - U'a') |
                               1u << (U'a' - U'a') | 1u << (U's' - U'a') | 1u << (U'o' - U'a') |
                               1u << (U'n' - U'a') | 1u << (U'd' - U'a');
  if (a < U'a' || a > U'z' || !(OPENERS >> (a - U'a') & 1)) return false;
  const char32_t f[3] = {a, folded(1), folded(2)};
  static constexpr std::u32string_view months[] = {U"jan", U"feb", U"mar", U"apr", U"may", U"jun",
                                                   U"jul", U"aug", U"sep", U"oct", U"nov", U"dec"};
  const std::u32string_view first(f, 3);
  return std::find(std::begin(months), std::end(months), first) != std::end(months);
}

struct DatePattern {
  Regex rx;
  const char* kind;
  StartTest may_start;
};

const std::vector<DatePattern>& date_patterns() {
  static const std::vector<DatePattern> patterns = [] {
    std::vector<DatePattern> v;
    const uint32_t ci = PCRE2_CASELESS;
    v.push_back({Regex(U"(?:(?<![\\w/.])" + HYPHEN_OK + U"|" + GLUED_BIRTH_LABEL + U")" +
                       UR"([0-9]{4}-[0-9]{1,2}-[0-9]{1,2}(?:[T ][0-9]{1,2}:[0-9]{2}(?::[0-9]{2}(?:\.[0-9]+)?)?(?:Z|[+-][0-9]{2}(?::?[0-9]{2})?)?)?(?![\w/-]))"),
                 "full", [](std::u32string_view t, size_t p) { return digits_then(t, p, 4, U"-"); }});
    v.push_back({Regex(U"(?:(?<![\\w/.-])|" + GLUED_BIRTH_LABEL + UR"()[0-9]{4}/[0-9]{1,2}/[0-9]{1,2}(?![\w/]))"), "full",
                 [](std::u32string_view t, size_t p) { return digits_then(t, p, 4, U"/"); }});
    v.push_back({Regex(U"(?:(?<![\\w/.:])" + HYPHEN_OK + U"|" + LABEL_COLON + U"|" + GLUED_BIRTH_LABEL + U")" +
                       UR"([0-9]{1,2}([/.-])[0-9]{1,2}\1(?:[0-9]{4}|[0-9]{2})(?![\w/])(?![.-][0-9]))"),
                 "full", [](std::u32string_view t, size_t p) { return day_then(t, p, U"/.-"); }});
    v.push_back({Regex(U"(?<!\\w)" + MONTH + U"\\.?\\s+" + DAY + U",?\\s+" + YEAR + U"(?!\\w)", ci), "full", month_start});
    // "the 4th day of May 1972", as statements and deeds write a date.
    v.push_back({Regex(U"(?<![\\w/])" + DAY + U"\\s+(?:(?:day\\s+)?of\\s+)?" + MONTH + U"\\.?,?\\s+" + YEAR + U"(?!\\w)", ci), "full", day_start});
    v.push_back({Regex(U"(?<![\\w-])" + DAY_WORD + U"\\s+(?:day\\s+)?of\\s+" + MONTH + U"\\.?,?\\s+" + YEAR + U"(?!\\w)", ci), "full",
                 day_word_start});
    v.push_back({Regex(U"(?<![\\w-])" + DAY_WORD + U"\\s+(?:day\\s+)?of\\s+" + MONTH + U"(?!\\w)", ci), "partial",
                 day_word_start});
    v.push_back({Regex(U"(?<!\\w)" + MONTH + U"\\.?/[0-9]{2}(?![\\w/])", ci), "my", month_start});
    v.push_back({Regex(U"(?<![\\w/])[0-9]{1,2}-" + MONTH + U"\\.?-[0-9]{2,4}(?!\\w)", ci), "full",
                 [](std::u32string_view t, size_t p) { return day_then(t, p, U"-"); }});
    v.push_back({Regex(U"(?<!\\w)" + MONTH + U"\\.?,?\\s+[0-9]{4}(?!\\w)", ci), "partial", month_start});
    v.push_back({Regex(U"(?<![\\w/])(?:0?[1-9]|[12][0-9]|3[01])(?:st|nd|rd|th)?[ \\t]+(?:(?:day[ \\t]+)?of[ \\t]+)?" + MONTH + U"(?!\\w)", ci),
                 "partial", day_start});
    v.push_back({Regex(U"(?<!\\w)" + MONTH + U"\\s+[0-9]{1,2}(?:st|nd|rd|th)?(?!\\w)(?!,)(?!,?\\s+[0-9]{4})", ci), "partial",
                 month_start});
    return v;
  }();
  return patterns;
}

// The cue lists are grouped under their first letters (phrase_alternation):
// each place then tries only the cues that can open there, with the same matches.
constexpr std::u32string_view BUSINESS_CUES =
    UR"(invoice|\bdue\b|\bpaid\b|payment|issue|issued|statement|period|through|\bthru\b|until|ending|\bended\b|\bfiled\b|effective|expir|acquired|\bsold\b|purchase|purchased|in service|transaction|posted|\bdated\b|as of|opened|hired|\bhire\b|\b(?:start|started|starts|starting)\b|establish|founded|incorporat|registered|recorded|\blease|maturity|signed|\bheld\b|submitted|approved|meeting|merged|merger|closed|launched|contract|agreement|commenc|terminat|resolution|minutes|joined|appointed|originat|disbursed|funded|matur|settled|executed|ratified|vested|amortiz|refinanc|takeover|buyout)";
const Regex& BUSINESS_CTX() {
  static const Regex rx = ci(phrase_alternation(BUSINESS_CUES, true));
  return rx;
}
// BUSINESS_CTX().contains(s), without the pattern call where no cue stands.
bool business_cue(std::u32string_view s) {
  static const LiteralPhraseGate gate(BUSINESS_CUES, true);
  return gate.may_hold(s) && BUSINESS_CTX().contains(s);
}
const Regex& ASSET_CTX() {
  static const Regex rx = ci(
      UR"(acquired|purchase|purchased|\bbought\b|in service|incorporat|founded|establish|\bbuilt\b|constructed|registered|\bdeed|\bsold\b|inherited|basis|grant\b|granted\b|patent|since)");
  return rx;
}
const Regex& RECENT_CTX() {
  static const Regex rx = ci(
      UR"(\b(?:since|from|between|to|before|after|by|on or)\b|changed|moved|relocat|complete|completed|renew|received|delivered|shipped|ordered|\breturn|deadline|resigned|retired|employed|valuation|appraisal|audit|report|review|revised|amended|updated)");
  return rx;
}
const Regex& EVENT_CTX() {
  static const Regex rx = ci(
      UR"(invoice|\border|payment|\bpaid\b|purchase|receipt|\bbill|statement|transaction|deposit|withdraw|transfer|refund|\breturn|\bfiled|filing|submitted|signed|\bheld\b|meeting|\bboard\b|contract|agreement|\blease|incorporat|founded|establish|approved|resolution|minutes|\bmeet\b|conference|workshop|session|appointment|visit|seen|admitted|discharged|joined|hired|started|\bleft\b|appointed|promoted|retired|resigned|graduated|enrolled|moved|relocat|closed|opened|completed|launched|shipped|delivered|deadline|\bdue\b|renew|expir|effective|review|audit|report|policy|quarter|fiscal|\bFY\b|tax year|period|budget|forecast|schedule|scheduled|closing|mortgage|\bloan\b|settlement|escrow|tenancy|moved in|payroll|payout|payslip|\bwages?\b|salary|\bvalid\b|\bprices?\b|agreed|\bterms\b|\bsupply|\bevent\b|\btrip\b|flight|travel|booking|reservation|vacation|holiday|\bleave\b)");
  return rx;
}
const Regex& RECORD_CTX() {
  static const Regex rx = ci(
      UR"((?:\b(?:(?:full|first|last|given|family|middle)\s*)?name|patient|employee|\bemp\.?|surname|forename|client|customer|member|student|pupil|applicant|dependent|dependant|spouse|\bchild|\bsex\b|gender|policy ?holder|\binsured|taxpayer|claimant|beneficiary|resident|tenant|participant|guardian|candidate|individual|signatory|signed by|position|occupation|job ?title|\brole|nationality|marital status|eye colou?r|height|weight)\s*[:=])");
  return rx;
}
const Regex& REQUEST_CTX() {
  static const Regex rx = ci(
      UR"((?:confirm|verify|validate|provide|enter|send|share|submit|update|include|including|need|needs|require|requires|required|asking for|asks for|attach|record|ensure|double-check|check)\s+(?:(?:the|your|their|his|her|my)\s+)?\z)");
  return rx;
}
const Regex& REQUEST_LIST() {
  static const Regex rx = ci(
      UR"((?:confirm|verify|validate|provide|update|include|including|submit|enter|share|\bsend\b|anything)(?:,|\s+and)\s+\z)");
  return rx;
}
const Regex& FIELD_LABEL() {
  static const Regex rx(UR"(\p{L}[\w .'/&-]{1,30}[:,]\s*\z)");
  return rx;
}
const Regex& POSSESSIVE() {
  static const Regex rx = ci(UR"(\b(?:my|your|his|her|their)\s+\z)");
  return rx;
}
// Two letters before the ending are as good as more for `contains`, and far cheaper to try at each place.
const Regex& POSSESSIVE_NOUN() {
  static const Regex rx(UR"([A-Za-z]{2}(?:'s|’s|s'|s’)\s+\z)");
  return rx;
}
const Regex& DOTTED() {
  static const Regex rx(UR"([0-9]{1,2}\.[0-9]{1,2}\.[0-9]{2,4})");
  return rx;
}
const Regex& BLOCK_BREAK() {
  static const Regex rx = ci(UR"(\n|\||\t|</?(?:p|div|br|li|tr|td|th|h[0-9]|section|article|ul|ol|table)\b[^>]*>)");
  return rx;
}
const Regex& INLINE_TAG() {
  static const Regex rx = ci(UR"(</?\p{L}[^>]{0,40}>)");
  return rx;
}
const Regex& OTHER_FIELD() {
  static const Regex rx(UR"((?:^|(?<=[\s,;(]))\p{L}[\p{L} ]{1,25}[ \t]*[:=][ \t]*\S)");
  return rx;
}
const Regex& SENTENCE_END() {
  static const Regex rx(UR"([.!?]\s)");
  return rx;
}
const Regex& RAW_SENTENCE_BREAK() {
  static const Regex rx(UR"([.!?]\s|\n|<(?:p|br|div|li|tr|td)\b[^>]*>|\|)");
  return rx;
}

// The end offset of the last match of rx in s, or 0 when none, the matches
// read left to right as find_all reads them (without keeping them).
size_t after_last(const Regex& rx, std::u32string_view s) {
  size_t end = 0, pos = 0;
  Match m;
  while (pos <= s.size() && rx.search(s, pos, m)) {
    end = m.end();
    pos = m.end() > m.start() ? m.end() : m.end() + 1;
  }
  return end;
}

// after_last(SENTENCE_END(), s), read from the end: a match is a sentence
// mark and one white-space character, so no two overlap and the last place
// where the pattern matches is the last match; the end is two past it.
size_t after_last_sentence_end(std::u32string_view s) {
  for (size_t i = s.size(); i-- > 0;)
    if ((s[i] == U'.' || s[i] == U'!' || s[i] == U'?') && SENTENCE_END().match_at(s, i)) return i + 2;
  return 0;
}

std::u32string_view last_chars(std::u32string_view s, size_t n) { return s.size() > n ? s.substr(s.size() - n) : s; }

}  // namespace

constexpr std::u32string_view BIRTH_CUES =
    UR"(birth|born|\bd\.?o\.?b\b|bday|b-day|\b(?:age|aged|ages)\b|years? old|\bnac(?:imiento|\.)|geburt|naissance)";
const Regex& BIRTH_CTX() {
  static const Regex rx = ci(phrase_alternation(BIRTH_CUES, true));
  return rx;
}

constexpr std::u32string_view VERSION_CUES =
    UR"(\b(?:ver\.|ver|v|rel\.|rel|rev\.|rev|sdk|api|sec\.|sec)|version|release|released|releases|build|firmware|patch|patched|revision|section|clause|chapter|article|appendix|§)";
const Regex& VERSION_CTX() {
  static const Regex rx = ci(U"(?:" + std::u32string(VERSION_CUES) + UR"()[ \t:#-]*\z)");
  return rx;
}

bool _version_cue_before(std::u32string_view before) {
  // The cues as plain texts, lower case; none when the list cannot be read so.
  static const std::optional<std::vector<std::u32string>> cues = literal_phrases(VERSION_CUES);
  // No cue ends with a blank, colon, hash or hyphen, so a cue ends where the
  // run of those at the end starts.
  size_t g = before.size();
  while (g > 0 && std::u32string_view(U" \t:#-").find(before[g - 1]) != std::u32string_view::npos) --g;
  const std::u32string_view head = before.substr(0, g);
  auto ends_cue = [&](const std::u32string& w) { return may_end_with_word(head, w); };
  return (!cues || std::any_of(cues->begin(), cues->end(), ends_cue)) && VERSION_CTX().contains(before);
}

int current_year() {
  auto now = std::chrono::system_clock::now();
  return static_cast<int>(std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(now)).year());
}

bool _plausible_numeric(std::u32string_view s) {
  std::vector<long> parts;
  long v = -1;
  for (char32_t c : s) {
    if (c == U'/' || c == U'.' || c == U'-') {
      if (v < 0) return false;
      parts.push_back(v);
      v = -1;
    } else if (c >= U'0' && c <= U'9') {
      v = (v < 0 ? 0 : v) * 10 + (c - U'0');
      if (v > 100000) return false;
    } else {
      return false;
    }
  }
  if (v < 0) return false;
  parts.push_back(v);
  if (parts.size() != 3) return false;
  auto day_like = [](long x) { return x >= 1 && x <= 31; };
  return day_like(parts[0]) && day_like(parts[1]) && (parts[0] <= 12 || parts[1] <= 12);
}

std::optional<int> _year_of(std::u32string_view s, std::optional<int> today_year) {
  static const Regex four(UR"([0-9]{4})");
  static const Regex last_group(UR"(([0-9]{1,2})[^0-9]*\z)");
  Match m;
  if (four.search(s, m)) {
    int y = 0;
    for (char32_t c : m.str(s)) y = y * 10 + static_cast<int>(c - U'0');
    return y;
  }
  if (!last_group.search(s, m)) return std::nullopt;
  int yy = 0;
  for (char32_t c : m.str(s, 1)) yy = yy * 10 + static_cast<int>(c - U'0');
  int now = today_year.value_or(current_year());
  return yy <= now % 100 ? 2000 + yy : 1900 + yy;
}

namespace {
// The places where a date led by digits can open: the words led by a digit
// (every start test but those of a month's name and a day in words asks for
// one first, so each such pattern is tried among these), and the digits
// right after a birth label that opens a word ("DOB02/14/1986").
std::vector<size_t> number_starts(std::u32string_view text, const std::vector<size_t>& words) {
  std::vector<size_t> out;
  for (size_t p : words) {
    if (ascii_digit_at(text, p)) {
      out.push_back(p);
      continue;
    }
    auto folded = [&](size_t i) { return i < text.size() ? text[i] | 0x20 : 0; };
    if (folded(p) == U'd' && folded(p + 1) == U'o' && folded(p + 2) == U'b' && ascii_digit_at(text, p + 3))
      out.push_back(p + 3);
  }
  return out;
}

// The matches of a pattern, tried where its test holds: among the words led
// by a month's name (`months`, those of `month_start`), by a day in words
// (among all `words`) or by a digit (`numbers`).
std::vector<Match> date_matches(const DatePattern& pat, std::u32string_view text, const std::vector<size_t>& months,
                                const std::vector<size_t>& numbers, const std::vector<size_t>& words) {
  if (pat.may_start == month_start) return find_all_at(pat.rx, text, months);
  if (pat.may_start == day_word_start) return find_all_at(pat.rx, text, starts_where(text, words, day_word_start));
  return find_all_at(pat.rx, text, starts_where(text, numbers, pat.may_start));
}
}  // namespace

std::vector<Match> _date_pattern_matches(size_t p, std::u32string_view text, const std::vector<size_t>& words) {
  return date_matches(date_patterns()[p], text, starts_where(text, words, month_start), number_starts(text, words), words);
}
size_t _date_pattern_count() { return date_patterns().size(); }
std::vector<Match> _date_pattern_search(size_t p, std::u32string_view text) {
  return date_patterns()[p].rx.find_all(text);
}

std::vector<DateMention> find_dates(std::u32string_view text, const WordIndex& index) {
  std::vector<DateMention> taken;
  auto overlaps = [&](size_t s, size_t e) {
    return std::any_of(taken.begin(), taken.end(), [&](const DateMention& d) { return s < d.end && d.start < e; });
  };
  std::vector<size_t> scratch;
  const std::vector<size_t>& words = word_starts(index, text, scratch);
  // The four month-led patterns share their places, and the others the words led by a digit.
  const std::vector<size_t> months = starts_where(text, words, month_start);
  const std::vector<size_t> numbers = number_starts(text, words);
  for (size_t p = 0; p < date_patterns().size(); ++p) {
    const auto& pat = date_patterns()[p];
    const std::vector<Match> found = date_matches(pat, text, months, numbers, words);
    for (const Match& m : found) {
      if (overlaps(m.start(), m.end())) continue;
      if (p == 2 && !_plausible_numeric(m.str(text))) continue;
      taken.push_back({m.start(), m.end(), pat.kind});
    }
  }
  std::stable_sort(taken.begin(), taken.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
  return taken;
}

std::u32string _line_prefix_dates(std::u32string_view text, size_t s) {
  size_t from = s > 140 ? s - 140 : 0;
  std::u32string_view raw = text.substr(from, s - from);
  // Every block break opens with a line break, a bar, a tab or a "<", and
  // every tag with a "<": a stretch of prose without them needs neither pattern.
  bool tag = false, block = false;
  for (char32_t c : raw) {
    tag = tag || c == U'<';
    block = block || c == U'<' || c == U'\n' || c == U'|' || c == U'\t';
  }
  if (block) raw = raw.substr(after_last(BLOCK_BREAK(), raw));
  if (!tag) return std::u32string(last_chars(raw, 110));
  std::u32string out;
  size_t pos = 0;
  for (const Match& m : INLINE_TAG().find_all(raw)) {
    out.append(raw.substr(pos, m.start() - pos));
    out += U' ';
    pos = m.end();
  }
  out.append(raw.substr(pos));
  return std::u32string(last_chars(out, 110));
}

bool _birth_cue_near(std::u32string_view near, std::u32string_view sentence) {
  // Most text before a date holds no cue at all: a look for the cues' words
  // settles it before a pattern call.
  static const LiteralPhraseGate gate(BIRTH_CUES, true);
  if (gate.may_hold(near) && BIRTH_CTX().contains(near)) return true;
  // Both end where the date starts. A sentence no longer than `near` lies
  // inside it, either as all of it or after a sentence end's white space,
  // where a word boundary reads as at a text's start: a cue in the sentence
  // is one in `near` as well.
  return sentence.size() > near.size() && gate.may_hold(sentence) && BIRTH_CTX().contains(sentence);
}

bool _birth_reaches(std::u32string_view line_prefix) {
  size_t cue_end = 0;
  bool any = false;
  for (const Match& m : BIRTH_CTX().find_all(line_prefix)) {
    any = true;
    cue_end = m.end();
  }
  if (!any) return true;
  std::u32string_view after = line_prefix.substr(cue_end);
  // "Your date of birth is recorded as ...": the birth record's own verb is no business event.
  static const Regex record_verb(
      UR"(\A[ \t]*(?:is|was|has been|are|were)[ \t]+(?:recorded|registered)(?:[ \t]+(?:as|at|to be))?(?![\w]))",
      PCRE2_CASELESS);
  Match rv;
  if (record_verb.search(after, rv)) after.remove_prefix(rv.end());
  static const Regex stop(UR"([.;!?]\s)");
  // A message that carried the birth date was sent on a day of its own:
  // "her DOB and address were emailed to all staff on ...".
  static const Regex sent(UR"(\b(?:sent|e-?mailed|forwarded|circulated)\b)", PCRE2_CASELESS);
  return !business_cue(after) && !stop.contains(after) && !OTHER_FIELD().contains(after) && !sent.contains(after);
}

DobResult dob_dates(std::u32string_view text, std::optional<int> today_year, const WordIndex& words) {
  const int now = today_year.value_or(current_year());
  DobResult out;
  for (const DateMention& d : find_dates(text, words)) {
    out.all_dates.emplace_back(d.start, d.end);
    const std::u32string prefix = _line_prefix_dates(text, d.start);
    const std::u32string_view near = last_chars(prefix, 45);
    const std::u32string_view sentence =
        prefix.empty() ? std::u32string_view{} : std::u32string_view(prefix).substr(after_last_sentence_end(prefix));
    const size_t raw_from = d.start > 140 ? d.start - 140 : 0;
    const size_t raw_sentence_start = raw_from + after_last(RAW_SENTENCE_BREAK(), text.substr(raw_from, d.start - raw_from));

    if (_birth_cue_near(near, sentence) && _birth_reaches(prefix)) {
      out.births.push_back({d.start, d.end, 0.9});
      continue;
    }
    const size_t v_from = d.start > 30 ? d.start - 30 : 0;
    const std::u32string_view date_text = text.substr(d.start, d.end - d.start);
    if (_version_cue_before(text.substr(v_from, d.start - v_from)) || DOTTED().full_match(date_text)) continue;
    auto year = _year_of(date_text, now);
    if (!year || *year < 1900 || *year > now - ADULT_YEARS) continue;
    if (POSSESSIVE().contains(prefix) || POSSESSIVE_NOUN().contains(prefix)) {
      out.births.push_back({d.start, d.end, 0.7});
      continue;
    }
    if (d.kind != "full" && d.kind != "my") continue;
    if (*year <= now - VERY_OLD_YEARS && !ASSET_CTX().contains(last_chars(prefix, 40))) {
      out.births.push_back({d.start, d.end, 0.5});
      continue;
    }
    if (business_cue(last_chars(prefix, 28))) continue;

    const bool event = EVENT_CTX().contains(sentence);
    size_t rest_end = std::min(text.size(), d.end + 160);
    {
      static const Regex rest_stop(UR"([.!?](?:\s|\z)|\n|<)");
      Match m;
      std::u32string_view rest = text.substr(d.end, rest_end - d.end);
      if (rest_stop.search(rest, m)) rest_end = d.end + m.start();
    }
    const bool field = FIELD_LABEL().contains(prefix);
    if (*year <= now - OLD_YEARS && !((event || field) && *year > now - OLDER_YEARS)) {
      out.candidates.push_back({d.start, d.end, raw_sentence_start, rest_end, "old"});
      continue;
    }
    if (event || RECENT_CTX().contains(last_chars(prefix, 28))) continue;
    const size_t rec_from = d.start > 300 ? d.start - 300 : 0;
    const bool strong = REQUEST_CTX().contains(prefix) || REQUEST_LIST().contains(sentence) ||
                        RECORD_CTX().contains(text.substr(rec_from, d.start - rec_from));
    out.candidates.push_back({d.start, d.end, raw_sentence_start, rest_end, strong ? "strong" : "weak"});
  }
  return out;
}

}  // namespace tw::detail
