// Identifiers, payments, cheques and ID cards on a picture.
#include "ocr/number_rules.h"

#include <algorithm>
#include <map>

#include "core/text.h"
#include "detect/field_labels.h"
#include "detect/pattern_flags.h"
#include "ocr/vocabulary.h"

namespace tw::ocr {

namespace {

using SV = std::u32string_view;
using Covers = std::vector<CoverEntry>;

// Compiling a pattern is costly, so callers hold the result in a function-local static: it is
// built on first use and shared from then on.
Regex caseless(SV p) { return Regex(p, PCRE2_CASELESS); }

size_t digits_in(SV t) { return static_cast<size_t>(std::count_if(t.begin(), t.end(), is_decimal)); }

// Trims both ends and returns a view into the caller's text, so the result lives no longer than
// that text. A word made only of the given characters comes back empty.
SV strip(SV w, SV chars) {
  while (!w.empty() && chars.find(w.front()) != SV::npos) w.remove_prefix(1);
  while (!w.empty() && chars.find(w.back()) != SV::npos) w.remove_suffix(1);
  return w;
}

// A label word alone is not enough: a number word or "#" must follow it, so "Account 12345" does
// not match. In "Member ID: ABC-12345 6789" group 1 is "ABC-12345 6789", because further groups of
// three or four digits are taken in after a single space.
const Regex& ID_INLINE() {
  static const Regex rx = caseless(
      U"\\b(?:employee|emp|empl|member|patient|customer|client|account|acct|policy|subscriber|student|badge|staff"
      U"|personnel|payroll|participant|insured|cardholder|tenant|resident|loan|mrn|medical record|chart|enrollee"
      U"|beneficiary|claimant|borrower|applicant|taxpayer|ssn|passport)\\w*\\h*"
      U"(?:(?:identification|number|nbr|num|no|id|code)\\b|#)\\.?\\h*[:#]?\\h*#?\\h*"
      U"([A-Za-z]{0,4}[\\- ]?\\d[A-Za-z\\d/\\-]{2,}(?: \\d{3,4}(?![\\w/\\-]))*)");
  return rx;
}

// Meant for a full match on a cell's text. The value class admits blanks, so group 1 can end in
// some, which id_cell trims off.
const Regex& ID_CELL() {
  static const Regex rx(U"\\h*([A-Z]{0,3}[\\h\\-]?[A-Z\\d][A-Z\\d\\h\\-/.]{2,24})\\h*");
  return rx;
}

// Group 1 leaves out an opening bracket or "#" and one closing mark. The blank after the value is
// only looked at, not consumed, so it can still serve as the left border of the next value on the
// line.
const Regex& SLOT_VALUE() {
  static const Regex rx(U"(?:^|(?<=\\h))[(#]?([A-Z]{0,3}[\\-#]?\\d[\\dA-Z\\-/.]*\\d)[).,;:]?(?=\\h|\\z)");
  return rx;
}

// Number words that may stand between a label and its value; slot_label steps back over them.
const Regex& SLOT_SKIP() {
  static const Regex rx = caseless(U"(?:no|nr|num|number|id|#|n\u00b0|\u2116)\\.?:?");
  return rx;
}

// Phrases that tie a phone or e-mail to a person, such as "Reference 2 home phone". They veto a
// release in release_nonpersonal_numbers even if the same context also speaks of a group or plan.
const Regex& PERSON_CONTACT() {
  static const Regex rx = caseless(
      U"\\b(?:(?:personal|character|professional)\\h+)?(?:references?|ref|emergency(?:\\h+contact)?|contact person"
      U"|co-?signer|co-?applicant|guarantor|spouse|partner|relative|next of kin|parent|guardian|kin|personal|home"
      U"|cell|mobile)(?:'s)?\\h*(?:#?\\h*\\d\\h*)?(?:(?:home|cell|mobile|work|day|daytime|evening|alt|alternate"
      U"|contact)\\h+)?(?:phone|cell|mobile|tel|telephone|ph|email|e-mail)\\b");
  return rx;
}

// Anchored to the end of the context, so "group" or "plan" counts only when it directly precedes
// the number, with at most a number word between.
const Regex& NONPERS_TAIL() {
  static const Regex rx = caseless(U"\\b(?:group|grp|plan)(?:\\h+(?:no\\.?|number|num|id|#|code))?\\.?\\h*\\z");
  return rx;
}

// An amount with misread cents still counts: "12.5O" matches because after the first decimal digit
// up to two characters of any kind but blanks are accepted.
const Regex& MONEY_LOOSE() {
  static const Regex rx(U"[\\-+(]?\\$?\\d{1,3}(?:,\\d{3})*\\.\\d\\S{0,2}");
  return rx;
}

const Regex& DATE_CELL() {
  static const Regex rx(U"\\d{1,2}[/.\\-]\\d{1,2}(?:[/.\\-]\\d{2,4})?[/.,]?");
  return rx;
}

const Regex& CARD_LEAD() {
  static const Regex rx = caseless(
      U"^\\h*(?:pos(?:\\h+purchase)?|debit\\h+card(?:\\h+purchase)?|checkcard|check\\h+card|card\\h+purchase"
      U"|recurring(?:\\h+payment)?|purchase)\\b");
  return rx;
}

const Regex& ID_HEADER() {
  static const Regex rx = caseless(
      U"\\b(?:driver(?:'?s)?\\h+licen[cs]e|driving\\h+licen[cs]e|licen[cs]e\\h+to\\h+drive|identification\\h+card"
      U"|identity\\h+card|id\\h+card|instruction\\h+permit|learner(?:'?s)?\\h+permit|permis\\h+de\\h+conduire"
      U"|f[\u00fcu]hrerschein|personalausweis|dow[\u00f3o]d\\h+osobisty|prawo\\h+jazdy|rijbewijs|identiteitskaart"
      U"|s[\u00fcu]r[\u00fcu]c[\u00fcu]\\h+belgesi|kimlik\\h+kart|permiso\\h+de\\h+conducci[\u00f3o]n"
      U"|permiso\\h+de\\h+conducir|documento\\h+nacional\\h+de\\h+identidad|carta\\h+d'identit[\u00e0a]"
      U"|patente\\h+di\\h+guida)\\b");
  return rx;
}

// A numbered licence field needs both its number and a known field code, as in "4d DL" or "16
// HGT". A bare number at the start of a line is too common to prove an ID card.
const Regex& ID_FIELD() {
  static const Regex rx = caseless(
      U"^\\h*(?:4[abcd]|3|5|9a?|1[2-9])\\h*[.)]?\\h+(?:no|dl|dob|iss|exp|class|sex|hgt|wgt|eyes|hair|rest|end|dd"
      U"|donor)\\b");
  return rx;
}

const Regex& ID_FIELD_LOOSE() {
  static const Regex rx = caseless(
      U"^\\h*(?:dl|dob|iss|exp|class|sex|hgt|wgt|eyes|hair|rest|end|dd|donor|(?:lic|license)\\h?no)\\b");
  return rx;
}

// Group 1 is the field number and the match ends exactly where the value begins, with an optional
// printed label skipped: in "1 LN SMITH" it ends before "SMITH". The closing lookahead rejects a
// field without a value on its line.
const Regex& ID_NAME_FIELD() {
  static const Regex rx = caseless(
      U"^\\h*([128])\\h*[.)]?\\h+(?:(?:ln|fn|surname|family name|last name|given names|given name|first name|name"
      U"|address|addr|ad)\\b\\h*:?\\h*)?(?=\\S)");
  return rx;
}

// Three ways to recognise the licence number's line: its field number, a licence word with a digit
// somewhere after it, or "no"/"id" leading to at least four digits in a row.
const Regex& ID_NUMBER_ANCHOR() {
  static const Regex rx = caseless(
      U"^\\h*(?:4d|5)\\b|\\b(?:dl|lic|licence|license)\\b(?:\\h*(?:no|#|number))?.*\\d"
      U"|^\\h*(?:no|id)\\.?:?\\h*[A-Za-z\\d\\-]*\\d{4}");
  return rx;
}

const Regex& ID_DOB_ANCHOR() {
  static const Regex rx = caseless(U"^\\h*3[.)]?\\h|\\b(?:dob|date of birth|birth\\h?date)\\b");
  return rx;
}

std::set<std::u32string> word_set(std::initializer_list<const char*> list) {
  std::set<std::u32string> out;
  for (const char* w : list) out.insert(from_utf8(w));
  return out;
}

// A word from this set ends the payee's name but keeps the words already taken, while a word from
// PAYEE_ORG discards the whole payee.
const std::set<std::u32string>& PAYEE_STOP() {
  static const auto set = word_set({"account", "acct", "at", "ccd", "conf", "confirmation", "date", "ending", "for",
                                    "id", "memo", "on", "ppd", "ref", "refs", "tel", "trace", "transaction", "trn",
                                    "txn", "via", "web"});
  return set;
}

const std::set<std::u32string>& PAYEE_ORG() {
  static const auto set = word_set(
      {"account", "acct", "airbnb", "amazon", "amex", "apple", "att", "brokerage", "card", "chase", "checking", "chk",
       "chkg", "citi", "city", "coinbase", "comcast", "county", "credit", "dept", "discover", "doordash", "ebay",
       "electric", "escrow", "etsy", "fidelity", "gas", "geico", "google", "hsa", "internet", "investment",
       "investments", "ira", "irs", "landlord", "loan", "lyft", "mastercard", "mortgage", "my", "netflix", "of", "our",
       "own", "paypal", "payroll", "progressive", "rent", "retirement", "robinhood", "sav", "savings", "schwab", "self",
       "spectrum", "spotify", "state", "treasury", "uber", "utilities", "utility", "vanguard", "venmo", "verizon",
       "visa", "water", "wireless", "xfinity", "your", "zelle"});
  return set;
}

// Reasons that count as evidence in slot_consistency. "slot" is not among them, so covers added by
// that inference are not evidence for further ones.
bool is_slot_type(const std::string& r) {
  static const std::set<std::string> types{"SSN",         "IBAN",          "PHONE",          "TAX_ID",
                                           "PASSPORT",    "ID_NUMBER",     "CREDIT_CARD",    "ACCOUNT_NUMBER",
                                           "DRIVER_LICENSE", "column-id",  "label-value",    "labelled-id"};
  return types.count(r) > 0;
}

// Only covers with these reasons can be dropped by release_nonpersonal_numbers. "column-id",
// "labelled-id" and "slot" covers, for example, stay whatever the context says.
bool is_numeric_type(const std::string& r) {
  static const std::set<std::string> types{"SSN", "PHONE", "TAX_ID", "PASSPORT", "ID_NUMBER", "DATE_OF_BIRTH",
                                           "ACCOUNT_NUMBER", "DRIVER_LICENSE", "label-value"};
  return types.count(r) > 0;
}

}  // namespace

// The match must reach "to" or "from", and its end is where the payee's name starts. Status words
// and numbers may come between, so in "Check #1042 to Jane" it ends just before "Jane".
const Regex& PAYEE() {
  static const Regex rx = caseless(
      U"\\b(?:zelle|venmo|paypal|cash\\h?app|apple\\h?cash|transfer|xfer|trnsfr|trf|wire|check|chk|cheque|p2p|payment"
      U"|pmt|deposit|dep|remittance|sent|received|ach|e-?transfer|interac|money\\h?order)\\b"
      U"(?:\\h+(?:(?:payment|pmt|sent|received|transfer|xfer|online|instant|mobile|out|in|funds|credit|debit|request"
      U"|pd|paid|issued|cleared|posted|written|made|cashed|deposited)\\b|no\\.?\\h*\\d*|#\\h*\\d*|\\d+))*"
      U"\\h+(?:to|from)\\b\\h*:?\\h*");
  return rx;
}

const Regex& MONEY_CELL() {
  static const Regex rx(U"[+\\-]?\\(?\\$?\\h?\\d{1,3}(?:,\\d{3})*\\.\\d{2}\\)?[+\\-]?");
  return rx;
}

void inline_ids(const std::vector<Line>& lines, Covers& cover, CoverInfo& info) {
  for (size_t i = 0; i < lines.size(); ++i) {
    const SV t = lines[i].text;
    for (const Match& m : ID_INLINE().find_all(t)) {
      // The pattern itself asks for a single digit, so "Account no 1st-floor" would match; three
      // digits are required before it is taken for an identifier.
      if (digits_in(m.str(t, 1)) < 3) continue;
      const auto [a, b] = token_bounds(t, m.start(1), m.end(1));
      cover.push_back({i, a, b, "labelled-id"});
      ++info.label_values;
    }
  }
}

// At most five words, so that a sentence mentioning an identifier is not taken for a heading. A
// heading that also carries the "org" kind is refused, since its column would hold an
// organisation's numbers.
bool id_column_header(SV t) {
  if (blank_words(t).size() > 5) return false;
  const auto kinds = label_kinds(t);
  return kinds.count("id") && !kinds.count("org");
}

// Returns the offsets of the identifier when it fills the whole cell, else nothing. " AB 1234 "
// gives 1 to 8: leading blanks fall outside the group and trailing ones are cut here. Fewer than
// four digits is no identifier.
std::optional<std::pair<size_t, size_t>> id_cell(SV t) {
  Match m;
  if (!ID_CELL().full_match(t, &m)) return std::nullopt;
  size_t a = m.start(1), b = m.end(1);
  while (b > a && is_space(t[b - 1])) --b;
  const SV v = t.substr(a, b - a);
  if (digits_in(v) < 4 || std::any_of(v.begin(), v.end(), is_lower)) return std::nullopt;
  return std::pair{a, b};
}

// Covers identifier cells that have no label of their own, on the strength of the column heading
// above them. All cells are classified first, because the climb must tell identifier cells from
// the heading for lines it has not visited yet.
void column_ids(const Layout& layout, Covers& cover, CoverInfo& info) {
  const auto& lines = layout.lines();
  std::vector<std::optional<std::pair<size_t, size_t>>> cells(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) cells[i] = id_cell(lines[i].text);
  const Covers before = cover;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!cells[i]) continue;
    const auto [a, b] = *cells[i];
    // A cell is skipped only if a cover other than "low-confidence" touches it and some cover
    // spans it whole. A cell covered in part, or only for low confidence, still gets its own full
    // entry.
    bool covered = false, whole = false;
    for (const auto& c : before) {
      if (c.line != i) continue;
      if (c.reason != "low-confidence") covered = true;
      if (c.start <= a && c.end >= b) whole = true;
    }
    if (covered && whole) continue;
    // Climb the column over identifier cells, at most 60, to its header.
    std::optional<size_t> header;
    size_t cur = i;
    for (int steps = 0; steps <= 60; ++steps) {
      const auto up = layout.cell_above(cur);
      if (!up) break;
      if (!cells[*up]) {
        header = up;
        break;
      }
      cur = *up;
    }
    // The first cell above that is not an identifier is the only heading tried. If other text
    // interrupts the column, the cells below it are judged by that text and stay open unless it
    // reads as an identifier heading.
    if (!header || !id_column_header(lines[*header].text)) continue;
    cover.push_back({i, a, b, "column-id"});
    ++info.label_values;
  }
}

