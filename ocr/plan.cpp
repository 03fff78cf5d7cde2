// The cover plan: detection brought in, then the picture's own rules in order.
#include "ocr/plan.h"

#include <algorithm>
#include <map>
#include <optional>

#include "core/text.h"
#include "detect/pattern_flags.h"
#include "ocr/address_blocks.h"
#include "ocr/layout.h"
#include "ocr/name_rules.h"
#include "ocr/number_rules.h"
#include "ocr/vocabulary.h"

namespace tw::ocr {

namespace {

using SV = std::u32string_view;
using Covers = std::vector<CoverEntry>;

Regex caseless(SV p) { return Regex(p, PCRE2_CASELESS); }

// Cuts from both ends whatever characters stand in chars and leaves those inside the word alone.
// The result is a view into the caller's text, so that text must outlive it.
SV strip(SV w, SV chars) {
  while (!w.empty() && chars.find(w.front()) != SV::npos) w.remove_prefix(1);
  while (!w.empty() && chars.find(w.back()) != SV::npos) w.remove_suffix(1);
  return w;
}

bool has_digit(SV t) { return std::any_of(t.begin(), t.end(), is_decimal); }
size_t words_in(SV t) { return blank_words(t).size(); }
// Blanks around the text are trimmed first, so "Name: " still ends with a colon. Blank text gives
// false.
bool ends_with(SV t, char32_t c) {
  const SV s = trim(t);
  return !s.empty() && s.back() == c;
}

// These kinds get two special treatments: detect replaces their span with the bounds from
// token_bounds, and wrapped_value accepts them across a line join without looking at the words.
bool is_whole_token_type(const std::string& r) {
  static const std::set<std::string> types{"SSN",         "IBAN",           "TAX_ID",        "PASSPORT",
                                           "ID_NUMBER",   "CREDIT_CARD",    "ACCOUNT_NUMBER", "DRIVER_LICENSE"};
  return types.count(r) > 0;
}

// Captures the first word of a line when the token after it holds a digit, passing over a form
// field number. "4b Iss: 12/03/2019" gives "Iss"; "Iss: none" gives nothing, because the lookahead
// finds no digit.
const Regex& LEAD_WORD() {
  static const Regex rx(U"^\\W*(?:\\d{1,2}[a-z]?\\h+)?([A-Za-z]{2,10})\\.?:?\\h+(?=\\S*\\d)");
  return rx;
}

// Takes in misread forms of the word, such as "oate" or "dote". The pattern has no anchors, so
// callers must use full_match, or it would also hit inside longer words.
const Regex& DATE_LIKE() {
  static const Regex rx = caseless(U"[d0o]a[a-z]e|[d0o][a-z]te|dated");
  return rx;
}

// Matches a period such as "01/03/2023 - 31/03/2023", with the years optional. label_values uses
// it as a full match, so a line with more than the period on it is not ruled out here.
const Regex& DATE_RANGE() {
  static const Regex rx = caseless(
      U"\\h*\\d{1,2}[/.\\-]\\d{1,2}(?:[/.\\-]\\d{2,4})?\\h*(?:-|\u2013|to|thru|through)\\h*"
      U"\\d{1,2}[/.\\-]\\d{1,2}(?:[/.\\-]\\d{2,4})?\\h*");
  return rx;
}

// Describes a caption and not running text: at most three words before "signature" or "signed",
// then an optional "of ..." and "/ date". "Patient's signature / Date" fits as a whole.
const Regex& SIG_UNDER() {
  static const Regex rx = caseless(
      U"\\W*(?:[\\p{L}'\\-]+\\h+){0,3}(?:signature|signed)(?:\\h+of\\h+[\\p{L}\\d_'\\h\\-]{2,30})?\\h*"
      U"(?:[/&,|\\-]\\h*date)?\\W*");
  return rx;
}

// The first form wants the word near the end of the text, as in "Job title:". The second lets a
// few unambiguous words open the line with the value already behind them, so "Occupation: clerk"
// matches and "Job: clerk" does not.
const Regex& OCCUPATION_LABEL() {
  static const Regex rx = caseless(
      U"\\b(?:occupation|profession|job|position|title|relationship|relation|role)\\b[^:]{0,20}:?\\h*\\z"
      U"|^\\h*(?:occupation|profession|relationship|relation)\\b");
  return rx;
}

const Regex& ORG_LABEL() {
  static const Regex rx = caseless(
      U"\\b(?:employer|company|carrier|insurer|business|vendor|supplier|bank|firm|organisation|organization|payer"
      U"|plan sponsor|agency|merchant)\\b");
  return rx;
}

const Regex& CARD_PURCHASE() {
  static const Regex rx = caseless(
      U"\\b(?:pos|debit card|checkcard|check card|card purchase|purchase|card \\d{4}|recurring|pos purchase)\\b"
      U"|#\\h?\\d{3,}");
  return rx;
}

const std::set<std::u32string>& DATE_WORD() {
  static const std::set<std::u32string> set{U"date", U"dated", U"dale", U"oate", U"0ate"};
  return set;
}

// Everything one plan works on.
struct Planner {
  const std::vector<Line>& lines;
  HandlerEngine& engine;
  // Members are initialised in the order they are declared, and the initialiser of nb reads rows,
  // so rows has to stay above nb.
  Rows rows;
  Neighbours nb;
  Layout layout;
  // Offsets are half open, counted in characters of the line's own text. Entries may overlap or
  // repeat, and later steps choose what to work on by the reason string, so changing a reason
  // changes which rules see the entry.
  Covers cover;
  CoverInfo info;
  // transaction is empty until check_detected fills it. person_lines is filled by extend_names and
  // name_pairs, thinned by recheck_names and then read by stacked_names.
  std::set<size_t> transaction, person_lines;

  Planner(const std::vector<Line>& l, HandlerEngine& e)
      : lines(l), engine(e), rows(rows_of(l)), nb(neighbours(l, rows)), layout(l) {}

