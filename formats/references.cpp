// Business references and figures: the label tests, value shapes and the
// per-file memory of codes a file labels as its own references.
#include "formats/references.h"

#include <algorithm>

#include "core/check_digits.h"
#include "core/regex.h"
#include "core/text.h"
#include "detect/chunk_pass.h"
#include "detect/field_labels.h"
#include "detect/language.h"
#include "detect/number_rules.h"
#include "detect/pattern_flags.h"
#include "detect/recognisers.h"

namespace tw {
namespace {

Regex ci(const std::u32string& p) { return Regex(p, PCRE2_CASELESS); }

// Bare alternatives without a group of their own: whoever joins them into a pattern must wrap them
// in (?:...), or the parts around them would bind to the first and last word only.
const std::u32string& DOC_NOUN() {
  static const std::u32string s =
      U"statement of work|sow|agreement|contract|inv|quotation|quote|estimate|proposal|memo|credit note|"
      U"credit memo|debit note|debit memo|delivery note|packing slip|bill of lading|waybill|rma|customer|client|"
      U"vendor|supplier|loan|mortgage|lease|policy|project|job|tkt|matter|engagement|shipment|consignment|"
      U"tracking|booking|reservation|transaction|txn|trx|trn|confirmation|conf|batch|lot|statement|"
      U"subscription|licence key|license key|sku|item|part|model|serial|vertrag|rechnung|kunden|kunde|"
      U"bestellung|auftrag|angebot|lieferschein|darlehen|gutschrift|договор\\p{L}{0,3}|контракт\\p{L}{0,3}|"
      U"заказ\\p{L}{0,3}|накладн\\p{L}{0,3}|акт\\p{L}{0,2}|кредит\\p{L}{0,3}|займ\\p{L}{0,3}|"
      U"сч[её]т-фактур\\p{L}{0,2}|facture|commande|contrat|devis|contrato|factura|pedido|cliente|presupuesto";
  return s;
}

const std::u32string& PAY_WORDS() {
  static const std::u32string s =
      U"pay|paid|repay|repaid|settle|settled|remit|remitted|overdue|outstanding|unpaid|past due|zahlen|bezahlt|"
      U"überfällig|оплатить|оплачен\\p{L}{0,2}|просрочен\\p{L}{0,2}|payer|payée?|impayée?|pagar|pagado|"
      U"vencid[oa]";
  return s;
}

// Anchored at the label's end, so the noun must close the label, followed at most by a number word
// and marks: "contract no." passes, "contract address" does not. The look-behind keeps a noun from
// matching as the tail of a longer word.
const Regex& ref_label_rx() {
  static const Regex rx = ci(U"(?<!\\p{L})(?:" + DOC_NOUN() +
                             U")(?:[\\s.\\-]*(?:no|nr|nº|№|number|num|#|id|ref|reference|code|key))?[\\s.:#№\\-]*\\z");
  return rx;
}

// German compounds, which the look-behind of ref_label_rx would turn down: "Rechnungsnummer" is
// read as "rechnungs" and "nummer".
const Regex& ref_number_rx() {
  static const Regex rx = ci(
      U"(?:(?:vertrags|rechnungs|kunden|auftrags|bestell|angebots|lieferschein|gutschrift)\\p{L}{0,2}|darlehens)"
      U"(?:nummer|nr)[\\s.:#\\-]*\\z");
  return rx;
}

const Regex& pay_label_rx() {
  static const Regex rx = ci(U"(?<!\\p{L})(?:" + PAY_WORDS() + U")[\\s.:#\\-]*\\z");
  return rx;
}

// Searched as a whole word anywhere in the label, not only at its end: one such word outweighs a
// record's noun beside it.
const Regex& not_ref_rx() {
  static const Regex rx = ci(
      U"(?<!\\p{L})(?:account|acct|iban|card|passport|licence|license|driver|dl|ssn|social|insurance|tax|tin|itin|"
      U"national|personal|member|membership|employee|staff|badge|patient|student|birth|dob|phone|tel|mobile|email|"
      U"e-mail|konto|сч[её]т|паспорт|home office|immigration|visa application|brp|gwf)(?!\\p{L})");
  return rx;
}

// Kept apart from not_ref_rx because judge_reference_label asks it only of record and payment
// labels, not of organisation numbers.
const Regex& not_org_ref_rx() {
  static const Regex rx = ci(U"(?<!\\p{L})(?:bank|routing|sort)(?!\\p{L})");
  return rx;
}

// A cheap test by which labelled_codes skips a text with none of these words. It has no boundary
// on the right, so it lets through more than the label patterns accept, which costs time but loses
// nothing.
const Regex& ref_hint_rx() {
  static const Regex rx =
      ci(U"(?<!\\p{L})(?:" + DOC_NOUN() + U"|" + PAY_WORDS() + U"|" + std::u32string(DOC_NUMBER_WORDS) + U")");
  return rx;
}

const Regex& one_code_rx() {
  static const Regex rx(U"[A-Z0-9][A-Z0-9\\-/]{2,30}");
  return rx;
}

// 13 to 19 digits with at most one blank or hyphen between neighbours, and no further digit on
// either side.
const Regex& card_digits_rx() {
  static const Regex rx(U"(?<!\\d)\\d(?:[ \\-]?\\d){12,18}(?!\\d)");
  return rx;
}

// Group 1 is the label without its bracketed note and closing marks: "Client (new): " gives
// "Client". The note may hold no digit. The lengths and the closing class are repeated in
// left_label_from, so the two must change together.
const Regex& left_label_rx() {
  static const Regex rx(U"(\\p{L}[^\\n\\r\\t|·,;()\\[\\]]{0,50}?)(?:\\s*\\([^\\d()]{1,20}\\))?[\\s:#№.\\-*_]*\\z");
  return rx;
}

// Where a search of left_label_rx in `left` may start. A match is a letter,
// at most fifty more characters, a bracketed note of up to twenty only where
// `left` holds a "(" (after at most one blank: the caller cut `left` after its
// last run of blanks) and then blanks and marks to the end, which lie inside
// the run of them that ends `left`. So no match starts further back, and a
// long line is tried from a few places, not from every letter. U+180E is a
// blank to the pattern though not to is_space: a line holding it is searched
// whole.
size_t left_label_from(std::u32string_view left) {
  if (left.find(U'\u180E') != std::u32string_view::npos) return 0;
  auto tail_char = [](char32_t c) {
    return is_space(c) || std::u32string_view(U":#№.-*_").find(c) != std::u32string_view::npos;
  };
  size_t tail = 0;
  while (tail < left.size() && tail_char(left[left.size() - 1 - tail])) ++tail;
  // One blank, the opening bracket, twenty characters and the closing bracket: 23 in all.
  const size_t note = left.find(U'(') == std::u32string_view::npos ? 0 : 1 + 1 + 20 + 1;
  // For 200 characters without a bracket that end in ": ", the tail is 2 and the longest match 53,
  // so the search starts at 147.
  const size_t longest = 1 + 50 + note + tail;
  return left.size() > longest ? left.size() - longest : 0;
}

const Regex& label_word_rx() {
  static const Regex rx(U"\\p{L}[^\\s:]*");
  return rx;
}

// Four to forty characters. The dot is missing from the closing look-ahead, so a code may end a
// sentence: "INV-2043." gives "INV-2043". The look-behind does hold it, so no token starts in the
// middle of a dotted run.
const Regex& code_token_rx() {
  static const Regex rx(
      U"(?<![\\w\\-/.])(?=[\\p{L}\\d_\\-/.]{0,39}\\d)[\\p{L}\\d][\\p{L}\\d_\\-/.]{2,38}[\\p{L}\\d](?![\\w\\-/])");
  return rx;
}

// Every match of code_token_rx, left to right, each given to `visit`. A token
// opens on a letter or digit after none of [\w\-/.], holds only letters,
// digits and "_-/." and has a digit among its first forty characters: in
// ASCII text the only place a token holding a digit may open is the start
// of the run of such characters around it, so the pattern is tried there
// alone. Characters past ASCII are left to the pattern, whose reading of
// them (digit, letter or neither) is its own: from the first one met, the
// pattern searches on by itself.
template <class Visit>
void each_code_token(std::u32string_view text, Visit visit) {
  // Mirrors the {0,39} in the look-ahead of code_token_rx: the first digit may stand at most 39
  // characters after the opening one.
  constexpr size_t DIGIT_WITHIN = 39;
  auto may_be_digit = [](char32_t c) { return (c >= U'0' && c <= U'9') || c >= 0x80; };
  auto in_run = [](char32_t c) {
    return c < 0x80 && (is_letter(c) || is_decimal(c) || c == U'_' || c == U'-' || c == U'/' || c == U'.');
  };
  const size_t n = text.size();
  size_t pos = 0;
  Match m;
  while (pos < n) {
    size_t digit = pos;
    while (digit < n && !may_be_digit(text[digit])) ++digit;
    if (digit == n) return;
    // Never back into the match or run already dealt with, nor further from the digit than a token
    // could open.
    const size_t lowest = std::max(pos, digit >= DIGIT_WITHIN ? digit - DIGIT_WITHIN : size_t{0});
    size_t open = digit;
    // In "ref: AB-1203" the first digit is at 8 and the walk back stops at 5, on the "A", the one
    // place where the pattern is tried.
    if (text[digit] < 0x80)
      while (open > lowest && in_run(text[open - 1])) --open;
    if (text[digit] >= 0x80 || (open > 0 && text[open - 1] >= 0x80)) {
      // The search covers the rest of the text, so a miss here means no token is left at all.
      if (!code_token_rx().search(text, lowest, m)) return;
      visit(m);
      pos = m.end();
      continue;
    }
    // Where the walk was halted by `lowest` inside a run, the character before still belongs to it
    // and the pattern's look-behind would refuse the place as well.
    const bool opens = (open == 0 || !in_run(text[open - 1])) && (is_letter(text[open]) || is_decimal(text[open]));
    if (opens && code_token_rx().match_at(text, open, &m)) {
      visit(m);
      pos = m.end();
      continue;
    }
    // No token opens later in this run.
    pos = digit + 1;
    while (pos < n && in_run(text[pos])) ++pos;
  }
}

const Regex& date_shape_rx() {
  static const Regex rx(U"\\d{1,4}[-./]\\d{1,2}[-./]\\d{1,4}");
  return rx;
}

// Any three capitals pass as a currency code; there is no list of real ones. money_rx is therefore
// case-sensitive.
const std::u32string CUR = U"(?:[$€£¥₽₹]|[A-Z]{3})";

// Three shapes, each with exactly two decimals: "1,234.56", "1.234,56" and up to seven ungrouped
// digits as in "1234,56". Sign, bracket and currency are optional, so money_amount adds a test for
// bare numbers.
const Regex& money_rx() {
  static const Regex rx(U"[-+−]?\\(?[-+−]?(?:" + CUR +
                        U" ?)? ?(?:\\d{1,3}(?:,\\d{3})+\\.\\d{2}|\\d{1,3}(?:[.\\x{A0}\\x{202F}' ]\\d{3})+,\\d{2}|"
                        U"\\d{1,7}[.,]\\d{2})\\)?(?: ?" +
                        CUR + U")?");
  return rx;
}

const Regex& grouped_rx() {
  static const Regex rx(U"\\d{1,3}(?:[,.\\x{A0}\\x{202F}' ]\\d{3})+[.,]\\d{2}(?!\\w)");
  return rx;
}

// A full day-month-year or ISO date, or a range of either. Group 1 is the separator, which the \1
// repeats: "17.05.2024" passes, "17.05/2024" does not. D and M must stay free of capturing groups,
// or \1 would point elsewhere. A range may leave the year out of its first half: "01.05. -
// 31.05.2024".
const Regex& date_figure_rx() {
  static const std::u32string D = U"(?:0?[1-9]|[12]\\d|3[01])", M = U"(?:0?[1-9]|1[0-2])";
  static const Regex rx(D + U"([./])" + M + U"\\1\\d{4}|\\d{4}-" + M + U"-" + D + U"|" + D + U"[./]" + M +
                        U"(?:[./](?:\\d{4}|\\d{2}))?\\.? ?[-–—] ?" + D + U"[./]" + M + U"[./]\\d{2,4}|\\d{4}-" + M +
                        U"-" + D + U" *[-–—/] *\\d{4}-" + M + U"-" + D);
  return rx;
}

// Three to five groups of digits, so a plain decimal such as "2.5" is not one.
const Regex& dotted_rx() {
  static const Regex rx(U"[vV]?\\d{1,6}(?:\\.\\d{1,6}){2,4}");
  return rx;
}

const Regex& version_word_rx() {
  static const Regex rx = ci(
      U"(?<![\\p{L}\\d])(?:version|ver|vers|v|build|release|firmware|fw|patch|revision|rev|sdk|driver|installer|"
      U"kernel|bios|runtime|plugin|plug-in|package|edition|hotfix|service pack|версия|сборка|релиз|прошивка|"
      U"fassung|versión|compilación)[\\s.:#=\\-]*\\z");
  return rx;
}

// A name and slash directly before the number, as in "curl/8.4.0".
const Regex& product_token_rx() {
  static const Regex rx(U"[A-Za-z][\\w.\\-]*/\\z");
  return rx;
}

const std::u32string CELL = U"\\$?[A-Z]{1,3}\\$?[1-9]\\d{0,6}";
const std::u32string SHEET = U"(?:'[^'\\n]{1,31}'|[^\\W\\d][\\w.]{0,30})!";

// A lone cell is not enough, since "AB1234" looks just like a short code: it takes a range, a
// quoted sheet name before the cell, or a pair of columns such as "A:C".
const Regex& sheet_ref_rx() {
  static const Regex rx(U"(?:" + SHEET + U")?" + CELL + U":" + CELL + U"|'[^'\\n]{1,31}'!" + CELL + U"|(?:" + SHEET +
                        U")?\\$?[A-Z]{1,3}:\\$?[A-Z]{1,3}");
  return rx;
}

// One piece of a formula. sheet_reference lays such pieces end to end, so whatever is missing here
// makes the whole value fail.
const Regex& formula_rest_rx() {
  static const Regex rx(U"(?:" + SHEET + U")?" + CELL + U"(?::" + CELL +
                        U")?|[A-Z][A-Z0-9.]*\\(|\"[^\"]*\"|\\d+(?:\\.\\d+)?|TRUE|FALSE|[-+*/^&=<>(),;:%$\\s]");
  return rx;
}

const Regex& cell_rx() {
  static const Regex rx(CELL);
  return rx;
}

const Regex& function_start_rx() {
  static const Regex rx(U"[A-Z][A-Z0-9.]*\\(");
  return rx;
}

bool any_of(const std::set<std::string>& set, std::string_view etype) { return set.count(std::string(etype)) > 0; }

// For these types an ordinary reference label does not suffice: reference_spans asks the stricter
// document question, and References::repeated looks only among the codes a document label vouched
// for.
const std::set<std::string>& DIGIT_READ_TYPES() {
  static const std::set<std::string> s{"SSN", "ZIP", "TAX_ID", "CREDIT_CARD", "STREET_ADDRESS"};
  return s;
}

const std::set<std::string>& AMOUNT_TYPES() {
  static const std::set<std::string> s{"SSN",       "ZIP",         "IBAN",           "PHONE",         "TAX_ID",
                                       "PASSPORT",  "ID_NUMBER",   "CREDIT_CARD",    "ACCOUNT_NUMBER", "DRIVER_LICENSE"};
  return s;
}

// The amount types and IP_ADDRESS, because a version of four parts has the shape of an address.
const std::set<std::string>& VERSION_TYPES() {
  static const std::set<std::string> s = [] {
    auto v = AMOUNT_TYPES();
    v.insert("IP_ADDRESS");
    return v;
  }();
  return s;
}

const std::set<std::string>& SHEET_TYPES() {
  static const std::set<std::string> s{"PASSPORT",  "PASSWORD",       "USERNAME",
                                       "ID_NUMBER", "ACCOUNT_NUMBER", "DRIVER_LICENSE"};
  return s;
}

bool address_read(std::string_view etype) { return etype == "STREET_ADDRESS" || etype == "ZIP"; }

// Counts the places where a non-blank follows a blank or the start, so runs of blanks add no
// words.
size_t count_words(std::u32string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++i)
    if (!is_space(s[i]) && (i == 0 || is_space(s[i - 1]))) ++n;
  return n;
}

bool has_digit(std::u32string_view s) { return std::any_of(s.begin(), s.end(), is_decimal); }

size_t line_start(std::u32string_view text, size_t pos) {
  size_t a = pos;
  while (a > 0 && text[a - 1] != U'\n') --a;
  return a;
}

std::u32string strip_chars(std::u32string_view s, std::u32string_view chars) {
  size_t a = 0, b = s.size();
  while (a < b && chars.find(s[a]) != std::u32string_view::npos) ++a;
  while (b > a && chars.find(s[b - 1]) != std::u32string_view::npos) --b;
  return std::u32string(s.substr(a, b - a));
}

bool version_test(std::u32string_view text, size_t start, size_t end) {
  std::u32string_view v = trim(text.substr(start, end - start));
  if (!dotted_rx().full_match(v) || date_figure(v)) return false;
  if (v[0] == U'v' || v[0] == U'V') return true;
  size_t parts = 1;
  bool big = false;
  size_t run = 0;
  unsigned long value = 0;
  for (char32_t c : v) {
    if (c == U'.') {
      ++parts;
      // No part of an IPv4 address exceeds 255: in "10.0.19045.3803" the third part settles the
      // matter.
      big |= value > 255;
      value = 0;
      run = 0;
    } else if (is_decimal(c) && c < 128) {
      value = run < 7 ? value * 10 + (c - U'0') : value;
      ++run;
    }
  }
  // The last part has no dot after it, so the loop never tested it.
  big |= value > 255;
  if (parts == 5 || big) return true;
  size_t ls = line_start(text, start);
  // At most sixty characters, and never past the start of the line, so a version word on the line
  // above has no say.
  size_t from = std::max(ls, start >= 60 ? start - 60 : size_t{0});
  std::u32string_view left = text.substr(from, start - from);
  if (product_token_rx().contains(left)) return true;
  // The v may stand just outside the range, but must not be the last letter of a longer word.
  if (start >= 1 && (text[start - 1] == U'v' || text[start - 1] == U'V') &&
      (start < 2 || !(is_letter(text[start - 2]) || is_decimal(text[start - 2]))))
    return true;
  // The range was cut out of a longer dotted number that runs on after it.
  if (end + 1 < text.size() && text[end] == U'.' && is_decimal(text[end + 1])) return true;
  return version_word_rx().contains(left);
}

}  // namespace