// Reduces a value to its pattern, "AB-1234" to "AA-9999". Length and punctuation are kept, so
// values with a different number of digits never share a shape.
std::u32string slot_shape(SV v) {
  std::u32string out(v);
  for (char32_t& c : out) {
    if (is_decimal(c)) c = U'9';
    else if (c >= U'A' && c <= U'Z') c = U'A';
  }
  return out;
}

// Finds the word that names the value starting at a. For "Customer No: 12345" the last tokens are
// "Customer" and "No"; "No" is skipped and the normalised "Customer" is returned. Empty means
// unlabelled: nothing is left, the token is not a word, or it is shorter than two characters
// without its dots.
std::u32string slot_label(SV t, size_t a) {
  static const Regex word(U"\\p{L}[\\w'\\-]*\\.?");
  std::vector<SV> tokens;
  const SV before = t.substr(0, std::min(a, t.size()));
  size_t i = 0;
  auto sep = [](char32_t c) { return is_space(c) || c == U':' || c == U'|'; };
  while (i < before.size()) {
    while (i < before.size() && sep(before[i])) ++i;
    const size_t s = i;
    while (i < before.size() && !sep(before[i])) ++i;
    if (i > s) tokens.push_back(before.substr(s, i - s));
  }
  if (tokens.size() > 3) tokens.erase(tokens.begin(), tokens.end() - 3);
  while (!tokens.empty() && SLOT_SKIP().full_match(tokens.back())) tokens.pop_back();
  if (tokens.empty()) return {};
  const SV last = tokens.back();
  if (!word.full_match(last) || strip(last, U".").size() < 2) return {};
  return norm(last);
}

