// Numbers and identifiers of one chunk, read on a masked copy: digit runs typed
// by shape and label, spaced and labelled national insurance numbers, driving
// licences, the last four digits of a social security number, and
// letter-and-digit codes. Patterns are compiled once on first use.
#include "detect/number_rules.h"
#include "detect/mrz_rules.h"
#include "detect/pattern_flags.h"

#include <algorithm>

#include "core/text.h"
#include "detect/id_labels.h"
#include "detect/layout_finders.h"
#include "detect/name_patterns.h"
#include "detect/name_words.h"
#include "detect/chunk_pass.h"
#include "detect/secret_rules.h"
#include "detect/start_scan.h"
#include "detect/text_views.h"

namespace tw::detail {

namespace {

using S = std::u32string;
using SV = std::u32string_view;

S last_of(SV s, size_t n) { return S(s.size() > n ? s.substr(s.size() - n) : s); }

// The identity-document types a document series may stand before.
bool series_type(std::string_view t) {
  return t == PASSPORT || t == DRIVER_LICENSE || t == ID_NUMBER || t == SSN || t == TAX_ID;
}
// The types a business cell of a typed table takes back.
bool grid_retype(std::string_view t) { return t == ACCOUNT_NUMBER || t == ID_NUMBER || t == PHONE || t == ZIP; }

Cand cand(size_t s, size_t e, std::string_view type, double score, int prio) {
  return Cand{s, e, std::string(type), score, prio, ""};
}

const Regex& CUSTOMER_REF_RX() {
  static const Regex rx = ci(
      UR"((?:(?:customer|client|account)[ \t]+)?(?:ref|reference|order|invoice|quote|job|po)\.?[ \t]*(?:no\.?|#|num|number)?[ \t]*[:#=-]?[ \t]*\z)");
  return rx;
}
const Regex& CUSTOMER_REF_BAD() {
  static const Regex rx =
      ci(UR"(tax|social|ssn|passport|licen|driv|patient|national|\bnhs\b|policy|member|student|employee|card|bank|iban|)"
         UR"(home office|immigration|visa application|\bbrp\b|\bgwf\b)");
  return rx;
}
// A comma stands for the colon in running prose ("his Social Insurance
// Number, 046 454 286"), as it does after a tax file number.
const Regex& ID_LABEL_END_RX() {
  static const Regex rx = ci(
      UR"((?:\b(?:id|no\.?|nr\.?|number|ssn|tin|itin|tfn|nif|инн|снилс|іпн)|#|(?-i:\bSIN\b)|\bnino\b|рнокпп|steuer-?id|steuernummer|passport|паспорт|reisepass)[ \t]*[:#=,-]?[ \t]*\z)");
  return rx;
}
bool not_series(SV caps) {
  static const TextSet words{U"A",   U"I",   U"ID",  U"NO",  U"NR",  U"PO",  U"AUD", U"CAD",
                             U"CHF", U"DOB", U"EIN", U"EUR", U"GBP", U"INN", U"INV", U"PIN",
                             U"PLN", U"REF", U"RUB", U"SSN", U"TIN", U"UAH", U"USD", U"VAT"};
  return words.contains(caps);
}
const Regex& DOC_NUMBER_LABEL_RX() {
  static const Regex rx = ci(UR"((?:document|doc)\.?[ \t]*(?:no\.?|nr\.?|number|#)?[ \t]*[:#=-]?[ \t]*\z)");
  return rx;
}
const Regex& CARD_GROUPS_RX() {
  static const Regex rx(
      UR"([2-6][0-9]{3}([ -])[0-9]{4}\1[0-9]{4}\1[0-9]{4}(?:\1[0-9]{3})?|3[0-9]{3}([ -])[0-9]{6}\2[0-9]{4,5})");
  return rx;
}
const Regex& LABEL_ABOVE_LINE_RX() {
  static const Regex rx(UR"([ \t]*(\p{L}[\p{L}'’/()&,. \t-]{2,60}?)[ \t]*:?[ \t]*\r?\n[ \t]*\z)");
  return rx;
}
const Regex& SOLE_PRACTICE_RX() {
  static const Regex rx(
      UR"((?:^|(?<=[:\s]))([A-Z][a-z]+)(?:[ \t]+[A-Z]\.?)?[ \t]+[A-Z][\p{L}'’-]*,?[ \t]+(?:CPA|C\.P\.A\.|EA|E\.A\.|CFP|CMA|Esq\.?|Attorney at Law)[ \t]*\z)");
  return rx;
}
// A label's colon, or the full stop of an abbreviated number label, before a
// number stands for the blank after it ("SSN:078-05-1120", "Tel:+1
// 514-555-0198", "Passport No.533380006"); after a digit the colon belongs to
// a time or a ratio, and after other words a full stop may join a file name's
// parts ("IMG.20230115.jpg").
constexpr SV LABEL_MARK =
    UR"((?<=[^\d:]:|(?i)(?<!\p{L})no\.|(?<!\p{L})nr\.|(?<!\p{L})tel\.|(?<!\p{L})ph\.|(?<!\p{L})mob\.|)"
    UR"((?<!\p{L})fax\.|(?<!\p{L})acct\.|(?<!\p{L})num\.))";
const Regex& NUM_RX() {
  static const Regex rx(
      U"(?:(?<![\\w.$£€¥#/:@+-])|" + S(LABEL_MARK) + UR"()(?<![0-9],)\+?\(?[0-9][0-9 \t().-]{4,24}[0-9](?:(?=x[0-9])|(?![\w%/]))(?![.-][0-9]))");
  return rx;
}
// An extension written after a phone number ("x12287", " ext. 204"): it
// reaches the person as surely as the number, so the phone covers it.
const Regex& PHONE_EXTENSION_RX() {
  static const Regex rx(UR"((?i)[ \t]*(?:x|ext\.?|extn\.?|extension)[ \t]*[0-9]{1,6}(?![\w]))");
  return rx;
}
const Regex& NINO_SPACED_RX() {
  static const Regex rx(
      UR"((?<!\w)[A-CEGHJ-PR-TW-Z]{2}[ \t]?[0-9]{2}[ \t]?[0-9]{2}[ \t]?[0-9]{2}[ \t]?[A-D](?!\w))");
  return rx;
}
// "national insurance" may open inside a word, but its second word stands at a word's start.
constexpr SV NINO_CUE_PREFIXES = U"insurance";
constexpr SV NINO_CUE_WORDS = U"ni|nino|nin";
const Regex& NINO_CTX_RX() {
  static const Regex rx = ci(
      UR"((?:national insurance|\b(?:ni|nino|nin)\b)[^\n0-9]{0,20}?\b([a-z]{2}[ \t]?[0-9]{2}[ \t]?[0-9]{2}[ \t]?[0-9]{2}[ \t]?[a-d])\b)");
  return rx;
}
const Regex& DL_RX() {
  static const Regex rx(
      UR"((?<![\w.-])(?:[A-Z][A-Z0-9]{3,4}([-. ]{0,2})[0-9]{6}\1[A-Z0-9]{1,2}\1[0-9]{3}|[A-Z9]{5}[0-9]{6}[A-Z9]{2}[0-9][A-Z]{2})(?!\w)(?![.-]\w))");
  return rx;
}
// "social security" may open inside a word, but "security" stands at a word's start.
constexpr SV SSN_CUE_PREFIXES = U"security";
constexpr SV SSN_CUE_WORDS = U"ssn|sin|itin|tin";
// The last four may follow a comma as well as a colon ("last four digits, 8836").
const Regex& SSN_TAIL_RX() {
  static const Regex rx = ci(
      UR"((?:\bssn\b|social security(?:[ \t]*(?:no\b\.?|number|#))?|(?-i:\bSIN\b)|\b(?:itin|tin)\b)[^\n0-9]{0,20}?(?:last[ \t-]*(?:4|four)(?:[ \t]*digits)?|ending(?:[ \t]*(?:in|with))?)\)?[ \t]*[:#=,-]?[ \t]*([0-9]{4})(?![0-9]))");
  return rx;
}
const Regex& SSN_MASKED_RX() {
  static const Regex rx(UR"((?<![\w*•])[Xx*•]{3}[ -]?[Xx*•]{2}[ -]?([0-9]{4})(?![0-9]))");
  return rx;
}

bool has_phone_label(SV s) { return id_label_in(PHONE, s); }

// The label scans read the masked copy, whose words are the chunk's except
// where a hidden range starts or ends inside a word: there the copy starts or
// ends a word that the chunk's index does not hold, and the gates must stay open.
bool cut_inside_word(SV text, const std::vector<Range>& hidden) {
  auto inside = [&](size_t i) {
    return i > 0 && i < text.size() && pattern_word_char(text[i - 1]) && pattern_word_char(text[i]);
  };
  return std::any_of(hidden.begin(), hidden.end(), [&](const Range& r) {
    return r.first < r.second && (inside(r.first) || inside(r.second));
  });
}

// Where words start in `copy` (`text` or its masked copy): the chunk's index
// `words` when it is `text`'s, whose starts hold the copy's (a start under a
// hidden range stands before a masked character, where no shape opens);
// otherwise a scan of the copy.
const std::vector<size_t>& copy_word_starts(const WordIndex& words, SV text, SV copy, std::vector<size_t>& scratch) {
  if (words.indexes(text)) return words.starts();
  scratch = word_starts(copy);
  return scratch;
}

// A label scan of `copy`, skipped when the gate finds none of its words in
// `text`, whose index `words` is (the copy is `text` or its masked copy).
template <class Gate>
std::vector<Match> gated_copy_scan(const Gate& gate, const Regex& rx, const WordIndex& words, SV text, SV copy) {
  return gate.open(words, text) ? rx.find_all(copy) : std::vector<Match>{};
}
std::vector<Match> nino_cues(const WordIndex& words, SV text, SV copy) {
  static const WordListGate gate(split_bars(NINO_CUE_PREFIXES), split_bars(NINO_CUE_WORDS));
  return gated_copy_scan(gate, NINO_CTX_RX(), words, text, copy);
}
std::vector<Match> ssn_tails(const WordIndex& words, SV text, SV copy) {
  static const WordListGate gate(split_bars(SSN_CUE_PREFIXES), split_bars(SSN_CUE_WORDS));
  return gated_copy_scan(gate, SSN_TAIL_RX(), words, text, copy);
}

// A statement's narrow description column wraps "STANDING ORDER" over two
// lines, so the label line above a value may hold "ORDER" alone: it is read
// with "standing" when the line before it ends with that word (then with a
// blank), else as it stands. `line` is the start of the value's line.
S wrapped_word_before(SV text, size_t line, SV above) {
  static const Regex order(UR"((?i)\Aorder\b)");
  static const Regex standing(UR"((?i)(?<!\p{L})standing[ \t]*\r?\n[ \t]*\z)");
  if (!order.contains(above) || line == 0) return {};
  const size_t label_line = text.substr(0, line - 1).rfind(U'\n');
  if (label_line == SV::npos) return {};
  const SV before = text.substr(label_line >= 40 ? label_line - 39 : 0, std::min<size_t>(label_line + 1, 40));
  return standing.contains(before) ? S(U"standing ") : S();
}

// The label text of a value: its line prefix or, when that is blank, the
// short label on the line above; an identity document's number label reads
// as an identity number.
S value_label(SV text, size_t s) {
  S label = _line_prefix(text, s, 50);
  static const Regex blank(UR"(\A[ \t]*\z)");
  if (blank.contains(label)) {
    S above = _label_line_above(text, s - label.size());
    if (!above.empty()) label = wrapped_word_before(text, s - label.size(), above) + above + U": ";
  }
  if (DOC_NUMBER_LABEL_RX().contains(last_of(label, 30)) && IDENTITY_DOC_RX().contains(_line_prefix(text, s, 200)))
    label = U"identity document number: ";
  return label;
}

// A label of a number that is never a person's, and no personal identifier word.
bool not_personal_label(SV label, SV near) {
  if (not_id_label(near) && (!PERSONAL_ID_WORD().contains(near) || _customer_ref(near))) return true;
  return COMPANY_ID_CTX().contains(label) || bank_code_label(near);
}

}  // namespace

S _mask(SV text, const std::vector<Range>& ranges) {
  S out(text);
  for (auto [s, e] : ranges)
    for (size_t i = s; i < std::min(e, out.size()); ++i) out[i] = U'\0';
  return out;
}

S _label_line_above(SV text, size_t start) {
  start = std::min(start, text.size());
  size_t from = start > 70 ? start - 70 : 0;
  SV window = text.substr(from, start - from);
  Match m;
  if (!LABEL_ABOVE_LINE_RX().search(window, m)) return {};
  SV label = trim(m.str(window, 1));
  size_t label_at = from + m.start(1);
  for (size_t i = label_at; i > 0 && text[i - 1] != U'\n'; --i)
    if (text[i - 1] != U' ' && text[i - 1] != U'\t') return {};
  if (words_of(label).size() > 7) return {};
  if (!label.empty() && label.back() == U'.') {
    S low = to_lower(label);
    if (!low.ends_with(U"no.") && !low.ends_with(U"nr.")) return {};
  }
  return S(label);
}

bool _sole_practitioner_above(SV text, size_t start) {
  start = std::min(start, text.size());
  size_t nl = text.substr(0, start).rfind(U'\n');
  const size_t line_start = nl == SV::npos ? 0 : nl + 1;
  std::vector<SV> candidates{trim(text.substr(line_start, start - line_start))};
  SV own = candidates.front();
  if (line_start > 0 && (own.empty() || (own.size() <= 24 && !has_digit(own)))) {
    const size_t above_end = line_start - 1;
    size_t nl2 = text.substr(0, above_end).rfind(U'\n');
    const size_t above_start = nl2 == SV::npos ? 0 : nl2 + 1;
    candidates.push_back(trim(text.substr(above_start, above_end - above_start)));
  }
  for (SV c : candidates) {
    if (!c.empty() && c.back() == U':') c.remove_suffix(1);
    Match m;
    if (SOLE_PRACTICE_RX().search(c, m) && _given_any().count(LowerWord(m.str(c, 1)).view())) return true;
  }
  return false;
}

const Regex& AMOUNT_ROW_RX() {
  static const Regex rx(
      UR"([0-9]{1,3}(?:[,.' \x{a0}]?[0-9]{3})*[.,][0-9]{2}(?:[ \t]+[0-9]{1,3}(?:[,.' \x{a0}]?[0-9]{3})*[.,][0-9]{2})+)");
  return rx;
}
// A row of two or more amounts with cents: each holds a dot or comma and two
// digits, so a run with fewer such places is none and skips the pattern.
bool _amount_row(SV raw) {
  size_t cents = 0;
  for (size_t i = 0; i + 2 < raw.size() && cents < 2; ++i)
    if ((raw[i] == U'.' || raw[i] == U',') && ascii_digit_at(raw, i + 1) && ascii_digit_at(raw, i + 2)) ++cents;
  return cents >= 2 && AMOUNT_ROW_RX().contains(raw);
}
bool _customer_ref(SV near) { return CUSTOMER_REF_RX().contains(near) && !CUSTOMER_REF_BAD().contains(near); }

std::optional<Cand> _classify_number(SV text, size_t s, size_t e, SV raw) {
  S digits;
  for (char32_t c : raw)
    if (c >= U'0' && c <= U'9') digits += c;
  const size_t nd = digits.size();
  const bool separators = nd != raw.size();
  // 1. Too short for any identifier.
  if (nd < 5) return std::nullopt;
  // 2. A row of small amounts.
  static const Regex small_amounts(UR"([0-9]{1,3}\.[0-9]{2}(?:[ \t]+[0-9]{1,3}\.[0-9]{2})+)");
  if (small_amounts.full_match(raw)) return std::nullopt;

  S label = _line_prefix(text, s, 50);
  // 3. A figure grouped in thousands by blanks, unless a phone or identifier label stands before it.
  static const Regex thousands(UR"([0-9]{1,3}(?: [0-9]{3})+)");
  if (thousands.full_match(raw) && !has_phone_label(last_of(_line_prefix(text, s, 40), 25)) &&
      !ID_LABEL_END_RX().contains(last_of(label, 30)))
    return std::nullopt;
  // 4. A decimal number, unless it is a long phone number written with a dot.
  static const Regex decimal(UR"([0-9]+\.[0-9]+)");
  static const Regex coordinate_like(UR"([0-9]{4,6}\.[0-9]{4,6})");
  if (decimal.full_match(raw) && !coordinate_like.full_match(raw) &&
      !(nd >= 9 && raw[0] == U'0' && has_phone_label(_line_prefix(text, s, 30))))
    return std::nullopt;

  // 5. A value alone on its line (or after a document series) takes the label on the line above.
  static const Regex series_only(UR"(\A[ \t]*(?:([A-Z]{1,3}) )?\z)");
  Match sm;
  if (series_only.search(label, sm)) {
    const size_t label_start = s - std::min(label.size(), s);
    S above = _label_line_above(text, label_start);
    if (!above.empty()) {
      if (sm.matched(1)) {
        std::string type = _ctx_type(last_of(above + U": ", 30));
        if (series_type(type)) return cand(label_start + sm.start(1), e, type, 0.6, 57);
      } else {
        label = wrapped_word_before(text, label_start, above) + above + U": ";
      }
    }
  } else {
    // 6. A document series after an identity-document label: "Passport No: XY 1234567".
    static const Regex series_end(UR"((?<!\p{L})([A-Z]{1,3}) \z)");
    static const Regex number_label_end = ci(UR"((?:[:#]|\b(?:no|nr|number|nummer)\.?)[ \t]*\z)");
    Match m;
    if (series_end.search(label, m) && !not_series(m.str(label, 1))) {
      SV rest = SV(label).substr(0, m.start(1));
      const size_t series_len = label.size() - m.start(1);
      std::string type = _ctx_type(last_of(rest, 30));
      if (series_type(type) && number_label_end.contains(rest) && s >= series_len &&
          text.substr(s - series_len, series_len) == SV(label).substr(m.start(1)))
        return cand(s - series_len, e, type, 0.6, 57);
    }
  }
  // 7. A document number inside an identity-document line.
  if (DOC_NUMBER_LABEL_RX().contains(last_of(label, 30)) && IDENTITY_DOC_RX().contains(_line_prefix(text, s, 200)))
    label = U"identity document number: ";
  const S near = last_of(label, 30);

  // 8-12. Fiscal years, year ranges, section numbers, amount rows and versions.
  static const Regex fiscal(UR"(((?:19|20)[0-9]{2})[ ]?[-/–][ ]?([0-9]{2}|[0-9]{4}))");
  Match fm;
  if (fiscal.full_match(raw, &fm)) {
    int first = std::stoi(to_utf8(fm.str(raw, 1)).substr(2));
    int second = std::stoi(to_utf8(fm.str(raw, 2)).substr(fm.str(raw, 2).size() - 2));
    if (second == (first + 1) % 100) return std::nullopt;
  }
  static const Regex years(UR"(((?:19|20)[0-9]{2})[ \t]*[-–][ \t]*((?:19|20)[0-9]{2}))");
  Match ym;
  if (years.full_match(raw, &ym) && ym.str(raw, 1) < ym.str(raw, 2)) return std::nullopt;
  static const Regex section(UR"([0-9]{1,3}\.[0-9]{2,5}-[0-9]{1,3})");
  if (section.full_match(raw) || _amount_row(raw)) return std::nullopt;
  static const Regex dotted(UR"([0-9]+(?:\.[0-9]+){2,})");
  static const Regex single_group(UR"((?:\A|\.)[0-9](?:\.|\z))");
  if (dotted.full_match(raw) && single_group.contains(raw)) return std::nullopt;

  // A time stamp, seconds or milliseconds since 1970 falling in this
  // century, under a label of time ("date", "created_at", "ts"): phone
  // backups, logs and exports write their dates so, and no identifier.
  if (!separators && (nd == 10 || nd == 13)) {
    static const Regex time_label = ci(
        UR"((?:date|time|timestamp|\bts|created|updated|modified|sent|received|_at|(?-i:[a-z]At))\w*["']?[ \t]*[:=][ \t]*["']?\z)");
    const uint64_t v = std::stoull(to_utf8(digits));
    const uint64_t scale = nd == 13 ? 1000 : 1;
    if (v >= 946684800ULL * scale && v < 4102444800ULL * scale && time_label.contains(near)) return std::nullopt;
  }