  SV text(size_t i) const { return lines[i].text; }
  // Both offsets are clamped because an entry can reach past the text: unreadable_text covers an
  // empty line as 0 to 1, and here that yields an empty view.
  SV covered(const CoverEntry& c) const {
    const SV t = text(c.line);
    const size_t a = std::min(c.start, t.size());
    return t.substr(a, std::clamp(c.end, a, t.size()) - a);
  }
  void add(size_t line, size_t a, size_t b, std::string reason) { cover.push_back({line, a, b, std::move(reason)}); }
  void add_whole(size_t line, std::string reason) { add(line, 0, text(line).size(), std::move(reason)); }

  // The labels of a line for the inner tests: its neighbours and the nearest line left of it.
  std::vector<size_t> labels_of(size_t line, double max_gap) const {
    std::vector<size_t> out = nb.of(line);
    // The left-hand line may already be among the neighbours. The repeat does no harm, as callers
    // ask just whether some label fits.
    if (auto l = layout.left_of(line, max_gap)) out.push_back(*l);
    return out;
  }

  // ---- steps 2 to 4: detection ---------------------------------------------

  // With `join`, only spans that run across that offset are taken (see
  // wrapped_values).
  void detect(const LineText& lt, std::optional<size_t> join = std::nullopt) {
    if (is_blank(lt.text())) return;
    // The engine reads the text after letterfix, but its offsets are applied to the text before
    // it, so letterfix must keep the character count and positions unchanged.
    for (const Span& span : engine.spans(letterfix(lt.text()))) {
      if (span.etype() == "ORG") continue;
      if (join && !wrapped_value(lt.text(), span, *join)) continue;
      for (const auto& o : lt.to_lines(span.start(), span.end())) {
        size_t a = o.start, b = o.end;
        // Done on the piece's own line rather than the joined text, so an identifier's bounds are
        // not drawn into the label or line it was joined with.
        if (is_whole_token_type(span.etype())) std::tie(a, b) = token_bounds(text(o.line), a, b);
        if (b > a && !is_blank(text(o.line).substr(a, b - a))) add(o.line, a, b, span.etype());
      }
    }
  }

  // The same value can be found as part of the page, of a label pair and of a wrapped pair, so
  // cover may hold it several times. payees_and_pii allows for this when it counts.
  void run_detection() {
    detect(phrase_layout(lines, rows));
    for (const auto& [label, value] : pairs(lines, nb)) {
      LineText lt;
      // The label goes in without a line number and the value with one: the engine gets the label
      // as context, while only the value is tied to a line of the page.
      lt.add(label);
      lt.add(text(value), value);
      detect(lt);
    }
    wrapped_values();
  }

  // A word that may be part of a name: a listed given name, or a word that
  // is no place, no form, job or role word and no ordinary word of the
  // language (a surname list also holds "Drill" and "Room").
  static bool name_like(SV w) {
    const auto& [first, last] = names();
    const std::u32string f = norm(w);
    // A listed given name wins before the exclusions below are tried, so one that is also a place
    // or a common word still counts as name-like.
    if (first.count(f)) return true;
    if (places().count(f) || COMMON().count(f) || STOP().count(f) || TITLES().count(f) || FORM_WORDS().count(f) ||
        JOB_WORDS().count(f) || ROLE_WORDS().count(f))
      return false;
    std::u32string cap = f;  // the word vectors know words in their written case
    if (!cap.empty()) cap[0] = to_upper(std::u32string(1, cap[0]))[0];
    return !ordinary_word(w) && !vocabulary_word(f) && !vocabulary_word(cap);
  }

  // A span found on two lines joined at `join` counts only when it runs
  // across the join and is of a kind a wrap cuts in two: a name (of
  // name-like words only, so that a name does not run on into the next
  // line's job title or goods), a phone number, an e-mail address or an
  // identifier. Addresses are left to the address-block rules, which know
  // an organisation's letterhead from a home address.
  static bool wrapped_value(SV text, const Span& span, size_t join) {
    // join is the offset of the lower line's first character, with the joining blank just before
    // it. For "07825 441" over "907" join is 10, and a span from 0 to 13 has text on both sides. A
    // span that ends at 10 or starts at 9 or later has text on one side at most.
    if (span.start() + 1 >= join || span.end() <= join) return false;
    const std::string& t = span.etype();
    if (t == "PHONE" || t == "EMAIL" || is_whole_token_type(t)) return true;
    if (t != "PERSON") return false;
    static const Regex word(U"\\p{L}[\\p{L}'\u2019\\-]*");
    auto all_names = [&](size_t a, size_t b) {
      const auto tokens = blank_words(text.substr(a, b - a));
      return !tokens.empty() && std::all_of(tokens.begin(), tokens.end(), [&](SV t) {
        const SV w = strip(t, U",.;:()");
        if (!word.full_match(w)) return false;  // "BS35" under a town is no name
        // One capital letter passes as an initial; strip has already taken the full stop off "J.".
        return (w.size() == 1 && is_upper(w[0])) || name_like(w);
      });
    };
    if (span.end() < text.size() && text[span.end()] == U':') return false;  // a label ("Ourref: IHV/rm")
    // Each half must contain words and consist of name-like words alone. The first range stops at
    // join - 1 to leave out the joining blank.
    return all_names(span.start(), join - 1) && all_names(join, span.end());
  }