// Extends covers by analogy: if most values of one shape under the same label, or in the same
// column, are already covered, the rest are too. It must run after the rules that make the covers
// it relies on, and without any such cover it does nothing.
void slot_consistency(const Layout& layout, Covers& cover, CoverInfo& info) {
  const auto& lines = layout.lines();
  std::map<size_t, std::vector<std::pair<size_t, size_t>>> ranges;
  for (const auto& c : cover)
    if (is_slot_type(c.reason)) ranges[c.line].emplace_back(c.start, c.end);
  if (ranges.empty()) return;
  struct Value {
    size_t line, start, end;
    bool hit;
  };
  struct Group {
    std::u32string shape;
    std::vector<Value> members;
  };
  std::map<std::pair<std::u32string, std::u32string>, Group> labelled;
  std::vector<Value> cells;
  std::vector<std::u32string> cell_shapes;
  for (size_t i = 0; i < lines.size(); ++i) {
    const SV t = lines[i].text;
    for (const Match& m : SLOT_VALUE().find_all(t)) {
      const size_t a = m.start(1), b = m.end(1);
      if (digits_in(t.substr(a, b - a)) < 4) continue;
      // A value counts as covered only when one range contains all of it. A half-covered value is
      // a miss, and so receives a full cover if its group qualifies.
      bool hit = false;
      for (const auto& [s, e] : ranges[i])
        if (s <= a && e >= b) hit = true;
      const Value v{i, a, b, hit};
      const std::u32string shape = slot_shape(t.substr(a, b - a));
      // Measured from the match's start, not the group's, so that an opening bracket before the
      // value is not mistaken for the label token.
      const std::u32string label = slot_label(t, m.start());
      if (!label.empty()) {
        // Labelled values are grouped wherever they stand on the page; position matters only for
        // the unlabelled ones below.
        auto& g = labelled[{label, shape}];
        g.shape = shape;
        g.members.push_back(v);
        continue;
      }
      const SV before = t.substr(0, m.start()), after = t.substr(m.end());
      // An unlabelled value joins a column only if it stands alone on its line, apart from closing
      // punctuation. A number inside running text says nothing about a column.
      if (!is_blank(before)) continue;
      if (!std::all_of(after.begin(), after.end(), [](char32_t c) { return is_space(c) || SV(U".,;:)").find(c) != SV::npos; }))
        continue;
      cells.push_back(v);
      cell_shapes.push_back(shape);
    }
  }
  // Cells in page order join the first column of their shape they stand under.
  std::vector<size_t> order(cells.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  // Each cell joins the first column that fits, so the outcome depends on the order; sorting by
  // top, then left, makes it follow the page rather than the recogniser's line order.
  std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
    return std::pair{layout.top(cells[x].line), layout.left(cells[x].line)} <
           std::pair{layout.top(cells[y].line), layout.left(cells[y].line)};
  });
  std::vector<Group> columns;
  for (size_t k : order) {
    const size_t li = cells[k].line;
    Group* home = nullptr;
    for (auto& g : columns) {
      if (g.shape != cell_shapes[k]) continue;
      for (const auto& mbr : g.members) {
        const size_t o = mbr.line;
        const double overlap = std::min(layout.right(li), layout.right(o)) - std::max(layout.left(li), layout.left(o));
        // The shared width must be at least half of the narrower cell. Cells at 100-160 and
        // 120-200 share 40, and half of 60 is 30, so they belong together. Any member may provide
        // the match, not just the column's first.
        if (overlap >= 0.5 * std::min(layout.right(li) - layout.left(li), layout.right(o) - layout.left(o))) {
          home = &g;
          break;
        }
      }
      if (home) break;
    }
    // Adding a column can move the others in memory, so this pointer is used only within the
    // current round.
    if (!home) home = &columns.emplace_back(Group{cell_shapes[k], {}});
    home->members.push_back(cells[k]);
  }
  auto act = [&](const Group& g) {
    std::set<size_t> on_lines;
    size_t hits = 0;
    for (const auto& m : g.members) {
      on_lines.insert(m.line);
      if (m.hit) ++hits;
    }
    // Needs three different lines, two covered values and a strict majority. Two covered out of
    // three pass (4 > 3), two out of four do not (4 <= 4).
    if (on_lines.size() < 3 || hits < 2 || 2 * hits <= g.members.size()) return;
    for (const auto& m : g.members)
      if (!m.hit) {
        cover.push_back({m.line, m.start, m.end, "slot"});
        ++info.label_values;
      }
  };
  for (const auto& [key, g] : labelled) act(g);
  for (const auto& g : columns) act(g);
}