  // 13-14. Employer numbers: a sole practitioner's is personal, a company's is not.
  static const Regex ein_lead(UR"(([0-9]{2}-[0-9]{7})(?:[ \t]+[0-9]{1,6})?)");
  Match em;
  if (ein_lead.full_match(raw, &em) && _sole_practitioner_above(text, s))
    return cand(s + em.start(1), s + em.end(1), TAX_ID, 0.55, 60);
  static const Regex ein(UR"([0-9]{2}-[0-9]{7})");
  if (ein.full_match(raw) && !PERSONAL_EIN_CTX().contains(last_of(label, 40))) return std::nullopt;

  // 15-17. Labels of numbers that are never a person's.
  if (not_id_label(near) && !_card_number(text, s, digits) &&
      (!PERSONAL_ID_WORD().contains(near) || _customer_ref(near)))
    return std::nullopt;
  if (COMPANY_ID_CTX().contains(label) || bank_code_label(near)) return std::nullopt;
  if (_txn_reference(text, s, digits, false)) return std::nullopt;

  // 18-19. Social security and five-and-five shapes.
  static const Regex ssn(UR"([0-9]{3}([-. ])[0-9]{2}\1[0-9]{4})");
  if (ssn.full_match(raw)) {
    std::string type = _ctx_type(near, SSN);
    return cand(s, e, type == PHONE ? std::string(SSN) : type, 0.6, 62);
  }
  static const Regex five_five(UR"([0-9]{5}[ .-][0-9]{5})");
  if (five_five.full_match(raw)) return cand(s, e, _ctx_type(near, TAX_ID), 0.5, 60);