  // A value that a narrow cell or column wrapped onto the next line ("BANK
  // CREDIT FROM OLUWASEUN" over "ADEYEMI", "07825 441" over "907") reaches
  // detection in two pieces, and the piece that reads as nothing alone stays
  // readable. Each line is read again joined to the line that starts under
  // it, with the same height and no gap beyond ordinary line spacing; only
  // what runs across the join is taken, as each line alone was read already.
  void wrapped_values() {
    for (size_t i = 0; i < lines.size(); ++i) {
      if (is_blank(text(i)) || is_label(text(i))) continue;  // a label and its value are paired already
      const double h = layout.h(i);
      std::vector<size_t> under;
      for (size_t j : layout.by_top(layout.bottom(i) - 0.4 * h, layout.bottom(i) + 0.8 * h)) {
        // The centre must lie more than half a height lower, which keeps out lines of the same row
        // that the overlapping part of the band picks up.
        if (j == i || is_blank(text(j)) || layout.cy(j) <= layout.cy(i) + h / 2) continue;
        const double hj = layout.h(j);
        if (hj > 1.3 * h || h > 1.3 * hj) continue;
        // The lower line may start up to one height left of the upper one, but not beyond its
        // right end, where a different column would begin.
        if (layout.left(j) < layout.left(i) - h || layout.left(j) > layout.right(i)) continue;
        under.push_back(j);
      }
      // Only the next row: with tight spacing the band can reach the line
      // after it, and a name joined to a town two lines down is no wrap.
      double first_top = 0;
      for (size_t k = 0; k < under.size(); ++k)
        first_top = k == 0 ? layout.top(under[k]) : std::min<double>(first_top, layout.top(under[k]));
      for (size_t j : under) {
        // With a height of 20 and candidates at tops 102 and 114, the limit is 112 and the second
        // is left out.
        if (layout.top(j) > first_top + h / 2) continue;
        LineText lt;
        lt.add(text(i), i);
        lt.add(U" ");
        // Must be taken after the blank is added and before the lower line is, since wrapped_value
        // relies on join - 1 being that blank.
        const size_t join = lt.text().size();
        lt.add(text(j), j);
        detect(lt, join);
      }
    }
  }

  // Tells whether a supposed person on a transaction line is really the town of a purchase. A
  // listed place is enough by itself; another single word needs a second sign, either purchase
  // wording on the line or a row that ends in a US state. Payee lines are exempt, because a name
  // there is a person's.
  bool merchant_town(const CoverEntry& c) const {
    if (!transaction.count(c.line) || PAYEE().contains(text(c.line))) return false;
    const std::u32string value(strip(covered(c), U" ,."));
    if (places().count(norm(value))) return true;
    auto words = blank_words(value);
    const SV rest = text(c.line).substr(std::min(c.end, text(c.line).size()));
    // Drops a trailing state code so that a town with its state is judged as one word. This is
    // done only when nothing follows on the line.
    if (words.size() == 2 && US_STATES().count(std::u32string(words[1])) && is_blank(rest)) words.pop_back();
    if (words.size() != 1) return false;
    static const Regex state_end(U"\\h([A-Z]{2})\\h*\\z");
    Match m;
    // The whole row is read, not just this line, because the state may stand in another cell. The
    // match refers to this string by offset, so it is kept in a variable.
    const std::u32string row = layout.row_text(c.line);
    const bool state_row = state_end.search(row, m) && US_STATES().count(std::u32string(m.str(row, 1)));
    return CARD_PURCHASE().contains(text(c.line)) || state_row;
  }

  // Looks for an occupation label among the lines around the value, then in the text before the
  // value on its own line. A label that also mentions a name, such as "Name and title:", does not
  // count, as its value may well be a person.
  bool occupation_value(size_t line, size_t start) const {
    static const Regex name_word = caseless(U"\\bnames?\\b");
    auto occupation = [&](SV s) { return OCCUPATION_LABEL().contains(s) && !name_word.contains(s); };
    for (size_t l : labels_of(line, 18))
      if (occupation(text(l))) return true;
    const SV before = text(line).substr(0, std::min(start, text(line).size()));
    return !is_blank(before) && occupation(before);
  }

  // Needs two signs together: the whole line is one word plus a company form, as in "Harrow Ltd",
  // and a nearby label asks for an organisation. With just one of them this test leaves the person
  // cover in place.
  bool org_label_value(const CoverEntry& c) const {
    static const Regex company_line = caseless(
        U"\\h*\\p{L}[\\p{L}\\d_'\\-]*\\h*&?\\h+(?:co|company|inc|corp|corporation|llc|ltd|plc|gmbh|lp|llp|pllc)\\.?,?\\h*");
    if (!company_line.full_match(text(c.line))) return false;
    for (size_t l : labels_of(c.line, 40))
      if (ORG_LABEL().contains(text(l))) return true;
    return false;
  }

  // The transaction lines must be worked out before the second pass, because merchant_town and the
  // town and postcode rule read them. label_values and payees_and_pii depend on the same set
  // later.
  void check_detected() {
    std::erase_if(cover, [&](const CoverEntry& c) { return !keep_engine_span(lines, c); });
    cover = drop_org_contact(lines, cover);
    transaction = transaction_lines(lines, rows);
    std::erase_if(cover, [&](const CoverEntry& c) {
      // On a transaction line a town or postcode is dropped unless the line also matches the house
      // or the state-and-postcode pattern, which points to an address.
      if ((c.reason == "CITY" || c.reason == "ZIP") && transaction.count(c.line))
        return !HOUSE().contains(text(c.line)) && !STATE_ZIP().contains(text(c.line));
      if (c.reason != "PERSON") return false;
      return merchant_town(c) || occupation_value(c.line, c.start) || org_label_value(c);
    });
  }

  void payees_and_pii() {
    // Remembered so that the number rule below leaves account and ID numbers covered on a line
    // that names a payee.
    std::set<size_t> payee_lines;
    for (size_t i = 0; i < lines.size(); ++i)
      for (const auto& [a, b] : payee_spans(text(i))) {
        add(i, a, b, "payee");
        payee_lines.insert(i);
        ++info.label_values;
      }
    std::erase_if(cover, [&](const CoverEntry& c) {
      if (c.reason != "ID_NUMBER" && c.reason != "ACCOUNT_NUMBER") return false;
      if (!transaction.count(c.line) || payee_lines.count(c.line)) return false;
      const bool person = std::any_of(cover.begin(), cover.end(),
                                      [&](const CoverEntry& p) { return p.line == c.line && p.reason == "PERSON"; });
      return !person && merchant_number(text(c.line), c.start);
    });
    // Counts each distinct text once per line, however many detection passes found it. The reason
    // is not part of the key, so the first entry decides the kind that is counted.
    std::set<std::pair<size_t, std::u32string>> counted;
    for (const auto& c : cover)
      if (counted.insert({c.line, std::u32string(trim(covered(c)))}).second)
        info.add_pii(c.reason == "payee" ? "PERSON" : c.reason);
  }