// Removes number covers whose surroundings point to a group, plan or other non-personal number.
// The words before the number on its own line are asked first; neighbouring labels and the column
// header are consulted only if those words are few and undecided.
void release_nonpersonal_numbers(const Layout& layout, const Neighbours& nb, Covers& cover) {
  static const Regex earlier_number(U"\\d[\\d\\-./,]*\\h+(?=\\p{L})");
  static const Regex ascii_word(U"[A-Za-z][A-Za-z'.]*");
  static const Regex two_words(U"\\b[A-Za-z]{3,}\\h+[A-Za-z]{3,}\\b");
  const auto& lines = layout.lines();
  auto releases = [](SV ctx) {
    return !is_blank(ctx) && (NONPERS_CTX().contains(ctx) || NONPERS_TAIL().contains(ctx)) &&
           !STRONG_ID_CTX().contains(ctx) && !PERSON_CONTACT().contains(ctx);
  };
  std::erase_if(cover, [&](const CoverEntry& c) {
    if (!is_numeric_type(c.reason)) return false;
    const SV t = lines[c.line].text;
    SV before = t.substr(0, std::min(c.start, t.size()));
    // Words before an earlier number belong to that number. In "Group 12345 Member 6789" the
    // context of 6789 starts at "Member", so "Group" cannot release it.
    const auto numbers = earlier_number.find_all(before);
    if (!numbers.empty()) before = before.substr(numbers.back().end());
    std::vector<SV> words;
    for (const Match& m : ascii_word.find_all(before)) words.push_back(m.str(before));
    if (words.size() > 4) words.erase(words.begin(), words.end() - 4);
    std::u32string inline_ctx;
    for (SV w : words) {
      if (!inline_ctx.empty()) inline_ctx += U' ';
      inline_ctx += w;
    }
    std::vector<std::u32string> contexts;
    // More than two words, or words that already decide either way, are taken as the number's own
    // label, and the rest of the page is not consulted.
    if (words.size() > 2 || STRONG_ID_CTX().contains(inline_ctx) || releases(inline_ctx)) {
      contexts.push_back(inline_ctx);
    } else {
      if (!words.empty()) contexts.push_back(inline_ctx);
      std::vector<size_t> labels = nb.of(c.line);
      if (auto l = layout.left_of(c.line, 40); l && std::find(labels.begin(), labels.end(), *l) == labels.end()) {
        const SV lt = trim(lines[*l].text);
        // The line to the left counts as a label only if it is short and nearly free of digits,
        // and either ends in a colon or has at most nine words. Otherwise running text or another
        // value could decide.
        if (lt.size() <= 70 && digits_in(lt) <= 3 && ((!lt.empty() && lt.back() == U':') || blank_words(lt).size() <= 9))
          labels.push_back(*l);
      }
      if (!labels.empty()) {
        std::u32string joined;
        for (size_t l : labels) {
          if (!joined.empty()) joined += U" | ";
          joined += lines[l].text;
        }
        contexts.push_back(joined);
      }
      std::u32string header = layout.header_above(c.line, c.start, c.end);
      if (!header.empty()) contexts.push_back(std::move(header));
    }
    // One context in favour is enough to release, but a single personal one, in any of them, keeps
    // the cover. With no context at all the cover stays.
    const bool some_release = std::any_of(contexts.begin(), contexts.end(), [&](const auto& x) { return releases(x); });
    const bool personal = std::any_of(contexts.begin(), contexts.end(), [](const auto& x) {
      return STRONG_ID_CTX().contains(x) || PERSON_CONTACT().contains(x);
    });
    if (!some_release || personal) return false;
    if (c.reason == "label-value") {
      // Both limits are clamped: a start beyond the text would make substr throw, and an end
      // before the start would wrap round to a huge length.
      const SV covered = t.substr(std::min(c.start, t.size()), c.end - std::min(c.start, c.end));
      if (two_words.contains(covered)) return false;  // a name in a label value is never released
    }
    return true;
  });
}