using namespace detail;

const std::set<std::string>& REFERENCE_TYPES() {
  static const std::set<std::string> s{"SSN", "ZIP", "TAX_ID", "ID_NUMBER", "CREDIT_CARD", "ACCOUNT_NUMBER",
                                       "STREET_ADDRESS"};
  return s;
}

const std::set<std::string>& CODE_NOISE_TYPES() {
  static const std::set<std::string> s{"USERNAME", "ID_NUMBER", "ACCOUNT_NUMBER"};
  return s;
}

namespace {

// Tidies the label, then sorts it: an organisation number, or a record's or payment's word, is
// needed to go on; a word or label kind that points to a person refuses it. `document` is the
// stricter question, and changes the answer for organisation numbers only, which must then match
// DOC_NUMBER as well.
bool judge_reference_label(std::u32string_view label, bool document) {
  // Form underscores and bold marks become blanks, so "contract_no" reads as two words.
  static const Regex runs(U"[_*]+");
  std::u32string t;
  {
    std::u32string_view s = trim(label);
    size_t pos = 0;
    for (const Match& m : runs.find_all(s)) {
      t.append(s.substr(pos, m.start() - pos));
      t += U' ';
      pos = m.end();
    }
    t.append(s.substr(pos));
    t = std::u32string(trim(t));
  }
  if (t.empty() || t.size() > 60 || count_words(t) > 6) return false;
  std::u32string one;
  {
    size_t pos = 0;
    static const Regex word(U"\\p{L}+");
    for (const Match& m : word.find_all(t)) {
      one.append(t, pos, m.start() - pos);
      std::u32string_view w = m.str(t);
      // Drops one closing s from words of four letters or more: "customers no" becomes "customer
      // no". This is crude and also clips words that are no plural, so `t` is kept and asked
      // beside it.
      if (w.size() >= 4 && (w.back() == U's' || w.back() == U'S')) w.remove_suffix(1);
      one.append(w);
      pos = m.end();
    }
    one.append(t, pos);
  }
  // Only an organisation number or a record's or payment's word makes a
  // reference label, so a label naming neither is answered before its
  // kinds, the costliest test, are read.
  // Most labels have no plural to drop, and their singular form is asked nothing twice.
  const bool plural = one != t;
  const bool org = ORG_NUMBER().contains(t) || (plural && ORG_NUMBER().contains(one));
  const bool record = !org && (ref_label_rx().contains(t) || (plural && ref_label_rx().contains(one)) ||
                               ref_number_rx().contains(t) || pay_label_rx().contains(t));
  if (!org && !record) return false;
  if (not_ref_rx().contains(t)) return false;
  static const char* const personal[] = {"id", "dob", "email", "phone", "person", "account", "address", "postcode",
                                         "username"};
  auto kinds = label_kinds(t);
  for (const char* k : personal)
    if (kinds.count(k)) return false;
  // An organisation label returns here, before the bank and routing words are looked for.
  if (org) return !document || DOC_NUMBER().contains(t) || (plural && DOC_NUMBER().contains(one));
  return !not_org_ref_rx().contains(t);
}

}  // namespace