  // ---- step 5: label values ------------------------------------------------

  bool nonpersonal(SV label) const { return NONPERS_CTX().contains(label) && !STRONG_ID_CTX().contains(label); }

  // Works in two stages per line. First the part after a label on the same line is covered. Then
  // the line as a whole is tried as the value of a neighbouring label, and if it fits, the cells
  // that follow in its row are taken as well.
  void label_values() {
    static const Regex sentence(U"[.!?][)\\]]?\\h*\\z");
    static const Regex birth = caseless(U"birth|dob|born");
    for (size_t i = 0; i < lines.size(); ++i) {
      const SV t = text(i);
      // The offset at which the value begins after the line's own label; a negative result means
      // there is no such label, which is why it stays signed until tested.
      const long lp = label_prefix(t);
      if (lp >= 0) {
        const SV value = t.substr(static_cast<size_t>(lp));
        if (!orgish(value) && !org_contact_value(value)) {
          add(i, static_cast<size_t>(lp), t.size(), "label-value");
          ++info.label_values;
        }
      }
      Match m;
      const bool lead = LEAD_WORD().search(t, m);
      const std::u32string lead_word = lead ? norm(m.str(t, 1)) : std::u32string{};
      // The line's own label outranks its neighbours: if it speaks of something not about the
      // person, no label beside or above can claim the line.
      if (nonpersonal(own_label(t)) || (lead && nonpersonal(lead_word))) continue;
      // A line that opens with a date word, such as "Date 01/02/2020", is taken only when the
      // neighbouring label is about birth.
      const bool date_lead = lead && (DATE_WORD().count(lead_word) || DATE_LIKE().full_match(lead_word));
      for (size_t l : nb.of(i)) {
        const SV lt = text(l);
        if (transaction.count(i) && transaction.count(l)) continue;
        // Cells in two different money rows stand under each other because of the table, not as
        // label and value. Within one row the pairing still holds.
        if (rows.row_of[i] != rows.row_of[l] && money_row(lines, rows, i) && money_row(lines, rows, l)) continue;
        if (date_lead && !birth.contains(lt)) continue;
        // Seven or more words with closing punctuation are running prose. That depends on the line
        // alone, so the loop ends instead of trying the next label.
        if (words_in(t) >= 7 && sentence.contains(t)) break;
        if (!is_label(lt) || is_label(t) || alnum(t) < 2) continue;
        // Form words are a caption or a blank form, but with a digit among them they may be a
        // filled-in value, so such lines stay in play.
        if ((form_words_only(t) && !has_digit(t)) || office_line(t) || orgish(t) || org_contact_value(t) ||
            DATE_RANGE().full_match(t))
          continue;
        if (NOT_PERSON_LABEL().contains(t) && looks_label(t) && !has_digit(t)) continue;
        add_whole(i, "label-value");
        ++info.label_values;
        // A value may be split over several cells. The walk starts at 1 because the line itself is
        // covered already, and it stops at the next label, colon caption or organisation.
        const auto run = layout.row_run(i);
        for (size_t r = 1; r < run.size(); ++r) {
          const SV rt = text(run[r]);
          if (is_label(rt) || (looks_label(rt) && ends_with(rt, U':')) || orgish(rt)) break;
          add_whole(run[r], "label-value");
        }
        // One label is enough; going on would cover and count the same line again for its other
        // labels.
        break;
      }
    }
  }

  // ---- steps 7 to 10 -------------------------------------------------------

  void mrz_lines() {
    static const Regex mrz(U"[A-Z0-9<\u00ab]{25,}");
    for (size_t i = 0; i < lines.size(); ++i) {
      std::u32string bare;
      for (char32_t c : text(i))
        if (!is_space(c)) bare += c;
      if (!mrz.full_match(bare) || std::count_if(bare.begin(), bare.end(), [](char32_t c) { return c == U'<' || c == U'\u00ab'; }) < 3)
        continue;
      add_whole(i, "mrz");
      ++info.mrz_lines;
    }
  }

  bool sig_caption(SV s) const {
    const SV bare = !s.empty() && s.back() == U'.' ? s.substr(0, s.size() - 1) : s;
    return SIG_UNDER().full_match(bare);
  }

  // Tells which lines below a signature label cannot be the name: organisations, captions, form
  // words, office lines, and lines whose own label is neither a person label nor a signature
  // label.
  bool passed_over(size_t k) const {
    const SV t = text(k);
    if (orgish(t) || ends_with(t, U':') || form_words_only(t) || office_line(t)) return true;
    const std::u32string own = own_label(t);
    return !own.empty() && !is_label(own) && !SIGNATURE().contains(own);
  }

  void names_under_signatures() {
    for (size_t r = 0; r < rows.rows.size(); ++r)
      for (size_t i : rows.rows[r]) {
        const SV s = trim(text(i));
        const bool closing = CLOSING().full_match(s);
        if (!closing && !SIGNATURE().contains(s)) continue;
        // More than seven words or a final full stop mean a sentence that merely mentions signing,
        // not a label.
        if (words_in(s) > 7 || (!s.empty() && s.back() == U'.')) continue;
        if (!closing && sig_caption(s) && layout.ink_line_above(i)) continue;  // the line above the caption is step 9's
        const double h = layout.h(i);
        // Under a closing just the next row is read, under a signature label the next two. The
        // second condition keeps the row index inside the table near the end of the page.
        for (size_t up = 1; up <= (closing ? 1u : 2u) && r + up < rows.rows.size(); ++up)
          for (size_t k : rows.rows[r + up]) {
            // For a label 20 high with its bottom at 100 and right end at 300, a name must start
            // above 180 and left of 420.
            if (layout.top(k) >= layout.bottom(i) + 4 * h || layout.left(k) >= layout.right(i) + 6 * h) continue;
            if (passed_over(k)) continue;
            add_whole(k, "signature");
            ++info.signatures;
          }
      }
  }