// A row counts as a transaction when it holds both an amount and a date, in whichever of its
// lines. All lines of the row are then returned, so the description between them is included.
std::set<size_t> transaction_lines(const std::vector<Line>& lines, const Rows& rows) {
  std::set<size_t> out;
  for (const auto& row : rows.rows) {
    bool money = false, date = false;
    for (size_t i : row)
      for (SV tok : blank_words(lines[i].text)) {
        // Trailing characters outside printable ASCII are cut for the amount test only, so
        // "45.10€" is read as "45.10".
        SV core = tok;
        while (!core.empty() && (core.back() < U'!' || core.back() > U'~')) core.remove_suffix(1);
        if (MONEY_CELL().full_match(core)) money = true;
        if (DATE_CELL().full_match(tok)) date = true;
      }
    if (money && date) out.insert(row.begin(), row.end());
  }
  return out;
}

bool money_row(const std::vector<Line>& lines, const Rows& rows, size_t j) {
  if (j >= rows.row_of.size()) return false;
  for (size_t i : rows.rows[rows.row_of[j]])
    for (SV tok : blank_words(lines[i].text))
      if (MONEY_CELL().full_match(tok) || MONEY_LOOSE().full_match(tok)) return true;
  return false;
}

// Returns the names that follow a payment phrase. In "Zelle payment to Jane Doe Conf# 99" the
// words "Jane" and "Doe" are taken and "Conf#" ends the name because of its "#". Digits, stop
// words and words without a capital end it as well.
std::vector<std::pair<size_t, size_t>> payee_spans(SV s) {
  static const Regex capital_word(U"\\p{Lu}[\\w'.\\-]*");
  std::vector<std::pair<size_t, size_t>> out;
  for (const Match& m : PAYEE().find_all(s)) {
    std::vector<std::pair<size_t, size_t>> taken;
    size_t i = m.end();
    while (i < s.size() && taken.size() < 6) {
      while (i < s.size() && is_space(s[i])) ++i;
      const size_t a = i;
      while (i < s.size() && !is_space(s[i])) ++i;
      if (i == a) break;
      const SV tok = s.substr(a, i - a);
      const SV core = strip(tok, U".,;:()'\"");
      if (core.empty() || digits_in(core) > 0) break;
      if (tok.find_first_of(U"#*@") != SV::npos) break;
      if (PAYEE_STOP().count(norm(core)) || !capital_word.full_match(core)) break;
      // Closing punctuation is left out of the span, while the untrimmed token is kept for the
      // check below, where a comma or semicolon ends the name after this word.
      const SV kept = [&] {
        SV k = tok;
        while (!k.empty() && SV(U".,;:").find(k.back()) != SV::npos) k.remove_suffix(1);
        return k;
      }();
      taken.emplace_back(a, a + kept.size());
      if (tok.back() == U',' || tok.back() == U';') break;
    }
    if (taken.empty()) continue;
    // One organisation word anywhere rejects the whole payee: "transfer to Jane Doe Savings"
    // yields nothing. Dots, apostrophes and hyphens are dropped first so that such spellings can
    // meet the plain entries of the sets.
    const bool organisation = std::any_of(taken.begin(), taken.end(), [&](const auto& r) {
      std::u32string f;
      for (char32_t c : norm(s.substr(r.first, r.second - r.first)))
        if (c != U'.' && c != U'\'' && c != U'-') f += c;
      return PAYEE_ORG().count(f) || ORG_WORDS().count(f) || ORG_NONNAME().count(f) || org_suffixes().count(f);
    });
    if (organisation) continue;
    // Up to six words are read so that a late organisation word is still noticed, but the span
    // ends with the fourth at the latest.
    out.emplace_back(taken.front().first, taken[std::min<size_t>(taken.size(), 4) - 1].second);
  }
  return out;
}