  // 20-21. Toll-free and non-geographic service numbers belong to no one.
  static const Regex toll_free(UR"((?:\+?1[ .-]?)?\(?(?:800|888|877|866|855|844|833)\)?[ .-]?[0-9]{3}[ .-]?[0-9]{4})");
  static const Regex uk_service(
      UR"((?:\+44[ .-]?(?:\(0\)[ ]?)?|0)(?:800|808|30[0-9]|33[0-9]|34[0-9]|843|844|845|87[0-3])(?:[ .-]?[0-9]){6,7})");
  if (toll_free.full_match(raw) || uk_service.full_match(raw)) return std::nullopt;

  // A figure with its bracketed error or share, "0.3931 (0.0076)", is a statistic, never a phone.
  static const Regex figure_in_brackets(UR"([0-9]\.[0-9]+[ \t]*\(|\([ \t]*[0-9]+\.[0-9])");
  if (figure_in_brackets.contains(raw)) return std::nullopt;

  // 22. A grouped card number.
  if (CARD_GROUPS_RX().full_match(raw) && _card_number(text, s, digits)) return cand(s, e, CREDIT_CARD, 0.6, 58);

  // 23. International, bracketed or grouped numbers of phone length.
  if (raw[0] == U'+' || raw.find(U'(') != SV::npos || (separators && nd >= 8 && nd <= 15)) {
    if (nd > 15) return cand(s, e, _ctx_type(near, ACCOUNT_NUMBER), 0.4, 46);
    std::string type = _ctx_type(near, PHONE);
    if (type != PHONE && type != SSN && type != TAX_ID && type != ID_NUMBER && type != ACCOUNT_NUMBER &&
        type != DRIVER_LICENSE && type != PASSPORT)
      type = PHONE;
    return cand(s, e, type, 0.6, 50);
  }
  const std::string near_type = _ctx_type(near);
  // 24. Other grouped runs need a label.
  if (separators) {
    if (nd >= 6 && has_phone_label(near)) return cand(s, e, PHONE, 0.4, 48);
    if (nd >= 6 && !near_type.empty()) return cand(s, e, near_type, 0.4, 46);
    return std::nullopt;
  }
  // 25. An ungrouped card number.
  if (nd >= 13 && nd <= 19 &&
      (_card_number(text, s, digits) ||
       (id_label_in(CREDIT_CARD, near) && !_txn_reference(text, s, digits, true))))
    return cand(s, e, CREDIT_CARD, 0.6, 58);
  // 26. Long plain numbers.
  if (nd >= 7) {
    if (near_type == PHONE && nd <= 13) return cand(s, e, PHONE, 0.5, 48);
    std::string type = !near_type.empty() ? near_type : nd >= 10 ? std::string(ACCOUNT_NUMBER) : std::string(ID_NUMBER);
    return cand(s, e, type, 0.45, 46);
  }
  // 27. Short numbers of a labelled type.
  if (!near_type.empty() && near_type != PHONE) return cand(s, e, near_type, 0.4, 44);
  return std::nullopt;
}