  void names_over_captions() {
    for (size_t i = 0; i < lines.size(); ++i) {
      const SV s = trim(text(i));
      // A caption ending in a colon has its value beside or below it, so it is not used to look
      // upwards.
      if (!SIG_UNDER().full_match(s) || ends_with(s, U':') || words_in(s) > 6) continue;
      const double h = layout.h(i);
      // The height of the line above is not known yet, so the search uses the tallest line of the
      // page to miss nothing. The exact limit, with that line's own height, follows in the loop.
      for (size_t k : layout.by_bottom(layout.top(i) - 2.2 * std::max(h, layout.max_h()), layout.top(i) + 0.3 * h)) {
        if (k == i || layout.cy(k) >= layout.cy(i)) continue;
        const double hh = std::max(h, layout.h(k));
        if (layout.bottom(k) > layout.top(i) + 0.3 * h || layout.bottom(k) < layout.top(i) - 2.2 * hh) continue;
        // The two must overlap sideways, give or take two caption heights, so that a name in a
        // distant column is not taken.
        if (layout.left(k) >= layout.right(i) + 2 * h || layout.right(k) <= layout.left(i) - 2 * h) continue;
        const SV t = text(k);
        if (orgish(t) || is_label(t) || ends_with(t, U':') || form_words_only(t) || SIG_UNDER().full_match(trim(t)))
          continue;
        add_whole(k, "signature");
        ++info.signatures;
      }
    }
  }

  // Covers what was read too poorly to judge, in three grades: wide marks with no letter or digit,
  // whole lines of low confidence, and single words with one very doubtful character. A line
  // caught by one of the first two is not examined word by word.
  void unreadable_text() {
    // The normal text height is measured on well-read lines alone, since stains and misreadings
    // have odd sizes. With no such line there is nothing to compare with and the step does
    // nothing.
    std::vector<Line> good;
    for (const Line& l : lines)
      if (l.conf >= 0.8 && alnum(l.text) >= 4) good.push_back(l);
    if (good.empty()) return;
    const double mh = median_h(good);
    for (size_t i = 0; i < lines.size(); ++i) {
      const Line& l = lines[i];
      const double h = l.height();
      // With a median height of 20, lines lower than 7 or higher than 70 are left out as specks or
      // large graphics.
      if (h > 3.5 * mh || h < 0.35 * mh) continue;
      const size_t n = alnum(l.text);
      if (n == 0) {
        if (l.width() <= 1.2 * h) continue;
        // The end is at least 1 so that a line with empty text still gets a cover that is not
        // empty.
        add(i, 0, std::max<size_t>(l.text.size(), 1), "unreadable");
        ++info.uncertain_lines;
        continue;
      }
      // Two limits by length: at confidence 0.55 a line with three characters is covered and one
      // with two is not, while at 0.40 two characters are enough if the line is more than twice as
      // wide as high.
      if ((l.conf < 0.62 && n >= 3) || (l.conf < 0.45 && l.width() > 2 * h)) {
        add_whole(i, "low-confidence");
        ++info.uncertain_lines;
        continue;
      }
      const SV t = l.text;
      for (size_t k = 0; k < t.size();) {
        while (k < t.size() && is_space(t[k])) ++k;
        const size_t a = k;
        while (k < t.size() && !is_space(t[k])) ++k;
        if (k == a || alnum(t.substr(a, k - a)) < 3) continue;
        double low = 1;
        // The weakest character decides for the word. The list of character confidences may be
        // shorter than the text, and characters without a value leave the result as it is.
        for (size_t c = a; c < k && c < l.cconf.size(); ++c) low = std::min(low, l.cconf[c]);
        if (low < 0.35) add(i, a, k, "low-confidence");
      }
    }
  }

  // ---- steps 12 to 16: names -------------------------------------------------

  void mark_person_line(size_t line, size_t a, size_t b) {
    const SV t = trim(text(line));
    // A line counts as a person line when the name fills at least 60 percent of its trimmed text:
    // 9 of 12 characters do, 9 of 20 do not.
    if (!t.empty() && double(b - a) >= 0.6 * double(t.size())) person_lines.insert(line);
  }

  void extend_names() {
    const auto& [first, last] = names();
    // add appends to cover, which would invalidate the loop's references, so the loop runs over a
    // copy. Words added here are therefore not grown a second time in this pass.
    const Covers snapshot = cover;
    std::map<size_t, std::vector<Match>> words_of;  // a long line with many names is split once
    for (const auto& c : snapshot) {
      if (c.reason != "PERSON" && c.reason != "propagated") continue;
      const SV t = text(c.line);
      auto found = words_of.find(c.line);
      if (found == words_of.end()) found = words_of.emplace(c.line, WORD().find_all(t)).first;
      const auto& words = found->second;
      std::optional<size_t> lo, hi;
      // Decides whether neighbours that merely look like surnames may join. A detected person
      // qualifies at once; a propagated word must first prove to be a listed name.
      bool known = c.reason == "PERSON";
      for (size_t k = 0; k < words.size(); ++k) {
        if (words[k].end() <= c.start || words[k].start() >= c.end) continue;
        if (!lo) lo = k;
        hi = k;
        const std::u32string f = norm(strip(words[k].str(t), U".,"));
        if (first.count(f) || last.count(f)) known = true;
      }
      if (!lo) continue;
      // Rounded out to whole words just for the person-line measure at the end; the existing cover
      // entry is not widened.
      size_t from = std::min(c.start, words[*lo].start()), to = std::max(c.end, words[*hi].end());
      auto joins = [&](size_t k, int step) {
        const SV w = words[k].str(t);
        if (name_word(w, first, last)) return true;
        return known && surname_like(w, t.substr(words[k].end()), words.size(), step);
      };
      // Allows up to three blanks or commas between words, so "BERG, ANNA" holds together while a
      // wide gap or other punctuation ends the name.
      auto gap_ok = [&](size_t a, size_t b) {
        const SV between = t.substr(a, b - a);
        return between.size() <= 3 &&
               std::all_of(between.begin(), between.end(), [](char32_t ch) { return is_space(ch) || ch == U','; });
      };
      // Walks left word by word, three at most, and stops at the first that does not join, so the
      // name stays contiguous. The loop below does the same to the right.
      for (size_t k = *lo, n = 0; k > 0 && n < 3; --k, ++n) {
        if (!gap_ok(words[k - 1].end(), words[k].start()) || !joins(k - 1, -1)) break;
        add(c.line, words[k - 1].start(), words[k - 1].end(), "PERSON");
        from = words[k - 1].start();
      }
      for (size_t k = *hi, n = 0; k + 1 < words.size() && n < 3; ++k, ++n) {
        const auto& w = words[k + 1];
        if (!gap_ok(words[k].end(), w.start())) break;
        if (company_word_after_name(t, w.start(), w.end(), words[k].str(t), first, last)) break;
        if (!joins(k + 1, 1)) break;
        add(c.line, w.start(), w.end(), "PERSON");
        to = w.end();
      }
      mark_person_line(c.line, from, to);
    }
  }