// Takes a number for a shop's only if a word of three letters or more precedes it and nothing on
// the whole line, before or after, speaks of an account, a payee, a strong identifier or a masked
// number.
bool merchant_number(SV t, size_t a) {
  static const Regex shop(U"[A-Za-z]{3,}");
  static const Regex account_words = caseless(
      U"\\b(?:acct|acc|account|card|ending|xfer|transfer|trnsfr|ref|conf|loan|member|sav|chk)\\b");
  static const Regex masked(U"[xX*]{2,}");
  if (!shop.contains(t.substr(0, std::min(a, t.size())))) return false;
  return !STRONG_ID_CTX().contains(t) && !PAYEE().contains(t) && !account_words.contains(t) && !masked.contains(t);
}

// The range a to b is a merchant if the line opens with a card purchase phrase that ends before
// it, and a store number or two closing capitals follow. In "CHECKCARD CORNER BAKERY AUSTIN TX"
// the "TX" confirms "CORNER BAKERY". A payee phrase rules this out, since a person may follow it.
bool card_merchant(SV t, size_t a, size_t b) {
  static const Regex number(U"#\\h?\\d{2,}");
  static const Regex state_end(U"[A-Z]{2}\\h*\\z");
  if (PAYEE().contains(t)) return false;
  Match m;
  if (!CARD_LEAD().search(t, m) || m.end() > a) return false;
  const SV after = t.substr(std::min(b, t.size()));
  return number.contains(after) || state_end.contains(after);
}

