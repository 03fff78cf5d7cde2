// The chunk pass skeleton and its first steps (A to H): blocked regions, the
// recogniser results with their vetoes, labelled IBANs, e-mail addresses and
// shared mailboxes, links, and dates; then the later rule stretches in order
// and the resolution. Patterns are compiled once on first use.
#include "detect/chunk_pass.h"
#include "detect/pattern_flags.h"

#include <algorithm>

#include "core/check_digits.h"
#include "core/regex.h"
#include "core/text.h"
#include "detect/address_rules.h"
#include "detect/dob_rules.h"
#include "detect/field_labels.h"
#include "detect/id_labels.h"
#include "detect/language.h"
#include "detect/match_starts.h"
#include "detect/number_rules.h"
#include "detect/place_rules.h"
#include "detect/person_rules.h"
#include "detect/phrase_alternation.h"
#include "detect/resolution.h"
#include "detect/secret_rules.h"
#include "detect/start_scan.h"
#include "detect/tables_seam.h"
#include "detect/text_views.h"

namespace tw::detail {

namespace {

const Regex& PLACEHOLDER_RX() {
  static const Regex rx(UR"(\[[A-Z0-9_@ ]+\]|\{\{?[A-Za-z0-9_ ]+\}\}?|<[A-Z_]+_[0-9]+>)");
  return rx;
}
const Regex& UA_RX() {
  static const Regex rx(
      UR"(Mozilla/[0-9][^\n|<]*?(?:Safari/[0-9.]+|Gecko/[\w.: -]+(?=[.,]?(?:\s|\z))|Firefox/[0-9.]+|\)(?=[.,]?(?:\s|\z))))");
  return rx;
}
const Regex& FORMULA_START_RX() {
  static const Regex rx(UR"((?<![\w=<>!])=[ \t]*[A-Z][A-Z0-9.]*\()");
  return rx;
}
const Regex& SHEET_REF_RX() {
  static const Regex rx(
      UR"((?:'[^'\n]{1,60}'|(?<![\w.])[A-Z_][\w.]{0,60})!\$?[A-Z]{1,3}(?:\$?[0-9]+(?::\$?[A-Z]{1,3}\$?[0-9]+)?|:\$?[A-Z]{1,3})(?![\w(]))");
  return rx;
}
// A sheet reference ("Sheet2!A1:B9", "'Q1 plan'!C3") holds a "!" with the
// sheet's name in at most 62 characters before it and only cell characters
// ($, capitals, digits, ":") after it, and the pattern reads one character
// past them: each "!" is searched around on a subject cut there.
std::vector<Match> sheet_refs(std::u32string_view text) {
  std::vector<Match> out;
  size_t pos = 0;
  Match m;
  for (size_t bang = find_char(text, U'!'); bang != std::u32string_view::npos; bang = find_char(text, U'!', bang + 1)) {
    if (bang < pos) continue;
    size_t end = bang + 1;
    while (end < text.size() && (upper_at(text, end) || ascii_digit_at(text, end) || text[end] == U'$' || text[end] == U':'))
      ++end;
    const size_t from = std::max(pos, bang >= 62 ? bang - 62 : 0);
    if (!SHEET_REF_RX().search(text.substr(0, std::min(text.size(), end + 1)), from, m)) continue;
    out.push_back(m);
    pos = m.end();
  }
  return out;
}

const Regex& LATIN_RUN_RX() {
  static const Regex rx(
      UR"((?<!\p{L})[A-Z][a-z'’]+(?:-[A-Z][a-z'’]+)?(?:[ \t]+[A-Z][a-z'’]+(?:-[A-Z][a-z'’]+)?){1,2}(?!\p{L}))");
  return rx;
}
const Regex& PHONE_LEAD_RX() {
  static const Regex rx(UR"((?:\+[0-9]{1,3}[ \t.-]*(?:\(0\)[ \t]*)?|\(0\)[ \t]*|\([0-9]{2,5}\)[ \t]*)\z)");
  return rx;
}
const Regex& NHS_CTX_RX() {
  static const Regex rx = ci(UR"(\b(?:nhs|mrn|gp)\b|health|patient|hospital|medical|chi[ \t]+(?:no|number))");
  return rx;
}
const Regex& IBAN_LABEL_RX() {
  static const Regex rx(
      UR"(IBAN[ \t]*(?:(?i:number|no\.?)|#)?[ \t]*[:-]?[ \t]*([A-Z]{2}[0-9]{2}(?:(?: ?[A-Z0-9]{4}){2,7}(?: ?[A-Z0-9]{1,3})?|(?:-[A-Z0-9]{4}){2,7}(?:-[A-Z0-9]{1,3})?))(?!\w))");
  return rx;
}
const Regex& EMAIL_FALLBACK_RX() {
  // Possessive: each piece ends where a dot or a non-word character stands,
  // so nothing is given back and a long dotted run costs no stack.
  static const Regex rx(UR"((?<![\w.+-])[\w.+'-]++@[\w-]++(?:\.[\w-]++)++(?![\w-]))");
  return rx;
}
// A closing bracket ends an address (as in "[see http://x]"), except the one
// closing an IPv6 host.
const Regex& URL_RX() {
  static const Regex rx = ci(UR"(https?://\[[0-9a-f:.]+\][^\s<>"')\]]*|(?:https?://|www\.)[^\s<>"')\]]+)");
  return rx;
}
// Scheme-less profile links of the nine big profile sites.
const Regex& BARE_PROFILE_RX() {
  static const Regex rx = ci(
      UR"((?<![\w./@-])(?:www\.)?(?:linkedin\.com/in/|github\.com/|gitlab\.com/|twitter\.com/|x\.com/|instagram\.com/|facebook\.com/|tiktok\.com/@|medium\.com/@)[\w\-.%~@/]+)");
  return rx;
}
// A profile link opens at a word that is "www" or a site's name, whole (a dot follows).
bool profile_start(std::u32string_view text, size_t p) {
  static constexpr std::u32string_view firsts[] = {U"www",       U"linkedin", U"github", U"gitlab", U"twitter",
                                                   U"x",         U"instagram", U"facebook", U"tiktok", U"medium"};
  // Most words open with another letter: one look settles them.
  const char32_t c = text[p] < 0x80 ? (text[p] | 0x20) : 0;
  constexpr uint32_t firsts_letters = 1u << (U'w' - U'a') | 1u << (U'l' - U'a') | 1u << (U'g' - U'a') |
                                      1u << (U't' - U'a') | 1u << (U'x' - U'a') | 1u << (U'i' - U'a') |
                                      1u << (U'f' - U'a') | 1u << (U'm' - U'a');
  if (c != 0 && !(c >= U'a' && c <= U'z' && (firsts_letters >> (c - U'a') & 1))) return false;
  size_t e = p;
  while (e < text.size() && e - p <= 9 && pattern_word_char(text[e])) ++e;
  if (e - p > 9) return false;
  // The word folded character by character (as fold_word folds it), without building it.
  const std::u32string_view word = text.substr(p, e - p);
  return std::any_of(std::begin(firsts), std::end(firsts), [&](std::u32string_view first) {
    if (first.size() != word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i)
      if (fold_char(word[i]) != first[i]) return false;
    return true;
  });
}
std::vector<Match> profile_links(const WordIndex& index, std::u32string_view text) {
  std::vector<size_t> scratch;
  return find_all_at(BARE_PROFILE_RX(), text, starts_where(text, word_starts(index, text, scratch), profile_start));
}
const Regex& TXN_REF_LABEL_RX() {
  // A standing order is a payment, not an order with a number.
  static const Regex rx = ci(U"(?<![A-Za-z])((?:\\w+[ \\t]+)?)(?<!standing[ \\t])(?:" + std::u32string(REFERENCE_LABELS) +
                             UR"()(?:[ \t]*(?:ref|reference|code))?\.?(?:[ \t]*(?:no\.?|nr\.?|num|number|#|id|code))?[ \t]*[:#=-]?[ \t]*\z)");
  return rx;
}
const Regex& CARD_NOUN_RX() {
  static const Regex rx = ci(UR"(\b(?:card|cc|pan)\b)");
  return rx;
}
const Regex& MASKED_CARD_RX() {
  static const Regex rx = ci(UR"((?:[*x•·]{2,}[ -]?){1,4}([0-9]{4})(?![0-9])|ending ?in[ \t]+([0-9]{4})(?![0-9]))");
  return rx;
}
const Regex& CYR_RX() {
  static const Regex rx(U"[А-ЯЁЇІЄҐа-яёїієґ]");
  return rx;
}