// A label that names a person's own identifier, right before the value
// ("client #", "member no.", "licence no.", New Zealand's "NHI").
constexpr SV PERSONAL_NUMBER_LABEL =
    UR"((?:client|customer|member|membership|patient|hospital|employee|staff|student|payroll|licen[cs]e)[ \t]*(?:#|no\.?|nr\.?|number|id|ref\.?)|nhi(?:[ \t]*(?:no\.?|number))?)";
const Regex& PERSONAL_NUMBER_LABEL_RX() {
  static const Regex rx = ci(UR"((?<!\w)(?:)" + S(PERSONAL_NUMBER_LABEL) + UR"()[ \t]*[:.#]?[ \t]*\z)");
  return rx;
}
// The same, or a reference's label ("ref:").
const Regex& PERSONAL_REF_LABEL_RX() {
  static const Regex rx = ci(UR"((?<!\w)(?:)" + S(PERSONAL_NUMBER_LABEL) + UR"(|ref|reference)[ \t]*[:.#]?[ \t]*\z)");
  return rx;
}

// Capital groups joined by hyphens, letters and digits mixed: "IE-ID-8283547".
const Regex& HYPHEN_GROUPS_RX() {
  static const Regex rx(UR"((?=[A-Z0-9-]*[A-Z])(?=[A-Z0-9-]*[0-9]{2})[A-Z0-9]{1,10}(?:-[A-Z0-9]{1,10}){1,4})");
  return rx;
}