// The routing number checksum: digits weighted 3, 7, 1 in turn must sum to a multiple of ten.
// "123456780" gives 3+14+3+12+35+6+21+56+0 = 150 and passes. Nine zeros would pass as well, so
// they are refused separately.
bool aba_ok(SV d) {
  if (d.size() != 9 || !std::all_of(d.begin(), d.end(), [](char32_t c) { return c >= U'0' && c <= U'9'; })) return false;
  static const int weights[] = {3, 7, 1, 3, 7, 1, 3, 7, 1};
  int sum = 0;
  bool zeros = true;
  for (size_t k = 0; k < 9; ++k) {
    sum += weights[k] * static_cast<int>(d[k] - U'0');
    if (d[k] != U'0') zeros = false;
  }
  return !zeros && sum % 10 == 0;
}

// Finds the row of digits at the foot of a cheque, leaves the routing and cheque numbers readable
// and covers the account number. A row qualifies by having at least 14 digits, at most four
// letters and no sign of an amount or date.
void micr_line(const Layout& layout, const Rows& rows, Covers& cover, CoverInfo& info) {
  static const Regex amount(U"\\d\\.\\d{2}\\b");
  static const Regex run_rx(U"\\d{4,}");
  const auto& lines = layout.lines();
  const bool cheque_words =
      std::any_of(lines.begin(), lines.end(), [](const Line& l) { return CHEQUE().contains(l.text); });
  for (const auto& row : rows.rows) {
    std::u32string joined;
    for (size_t i : row) {
      if (!joined.empty()) joined += U' ';
      joined += lines[i].text;
    }
    const size_t letters = static_cast<size_t>(std::count_if(joined.begin(), joined.end(), is_letter));
    if (digits_in(joined) < 14 || letters > 4 || joined.find_first_of(U"$/") != std::u32string::npos ||
        amount.contains(joined))
      continue;
    struct Run {
      size_t line, start, end;
      double x;
    };
    std::vector<Run> runs;
    for (size_t i : row)
      for (const Match& m : run_rx.find_all(lines[i].text))
        runs.push_back({i, m.start(), m.end(), layout.left(i) + static_cast<double>(m.start())});
    // A single run must be long enough to hold a nine-digit routing number and an account number
    // printed together.
    if (runs.empty() || (runs.size() == 1 && runs[0].end - runs[0].start < 15)) continue;
    std::stable_sort(runs.begin(), runs.end(), [](const Run& x, const Run& y) { return x.x < y.x; });
    // The routing number: run index and its offsets inside the run.
    std::optional<std::tuple<size_t, size_t, size_t>> routing;
    for (size_t r = 0; r < runs.size() && !routing; ++r) {
      const SV d = SV(lines[runs[r].line].text).substr(runs[r].start, runs[r].end - runs[r].start);
      // Nine digits must pass the checksum as they are; from 15 on, the first nine are tried with
      // the account number attached. Runs of 10 or 11 may contain symbols misread as digits, so
      // every nine-digit window is tried.
      if (d.size() == 9 && aba_ok(d)) routing = {r, 0, 9};
      else if (d.size() >= 15 && aba_ok(d.substr(0, 9))) routing = {r, 0, 9};
      else if (d.size() == 10 || d.size() == 11)
        for (size_t k = 0; k + 9 <= d.size(); ++k)
          if (aba_ok(d.substr(k, 9))) {
            routing = {r, k, k + 9};
            break;
          }
    }
    if (!routing) {
      if (!cheque_words) continue;
      const size_t len = runs[0].end - runs[0].start;
      // Without a valid checksum the first run is taken for the routing number if it has 9 to 11
      // digits. Otherwise the offsets are all zero, which makes the loop below cover that run from
      // its first digit, provided it is longer than five.
      routing = len >= 9 && len <= 11 ? std::tuple{size_t{0}, size_t{0}, len} : std::tuple{size_t{0}, size_t{0}, size_t{0}};
    }
    // Earlier covers on this row are discarded, since they may hide the routing number; the loop
    // below sets the row's covers anew.
    std::erase_if(cover, [&](const CoverEntry& c) { return std::find(row.begin(), row.end(), c.line) != row.end(); });
    const auto [rr, ra, rb] = *routing;
    for (size_t r = 0; r < runs.size(); ++r) {
      const size_t len = runs[r].end - runs[r].start;
      if (len <= 5) continue;  // the cheque number
      if (r == rr) {
        // At least three digits must remain after the routing number: a 17-digit run is covered
        // from its tenth digit on, while one or two leftovers are treated as stray symbols.
        if (len > rb + 2) cover.push_back({runs[r].line, runs[r].start + rb, runs[r].end, "account"});
        continue;
      }
      cover.push_back({runs[r].line, runs[r].start, runs[r].end, "account"});
      info.add_pii("ACCOUNT_NUMBER");
    }
  }
}

