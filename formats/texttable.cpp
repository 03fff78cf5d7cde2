// Finding tables in plain text by their layout, and realigning their columns.
#include "formats/texttable.h"

#include <algorithm>
#include <map>

#include "core/regex.h"
#include "core/text.h"

namespace tw {
namespace {

// Splits lines into cells and gaps, held as half-open offset ranges, and groups neighbouring lines
// with equal cell counts into tables. One finder takes Markdown blocks and longer listings, the
// other a header over one or two rows, and the gap starts of both are merged into one set. Table
// offsets point into the text that was searched, so realigning needs that same text as its
// original next to the edited one. It then splits the lines of both again and pads the new cells
// out to the old columns. Nothing but the compiled patterns is kept between calls.
struct LineCells {
  std::vector<Range> cells;
  std::vector<Range> gaps;
};

bool is_blank_char(char32_t c) { return c == ' ' || c == '\t'; }

// Cells of a blank-aligned or tabbed line [ls, le).
LineCells aligned_cells(std::u32string_view t, size_t ls, size_t le) {
  LineCells r;
  size_t e = le;
  while (e > ls && is_space(t[e - 1])) --e;
  size_t s = ls;
  while (s < e && is_space(t[s])) ++s;
  // A blank line returns no cells at all; other lines return one cell more than gaps, which
  // callers rely on when they test the cell count.
  if (s >= e) return r;
  size_t cell = s;
  // A single space stays inside a cell, while two spaces or a tab open a gap. "Last name   First
  // name" gives cells [0,9) and [12,22) with the gap [9,12).
  for (size_t i = s; i < e;) {
    size_t j = i;
    if (t[i] == '\t') {
      while (j < e && is_blank_char(t[j])) ++j;
    } else if (t[i] == ' ' && i + 1 < e && t[i + 1] == ' ') {
      while (j < e && t[j] == ' ') ++j;
      while (j < e && t[j] == '\t') ++j;
    } else {
      ++i;
      continue;
    }
    r.cells.emplace_back(cell, i);
    r.gaps.emplace_back(i, j);
    cell = i = j;
  }
  r.cells.emplace_back(cell, e);
  return r;
}

// Cells of a Markdown line: stretches between unescaped bars, narrowed to
// their text; an all-blank stretch gives an empty cell at its first character.
std::vector<Range> markdown_cells(std::u32string_view t, size_t ls, size_t le) {
  std::vector<size_t> bars;
  // The test for the line start comes first so that t[i - 1] is not read before the line. Text
  // before the first bar or after the last one belongs to no cell.
  for (size_t i = ls; i < le; ++i)
    if (t[i] == '|' && (i == ls || t[i - 1] != '\\')) bars.push_back(i);
  std::vector<Range> cells;
  for (size_t k = 0; k + 1 < bars.size(); ++k) {
    size_t s = bars[k] + 1, e = bars[k + 1];
    size_t a = s, b = e;
    while (a < b && is_blank_char(t[a])) ++a;
    while (b > a && is_blank_char(t[b - 1])) --b;
    // Both ends move back to the stretch's start, so "| a |  |" gives [2,3) and the empty [5,5),
    // and the cell count still matches the other lines.
    if (a == b) a = b = s;
    cells.emplace_back(a, b);
  }
  return cells;
}

// A rule needs strokes of at least three equal characters: "|---|:---:|" is one, "|--|" is not.
const Regex& rule_rx() {
  // Possessive throughout: a long run of one character is one stroke, never
  // split into shorter ones, or a line that ends in anything else would be
  // tried every way its runs can be cut.
  static const Regex rx(U"[ \\t|+:]*+(?:(?:-{3,}+|={3,}+|_{3,}+)[ \\t|+:]*+)++");
  return rx;
}
const Regex& md_line_rx() {
  static const Regex rx(U"[ \\t]*\\|.*\\|[ \\t]*");
  return rx;
}
// Group 1 is a label of one to four words with an optional full stop. The lookahead wants a digit
// in the run of non-blank characters that follows, without consuming it, so the match ends where
// the value starts: in "Invoice No. 4711" the label is "Invoice No." and the match ends at 12.
const Regex& inline_rx() {
  // A word is taken whole: ending it early can never bring a digit nearer,
  // and a cell of one long word would be tried at every letter.
  static const Regex rx(U"(\\p{L}++(?:[ .'\u2019/\\-]+\\p{L}++){0,3}\\.?)[ \\t]*(?:[:#][ \\t]*)?(?=[^\\s]*\\d)");
  return rx;
}

bool is_rule(std::u32string_view line) { return rule_rx().full_match(line); }
bool is_md(std::u32string_view line) { return md_line_rx().full_match(line); }

// Line ends leave out the line feed and a carriage return before it: "a\r\nb" gives [0,1) and
// [3,4). Text ending in a line feed yields a last empty line, and empty text yields one empty
// line.
std::vector<Range> split_lines(std::u32string_view t) {
  std::vector<Range> lines;
  size_t s = 0;
  while (true) {
    size_t nl = t.find(U'\n', s);
    size_t e = nl == std::u32string_view::npos ? t.size() : nl;
    size_t ce = e > s && t[e - 1] == '\r' ? e - 1 : e;
    lines.emplace_back(s, ce);
    if (nl == std::u32string_view::npos) break;
    s = nl + 1;
  }
  return lines;
}

// Every column after the first lines up by start or by end column in two
// thirds of the lines (and at least 3).
bool columns_line_up(const std::vector<LineCells>& rows, const std::vector<size_t>& line_starts) {
  // Rows must be non-empty and share one cell count, as the block built in find_tables does.
  size_t n = rows[0].cells.size();
  for (size_t col = 1; col < n; ++col) {
    size_t best = 0;
    // Side 0 compares cell starts, which suits left-aligned text; side 1 compares ends, which
    // suits right-aligned numbers of differing widths.
    for (int side = 0; side < 2; ++side) {
      std::vector<size_t> cols;
      for (size_t r = 0; r < rows.size(); ++r) {
        const Range& c = rows[r].cells[col];
        cols.push_back((side == 0 ? c.first : c.second) - line_starts[r]);
      }
      std::map<size_t, size_t> freq;
      for (size_t c : cols) ++freq[c];
      size_t mode = cols[0], top = 0;
      for (size_t c : cols)
        if (freq[c] > top) top = freq[c], mode = c;
      size_t within = 0;
      // One column off still counts. Adding 1 on either side instead of subtracting keeps the
      // unsigned values from wrapping at column 0. Starts 20, 20, 21, 25 have mode 20 and three
      // within reach.
      for (size_t c : cols) within += (c + 1 >= mode && c <= mode + 1);
      best = std::max(best, within);
    }
    // Multiplying avoids rounding: 4 rows need 3 in line, 5 rows need 4. Three rows need all 3,
    // because of the fixed minimum.
    if (best * 3 < rows.size() * 2 || best < 3) return false;
  }
  return true;
}

std::u32string text_of(std::u32string_view t, Range r) { return std::u32string(t.substr(r.first, r.second - r.first)); }

}  // namespace

bool heady(const std::vector<std::u32string>& cells) {
  size_t filled = 0, no_digit = 0;
  for (const auto& c : cells) {
    if (is_blank(c)) continue;
    ++filled;
    size_t digits = 0, letters = 0;
    for (char32_t ch : c) digits += is_decimal(ch), letters += is_letter(ch);
    if (c.size() > 40 || c.find(U'@') != std::u32string::npos) return false;
    if (digits && (digits > 2 || letters < 3)) return false;
    if (!letters) return false;
    no_digit += digits == 0;
  }
  // More than half of the filled cells must be free of digits; a line with no filled cell is no
  // header.
  return filled && no_digit * 2 > filled;
}

std::vector<Table> find_tables(std::u32string_view t, size_t min_rows, size_t max_lines) {
  std::vector<Table> out;
  // Without a double space, a tab or a bar no line can have two cells, so the text need not be
  // split.
  if (t.find(U"  ") == std::u32string_view::npos && t.find(U'\t') == std::u32string_view::npos &&
      t.find(U'|') == std::u32string_view::npos)
    return out;
  std::vector<Range> lines = split_lines(t);
  if (lines.size() > max_lines) return out;
  auto line = [&](size_t i) { return t.substr(lines[i].first, lines[i].second - lines[i].first); };

  size_t i = 0;
  while (i < lines.size()) {
    auto l = line(i);
    bool md = is_md(l);
    // A Markdown rule such as "|---|" also matches is_rule, so it is let through here to stay part
    // of its Markdown block.
    if (is_blank(l) || (!md && is_rule(l))) {
      ++i;
      continue;
    }
    if (md) {
      size_t j = i;
      while (j < lines.size() && is_md(line(j))) ++j;
      std::vector<size_t> body;
      for (size_t k = i; k < j; ++k)
        if (!is_rule(line(k))) body.push_back(k);
      // A rule as second line marks the first as header. A header and one row then suffice, where
      // a block without that rule needs three lines.
      bool headed = j - i >= 2 && is_rule(line(i + 1));
      size_t n = markdown_cells(t, lines[i].first, lines[i].second).size();
      bool ok = n >= 2 && body.size() >= (headed ? 2u : 3u);
      // One line with a different cell count rejects the whole block, and the scan still moves
      // past it at i = j.
      for (size_t k : body) ok = ok && markdown_cells(t, lines[k].first, lines[k].second).size() == n;
      if (ok) {
        Table tb;
        size_t first_row = 0;
        if (headed) {
          std::vector<std::u32string> head;
          for (Range c : markdown_cells(t, lines[body[0]].first, lines[body[0]].second)) head.push_back(text_of(t, c));
          tb.header = head;
          first_row = 1;
        }
        for (size_t k = first_row; k < body.size(); ++k)
          tb.rows.push_back(markdown_cells(t, lines[body[k]].first, lines[body[k]].second));
        for (size_t k : body) tb.lines.push_back(lines[k]);
        out.push_back(std::move(tb));
      }
      i = j;
      continue;
    }
    LineCells first = aligned_cells(t, lines[i].first, lines[i].second);
    size_t n = first.cells.size();
    if (n < 2) {
      ++i;
      continue;
    }
    std::vector<size_t> block{i};
    std::vector<LineCells> cells{first};
    size_t j = i + 1;
    for (; j < lines.size(); ++j) {
      auto lj = line(j);
      // Rule lines are stepped over without joining the block, so a line under a header does not
      // break the table; a blank line, a Markdown line or another cell count ends it.
      if (is_blank(lj) || is_md(lj)) break;
      if (is_rule(lj)) continue;
      LineCells c = aligned_cells(t, lines[j].first, lines[j].second);
      if (c.cells.size() != n) break;
      block.push_back(j);
      cells.push_back(std::move(c));
    }
    bool shaped = false;
    if (block.size() >= min_rows) {
      // Tabbed means that every gap of every line holds a tab. Such columns depend on tab stops,
      // so their character positions are not compared.
      bool tabbed = true;
      for (const auto& c : cells)
        for (Range g : c.gaps) tabbed = tabbed && t.substr(g.first, g.second - g.first).find(U'\t') != std::u32string_view::npos;
      std::vector<size_t> starts;
      for (size_t k : block) starts.push_back(lines[k].first);
      shaped = tabbed || columns_line_up(cells, starts);
      if (shaped) {
        auto texts = [&](const LineCells& c) {
          std::vector<std::u32string> v;
          for (Range r : c.cells) v.push_back(text_of(t, r));
          return v;
        };
        bool head = heady(texts(cells[0]));
        if (head) {
          bool all = true;
          for (size_t k = 1; k < cells.size() && all; ++k) all = heady(texts(cells[k]));
          // If all lines read like headers, the first does not stand out, and it is kept as a data
          // row.
          head = !all;
        }
        Table tb;
        tb.aligned = !tabbed;
        if (head) tb.header = texts(cells[0]);
        for (size_t k = head ? 1 : 0; k < cells.size(); ++k) tb.rows.push_back(cells[k].cells);
        for (size_t k : block) tb.lines.push_back(lines[k]);
        for (const auto& c : cells) tb.gaps.insert(tb.gaps.end(), c.gaps.begin(), c.gaps.end());
        // With min_rows at 3 or more this holds by itself; with 2, a header over a single row is
        // dropped here.
        if (tb.rows.size() >= 2) out.push_back(std::move(tb));
      }
    }
    // A block shaped like a table is read as one whole; otherwise its second
    // line may still open a table of its own.
    i = shaped ? j : i + 1;
  }
  return out;
}

// "Order 1001", "Order 1002", "", "Order 1003" give the label "Order" and offsets 6, 6, 0, 6.
// Fewer than three filled cells, or one without the same label, gives none. Labels are compared
// case-folded.
std::optional<InlineLabel> inline_label(const std::vector<std::u32string>& texts) {
  size_t filled = 0;
  for (const auto& s : texts) filled += !is_blank(s);
  if (filled < 3) return std::nullopt;
  InlineLabel r;
  std::u32string key;
  bool first = true;
  for (const auto& s : texts) {
    if (is_blank(s)) {
      r.offsets.push_back(0);
      continue;
    }
    Match m;
    if (!inline_rx().match_at(s, 0, &m)) return std::nullopt;
    std::u32string label = collapse_spaces(m.str(s, 1));
    std::u32string folded = casefold(label);
    if (first) {
      r.label = label;
      key = folded;
      first = false;
    } else if (folded != key) {
      return std::nullopt;
    }
    r.offsets.push_back(m.end());
  }
  if (r.label.empty() || r.label.size() > 40) return std::nullopt;
  return r;
}

std::vector<Table> short_tables(std::u32string_view text) {
  std::vector<Table> out;
  std::vector<Range> lines;
  // Running while s <= size gives a final empty line after a trailing line feed; at the end nl is
  // the text size, so s passes it and the loop stops.
  for (size_t s = 0; s <= text.size();) {
    size_t nl = std::min(text.find(U'\n', s), text.size());
    lines.emplace_back(s, nl);
    s = nl + 1;
  }
  auto column = [&](size_t k, size_t pos) { return pos - lines[k].first; };
  // Gaps holding tabs line up however wide the reader's tab stops are.
  auto tabbed = [&](const LineCells& c) {
    return std::all_of(c.gaps.begin(), c.gaps.end(), [&](Range g) {
      return text.substr(g.first, g.second - g.first).find(U'\t') != std::u32string_view::npos;
    });
  };
  // Each line but the last is tried as header, even if it was a row of the table before, so the
  // tables returned may overlap.
  for (size_t k = 0; k + 1 < lines.size(); ++k) {
    const LineCells head = aligned_cells(text, lines[k].first, lines[k].second);
    if (head.cells.size() < 2) continue;
    std::vector<LineCells> rows;
    bool tabs = tabbed(head);
    for (size_t r = k + 1; r < lines.size() && r <= k + 2; ++r) {
      LineCells row = aligned_cells(text, lines[r].first, lines[r].second);
      // Stopping at the first row that does not fit keeps the rows directly under the header,
      // which lines[k + 1 + r] below depends on.
      if (row.cells.size() != head.cells.size()) break;
      if (tabs && tabbed(row)) {
        rows.push_back(std::move(row));
        continue;
      }
      bool lined_up = true;
      for (size_t c = 0; c < row.cells.size() && lined_up; ++c) {
        const size_t a = column(k, head.cells[c].first), b = column(r, row.cells[c].first);
        lined_up = (a > b ? a - b : b - a) <= 1;
      }
      if (!lined_up) break;
      // Once one row has matched by columns rather than tabs, later rows must match by columns
      // too, and the table counts as blank-aligned.
      tabs = false;
      rows.push_back(std::move(row));
    }
    if (rows.empty()) continue;
    Table tb;
    tb.aligned = !tabs;
    tb.header.emplace();
    for (Range c : head.cells) tb.header->push_back(text_of(text, c));
    tb.lines.push_back(lines[k]);
    tb.gaps = head.gaps;
    for (size_t r = 0; r < rows.size(); ++r) {
      tb.rows.push_back(rows[r].cells);
      tb.lines.push_back(lines[k + 1 + r]);
      tb.gaps.insert(tb.gaps.end(), rows[r].gaps.begin(), rows[r].gaps.end());
    }
    out.push_back(std::move(tb));
  }
  return out;
}

std::set<size_t> table_gaps(std::u32string_view text) {
  std::set<size_t> out;
  for (const Table& t : find_tables(text))
    for (Range g : t.gaps) out.insert(g.first);
  for (const Table& t : short_tables(text))
    for (Range g : t.gaps) out.insert(g.first);
  return out;
}

std::u32string realign(std::u32string_view orig, std::u32string_view new_text, const std::vector<Table>& tables) {
  std::u32string result(new_text);
  if (tables.empty() || orig == new_text) return result;
  // Whole lines, carriage return included, line feed excluded.
  auto raw_lines = [](std::u32string_view t) {
    std::vector<Range> v;
    size_t s = 0;
    while (true) {
      size_t nl = t.find(U'\n', s);
      v.emplace_back(s, nl == std::u32string_view::npos ? t.size() : nl);
      if (nl == std::u32string_view::npos) break;
      s = nl + 1;
    }
    return v;
  };
  std::vector<Range> ol = raw_lines(orig), nl = raw_lines(new_text);
  // Lines are paired by number, so if an edit added or removed a line feed the new text is
  // returned as it is.
  if (ol.size() != nl.size()) return result;
  // Keyed by line start alone, since a table's line ends may leave out the carriage return that
  // these lines keep.
  std::map<size_t, size_t> index_of;
  for (size_t k = 0; k < ol.size(); ++k) index_of[ol[k].first] = k;
  std::vector<std::u32string> out_lines;
  for (Range r : nl) out_lines.emplace_back(new_text.substr(r.first, r.second - r.first));
  bool changed = false;
  for (const Table& tb : tables) {
    if (!tb.aligned) continue;
    for (Range lr : tb.lines) {
      auto it = index_of.find(lr.first);
      if (it == index_of.end()) continue;
      size_t k = it->second;
      std::u32string_view o = orig.substr(ol[k].first, ol[k].second - ol[k].first);
      std::u32string_view n = new_text.substr(nl[k].first, nl[k].second - nl[k].first);
      if (o == n) continue;
      LineCells oc = aligned_cells(o, 0, o.size()), nc = aligned_cells(n, 0, n.size());
      if (oc.cells.size() != nc.cells.size() || oc.gaps.size() != nc.gaps.size() || oc.cells.empty()) continue;
      if (oc.cells[0].first != nc.cells[0].first) continue;
      auto tabbed = [](std::u32string_view l, const LineCells& c) {
        for (Range g : c.gaps)
          if (l.substr(g.first, g.second - g.first).find(U'\t') != std::u32string_view::npos) return true;
        return false;
      };
      // A tab has no fixed width in characters, so a line with one in a gap cannot be padded to a
      // column.
      if (tabbed(o, oc) || tabbed(n, nc)) continue;
      std::u32string line(n.substr(0, nc.cells[0].second));
      for (size_t c = 1; c < nc.cells.size(); ++c) {
        size_t want = oc.cells[c].first;
        size_t pad = want > line.size() ? want - line.size() : 0;
        // From "Pear  Red   12" the columns are 6 and 12. With "Fig" the padding is 3 and 3, so
        // both are met. With "Cherry" the first padding would be 0; the minimum of two keeps the
        // cells apart, putting "Red" at 8 and "12" at 13.
        line.append(std::max<size_t>(pad, 2), U' ');
        line += n.substr(nc.cells[c].first, nc.cells[c].second - nc.cells[c].first);
      }
      // Keeps the trailing white space of the new line, including a carriage return.
      line += n.substr(nc.cells.back().second);
      // The line is built from new_text and not from earlier output, so a line listed in two
      // tables comes out the same both times.
      out_lines[k] = std::move(line);
      changed = true;
    }
  }
  if (!changed) return result;
  std::u32string joined;
  for (size_t k = 0; k < out_lines.size(); ++k) {
    if (k) joined += U'\n';
    joined += out_lines[k];
  }
  return joined;
}

}  // namespace tw