  void name_pairs() {
    const auto& [first, last] = names();
    if (first.empty() || last.empty()) return;
    for (size_t i = 0; i < lines.size(); ++i) {
      const SV t = text(i);
      const auto words = WORD().find_all(t);
      for (size_t k = 0; k + 1 < words.size(); ++k) {
        // The first two words are tried on a line of any length, later pairs just on lines of up
        // to four words, where a chance pairing is less likely than in prose.
        if (k == 0 && words.size() > 4) continue;
        const SV w1 = words[k].str(t), w2 = words[k + 1].str(t);
        // Just one blank may stand between the words, and a full stop after the first one means an
        // abbreviation or the end of a sentence.
        if (t.substr(words[k].end(), words[k + 1].start() - words[k].end()) != U" " || w1.back() == U'.') continue;
        const SV w2_bare = w2.back() == U'.' ? w2.substr(0, w2.size() - 1) : w2;
        const std::u32string f1 = norm(w1), f2 = norm(w2_bare);
        if (!cap_word(w1) || !cap_word(w2_bare)) continue;
        const bool upper = to_upper(w1) == w1 && to_upper(w2) == w2;
        const bool known2 = first.count(f2) || last.count(f2);
        if ((upper && words.size() > 6) || ORG_WORDS().count(f2)) continue;
        // A form word is accepted as first word if it is also a listed surname, and as second word
        // if it is in either name list.
        if ((FORM_WORDS().count(f1) && !last.count(f1)) || (FORM_WORDS().count(f2) && !known2)) continue;
        if ((!known2 && ordinary_word(f2)) ||
            company_word_after_name(t, words[k + 1].start(), words[k + 1].end(), w1, first, last))
          continue;
        // A listed given name may be followed by another listed name or by any word of four or
        // more letters that passed the tests above. Without a listed given name in front, both
        // words must be listed surnames.
        const bool pair = (first.count(f1) && (last.count(f2) || first.count(f2) || w2_bare.size() >= 4)) ||
                          (last.count(f2) && (first.count(f1) || last.count(f1)));
        if (!pair) continue;
        // The end comes to the start of the second word plus its length without a final full stop,
        // so the stop stays readable.
        const size_t a = words[k].start(), b = words[k].start() + (words[k + 1].start() - words[k].start()) + w2_bare.size();
        add(i, a, b, "PERSON");
        mark_person_line(i, a, b);
      }
    }
  }

  // Takes lines that consist of an optional greeting, one or two words and a closing dash, comma,
  // colon or exclamation mark. The greeting is optional, so the first word must be a listed given
  // name with a capital and must not double as an ordinary, form or title word.
  void greetings() {
    static const Regex greeting = caseless(
        U"\\h*(?:(?:dear|hi|hello|hey|to)\\h+)?(\\p{L}[\\p{L}\\d_'\\-]+)(?:\\h+(\\p{L}[\\p{L}\\d_'\\-]+))?\\h*"
        U"[\\-\u2013\u2014,:!]\\h*");
    const auto& first = names().first;
    for (size_t i = 0; i < lines.size(); ++i) {
      const SV t = text(i);
      Match m;
      if (!greeting.full_match(t, &m) || CLOSING().full_match(trim(t))) continue;
      const SV w = m.str(t, 1);
      const std::u32string f = norm(w);
      if (!is_upper(w[0]) || !first.count(f)) continue;
      if (COMMON().count(f) || FORM_WORDS().count(f) || STOP().count(f) || TITLES().count(f)) continue;
      // A second word is covered along with the given name without a test of its own, as it
      // follows directly in the greeting.
      add(i, m.start(1), m.matched(2) ? m.end(2) : m.end(1), "PERSON");
    }
  }

  // Puts the names added since step 3 through the same test as the engine's spans. It has to run
  // before stacked_names, which would otherwise build on names that do not hold.
  void recheck_names() {
    std::set<size_t> dropped_on;
    std::erase_if(cover, [&](const CoverEntry& c) {
      if (c.reason != "PERSON" || keep_engine_span(lines, c)) return false;
      dropped_on.insert(c.line);
      return true;
    });
    // One dropped name costs the line its standing as a person line, even if another name on it
    // remains.
    for (size_t l : dropped_on) person_lines.erase(l);
  }