std::u32string last_of(const std::u32string& s, size_t n) { return s.size() > n ? s.substr(s.size() - n) : s; }

std::u32string decimal_digits(std::u32string_view s) {
  std::u32string d;
  for (char32_t c : s)
    if (c >= U'0' && c <= U'9') d += c;
  return d;
}

bool any_overlap(const std::vector<Range>& ranges, size_t s, size_t e) {
  return std::any_of(ranges.begin(), ranges.end(), [&](const Range& r) { return overlaps(s, e, r.first, r.second); });
}

// Trailing sentence punctuation is no part of a link.
size_t cut_trailing(std::u32string_view text, size_t s, size_t e) {
  static constexpr std::u32string_view stops = U".,;:!?";
  while (e > s && stops.find(text[e - 1]) != std::u32string_view::npos) --e;
  return e;
}

bool nationality_shaped(std::u32string_view word) {
  if (tables_seam::PLACES().count(to_lower(word))) return false;
  for (std::u32string_view end : {U"an", U"ese", U"ish", U"ic", U"i", U"ch", U"sh"})
    if (word.ends_with(end)) return true;
  return false;
}

}  // namespace

bool overlaps(size_t s1, size_t e1, size_t s2, size_t e2) { return s1 < e2 && s2 < e1; }

std::u32string_view plain_spaced(ChunkState& st) {
  if (st.spaced.size() != st.text.size()) st.spaced = with_plain_spaces(st.text);
  return st.spaced;
}

