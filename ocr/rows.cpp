// Visual rows, label tests and label/value pairs over one reading's lines.
#include "ocr/rows.h"

#include <algorithm>
#include <numeric>

#include "core/text.h"
#include "detect/pattern_flags.h"
#include "ocr/vocabulary.h"

namespace tw::ocr {

namespace {

using SV = std::u32string_view;

// Boxes are read as left, top, right, bottom with y growing down the page, so the top of a lower
// row minus the bottom of the row above is the blank space between them.
float left(const Line& l) { return l.bbox()[0]; }
float right(const Line& l) { return l.bbox()[2]; }
float top(const Line& l) { return l.bbox()[1]; }
float bottom(const Line& l) { return l.bbox()[3]; }

// Returns a view into the same characters, so the text behind it must outlive the result; text of
// spaces alone gives an empty view.
SV rtrim(SV s) {
  size_t b = s.size();
  while (b > 0 && is_space(s[b - 1])) --b;
  return s.substr(0, b);
}

// Counts the steps from space to non-space, so runs of spaces and spaces at either end add
// nothing.
size_t word_count(SV t) {
  size_t n = 0;
  bool in = false;
  for (char32_t c : t) {
    if (is_space(c)) in = false;
    else if (!in) { in = true; ++n; }
  }
  return n;
}

bool ends_with_colon(SV t) {
  const SV s = trim(t);
  return !s.empty() && s.back() == U':';
}

}  // namespace

// The reference points into entries, or to one shared empty list, so it must not be kept across a
// change to entries or beyond the life of this object.
const std::vector<size_t>& Neighbours::of(size_t line) const {
  static const std::vector<size_t> none;
  for (const auto& [value, labels] : entries)
    if (value == line) return labels;
  return none;
}

void CoverInfo::add_pii(const std::string& etype, int n) {
  for (auto& [type, count] : pii)
    if (type == etype) {
      count += n;
      return;
    }
  pii.emplace_back(etype, n);
}

// Greedy placement: lines are taken by vertical centre and each joins the first open row that
// fits, or else starts a row of its own.
Rows rows_of(const std::vector<Line>& lines) {
  std::vector<size_t> order(lines.size());
  std::iota(order.begin(), order.end(), 0);
  std::vector<double> cy(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) cy[i] = lines[i].cy();
  // Centres are compared exactly, because a tolerance here would not give the consistent order
  // that sorting needs. Nearly level lines are brought together below instead.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (cy[a] != cy[b]) return cy[a] < cy[b];
    return left(lines[a]) < left(lines[b]);
  });
  Rows out;
  for (size_t i : order) {
    const Line& l = lines[i];
    bool placed = false;
    // Only the last four rows are open: a line far below cannot join a row above.
    const size_t from = out.rows.size() > 4 ? out.rows.size() - 4 : 0;
    for (size_t r = from; r < out.rows.size() && !placed; ++r) {
      // The first line placed stands for the whole row, so a row cannot creep down the page from
      // member to member. With heights 20 and 24 the centres must differ by less than 10.
      const Line& first = lines[out.rows[r].front()];
      if (std::abs(cy[out.rows[r].front()] - cy[i]) >= 0.5 * std::min(first.height(), l.height())) continue;
      // The line must lie beside every member of the row, not over one; an overlap of up to 2 is
      // forgiven because boxes often touch.
      const bool clear = std::all_of(out.rows[r].begin(), out.rows[r].end(), [&](size_t m) {
        return right(lines[m]) <= left(l) + 2 || left(lines[m]) >= right(l) - 2;
      });
      if (!clear) continue;
      out.rows[r].push_back(i);
      placed = true;
    }
    if (!placed) out.rows.push_back({i});
  }
  out.row_of.assign(lines.size(), 0);
  for (size_t r = 0; r < out.rows.size(); ++r) {
    // Sorting by left edge waits until all lines are placed, since placement relies on the front
    // of a row being its first line.
    std::stable_sort(out.rows[r].begin(), out.rows[r].end(),
                     [&](size_t a, size_t b) { return left(lines[a]) < left(lines[b]); });
    for (size_t i : out.rows[r]) out.row_of[i] = r;
  }
  return out;
}