bool reference_label(std::u32string_view label, bool document) {
  // A verdict depends on the label alone, and a file repeats its labels and
  // the last words of its labels line after line, as a folder's files repeat
  // one another's: every thread keeps the verdicts it gave, and starts
  // afresh past its bound. Long labels are never references and not kept.
  constexpr size_t KEPT = 8192, LONGEST_KEPT = 120;
  if (label.size() > LONGEST_KEPT) return judge_reference_label(label, document);
  // One table for each value of `document`, as the same label may get a different verdict. Being
  // thread_local, they need no lock.
  thread_local TextMap<bool> verdicts[2];
  TextMap<bool>& kept = verdicts[document ? 1 : 0];
  if (auto at = kept.find(label); at != kept.end()) return at->second;
  const bool verdict = judge_reference_label(label, document);
  if (kept.size() >= KEPT) kept.clear();
  kept.emplace(label, verdict);
  return verdict;
}

// Digits in card shape, a valid Luhn sum, and a prefix that goes with the number's length. The
// last two together keep a reference that merely has many digits from being taken for a card.
bool payment_card(std::u32string_view value) {
  std::u32string_view v = trim(value);
  if (!card_digits_rx().full_match(v)) return false;
  std::u32string d;
  for (char32_t c : v)
    if (is_decimal(c)) d += c;
  if (!ascii_luhn_valid(d)) return false;
  // The first `n` digits as a number: for "4111..." pre(2) is 41.
  auto pre = [&](size_t n) {
    int x = 0;
    for (size_t i = 0; i < n && i < d.size(); ++i) x = x * 10 + int(d[i] - U'0');
    return x;
  };
  size_t n = d.size();
  auto in = [](int v, int a, int b) { return v >= a && v <= b; };
  if (d[0] == U'4' && (n == 13 || n == 16 || n == 19)) return true;
  // The range beginning with 2 is cut into pieces that can each be told by a prefix of one length:
  // 222 to 229, 23 to 26, 270, 271 and 2720.
  if ((in(pre(2), 51, 55) || in(pre(3), 222, 229) || in(pre(2), 23, 26) || pre(3) == 270 || pre(3) == 271 ||
       pre(4) == 2720) &&
      n == 16)
    return true;
  if ((pre(2) == 34 || pre(2) == 37) && n == 15) return true;
  bool wide = n >= 16 && n <= 19;
  if ((pre(4) == 6011 || in(pre(3), 644, 649) || pre(2) == 65) && wide) return true;
  if (in(pre(4), 3528, 3589) && wide) return true;
  if ((in(pre(3), 300, 305) || pre(2) == 36 || pre(2) == 38 || pre(2) == 39) && n >= 14 && n <= 19) return true;
  if (pre(2) == 62 && wide) return true;
  if ((pre(2) == 50 || in(pre(2), 56, 69)) && n >= 12 && n <= 19) return true;
  return false;
}