std::vector<ScanCheck> _first_step_scans() {
  return {{"fallback e-mail", &EMAIL_FALLBACK_RX(), [](const WordIndex&, std::u32string_view t) {
             return find_all_mail(EMAIL_FALLBACK_RX(), t);
           }},
          {"profile link", &BARE_PROFILE_RX(), profile_links},
          {"sheet reference", &SHEET_REF_RX(), [](const WordIndex&, std::u32string_view t) { return sheet_refs(t); }}};
}

const Regex& PERSONAL_EIN_CTX() {
  static const Regex rx(UR"(\b(?:my|your|his|her)\b|social|ssn|itin|individual|personal|sole)", PCRE2_CASELESS);
  return rx;
}

const Regex& PERSONAL_ID_WORD() {
  static const Regex rx(
      UR"(tax|social|ssn|\bsin\b|nino|passport|licen[cs]e|driv|account|acct|card|phone|mobile|\bid\b|member|patient|policy|insurance|claim|national|personal|customer|client|student|employee|home office|immigration|visa application|\bbrp\b|\bgwf\b|steuer|снилс|\bинн\b|рнокпп|паспорт|reisepass)",
      PCRE2_CASELESS);
  return rx;
}

bool _txn_reference(std::u32string_view text, size_t s, std::u32string_view digits, bool personal_head) {
  const std::u32string prefix = _line_prefix(text, s, 50);
  // Every label holds one of the reference words: a prefix without any is
  // settled without the pattern, which tries each of its words in turn.
  static const LiteralPhraseGate reference_words(REFERENCE_LABELS, true);
  Match m;
  if (!reference_words.may_hold(prefix) || !TXN_REF_LABEL_RX().search(prefix, m)) return false;
  std::u32string_view head = trim(m.str(prefix, 1));
  if (!head.empty() && CARD_NOUN_RX().contains(head)) return false;
  if (!personal_head && !head.empty() && PERSONAL_ID_WORD().contains(head)) return false;
  // The same line showing a masked card with the same last four digits: the number is that card.
  size_t line_start = text.rfind(U'\n', s == 0 ? 0 : s - 1);
  line_start = (line_start == std::u32string_view::npos || s == 0) ? 0 : line_start + 1;
  size_t line_end = text.find(U'\n', s);
  if (line_end == std::u32string_view::npos) line_end = text.size();
  std::u32string_view line = slice(text, line_start, line_end);
  std::u32string_view last4 = digits.size() >= 4 ? digits.substr(digits.size() - 4) : digits;
  for (const Match& mc : MASKED_CARD_RX().find_all(line)) {
    std::u32string_view four = mc.matched(1) ? mc.str(line, 1) : mc.str(line, 2);
    if (four == last4) return false;
  }
  return true;
}

bool _card_number(std::u32string_view text, size_t s, std::u32string_view digits) {
  return digits.size() >= 13 && digits.size() <= 19 && ascii_luhn_valid(digits) && !_txn_reference(text, s, digits, true);
}