LineText phrase_layout(const std::vector<Line>& lines, const Rows& rows) {
  LineText t;
  // A paragraph break reads as a blank line, as in a text file, so the rules
  // that walk up a block of lines (whose company a number belongs to) stop
  // there: rows more than a line's height apart, or more than 1.6 times the
  // page's usual distance between rows (recognisers' boxes differ in how
  // much room they leave around the letters).
  auto top = [&](const std::vector<size_t>& row) {
    float y = lines[row.front()].bbox()[1];
    for (size_t i : row) y = std::min(y, lines[i].bbox()[1]);
    return y;
  };
  auto bottom = [&](const std::vector<size_t>& row) {
    float y = lines[row.front()].bbox()[3];
    for (size_t i : row) y = std::max(y, lines[i].bbox()[3]);
    return y;
  };
  auto height = [&](const std::vector<size_t>& row) {
    double h = lines[row.front()].height();
    for (size_t i : row) h = std::min(h, lines[i].height());
    return h;
  };
  // Distance from each row to the one above, between the centres of their leftmost lines; row 0
  // has none and keeps 0.
  std::vector<double> pitch(rows.rows.size(), 0);
  for (size_t r = 1; r < rows.rows.size(); ++r)
    pitch[r] = lines[rows.rows[r].front()].cy() - lines[rows.rows[r - 1].front()].cy();
  // Leaves out the 0 of the first row, which would pull the median down; the min keeps the range
  // valid when there are no rows.
  std::vector<double> usual(pitch.begin() + std::min<size_t>(1, pitch.size()), pitch.end());
  double median = 0;
  // A single distance would only be compared with itself, so with fewer than three rows the median
  // stays 0 and the distance test is off.
  if (usual.size() >= 2) {
    std::nth_element(usual.begin(), usual.begin() + static_cast<long>(usual.size() / 2), usual.end());
    median = usual[usual.size() / 2];
  }
  for (size_t r = 0; r < rows.rows.size(); ++r) {
    const auto& row = rows.rows[r];
    if (r > 0) {
      const auto& above = rows.rows[r - 1];
      // Measured against the smallest line of the two rows: with heights 20 and 30 the blank space
      // must exceed 18.
      const bool gap = top(row) - bottom(above) > 0.9 * std::min(height(above), height(row));
      // The row above has already ended with a line break, so this second one makes the blank
      // line. With a median of 30, a distance above 48 is enough.
      if (gap || (median > 0 && pitch[r] > 1.6 * median)) t.add(U"\n");
    }
    for (size_t k = 0; k < row.size(); ++k) {
      if (k > 0) {
        const Line& a = lines[row[k - 1]];
        const Line& b = lines[row[k]];
        // Cells far apart stay apart, so no phrase runs across columns.
        t.add(left(b) - right(a) < 1.2 * std::min(a.height(), b.height()) ? U" " : U"\n");
      }
      // The line index goes in with the text so that positions in the layout can be traced back to
      // the line; separators are added without one.
      t.add(lines[row[k]].text, row[k]);
    }
    t.add(U"\n");
  }
  return t;
}

// A loose test of shape alone: up to 70 characters, at most three digits, and either a closing
// colon or no more than nine words. Whether the words name a person's detail is left to is_label.
bool looks_label(SV text) {
  const SV t = trim(text);
  if (t.empty() || t.size() > 70) return false;
  if (std::count_if(t.begin(), t.end(), is_decimal) > 3) return false;
  return t.back() == U':' || word_count(t) <= 9;
}