// A document's own reference opens with its kind ("INV-2024-0042", "PO-55-1234").
const Regex& DOCUMENT_REF_PREFIX_RX() {
  static const Regex rx(
      UR"(\A(?:INV|INVOICE|DOC|ORDER|ORD|PO|SO|SKU|TKT|TICKET|CASE|CLM|CLAIM|ITEM|PART|PROJ|PRJ|REQ|RFQ|QUOTE|QT|)"
      UR"(BILL|RCPT|RECEIPT|TXN|TRX|BATCH|LOT|MODEL|SERIAL|SN|REV|VER|VERSION|BUILD|RELEASE)-)");
  return rx;
}

bool personal_reference_code(SV text, size_t start, size_t end) {
  if (start >= end || end > text.size()) return false;
  const SV code = text.substr(start, end - start);
  return HYPHEN_GROUPS_RX().full_match(code) && !DOCUMENT_REF_PREFIX_RX().contains(code) &&
         PERSONAL_REF_LABEL_RX().contains(last_of(_line_prefix(text, start, 50), 30));
}

std::optional<Cand> _classify_alnum(SV text, size_t s, size_t e) {
  const SV code = text.substr(s, e - s);
  S flat;
  size_t digits = 0, letters = 0;
  for (char32_t c : code) {
    if (c == U' ' || c == U'\t' || c == U'-') continue;
    if (c >= 128) return std::nullopt;
    flat += c;
    if (c >= U'0' && c <= U'9') ++digits;
    if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z')) ++letters;
    if (c >= U'a' && c <= U'z') return std::nullopt;  // codes are written in capitals
  }
  if (flat.size() < 6 || flat.size() > 24 || digits < 2 || letters < 1) return std::nullopt;
  // Hyphen-joined groups after the label of a person's identifier are that
  // identifier, whatever their first group looks like elsewhere. After a
  // "#" nothing else is read: a tag ("#COVID19") is no code.
  if (personal_reference_code(text, s, e)) {
    std::string type = _ctx_type(last_of(_line_prefix(text, s, 50), 30), ID_NUMBER);
    return cand(s, e, type == PHONE ? std::string(ID_NUMBER) : type, 0.5, 47);
  }
  if (s > 0 && text[s - 1] == U'#') return std::nullopt;
  if (BIZ_REF_PREFIX().contains(code) || _word_number_token(to_lower(code))) return std::nullopt;
  static const Regex currency_amount(
      UR"((?:GBP|USD|EUR|CAD|AUD|NZD|CHF|JPY|INR|SGD|HKD|ZAR|SEK|NOK|DKK|PLN|MXN)[0-9]+)");
  if (currency_amount.full_match(flat) || UNIT_TAIL().full_match(flat)) return std::nullopt;
  static const Regex short_code(UR"([A-Z]{1,3}-?[0-9]{1,4}|[0-9]{1,4}-?[A-Z]{1,3})");
  static const Regex period(
      UR"((?:H[12]|Q[1-4]|S[12]|FY|CY|TY)[-–/ ]?(?:19|20)[0-9]{2}|(?:19|20)[0-9]{2}[-–/ ]?(?:H[12]|Q[1-4]))");
  // A short code after a person's identifier label is that identifier (an
  // NHI's three letters and four digits); elsewhere it names a product or a form.
  if (period.full_match(code) ||
      (short_code.full_match(code) && !PERSONAL_NUMBER_LABEL_RX().contains(last_of(_line_prefix(text, s, 50), 30))))
    return std::nullopt;

  const S label = value_label(text, s);
  const S near = last_of(label, 30);
  if (not_personal_label(label, near)) return std::nullopt;
  static const Regex form_reference(UR"([A-Z]{3,8}-[0-9]{6}-[0-9]{3,5})");
  if (form_reference.full_match(code)) return std::nullopt;
  static const Regex nino(UR"([A-CEGHJ-PR-TW-Z]{2}[0-9]{6}[A-D])");
  if (nino.full_match(flat)) return cand(s, e, _ctx_type(near, SSN), 0.6, 57);
  std::string type = _ctx_type(near, ID_NUMBER);
  return cand(s, e, type == PHONE ? std::string(ID_NUMBER) : type, 0.45, 45);
}