std::vector<Range> _formula_spans(std::u32string_view text) {
  std::vector<Range> regions;
  for (const Match& m : FORMULA_START_RX().find_all(text)) {
    size_t line_end = find_char(text, U'\n', m.end());
    size_t region_end = line_end == std::u32string_view::npos ? text.size() : line_end + 1;
    size_t limit = line_end == std::u32string_view::npos ? text.size() : line_end;
    int depth = 0;
    for (size_t i = m.end() - 1; i < limit; ++i) {
      char32_t c = text[i];
      if (c == U'"') {
        size_t close = text.find(U'"', i + 1);
        if (close == std::u32string_view::npos || close >= limit) break;  // unclosed literal: to the line's end
        i = close;
      } else if (c == U'(') {
        ++depth;
      } else if (c == U')' && --depth == 0) {
        region_end = i + 1;
        break;
      }
    }
    regions.emplace_back(m.start(), region_end);
  }
  for (const Match& m : sheet_refs(text)) regions.emplace_back(m.start(), m.end());

  // Only the quotes of a string literal stay blocked: the words inside it may be names.
  static const Regex literal(UR"("[^"\n]*")");
  std::vector<Range> out;
  for (auto [rs, re] : regions) {
    size_t pos = rs;
    Match lm;
    std::u32string_view region = slice(text, 0, re);
    while (literal.search(region, pos, lm)) {
      if (lm.start() + 1 > pos) out.emplace_back(pos, lm.start() + 1);
      pos = lm.end() - 1;
    }
    if (re > pos) out.emplace_back(pos, re);
  }
  return out;
}

void block_regions(ChunkState& st) {
  for (const Match& m : find_all_at(PLACEHOLDER_RX(), st.text, char_places(st.text, U"[{<")))
    st.blocked.emplace_back(m.start(), m.end());
  if (find_text(st.text, U"Mozilla/") != std::u32string_view::npos)
    for (const Match& m : UA_RX().find_all(st.text)) st.blocked.emplace_back(m.start(), m.end());
  std::vector<Range> pwd_values;
  st.pwd_labels = PWD_LABEL_GATE().open(st.words, st.text) ? PWD_LABEL_RX().find_all(st.text) : std::vector<Match>{};
  for (const Match& m : *st.pwd_labels)
    if (m.matched(1)) pwd_values.emplace_back(m.start(1), m.end(1));
  for (const Range& r : _formula_spans(st.text))
    if (!any_overlap(pwd_values, r.first, r.second)) st.blocked.push_back(r);
}

void recogniser_candidates(ChunkState& st, const std::vector<lang_seam::Result>& results) {
  const std::u32string_view text = st.text;
  const std::u32string_view num_text = plain_spaced(st);
  static const Regex place_lead = ci(UR"(\b(?:in|from|at|near|to|around|outside)[ \t]+\z)");
  static const Regex ssn_shape(UR"([0-9]{3}([ .-])[0-9]{2}\1[0-9]{4})");
  static const Regex zip_shape(UR"([0-9]{5}-[0-9]{4})");
  static const Regex all_letters(UR"(\p{L}+)");

  for (const auto& r : results) {
    const size_t s = r.start, e = r.end;
    if (s >= e || e > text.size()) continue;
    const std::u32string_view value = slice(text, s, e);
    if (r.entity == "PERSON") {
      if (CYR_RX().contains(value)) {
        for (const Match& m : LATIN_RUN_RX().find_all(value)) st.model_persons.emplace_back(s + m.start(), s + m.end());
      } else {
        st.model_persons.emplace_back(s, e);
      }
      continue;
    }
    if (r.entity == "LOCATION") {
      st.model_places.emplace_back(s, e);
      continue;
    }
    if (r.entity == "NRP") {
      std::u32string_view t = trim(value);
      if (t.empty() || !is_upper(t[0])) continue;
      bool several_words = t.find(U' ') != std::u32string_view::npos;
      bool after_place_word = all_letters.full_match(t) && place_lead.contains(before(text, s, 12)) &&
                              !nationality_shaped(t);
      if (several_words || after_place_word) st.model_places.emplace_back(s, e);
      continue;
    }
    const lang_seam::RecogniserRow* row = nullptr;
    for (const auto& candidate_row : lang_seam::recogniser_map())
      if (candidate_row.entity == r.entity) row = &candidate_row;
    if (!row) continue;
    // The number checks read no-break and thin spaces as the blanks they stand for.
    const std::u32string_view num_value = slice(num_text, s, e);
    std::string etype(row->etype);
    int prio = row->prio;
    double score = r.score;

    if (r.entity == "CREDIT_CARD") {
      if (score < 0.3 || !_card_number(num_text, s, decimal_digits(num_value))) continue;
      if (s >= 2 && is_word_char(num_text[s - 2]) && num_text[s - 1] == U'-') continue;
      if (e + 1 < num_text.size() && num_text[e] == U'-' && is_word_char(num_text[e + 1])) continue;
    }
    if ((r.entity == "UK_NHS" || r.entity == "MEDICAL_LICENSE" || r.entity == "US_ITIN") && score < 0.3) continue;
    if (r.entity == "UK_NHS") {
      if (PHONE_LEAD_RX().contains(before(num_text, s, 8))) continue;
      std::string label = _ctx_type(last_of(_line_prefix(num_text, s, 50), 30));
      if (!NHS_CTX_RX().contains(before(num_text, s, 80)) && (label.empty() || label == PHONE)) continue;
    }
    if (r.entity == "US_SSN") {
      const std::u32string pre40 = _line_prefix(num_text, s, 40);
      if (BANK_CODE_CTX().contains(pre40)) continue;
      if (COMPANY_ID_CTX().contains(pre40) && !PERSONAL_EIN_CTX().contains(pre40)) continue;
      if (!ssn_shape.full_match(num_value)) {
        std::string label = _ctx_type(last_of(_line_prefix(num_text, s, 50), 30), SSN);
        if (label != SSN && label != PHONE) etype = label;
      }
      if (zip_shape.full_match(num_value) && !id_ctx_of(SSN).contains(pre40)) {
        std::u32string_view two = before(num_text, s, 2);
        bool digit_then_sep = two.size() == 2 && is_decimal(two[0]) &&
                              (two[1] == U'.' || two[1] == U'-' || two[1] == U' ');
        if (PHONE_LEAD_RX().contains(before(num_text, s, 8)) || digit_then_sep) continue;
        etype = std::string(ZIP);
        score = 0.55;
        prio = 52;
      }
    }
    st.cands.push_back({s, e, etype, score, prio, ""});
  }
}

void labelled_ibans(ChunkState& st) {
  if (find_text(st.text, U"IBAN") == std::u32string_view::npos) return;
  for (const Match& m : IBAN_LABEL_RX().find_all(st.text)) {
    size_t s = m.start(1), e = m.end(1);
    bool covered = std::any_of(st.cands.begin(), st.cands.end(), [&](const Cand& c) { return c.start <= s && e <= c.end; });
    // A checked IBAN starting at the label's value is the value; the rest of
    // the capture is the words in capitals that follow it.
    bool checked = std::any_of(st.cands.begin(), st.cands.end(), [&](const Cand& c) { return c.etype == IBAN && c.start == s; });
    if (!covered && !checked) st.cands.push_back({s, e, std::string(IBAN), 0.6, 90, ""});
  }
}

void email_candidates(ChunkState& st) {
  for (const Match& m : find_all_mail(EMAIL_FALLBACK_RX(), st.text)) {
    bool known = std::any_of(st.cands.begin(), st.cands.end(), [&](const Cand& c) {
      return c.etype == EMAIL && overlaps(c.start, c.end, m.start(), m.end());
    });
    if (known) continue;
    st.cands.push_back({m.start(), m.end(), std::string(EMAIL), 0.6, 95, ""});
  }
  // The "@" that ends an address's credentials ("postgres://app:pw@db.host")
  // makes no mail address of the password and host.
  auto credentials_mail = [&](const Cand& c) {
    return std::any_of(st.credentials.begin(), st.credentials.end(),
                       [&](const UrlCredentials& u) { return c.start <= u.at && u.at < c.end; });
  };
  // A shared mailbox is nobody's personal address; its range is kept from every other reading.
  std::vector<Cand> kept;
  for (Cand& c : st.cands) {
    if (c.etype == EMAIL && credentials_mail(c)) continue;
    if (c.etype == EMAIL) {
      std::u32string_view addr = slice(st.text, c.start, c.end);
      size_t at = addr.find(U'@');
      if (at != std::u32string_view::npos && _role_local(addr.substr(0, at), addr.substr(at + 1))) {
        st.blocked.emplace_back(c.start, c.end);
        continue;
      }
      st.email_ranges.emplace_back(c.start, c.end);
    }
    kept.push_back(std::move(c));
  }
  st.cands = std::move(kept);
}

// The host of a web address when it is an IP address: a dotted IPv4 address
// or an IPv6 address in brackets (group 1 without the brackets), after an
// optional user part.
const Regex& URL_IP_HOST_RX() {
  static const Regex rx = ci(UR"(https?://(?:[^/?#@\s]*@)?(?:\[([0-9a-f:.]+)\]|((?:[0-9]{1,3}\.){3}[0-9]{1,3}))(?![^:/?#]))");
  return rx;
}

void url_candidates(ChunkState& st) {
  const auto& hosts = tables_seam::PERSONAL_URL_HOSTS();
  for (const Match& m : URL_RX().find_all(st.text)) {
    size_t e = cut_trailing(st.text, m.start(), m.end());
    if (e <= m.start()) continue;
    std::u32string lower = to_lower(slice(st.text, m.start(), e));
    bool personal = std::any_of(hosts.begin(), hosts.end(), [&](const auto& h) { return lower.find(h) != std::u32string::npos; });
    if (personal) {
      st.cands.push_back({m.start(), e, std::string(URL), 0.8, 96, ""});
      continue;
    }
    // An ordinary site's address is the organisation's own and is blocked,
    // but an IP address standing as its host is a machine's and stays
    // readable to the address recogniser, and a password the address
    // carries stays readable to the password rule.
    std::vector<Range> open;
    for (const UrlCredentials& c : st.credentials)
      if (m.start() <= c.password.first && c.password.second <= e) open.push_back(c.password);
    Match host;
    if (URL_IP_HOST_RX().match_at(slice(st.text, 0, e), m.start(), &host)) {
      int g = host.matched(1) ? 1 : 2;
      open.emplace_back(host.start(g), host.end(g));
    }
    std::sort(open.begin(), open.end());
    size_t from = m.start();
    for (auto [a, b] : open) {
      if (a < from) continue;
      if (from < a) st.blocked.emplace_back(from, a);
      from = b;
    }
    if (from < e) st.blocked.emplace_back(from, e);
  }
  for (const Match& m : profile_links(st.words, st.text)) {
    size_t e = cut_trailing(st.text, m.start(), m.end());
    if (e <= m.start()) continue;
    bool taken = std::any_of(st.cands.begin(), st.cands.end(), [&](const Cand& c) {
      return c.etype == URL && overlaps(c.start, c.end, m.start(), e);
    });
    if (taken || any_overlap(st.blocked, m.start(), e) || any_overlap(st.email_ranges, m.start(), e)) continue;
    st.cands.push_back({m.start(), e, std::string(URL), 0.75, 96, ""});
  }
}

void date_candidates(ChunkState& st) {
  DobResult dates = dob_dates(st.text, st.today_year, st.words);
  for (const BirthDate& b : dates.births) st.cands.push_back({b.start, b.end, std::string(DATE_OF_BIRTH), b.score, 80, ""});
  for (const Range& r : dates.all_dates) {
    bool birth = std::any_of(dates.births.begin(), dates.births.end(),
                             [&](const BirthDate& b) { return b.start == r.first && b.end == r.second; });
    if (!birth) st.blocked.push_back(r);
  }
  st.all_dates = dates.all_dates;
  st.date_candidates = std::move(dates.candidates);
}

std::vector<Span> _detect_chunk_inner(std::u32string_view text, const std::vector<Cell>& cells,
                                      std::optional<int> today_year, const WordIndex* words) {
  ChunkState st;
  st.text = text;
  st.cells = cells;
  st.today_year = today_year;
  if (words && words->indexes(text)) st.words = *words;
  else st.words.build(text);

  // A. One parse of the chunk serves the recognisers and the later rules.
  lang_seam::ChunkAnalysis analysis = lang_seam::analyze(text, plain_spaced(st), &st.words.starts());
  st.model_entities = std::move(analysis.entities);
  st.tokens = std::move(analysis.tokens);
  block_regions(st);                                 // B
  recogniser_candidates(st, analysis.results);       // C
  labelled_ibans(st);                                // D
  st.credentials = _url_credentials(text);
  email_candidates(st);                              // E
  url_candidates(st);                                // F, G
  date_candidates(st);                               // H
  for (const Cand& c : st.cands) st.strong_ivs.emplace_back(c.start, c.end);

  person_rules_part_one(st);
  person_rules_part_two(st);
  secret_rules(st);
  street_rules(st);
  town_rules(st);
  number_rules(st);
  dob_decision(st);
  closing_filters(st);
  return _finalize(text, std::move(st.cands), st.blocked, st.personal_orgs);
}

}  // namespace tw::detail