// Blanks are dropped first, so a number printed in groups of four is read like a solid one; then
// length, shape and check digits must all agree.
bool iban_value(std::u32string_view value) {
  std::u32string v;
  for (char32_t c : value)
    if (!is_space(c)) v += c;
  if (v.size() < 15 || v.size() > 34 || !IBAN_SHAPE().full_match(v)) return false;
  try {
    return lang::iban_checks(v);
  } catch (const std::exception&) {
    return true;  // without the check every IBAN-shaped value counts as one
  }
}

namespace detail {

// The gate shared by reference_spans, labelled_codes and References::repeated: whatever the label
// says, a value read as an owner's number, an IBAN or a payment card never becomes a business
// reference.
bool _reference_value(std::u32string_view value) {
  std::u32string_view v = trim(value);
  return !v.empty() && v.size() <= 40 && has_digit(v) && !owner_number(v) && !iban_value(v) && !payment_card(v);
}

namespace {

// The last one, two and three words of a label after its last colon, in
// that order; none when the last three name a personal number.
std::vector<std::u32string_view> label_tails(std::u32string_view label) {
  size_t colon = label.rfind(U':');
  std::u32string_view part = colon == std::u32string_view::npos ? label : label.substr(colon + 1);
  std::vector<std::u32string_view> words;
  for (const Match& m : label_word_rx().find_all(part)) words.push_back(m.str(part));
  if (words.empty()) return {};
  // One view from the start of the k-th last word to the end of the last, with the characters
  // between them as written. The tails point into `label`, which must outlive them.
  auto tail = [&](size_t k) {
    size_t a = words.size() - k;
    const char32_t* begin = words[a].data();
    const char32_t* end = words.back().data() + words.back().size();
    return std::u32string_view(begin, static_cast<size_t>(end - begin));
  };
  size_t most = std::min<size_t>(3, words.size());
  // Asked of the longest tail before any is returned. For "passport copy contract" the tail
  // "contract" alone would pass; the word before it rules out all three.
  if (not_ref_rx().contains(tail(most))) return {};
  std::vector<std::u32string_view> tails;
  // "Please quote contract no" gives "no", "contract no" and "quote contract no".
  for (size_t k = 1; k <= most; ++k) tails.push_back(tail(k));
  return tails;
}

bool any_reference(const std::vector<std::u32string_view>& tails, bool document) {
  return std::any_of(tails.begin(), tails.end(), [&](std::u32string_view t) { return reference_label(t, document); });
}

}  // namespace

bool _tail_reference(std::u32string_view label, bool document) { return any_reference(label_tails(label), document); }

std::vector<std::u32string_view> _code_tokens(std::u32string_view text) {
  std::vector<std::u32string_view> out;
  each_code_token(text, [&](const Match& m) { out.push_back(m.str(text)); });
  return out;
}

}  // namespace detail