// A run of ASCII letters and digits with up to four hyphenated runs after it;
// the look-ahead for a digit only skips runs that could never be a code.
const Regex& ALNUM_ID_RX() {
  static const Regex rx(
      UR"((?:(?<=\A\#)|(?<=[ \t]\#)|(?<![\w.$£€/@:#-])|)" + S(LABEL_MARK) + UR"()(?=[A-Za-z-]*[0-9])[A-Za-z0-9]+(?:-[A-Za-z0-9]+){0,4}(?![\w@])(?![.-]\w))");
  return rx;
}

bool _alnum_code_run(SV run) {
  // A code the classifier takes is a whole piece of ASCII letters, digits and
  // hyphens (the pattern's bounds), written in capitals, with two digits and
  // six letters and digits at least: a run without such a piece (a number,
  // a date, a word) needs no pattern call.
  auto code_char = [](char32_t c) {
    return (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || c == U'-';
  };
  for (size_t a = 0; a < run.size();) {
    if (!code_char(run[a])) {
      ++a;
      continue;
    }
    size_t digits = 0, capitals = 0, small = 0, b = a;
    for (; b < run.size() && code_char(run[b]); ++b) {
      digits += run[b] >= U'0' && run[b] <= U'9';
      capitals += run[b] >= U'A' && run[b] <= U'Z';
      small += run[b] >= U'a' && run[b] <= U'z';
    }
    if (digits >= 2 && capitals >= 1 && small == 0 && digits + capitals >= 6) return true;
    a = b;
  }
  return false;
}

// The shapes tried only where one can open: two capitals and digits, a
// licence's capitals, a masked social security number's three marks.
std::vector<Match> spaced_ninos(const WordIndex& words, SV text, SV copy) {
  std::vector<size_t> scratch;
  const std::vector<size_t>& starts = copy_word_starts(words, text, copy, scratch);
  return find_all_at(NINO_SPACED_RX(), copy, starts_where(copy, starts, [](SV t, size_t p) {
                       return upper_at(t, p) && upper_at(t, p + 1) &&
                              (ascii_digit_at(t, p + 2) || (one_of_at(t, p + 2, U" \t") && ascii_digit_at(t, p + 3)));
                     }));
}
std::vector<Match> driving_licences(const WordIndex& words, SV text, SV copy) {
  std::vector<size_t> scratch;
  const std::vector<size_t>& starts = copy_word_starts(words, text, copy, scratch);
  return find_all_at(DL_RX(), copy, starts_where(copy, starts, [](SV t, size_t p) {
                       auto upper_or_digit = [&](size_t i) { return upper_at(t, i) || ascii_digit_at(t, i); };
                       return (upper_at(t, p) || char_at(t, p, U'9')) && upper_or_digit(p + 1) && upper_or_digit(p + 2) &&
                              upper_or_digit(p + 3);
                     }));
}
// A person's identifier right after its label, its groups of capitals and
// digits parted by blanks, slashes or hyphens ("Hospital No.: RX1 448712",
// "Driver licence no: ISS08/31/2022"). Read group by group, the digits
// would pass for a short number or a date and the letters would stay.
// Every group after a blank holds a digit, so the words after the value
// stay out. Group 1: the identifier.
constexpr SV PERSONAL_CODE_PREFIXES = U"client|customer|member|patient|hospital|employee|staff|student|payroll|licen";
constexpr SV PERSONAL_CODE_WORDS = U"nhi";
const Regex& PERSONAL_CODE_RX() {
  static const Regex rx = ci(UR"((?<!\w)(?:)" + S(PERSONAL_NUMBER_LABEL) + UR"()[ \t]*[:.#]?[ \t]*)"
                             UR"(((?-i)[A-Z0-9]+(?:(?:[/-]|[ ](?=[A-Z]*[0-9]))[A-Z0-9]+){1,5})(?![\w/-]))");
  return rx;
}
std::vector<Match> labelled_personal_codes(const WordIndex& words, SV text, SV copy) {
  static const WordListGate gate(split_bars(PERSONAL_CODE_PREFIXES), split_bars(PERSONAL_CODE_WORDS));
  return gated_copy_scan(gate, PERSONAL_CODE_RX(), words, text, copy);
}
// The identifier a match of PERSONAL_CODE_RX holds, when it is one: a capital,
// two digits and a blank or slash between groups (hyphen-joined groups alone
// are read as codes already), after a label no business reference shares.
std::optional<Cand> labelled_personal_code(SV text, const Match& m) {
  const SV code = m.str(text, 1);
  const auto count = [&](auto pred) { return std::count_if(code.begin(), code.end(), pred); };
  if (count([](char32_t c) { return c >= U'A' && c <= U'Z'; }) == 0 ||
      count([](char32_t c) { return c >= U'0' && c <= U'9'; }) < 2 ||
      count([](char32_t c) { return c == U' ' || c == U'/'; }) == 0)
    return std::nullopt;
  const S label = _line_prefix(text, m.start(1), 50);
  const S near = last_of(label, 30);
  if (not_personal_label(label, near)) return std::nullopt;
  const std::string type = _ctx_type(near, ID_NUMBER);
  return cand(m.start(1), m.end(1), type == PHONE ? std::string(ID_NUMBER) : type, 0.5, 47);
}
std::vector<Match> masked_ssns(const WordIndex&, SV text) {
  // "X", "x", "*" or a bullet: asked of every character of the text.
  auto mark = [](char32_t c) { return c == U'X' || c == U'x' || c == U'*' || c == U'\u2022'; };
  std::vector<size_t> starts;
  for (size_t i = 0; i + 2 < text.size(); ++i) {
    if (!mark(text[i]) || !mark(text[i + 1]) || !mark(text[i + 2])) continue;
    if (i > 0 && (pattern_word_char(text[i - 1]) || text[i - 1] == U'*' || text[i - 1] == U'\u2022')) continue;
    starts.push_back(i);
  }
  return find_all_at(SSN_MASKED_RX(), text, starts);
}

// Digit runs: a match opens with a "+", a "(" or a digit after no word
// character, and holds a digit, four to twenty-four digits, blanks, brackets,
// dots or hyphens, and a digit; it is tried only where such a stretch follows.
std::vector<Match> digit_runs_found(const WordIndex&, SV text) {
  auto middle = [](char32_t c) { return (c >= U'0' && c <= U'9') || SV(U" \t().-").find(c) != SV::npos; };
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i > 0 && text[i - 1] < 0x80 && pattern_word_char(text[i - 1])) continue;
    size_t k = i;
    if (text[k] == U'+') ++k;
    if (char_at(text, k, U'(')) ++k;
    if (!ascii_digit_at(text, k)) continue;
    for (size_t j = k + 1; j < text.size() && j - k <= 25 && middle(text[j]); ++j)
      if (j - k >= 5 && ascii_digit_at(text, j)) {
        starts.push_back(i);
        break;
      }
  }
  return find_all_at(NUM_RX(), text, starts);
}