  // Finds names through their position: a short line near a known person line. Words that are
  // known name words may lie somewhat further off, while words that merely have the shape of a
  // name in capitals must be directly above or below and aligned.
  void stacked_names() {
    if (person_lines.empty()) return;
    // Skips a form field number such as "1 ", "2." or "4b)", so the cover starts at the value
    // itself.
    static const Regex field(U"^\\d{1,2}[a-z]?(?:[.)]\\h*|\\h+)");
    const auto& [first, last] = names();
    for (size_t r = 0; r < rows.rows.size(); ++r)
      for (size_t i : rows.rows[r]) {
        if (person_lines.count(i)) continue;
        const SV t = text(i);
        Match m;
        size_t a = field.search(t, m) ? m.end() : 0, b = t.size();
        while (a < b && is_space(t[a])) ++a;
        while (b > a && is_space(t[b - 1])) --b;
        const SV value = t.substr(a, b - a);
        std::u32string spaced(value);
        // Commas become blanks so that "BERG,ANNA" splits into two words. One character replaces
        // one, and the offsets a and b belong to the original text anyway.
        std::replace(spaced.begin(), spaced.end(), U',', U' ');
        std::vector<std::u32string> words;
        for (SV w : blank_words(spaced)) words.emplace_back(w);
        if (words.empty() || words.size() > 3) continue;
        const bool lexical =
            std::all_of(words.begin(), words.end(), [&](const auto& w) { return name_word(w, first, last, true); });
        if (!lexical && !caps_name(words)) continue;
        if (form_words_only(value) || occupation_value(i, a)) continue;
        // The place test applies when the value is the whole line. After a field number the value
        // is kept even if it is also a place name.
        if (a == 0 && b == t.size()) {
          std::u32string joined;
          for (const auto& w : words) joined += (joined.empty() ? U"" : U" ") + norm(w);
          if (places().count(joined)) continue;
        }
        const double h = layout.h(i);
        bool near = false;
        for (size_t p : person_lines) {
          const double dy = std::abs(layout.cy(p) - layout.cy(i));
          if (lexical) {
            const size_t pr = rows.row_of[p];
            near = pr + 2 >= r && pr <= r + 2 && dy < 3.5 * h;
          } else {
            near = !has_digit(text(p)) && dy > 0.5 * h && dy < 1.9 * std::max(h, layout.h(p)) &&
                   std::abs(value_x(lines[p]) - value_x(lines[i])) < 1.2 * h;
          }
          if (near) break;
        }
        if (!near) continue;
        // The line is not entered in person_lines, so one stacked name does not become the anchor
        // for the next and the rule cannot creep down the page.
        add(i, a, b, "PERSON");
        ++info.label_values;
      }
  }