// Looks only at the value's own line: first for a table cell, then for the text after the last tab
// or wide gap, matched against left_label_rx. None means no label there, and callers may go on to
// label_above.
std::optional<std::u32string> left_label(std::u32string_view text, size_t start) {
  size_t ls = line_start(text, start);
  std::u32string_view line = text.substr(ls, start - ls);
  std::vector<std::u32string_view> pieces;
  size_t a = 0;
  for (size_t i = 0; i <= line.size(); ++i)
    if (i == line.size() || line[i] == U'|' || line[i] == U'\t') {
      pieces.push_back(line.substr(a, i - a));
      a = i + 1;
    }
  // The value opens its cell, so the cell before is the label: in "| Contract no | 4471" the last
  // piece is blank and the one before it gives "Contract no".
  if (pieces.size() > 1 && strip_chars(pieces.back(), U" *_`").empty()) {
    std::u32string l = strip_chars(pieces[pieces.size() - 2], U" *_`:#");
    l = std::u32string(trim(l));
    // A neighbouring cell with a digit in it is taken for data, not a label, and the search ends
    // here with none.
    if (l.empty() || l.size() > 60 || !is_letter(l[0]) || has_digit(l)) return std::nullopt;
    return l;
  }
  size_t tab = line.rfind(U'\t');
  std::u32string_view left = tab == std::u32string_view::npos ? line : line.substr(tab + 1);
  size_t body = left.size();
  while (body > 0 && is_space(left[body - 1])) --body;
  size_t gap = std::u32string_view::npos;
  // Two blanks or more count as a column break and the last one wins: "Total 12    Contract no: "
  // leaves "Contract no: ". The blanks before the value lie past `body` and do not count.
  for (size_t i = 0; i + 1 < body; ++i)
    if (is_space(left[i]) && is_space(left[i + 1])) {
      size_t j = i;
      while (j < body && is_space(left[j])) ++j;
      gap = j;
      i = j;
    }
  if (gap != std::u32string_view::npos) left = left.substr(gap);
  Match m;
  if (!left_label_rx().search(left, left_label_from(left), m)) return std::nullopt;
  std::u32string l(trim(m.str(left, 1)));
  if (l.empty()) return std::nullopt;
  return l;
}