// The strict test, on wording. Money labels, company endings and an at sign rule a text out before
// the person words are looked at.
bool is_label(SV text) {
  static const Regex company(U"\\b(?:llc|inc|ltd|corp|llp|pllc|plc|gmbh)\\b\\.?", PCRE2_CASELESS);
  static const Regex person_anyway(U"\\b(?:signature|date of birth|ssn|social security)\\b", PCRE2_CASELESS);
  const SV t = trim(text);
  if (t.empty() || t.size() > 70) return false;
  if (MONEY_LABEL().contains(t)) return false;
  if (t.find(U'@') != SV::npos || company.contains(t)) return false;
  // The exception lifts this one exclusion only: a text naming a signature or a birth date goes on
  // to the last test, but a money or company match above has already ended it.
  if (NOT_PERSON_LABEL().contains(t) && !person_anyway.contains(t)) return false;
  return PERSON_LABEL().contains(t);
}

// The lookahead demands a value without taking its first character, so the end of the match is
// where the value starts: 6 in "Name: Ann", if "Name" passes is_label. A label with nothing after
// its colon gives -1.
long label_prefix(SV text) {
  static const Regex rx(U"^\\s*([^:]{2,40}):\\s*(?=\\S)");
  Match m;
  if (!rx.search(text, m) || !is_label(m.str(text, 1))) return -1;
  return static_cast<long>(m.end());
}

Neighbours neighbours(const std::vector<Line>& lines, const Rows& rows) {
  Neighbours nb;
  for (size_t r = 0; r < rows.rows.size(); ++r) {
    const auto& row = rows.rows[r];
    for (size_t k = 0; k < row.size(); ++k) {
      const size_t i = row[k];
      const Line& l = lines[i];
      // A line that ends with a colon is a label itself and never gets labels of its own.
      if (!rtrim(l.text).empty() && rtrim(l.text).back() == U':') continue;
      const double h = l.height();
      std::vector<size_t> labels;
      if (k > 0) {
        const Line& p = lines[row[k - 1]];
        const double gap = left(l) - right(p);
        // The surer the label, the farther it may stand. At a line height of 20, a text of label
        // shape must be nearer than 60, a person label nearer than 320, and one ending with a
        // colon may be at any distance.
        if (looks_label(p.text) && (ends_with_colon(p.text) || gap < 3 * h || (is_label(p.text) && gap < 16 * h)))
          labels.push_back(row[k - 1]);
      }
      // The second row up is tried only when the first has no line overlapping this one closely
      // enough; a candidate that is found but refused still ends the search.
      for (size_t up = 1; up <= 2 && up <= r; ++up) {
        const auto& above = rows.rows[r - up];
        std::optional<size_t> best;
        for (size_t j : above) {
          const Line& a = lines[j];
          if (!(left(a) < right(l) && right(a) > left(l))) continue;
          if (top(l) - bottom(a) >= 2.2 * h) continue;
          // Among overlapping lines the one whose left edge is nearest wins, as stacked labels and
          // values tend to be aligned; on a tie the left one stays.
          if (!best || std::abs(left(a) - left(l)) < std::abs(left(lines[*best]) - left(l))) best = j;
        }
        if (!best) continue;
        const Line& a = lines[*best];
        const SV t = trim(a.text);
        // A colon before the end, as in "Name: Ann", means the line above already carries its own
        // value and does not label this one.
        const bool inner_colon = t.size() > 1 && t.substr(0, t.size() - 1).find(U':') != SV::npos;
        bool inline_label = false;
        if (ends_with_colon(a.text)) {
          // An inline label has its own value to its right on its row.
          const auto& arow = rows.rows[rows.row_of[*best]];
          const auto pos = std::find(arow.begin(), arow.end(), *best);
          // At a label height of 20, a cell starting less than 240 to the right takes the label,
          // so the line below does not get it too.
          if (pos + 1 != arow.end() && left(lines[*(pos + 1)]) - right(a) < 12 * a.height()) inline_label = true;
        }
        if (looks_label(a.text) && !inner_colon && !inline_label) labels.push_back(*best);
        break;
      }
      if (!labels.empty()) nb.entries.emplace_back(i, std::move(labels));
    }
  }
  return nb;
}