std::vector<ScanCheck> _number_scans() {
  return {{"digit run", &NUM_RX(), digit_runs_found},
          {"NINO cue", &NINO_CTX_RX(), [](const WordIndex& w, SV t) { return nino_cues(w, t, t); }},
          {"SSN tail", &SSN_TAIL_RX(), [](const WordIndex& w, SV t) { return ssn_tails(w, t, t); }},
          {"spaced NINO", &NINO_SPACED_RX(), [](const WordIndex& w, SV t) { return spaced_ninos(w, t, t); }},
          {"driving licence", &DL_RX(), [](const WordIndex& w, SV t) { return driving_licences(w, t, t); }},
          {"personal code", &PERSONAL_CODE_RX(),
           [](const WordIndex& w, SV t) { return labelled_personal_codes(w, t, t); }},
          {"masked SSN", &SSN_MASKED_RX(), masked_ssns}};
}

bool _masked_copy_gated(SV text, const std::vector<Range>& hidden) { return !cut_inside_word(text, hidden); }

void number_rules(ChunkState& st) {
  std::vector<Range> hidden = st.blocked;
  hidden.insert(hidden.end(), st.strong_ivs.begin(), st.strong_ivs.end());
  // A machine-readable zone's fields are typed by their place in it.
  std::vector<Range> zone_lines;
  for (const MrzField& f : _mrz_fields(st.text, &zone_lines)) st.cands.push_back(cand(f.start, f.end, f.etype, 0.9, 80));
  hidden.insert(hidden.end(), zone_lines.begin(), zone_lines.end());
  for (const Cand& c : st.cands)
    if (c.etype == DATE_OF_BIRTH) hidden.emplace_back(c.start, c.end);
  const S masked = _mask(st.text, hidden);
  // Numbers are read with their no-break and thin spaces as the plain spaces
  // they stand for ("07700&nbsp;900123"); the offsets, and so the spans, are
  // those of the original characters.
  const SV text = plain_spaced(st);
  const S spaced = _mask(text, hidden);  // the mask's characters are no spaces: masking commutes with the spacing

  // Digit runs.
  auto classify_run = [&](size_t s, size_t e) {
    SV raw = text.substr(s, e - s);
    // "48604 (989) 755-1109": a bracket after a blank opens a second number
    // (here a phone after a postcode); read as one run, the longer
    // postcode would win the overlap and leave the phone in the copy.
    size_t open = raw.find(U" (");
    if (open == SV::npos) open = raw.find(U"\t(");
    if (raw[0] != U'+' && open != SV::npos &&
        std::count_if(raw.begin(), raw.begin() + open, [](char32_t c) { return c >= U'0' && c <= U'9'; }) >= 5) {
      if (auto c = _classify_number(text, s, s + open, raw.substr(0, open))) st.cands.push_back(*c);
      s += open + 1;
      raw.remove_prefix(open + 1);
    }
    if (auto c = _classify_number(text, s, e, raw)) {
      Match ext;
      if (c->etype == PHONE && c->end == e && PHONE_EXTENSION_RX().match_at(text, e, &ext)) c->end = ext.end();
      st.cands.push_back(*c);
    }
  };
  for (const Match& m : digit_runs_found(st.words, spaced)) {
    size_t s = m.start(), e = m.end();
    SV raw = text.substr(s, e - s);
    if (raw[0] == U'(' && std::count(raw.begin(), raw.end(), U'(') > std::count(raw.begin(), raw.end(), U')')) {
      ++s;
      raw.remove_prefix(1);
    }
    // A tab or a wide gap parts the columns of a table ("201<tab>07700 900
    // 123": an extension, then a mobile): each column's number is read on its
    // own, the later ones too.
    while (!raw.empty()) {
      const size_t cut = std::min(raw.find(U'\t'), raw.find(U"   "));
      const size_t len = cut == SV::npos ? raw.size() : cut;
      if (len > 0) classify_run(s, s + len);
      if (cut == SV::npos) break;
      size_t next = cut;
      while (next < raw.size() && (raw[next] == U'\t' || raw[next] == U' ')) ++next;
      s += next;
      raw.remove_prefix(next);
      // The run's length limit may have cut the next column's number short:
      // it is read again from where it starts.
      Match whole;
      if (NUM_RX().match_at(spaced, s, &whole) && whole.end() > s + raw.size()) raw = text.substr(s, whole.end() - s);
    }
  }
  // The chunk's word index stands for the masked copy unless a hidden range cuts a word.
  const WordIndex no_index;
  const WordIndex& words = cut_inside_word(st.text, hidden) ? no_index : st.words;
  for (const Match& m : spaced_ninos(words, st.text, spaced)) st.cands.push_back(cand(m.start(), m.end(), SSN, 0.6, 58));
  for (const Match& m : nino_cues(words, st.text, spaced)) st.cands.push_back(cand(m.start(1), m.end(1), SSN, 0.6, 58));
  for (const Match& m : driving_licences(words, st.text, spaced))
    st.cands.push_back(cand(m.start(), m.end(), DRIVER_LICENSE, 0.6, 57));
  for (const Match& m : labelled_personal_codes(words, st.text, spaced))
    if (auto c = labelled_personal_code(st.text, m)) st.cands.push_back(*c);
  for (const Match& m : ssn_tails(words, st.text, spaced)) st.cands.push_back(cand(m.start(1), m.end(1), SSN, 0.6, 60));
  for (const Match& m : masked_ssns(words, spaced))
    st.cands.push_back(cand(m.start(1), m.end(1), SSN, 0.6, 60));

  // Cells under identifier headers take the header's type; a business
  // column's cells take back the weak readings inside them.
  std::vector<Range> business;
  for (const TypedCell& cell : _header_typed_cells(masked)) {
    if (cell.etype.empty())
      business.emplace_back(cell.start, cell.end);
    else
      st.cands.push_back(cand(cell.start, cell.end, cell.etype, 0.6, 58));
  }
  if (!business.empty()) {
    std::erase_if(st.cands, [&](const Cand& c) {
      return grid_retype(c.etype) && std::any_of(business.begin(), business.end(), [&](const Range& r) {
               return r.first <= c.start && c.end <= r.second;
             });
    });
  }

  for (const Match& m : run_matches(ALNUM_ID_RX(), masked, _alnum_code_run))
    if (auto c = _classify_alnum(st.text, m.start(), m.end())) st.cands.push_back(*c);
}

}  // namespace tw::detail