std::optional<std::u32string> label_above(std::u32string_view text, size_t start) {
  size_t ls = line_start(text, start);
  // Only a value that opens its line can be labelled from above. The test for 0 also guards the
  // `ls - 1` below.
  if (!trim(text.substr(ls, start - ls)).empty() || ls == 0) return std::nullopt;
  size_t prev = line_start(text, ls - 1);
  std::u32string_view above = trim(text.substr(prev, ls - 1 - prev));
  // A long line or one with a digit is taken for content rather than a heading.
  if (above.empty() || above.size() > 40 || has_digit(above)) return std::nullopt;
  return std::u32string(above);
}

// Returns indexes into `spans`. Labels are tried from nearest to furthest: left on the line, the
// caller's `label`, the line above, the caller's `above`. The first one found decides alone; a
// later one is not tried when it turns out to be no reference.
std::set<size_t> reference_spans(std::u32string_view text, const std::vector<TypedRange>& spans,
                                 const std::optional<std::u32string>& label, const std::optional<std::u32string>& above,
                                 bool document) {
  std::set<size_t> out;
  for (size_t i = 0; i < spans.size(); ++i) {
    const TypedRange& s = spans[i];
    if (!REFERENCE_TYPES().count(s.etype) || s.end > text.size() || s.start >= s.end) continue;
    std::u32string_view v = text.substr(s.start, s.end - s.start);
    if (!_reference_value(v)) continue;
    // Address types are read from digits in running text, so only a value that is one code in
    // capitals and digits may pass, not a whole street line.
    if (address_read(s.etype) && !one_code_rx().full_match(trim(v))) continue;
    // A client's or member's own number ("client #IE-ID-8283547", "ref:
    // CA-DL-1280665") is that person's identifier, never the firm's reference.
    if (detail::personal_reference_code(text, s.start, s.end)) continue;
    std::optional<std::u32string> l = left_label(text, s.start);
    if (!l && label) {
      // The caller's label speaks for the whole text, so it counts only where the value fills that
      // text but for blanks and closing marks.
      bool fills = trim(text.substr(0, s.start)).empty() &&
                   strip_chars(text.substr(s.end), U" \t\r\n.,;").empty();
      if (fills) l = label;
    }
    if (!l) l = label_above(text, s.start);
    if (!l && above && trim(text.substr(0, s.start)).empty()) {
      std::u32string_view a = trim(*above);
      if (a.size() <= 40 && !has_digit(a)) l = std::u32string(a);
    }
    if (!l) continue;
    bool doc = document || DIGIT_READ_TYPES().count(s.etype);
    // The whole label is tried first, then its last words, so "Please see our contract no" can
    // pass on "contract no".
    if (reference_label(*l, doc) || _tail_reference(*l, doc)) out.insert(i);
  }
  return out;
}