// A value with a label beside it and another above yields two pairs, the left label first.
std::vector<std::pair<std::u32string, size_t>> pairs(const std::vector<Line>& lines, const Neighbours& nb) {
  std::vector<std::pair<std::u32string, size_t>> out;
  for (const auto& [value, labels] : nb.entries) {
    if (is_blank(lines[value].text)) continue;
    for (size_t label : labels) {
      SV t = trim(lines[label].text);
      // The colon is removed before ": " is added, so "Name" and "Name:" give the same text.
      if (!t.empty() && t.back() == U':') t.remove_suffix(1);
      out.emplace_back(std::u32string(t) + U": ", value);
      // Checked after each pair, so the list stops at the limit even between two labels of one
      // value.
      if (out.size() == MAX_PAIRS) return out;
    }
  }
  return out;
}

size_t alnum(SV text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char32_t c) { return is_letter(c) || is_decimal(c); }));
}

std::optional<char32_t> lookalike_digit(char32_t c) {
  switch (c) {
    case U'O': case U'o': return U'0';
    case U'I': case U'l': case U'|': return U'1';
    case U'S': return U'5';
    case U'B': return U'8';
    default: return std::nullopt;
  }
}

// Works on unbroken runs of digits and look-alikes and swaps character for character, so offsets
// stay valid.
std::u32string digitfix(SV text) {
  std::u32string out(text);
  auto is_digit09 = [](char32_t c) { return c >= U'0' && c <= U'9'; };
  size_t i = 0;
  while (i < out.size()) {
    if (!is_digit09(out[i]) && !lookalike_digit(out[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    size_t digits = 0;
    while (j < out.size() && (is_digit09(out[j]) || lookalike_digit(out[j]))) digits += is_digit09(out[j++]);
    const size_t len = j - i;
    // True digits must dominate before letters are changed: "12O4" has 3 of 4 and becomes "1204",
    // "1OO4" has only 2 and stays. A run of 6 needs 4 true digits.
    if (len >= 4 && digits >= 3 && digits * 10 >= len * 6)
      for (size_t k = i; k < j; ++k)
        if (auto d = lookalike_digit(out[k])) out[k] = *d;
    i = j;
  }
  return out;
}

// Every test reads text and every change goes to out, so one repair cannot set off another, and an
// index means the same place in both.
std::u32string letterfix(SV text) {
  std::u32string out(text);
  auto letter = [&](size_t k) { return k < text.size() && is_letter(text[k]); };
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == U'_' && i > 0 && text[i - 1] == U':') out[i] = U' ';  // "number:_QMC-K44"
    if (text[i] != U'0') continue;
    // A zero after a digit or letter does not start a word, which keeps the zero of "10'A" a
    // number.
    const bool word_start = i == 0 || !(is_letter(text[i - 1]) || is_decimal(text[i - 1]));
    if (word_start && i + 2 < text.size() && (text[i + 1] == U'\'' || text[i + 1] == U'’') && is_upper(text[i + 2]))
      out[i] = U'O';
    else if (word_start && i >= 2 && text[i - 1] == U' ' && i + 3 < text.size() && text[i + 1] == U' ' &&
             is_upper(text[i + 2]) && letter(i + 3)) {
      // An Irish "Ó" read as a lone zero between a capitalised given name and
      // the surname ("Niamh 0 Suilleabháin").
      size_t a = i - 1;
      while (a > 0 && letter(a - 1)) --a;
      // The word before must have at least two letters and start with a capital, so a lone initial
      // is not taken for a given name.
      if (a + 1 < i - 1 && is_upper(text[a]) && (a == 0 || !is_decimal(text[a - 1]))) out[i] = U'O';
    }
    else if (i > 0 && letter(i - 1) && letter(i + 1)) {
      // Only in a word of letters: a code or postcode ("SW1A0AA") has other digits.
      size_t a = i, b = i + 1;
      while (a > 0 && (is_letter(text[a - 1]) || is_decimal(text[a - 1]))) --a;
      while (b < text.size() && (is_letter(text[b]) || is_decimal(text[b]))) ++b;
      // The case follows the neighbours: "D0B" gets a capital O, "J0hn" a small one.
      if (std::all_of(text.begin() + a, text.begin() + b, [](char32_t c) { return !is_decimal(c) || c == U'0'; }))
        out[i] = is_upper(text[i - 1]) && is_upper(text[i + 1]) ? U'O' : U'o';
    }
  }
  // A letter read for a digit inside a numeric date ("born 19/l1/1991"): the
  // date's three parts with one separator, and at least four true digits.
  static const Regex date(
      U"(?<![\\p{L}\\p{Nd}])[0-9OolI|]{1,2}([/.-])[0-9OolI|]{1,2}\\1[0-9OolI|]{2,4}(?![\\p{L}\\p{Nd}])");
  for (const Match& m : date.find_all(text)) {
    const size_t digits = std::count_if(text.begin() + m.start(), text.begin() + m.end(), is_decimal);
    // "l1/O1/2O" has only three true digits and is left alone, while "19/l1/1991" has seven.
    if (digits < 4) continue;
    for (size_t k = m.start(); k < m.end(); ++k)
      if (auto d = lookalike_digit(text[k])) out[k] = *d;
  }
  // A capital whose small letter has the same shape, read small at the start
  // of a street's name between its house number and a capitalised word
  // ("7 willow Lane"): no rule finds a street named in small letters.
  static const Regex street_name(U"(?<![\\p{L}\\p{Nd}])\\d{1,5}[A-Za-z]?\\h+\\K[cosvwxz](?=\\p{Ll}+\\h+\\p{Lu})");
  // \K drops the house number from the match, so its start is the small letter itself. The pattern
  // admits only plain a to z there, so the fixed shift to capitals holds.
  for (const Match& m : street_name.find_all(text)) out[m.start()] = static_cast<char32_t>(text[m.start()] - U'a' + U'A');
  return out;
}

// For an even count the upper of the two middle heights is taken: 10, 12, 18, 20 gives 18.
double median_h(const std::vector<Line>& lines) {
  if (lines.empty()) return 20;
  std::vector<double> h;
  for (const Line& l : lines) h.push_back(l.height());
  std::sort(h.begin(), h.end());
  return h[h.size() / 2];
}

const Regex& WORD() {
  static const Regex rx(U"\\p{L}[\\p{L}\\p{Nd}_'\\-]*\\.?");
  return rx;
}

const Regex& SIGNATURE() {
  static const Regex rx(U"\\b(?:signature|signed|sign here|signatory|autograph)\\b", PCRE2_CASELESS);
  return rx;
}

// Must fit the whole line with at most one closing mark, so "Thanks for your order" is no closing.
const Regex& CLOSING() {
  static const Regex rx(
      U"^(?:yours (?:sincerely|faithfully|truly)|sincerely|regards|kind regards|best regards|warm regards"
      U"|best wishes|respectfully|cordially|with thanks|many thanks|thanks|thank you|signed|signature)[,.!:]?\\z",
      PCRE2_CASELESS);
  return rx;
}

// The blanks are optional because recognisers drop them: "PAYTOTHEORDER" matches too.
const Regex& CHEQUE() {
  static const Regex rx(U"pay\\s?to\\s?the\\s?order|\\border\\s?of\\b|\\bpay\\s?to\\b", PCRE2_CASELESS);
  return rx;
}

}  // namespace tw::ocr