  void titles() {
    // The title must end right where the cover begins, with just an optional full stop and blanks
    // between. Case counts, so "miss" in running text is not a title.
    static const Regex title(U"\\b(Mr|Mrs|Ms|Mx|Miss|Dr|Prof|MR|MRS|MS|MX|DR)\\.?\\h+\\z");
    static const std::set<std::string> named{"PERSON", "propagated", "label-value", "signature"};
    const Covers snapshot = cover;
    for (const auto& c : snapshot) {
      if (!named.count(c.reason)) continue;
      const SV before = text(c.line).substr(0, std::min(c.start, text(c.line).size()));
      Match m;
      if (!title.search(before, m)) continue;
      const CoverEntry t{c.line, m.start(1), m.end(1), "title"};
      // Overlapping covers can begin at the same place and lead to the same title, which is then
      // added once.
      if (std::find(cover.begin(), cover.end(), t) == cover.end()) cover.push_back(t);
    }
  }
};

}  // namespace

// The order of steps carries meaning, as each reads what earlier ones left in cover, transaction
// and person_lines. An empty page gives an empty plan. Both arguments are held by reference while
// the plan is made.
CoverPlan plan(const std::vector<Line>& lines, HandlerEngine& engine) {
  if (lines.empty()) return {};
  Planner p(lines, engine);   // 1. rows, neighbours, the line index
  p.run_detection();          // 2. the engine's spans on the page and on every field
  p.check_detected();         // 3. organisations', merchants' and misread spans away
  p.payees_and_pii();         // 4. payees; merchant numbers; the detected values counted
  p.label_values();           // 5. values beside or under a person label
  inline_ids(lines, p.cover, p.info);  // 6. identifiers after their label
  p.mrz_lines();              // 7. machine-readable zones
  p.names_under_signatures(); // 8. names under a signature label or a closing
  p.names_over_captions();    // 9. names over a signature caption
  p.unreadable_text();        // 10. what could not be read
  document_names(lines, p.cover, engine, p.info);  // 11. names the file's text revealed,
  // Comes before extend_names because that step also grows propagated words. Names found by the
  // second run, after the ID card fields, are not grown any more.
  propagate(lines, p.cover, p.info);               //     and wherever else they stand
  p.extend_names();           // 12. names grown into their neighbours
  p.name_pairs();             // 13. pairs of known names
  p.greetings();              // 14. the name after a greeting
  p.recheck_names();          // 15. every name checked again
  p.stacked_names();          // 16. names stacked beside person lines
  id_card(p.layout, p.cover, p.info);  // 17. licence and ID card fields,
  propagate(lines, p.cover, p.info);   //     and their names elsewhere
  address_blocks(p.layout, p.nb, p.cover, p.info);       // 18. home addresses and letterheads,
  release_nonpersonal_numbers(p.layout, p.nb, p.cover);  //     numbers not about the person,
  column_ids(p.layout, p.cover, p.info);                 //     identifier columns,
  slot_consistency(p.layout, p.cover, p.info);           //     the rest of a mostly covered slot,
  micr_line(p.layout, p.rows, p.cover, p.info);          //     the cheque line,
  drop_org_covers(lines, p.cover, engine);               //     organisation phrases
  // Runs last so that titles are added just for names that survived the removal of organisation
  // phrases.
  p.titles();                 // 19. titles before covered names
  return {std::move(p.cover), std::move(p.info)};
}

// Works in two passes: it gathers the words of covered names, then looks for them on every line.
// It can be run again on the same cover, because put skips whatever is already hidden.
void propagate(const std::vector<Line>& lines, Covers& cover, CoverInfo& info) {
  // Letters, digits and apostrophes hold a part together and anything else cuts, so a hyphenated
  // surname yields both halves as separate words.
  static const Regex part_cut(U"[^\\p{L}\\p{Nd}'\u2019]+|_");
  static const Regex word(U"\\p{L}[\\p{L}\\p{Nd}_'\\-]*");
  static const Regex cap_part(U"[A-Z][a-z]+");
  const auto& [first, last] = names();
  std::set<std::u32string> tokens, strong;
  auto parts_of = [&](SV s) {
    std::vector<std::u32string> out;
    size_t from = 0;
    for (const Match& m : part_cut.find_all(s)) {
      if (m.start() > from) out.emplace_back(s.substr(from, m.start() - from));
      from = m.end();
    }
    if (from < s.size()) out.emplace_back(s.substr(from));
    return out;
  };
  for (const auto& c : cover) {
    const SV t = lines[c.line].text;
    const size_t a = std::min(c.start, t.size());
    const SV s = t.substr(a, std::clamp(c.end, a, t.size()) - a);
    const bool digits = std::any_of(s.begin(), s.end(), is_decimal);
    // Longer words from identity card fields are remembered as strong, which lets them match in
    // lower case below even when no name list has them.
    if (c.reason == "id-field" && !digits)
      for (const auto& p : parts_of(s))
        if (p.size() >= 5) strong.insert(norm(p));
    // A person found on a street line may be the name of the street, so its words are not spread
    // over the document.
    if ((c.reason == "PERSON" || c.reason == "propagated") && street_line(t)) continue;
    // Field values are less certain to be names than detected persons, so values with digits are
    // ignored here and words that are places are skipped below.
    const bool field = (c.reason == "label-value" || c.reason == "id-field") && !digits;
    if (!(c.reason == "PERSON" || c.reason == "signature" || c.reason == "payee" || field)) continue;
    for (const auto& p : parts_of(s)) {
      if (p.size() < 3 || !is_letter(p[0])) continue;
      const std::u32string f = norm(p);
      if (field && places().count(f)) continue;
      tokens.insert(f);
    }
  }
  // Stop words are removed even if they are names; form words are removed unless a name list has
  // them. Otherwise one caption caught in a cover would blot out that word everywhere.
  std::erase_if(tokens, [&](const std::u32string& w) {
    return STOP().count(w) || (FORM_WORDS().count(w) && !first.count(w) && !last.count(w));
  });
  if (tokens.empty()) return;
  // What a cover already hides is not covered, nor counted, again: the name's
  // own place and a second run of the rule add nothing.
  auto put = [&](size_t line, size_t a, size_t b, bool count) {
    const bool hidden = std::any_of(cover.begin(), cover.end(),
                                    [&](const CoverEntry& c) { return c.line == line && c.start <= a && c.end >= b; });
    if (hidden) return;
    cover.push_back({line, a, b, "propagated"});
    if (count) ++info.propagated;
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    const SV t = lines[i].text;
    std::u32string search = norm(t);
    // Matches found in the folded text are covered at the same offsets in the original, so both
    // must have equal length. If norm changes the length, plain case folding is tried instead.
    if (search.size() != t.size()) search = casefold(t);
    if (search.size() != t.size()) continue;  // offsets would not hold
    auto strong_enough = [&](const std::u32string& cand, size_t at) {
      // A capital in the original text is enough. In lower case the word needs five letters, must
      // not be an ordinary, form or job word, and must be a listed name or a strong one.
      if (is_upper(t[at])) return true;
      if (cand.size() < 5 || COMMON().count(cand) || FORM_WORDS().count(cand) || JOB_WORDS().count(cand)) return false;
      return first.count(cand) || last.count(cand) || strong.count(cand);
    };
    for (const Match& m : word.find_all(search)) {
      // Tries the whole word, then its hyphen parts, then parts run together. "anna-li-berg" adds
      // 0 to 4, 5 to 7 and, after the last hyphen, 8 to 12.
      std::vector<std::pair<size_t, size_t>> cands{{m.start(), m.end()}};
      const SV w = m.str(search);
      for (size_t from = 0, dash; (dash = w.find(U'-', from)) != SV::npos; from = dash + 1) {
        cands.emplace_back(m.start() + from, m.start() + dash);
        if (w.find(U'-', dash + 1) == SV::npos) cands.emplace_back(m.start() + dash + 1, m.end());
      }
      const SV original = t.substr(m.start(), m.end() - m.start());
      const auto caps = cap_part.find_all(original);
      // Splits words that lost their blank, such as "AnnaBerg". This needs the original text,
      // because the folded one may have lost its capitals.
      if (caps.size() >= 2)
        for (const Match& c : caps) cands.emplace_back(m.start() + c.start(), m.start() + c.end());
      for (const auto& [a, b] : cands) {
        if (b <= a) continue;
        const std::u32string cand = search.substr(a, b - a);
        if (tokens.count(cand) && strong_enough(cand, a)) put(i, a, b, true);
      }
    }
    // Inside a machine-readable zone or an e-mail address.
    for (const auto& tok : tokens)
      for (size_t at = search.find(tok); at != std::u32string::npos; at = search.find(tok, at + 1)) {
        // Widens the hit to the surrounding chunk between blanks, which must contain "<" or "@" to
        // count as a zone or an address.
        size_t cs = at, ce = at + tok.size();
        while (cs > 0 && !is_space(search[cs - 1])) --cs;
        while (ce < search.size() && !is_space(search[ce])) ++ce;
        const SV chunk = SV(search).substr(cs, ce - cs);
        if (chunk.find_first_of(U"<@") == SV::npos) continue;
        const char32_t before = at == 0 ? U' ' : search[at - 1];
        const size_t end = at + tok.size();
        const char32_t after = end < search.size() ? search[end] : U'\0';
        // A separator on one side is enough. In "P<NORBERG<<ANNA" the country code runs straight
        // into "BERG", but the "<" after it settles the match. The end of the line is no
        // separator, while its start is. These hits are covered without being counted.
        if (SV(U"<._ ").find(before) != SV::npos || is_space(before) || (after && SV(U"<@._").find(after) != SV::npos))
          put(i, at, end, false);
      }
  }
}

}  // namespace tw::ocr