std::map<std::u32string, bool> labelled_codes(std::u32string_view text) {
  LabelVerdicts verdicts;
  return labelled_codes(text, verdicts);
}

// Maps each code to whether some document label stood by it. Callers that read many texts hand in
// the same `verdicts`, so a repeated label is not judged again.
std::map<std::u32string, bool> labelled_codes(std::u32string_view text, LabelVerdicts& verdicts) {
  std::map<std::u32string, bool> out;
  if (text.empty() || text.size() > 2000000 || !ref_hint_rx().contains(text)) return out;
  // What a label says depends on its text alone: each label is judged once,
  // its last words read once for both questions.
  auto judge = [](const std::u32string& l) {
    const bool short_label = count_words(l) <= 4;
    const std::vector<std::u32string_view> tails = detail::label_tails(l);
    // A label of more than four words is judged by its last words only.
    if (!(short_label && reference_label(l, false)) && !detail::any_reference(tails, false))
      return std::pair{false, false};
    return std::pair{true, (short_label && reference_label(l, true)) || detail::any_reference(tails, true)};
  };
  each_code_token(text, [&](const Match& m) {
    std::u32string_view tok = m.str(text);
    // The cheap shape tests run before the label is looked up, as most of the cost lies in finding
    // and judging it.
    if (date_shape_rx().full_match(tok) || money_amount(tok) || !_reference_value(tok)) return;
    if (detail::personal_reference_code(text, m.start(), m.end())) return;
    auto l = left_label(text, m.start());
    if (!l) l = label_above(text, m.start());
    if (!l) return;
    auto at = verdicts.code_label.find(*l);
    if (at == verdicts.code_label.end()) at = verdicts.code_label.emplace(*l, judge(*l)).first;
    auto [reference, document] = at->second;
    if (!reference) return;
    // A new entry starts as false, and once one document label has set it, later plain labels
    // cannot take that back.
    out[std::u32string(tok)] |= document;
  });
  return out;
}

// Widens the range to its line, asks _formula_spans for the formulas in it and tests for an
// overlap. `start` must not lie past the end of the text.
bool in_formula(std::u32string_view text, size_t start, size_t end) {
  // A line longer than this holds no formula worth reading; the line is
  // measured only that far, so a long line of finds is not read whole for
  // each of them.
  constexpr size_t LONGEST = 4000;
  const size_t stop = std::min(end, text.size());
  size_t a = start;
  while (a > 0 && text[a - 1] != U'\n') {
    --a;
    if (stop > a + LONGEST) return false;
  }
  size_t b = stop;
  while (b < text.size() && text[b] != U'\n') {
    ++b;
    if (b - a > LONGEST) return false;
  }
  if (b - a > LONGEST) return false;
  // The spans count from the start of the line, so `a` is added before comparing. Ends are
  // exclusive: a formula that merely touches the range is no overlap.
  for (const auto& [s, e] : _formula_spans(text.substr(a, b - a)))
    if (s + a < end && e + a > start) return true;
  return false;
}

bool date_figure(std::u32string_view value) { return date_figure_rx().full_match(trim(value)); }