// Covers names, address and unnumbered lines on an identity card. It acts only if the page has a
// card title and at least one field, or two numbered fields, so ordinary pages are left alone.
void id_card(const Layout& layout, Covers& cover, CoverInfo& info) {
  const auto& lines = layout.lines();
  if (lines.empty()) return;
  size_t fields = 0, loose = 0;
  std::u32string all;
  for (const Line& l : lines) {
    if (ID_FIELD().contains(l.text)) ++fields;
    if (ID_FIELD_LOOSE().contains(l.text)) ++loose;
    all += l.text;
    // The line break keeps a title from being pieced together out of two lines, because the
    // patterns allow only horizontal blanks between words.
    all += U'\n';
  }
  if (!((ID_HEADER().contains(all) && fields + loose >= 1) || fields >= 2)) return;
  const double h = median_h(lines);
  for (size_t i = 0; i < lines.size(); ++i) {
    const SV t = lines[i].text;
    Match m;
    if (!ID_NAME_FIELD().search(t, m) || alnum(t.substr(m.end())) < 2 || ID_FIELD().contains(t)) continue;
    const bool address = m.str(t, 1) == U"8";
    cover.push_back({i, m.end(), t.size(), address ? "address" : "PERSON"});
    ++info.label_values;
  }
  static const Regex field_number(U"^\\h*\\d\\h*[.)]?\\h+");
  for (size_t a = 0; a < lines.size(); ++a) {
    if (!ID_NUMBER_ANCHOR().contains(lines[a].text)) continue;
    std::optional<size_t> d;
    for (size_t k = 0; k < lines.size(); ++k) {
      if (!ID_DOB_ANCHOR().contains(lines[k].text)) continue;
      const double dy = layout.cy(k) - layout.cy(a);
      // The birth date must lie below the number by less than ten line heights and start within
      // four of its left edge. With a height of 20 that is under 200 down and at most 80 sideways.
      // The nearest such line wins.
      if (dy <= 0 || dy >= 10 * h || std::abs(layout.left(k) - layout.left(a)) > 4 * h) continue;
      if (!d || layout.cy(k) < layout.cy(*d)) d = k;
    }
    if (!d) continue;
    // Lines between the two anchors must start near their left edges. With edges at 100 and 110
    // and a height of 20, the range is 70 to 170, which leaves out text in other columns.
    const double lo = std::min(layout.left(a), layout.left(*d)) - 1.5 * h;
    const double hi = std::max(layout.left(a), layout.left(*d)) + 3 * h;
    for (size_t k : layout.by_cy(layout.cy(a) + 0.5 * h, layout.cy(*d) - 0.5 * h)) {
      if (k == a || k == *d) continue;
      const SV t = lines[k].text;
      // Half a line height of distance from both anchors keeps out text that shares a row with
      // either of them.
      if (!(layout.cy(k) > layout.cy(a) + 0.5 * h && layout.cy(k) < layout.cy(*d) - 0.5 * h)) continue;
      if (layout.left(k) < lo || layout.left(k) > hi || alnum(t) < 2) continue;
      if (ID_FIELD().contains(t) || ID_HEADER().contains(t)) continue;
      Match m;
      // A single-digit field number stays visible: "2 JOHN" is covered from "JOHN". A house number
      // such as "12" does not match and is covered with its line.
      const size_t from = field_number.search(t, m) ? m.end() : 0;
      cover.push_back({k, from, t.size(), "id-field"});
      ++info.label_values;
    }
    break;  // only the first licence number with a birth date under it
  }
}

}  // namespace tw::ocr