// The shape alone is not enough for a bare number. A sign, bracket, currency symbol or thousands
// grouping settles it; otherwise six digits are the limit, so "1234.56" is an amount and
// "12345.67" is not. A three-letter code does not lift that limit.
bool money_amount(std::u32string_view value) {
  std::u32string_view v = trim(value);
  if (!money_rx().full_match(v)) return false;
  static const Regex signed_rx(U"^[-+−(]|[$€£¥₽₹]");
  if (signed_rx.contains(v) || grouped_rx().contains(v)) return true;
  return std::count_if(v.begin(), v.end(), is_decimal) <= 6;
}

bool dotted_number(std::u32string_view value) { return dotted_rx().full_match(trim(value)); }

// Either a plain range, or a formula read piece by piece to its end: "=SUM(A1:B2)" falls into "=",
// "SUM(", "A1:B2" and ")".
bool sheet_reference(std::u32string_view value) {
  std::u32string v = strip_chars(value, U"`\"“”*_ ");
  if (v.empty() || v.size() > 200) return false;
  if (sheet_ref_rx().full_match(v)) return true;
  if (v[0] == U'=' || function_start_rx().match_at(v, 0)) {
    // Without a cell, as in "=1+2", it points to no sheet.
    if (!cell_rx().contains(v)) return false;
    size_t pos = 0;
    Match m;
    while (pos < v.size()) {
      // A piece that took no characters would keep the loop in place for ever.
      if (!formula_rest_rx().match_at(v, pos, &m) || m.end() == pos) return false;
      pos = m.end();
    }
    return true;
  }
  return false;
}

// Runs the tests that fit the found type, then two that look past it: a formula around the value,
// for every type, and unequal brackets for a phone. True means the find is a figure of the
// business, not a personal value.
bool business_figure(std::u32string_view text, size_t start, size_t end, std::string_view etype) {
  if (start >= end || end > text.size()) return false;
  std::u32string_view v = text.substr(start, end - start);
  if (any_of(AMOUNT_TYPES(), etype) && money_amount(v)) return true;
  // A date is kept as a possible personal value when the eighty characters before it speak of a
  // birth.
  if (any_of(AMOUNT_TYPES(), etype) && date_figure(v) &&
      !names_birth(text.substr(start >= 80 ? start - 80 : 0, std::min<size_t>(start, 80))))
    return true;
  // A North American number written with dots ("938.948.0533") is read as a
  // phone after its cue, never as a version.
  static const Regex dotted_phone(U"(?:(?:\\+?1|001)[ .-]?)?\\(?[2-9]\\d{2}\\)?\\.\\d{3}\\.\\d{4}");
  const bool phone_dots = etype == "PHONE" && dotted_phone.full_match(trim(v));
  if (any_of(VERSION_TYPES(), etype) && !phone_dots && v.find(U'.') != std::u32string_view::npos) {
    // Blanks are trimmed off because version_test looks at the characters directly before and
    // after the number.
    size_t a = start, b = end;
    while (a < b && is_space(text[a])) ++a;
    while (b > a && is_space(text[b - 1])) --b;
    if (version_test(text, a, b)) return true;
  }
  if (any_of(SHEET_TYPES(), etype) && sheet_reference(v)) return true;
  if (in_formula(text, start, end)) return true;
  if (etype == "PHONE" && std::count(v.begin(), v.end(), U'(') != std::count(v.begin(), v.end(), U')')) return true;
  return false;
}

// Marks the labelled finds of one text and remembers their codes, then learns the codes that no
// find covered. The stricter document question is asked only when something was found, and a code
// in both answers is stored as a document's.
std::set<size_t> References::label(std::u32string_view text, const std::vector<TypedRange>& spans,
                                   const std::optional<std::u32string>& l, const std::optional<std::u32string>& above) {
  std::set<size_t> idx = reference_spans(text, spans, l, above);
  if (!idx.empty()) {
    std::set<size_t> docs = reference_spans(text, spans, l, above, true);
    for (size_t i : idx) add(text.substr(spans[i].start, spans[i].end - spans[i].start), docs.count(i) > 0);
  }
  learn(text);
  return idx;
}

void References::learn(std::u32string_view text) {
  for (const auto& [code, doc] : labelled_codes(text, verdicts_)) add(code, doc);
}

// Codes shorter than MIN are not kept, as a short one would turn up again by chance. What goes
// into documents_ is in codes_ too.
void References::add(std::u32string_view code, bool document) {
  std::u32string c(trim(code));
  if (c.size() < MIN) return;
  codes_.insert(c);
  if (document) documents_.insert(c);
}

// Tells whether a value with no label of its own was labelled as a reference earlier, so it
// depends on label or learn having run first. The trimmed text must match exactly, case included.
bool References::repeated(std::u32string_view value, std::string_view etype) const {
  std::u32string v(trim(value));
  // Digit-read types are tested before the code types, so they can only match a document's code,
  // and the value and address rules of reference_spans hold here again.
  if (DIGIT_READ_TYPES().count(std::string(etype)))
    return documents_.count(v) && _reference_value(v) && (!address_read(etype) || one_code_rx().full_match(v));
  if (etype == "USERNAME" || etype == "ID_NUMBER" || etype == "ACCOUNT_NUMBER") return codes_.count(v) > 0;
  return false;
}

}  // namespace tw
