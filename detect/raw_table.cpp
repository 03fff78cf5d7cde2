// Raw delimited tables found in running text, the per-thread layout of the
// chunk being analysed, and the line prefix that reads a value's label.
#include "detect/raw_table.h"
#include "detect/pattern_flags.h"
#include "detect/text_views.h"

#include <algorithm>

#include "core/regex.h"
#include "core/text.h"

namespace tw::detail {

struct RawTableScope::Layout {
  std::vector<Cell> cells;
  std::vector<size_t> starts;
  std::vector<Range> headers;
};

const Regex& CSV_PERSON_HEADER() {
  static const Regex rx(
      UR"((?:full|first|last|given|family|middle|maiden|legal|preferred|employee|customer|client|patient|contact|account[ _-]?holder|card[ _-]?holder|recipient|payee|tenant|student|member|applicant|beneficiary|insured|taxpayer|spouse|dependent|dependant|guardian|parent|staff|worker|participant|attendee|candidate|owner|person)?[ \t_-]*name|sur[ _-]?name|fore[ _-]?name|first|last|given|family|employee|patient|customer|client|tenant|recipient|payee|beneficiary|policy[ _-]?holder|attendee|student|applicant|staff|worker|spouse|dependent|dependant|guardian|contact[ _-]?person|full[ _-]?name|first[ _-]?name|last[ _-]?name|given[ _-]?names?|family[ _-]?name|nom|prenom|vorname|nachname)",
      PCRE2_CASELESS);
  return rx;
}

namespace {

thread_local const RawTableScope::Layout* current_layout = nullptr;

// The end of the quoted cell opening at `open`, or npos when it has none: the
// cell runs over any characters but a lone double quote (a doubled one stands
// for one). When the line ends inside the cell, the cell closes at the first
// quote of its last doubled pair, as a greedy backtracking match would; with
// no pair there is no quoted cell. A scan, not a pattern, so a long cell
// costs no stack.
size_t quoted_cell_end(std::u32string_view line, size_t open) {
  size_t last_pair = std::u32string_view::npos;
  for (size_t i = open + 1; i < line.size(); ++i) {
    if (line[i] != U'"') continue;
    if (i + 1 < line.size() && line[i + 1] == U'"') {
      last_pair = i++;
      continue;
    }
    return i + 1;
  }
  return last_pair == std::u32string_view::npos ? last_pair : last_pair + 1;
}

// The end of the cell starting at `pos`: a quoted cell when one opens and
// closes there, else the run up to the delimiter or a line break.
size_t cell_end(std::u32string_view line, size_t pos, char32_t delimiter) {
  if (pos < line.size() && line[pos] == U'"') {
    size_t end = quoted_cell_end(line, pos);
    if (end != std::u32string_view::npos) return end;
  }
  while (pos < line.size() && line[pos] != delimiter && line[pos] != U'\r' && line[pos] != U'\n') ++pos;
  return pos;
}

const Regex& list_item() {
  static const Regex rx(UR"([ \t]*(?:[-*•·◦▪–>]|[0-9]{1,3}[.)]|[a-z][.)])[ \t]+)");
  return rx;
}


// The cell trimmed, without its quotes, and trimmed again: what lies between
// its first and last characters that are neither blank nor a quote, quotes
// removed.
std::u32string column_name(std::u32string_view cell) {
  auto edge = [](char32_t c) { return c == U'"' || is_space(c); };
  size_t a = 0, b = cell.size();
  while (a < b && edge(cell[a])) ++a;
  while (b > a && edge(cell[b - 1])) --b;
  std::u32string out(cell.substr(a, b - a));
  out.erase(std::remove(out.begin(), out.end(), U'"'), out.end());
  return out;
}

// A name no header has: empty or longer than 40 characters.
bool unfit_name(const std::u32string& n) { return n.empty() || n.size() > 40; }

// Whether the named columns can be a header row. Every name must pass every
// test, so the cheap tests go first.
bool header_names_ok(const std::vector<std::u32string>& names) {
  static const Regex bad(UR"(:[ \t]|[ \t][-–—][ \t]|[–—])");
  static const Regex three_digits(UR"([0-9]{3})");
  for (const auto& n : names) {
    if (unfit_name(n)) return false;
    size_t words = 0;
    for (size_t i = 0; i < n.size(); ++i)
      if (!is_space(n[i]) && (i == 0 || is_space(n[i - 1]))) ++words;
    if (words > 4) return false;
    if (std::none_of(n.begin(), n.end(), [](char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }))
      return false;
    if (three_digits.contains(n)) return false;
    char32_t last = n.back();
    if (last == U'.' || last == U'!' || last == U'?') return false;
  }
  for (const auto& n : names)
    if (bad.contains(n)) return false;
  return true;
}

}  // namespace

std::vector<Range> _split_cells(std::u32string_view line, char32_t delimiter) {
  std::vector<Range> cells;
  size_t pos = 0;
  while (true) {
    size_t end = cell_end(line, pos, delimiter);
    cells.emplace_back(pos, end);
    if (end >= line.size() || line[end] != delimiter) break;
    pos = end + 1;
  }
  return cells;
}

std::vector<Cell> _csv_layout(std::u32string_view text, std::vector<Range>* headers) {
  std::vector<Cell> out;
  if (find_char(text, U',') == std::u32string_view::npos && find_char(text, U'\t') == std::u32string_view::npos &&
      find_char(text, U';') == std::u32string_view::npos)
    return out;
  std::vector<Range> lines;
  for (size_t s = 0;;) {
    size_t e = find_char(text, U'\n', s);
    if (e == std::u32string_view::npos) {
      lines.emplace_back(s, text.size());
      break;
    }
    lines.emplace_back(s, e);
    s = e + 1;
  }
  auto line_text = [&](size_t i) { return text.substr(lines[i].first, lines[i].second - lines[i].first); };

  size_t i = 0;
  while (i + 1 < lines.size()) {
    std::u32string_view head = line_text(i);
    size_t next = i + 1;
    for (char32_t d : {U',', U'\t', U';'}) {
      if (find_char(head, d) == std::u32string_view::npos) continue;
      auto head_cells = _split_cells(head, d);
      if (head_cells.size() < 2) continue;
      // Most lines with a comma are prose: the first unfit name ends the question.
      std::vector<std::u32string> names;
      names.reserve(head_cells.size());
      bool fit = true;
      for (size_t k = 0; fit && k < head_cells.size(); ++k) {
        names.push_back(column_name(head.substr(head_cells[k].first, head_cells[k].second - head_cells[k].first)));
        fit = !unfit_name(names.back());
      }
      if (!fit || !header_names_ok(names) || list_item().match_at(head, 0)) continue;

      size_t j = i + 1;
      std::vector<std::vector<Range>> rows;
      while (j < lines.size()) {
        std::u32string_view row = line_text(j);
        if (is_blank(row)) break;
        auto cells = _split_cells(row, d);
        if (cells.size() != head_cells.size()) break;
        rows.push_back(std::move(cells));
        ++j;
      }
      size_t need = head_cells.size() == 2 ? 3 : 2;
      if (head_cells.size() >= 4 &&
          std::any_of(names.begin(), names.end(), [](const auto& n) { return CSV_PERSON_HEADER().full_match(n); }))
        need = 1;
      if (rows.size() < need) continue;
      for (size_t r = 0; r < rows.size(); ++r) {
        size_t base = lines[i + 1 + r].first;
        for (size_t c = 0; c < rows[r].size(); ++c)
          out.push_back({base + rows[r][c].first, base + rows[r][c].second, names[c]});
      }
      if (headers) headers->push_back(lines[i]);
      next = j;
      break;
    }
    i = next;
  }
  return out;
}

RawTableScope::RawTableScope(std::vector<Cell> cells, std::vector<Range> headers) : previous_(current_layout) {
  auto* layout = new Layout;
  for (const auto& c : cells) layout->starts.push_back(c.start);
  layout->cells = std::move(cells);
  layout->headers = std::move(headers);
  own_ = layout;
  current_layout = own_;
}

const std::vector<Cell>& RawTableScope::cells() const { return own_->cells; }

RawTableScope::~RawTableScope() {
  current_layout = previous_;
  delete own_;
}

const Cell* _csv_cell(size_t pos) {
  const auto* layout = current_layout;
  if (!layout || layout->cells.empty()) return nullptr;
  auto it = std::upper_bound(layout->starts.begin(), layout->starts.end(), pos);
  if (it == layout->starts.begin()) return nullptr;
  const Cell& c = layout->cells[static_cast<size_t>(it - layout->starts.begin()) - 1];
  if (pos >= c.start && pos <= c.end) return &c;
  return nullptr;
}

const std::vector<Range>& csv_headers() {
  static const std::vector<Range> none;
  return current_layout ? current_layout->headers : none;
}

std::u32string _line_prefix(std::u32string_view text, size_t start, size_t n) {
  std::u32string buf;
  const std::u32string_view prefix = _line_prefix_view(text, start, n, buf);
  return buf.empty() ? std::u32string(prefix) : buf;
}

std::u32string_view _line_prefix_view(std::u32string_view text, size_t start, size_t n, std::u32string& buf) {
  start = std::min(start, text.size());
  if (const Cell* cell = _csv_cell(start)) {
    size_t from = std::max(cell->start, start >= n ? start - n : 0);
    buf = cell->header;
    buf += U": ";
    buf += text.substr(from, start - from);
    return buf;
  }
  buf.clear();
  size_t from = start >= n ? start - n : 0;
  std::u32string_view window = text.substr(from, start - from);
  return window.substr(_line_cut(window));
}

size_t _line_cut(std::u32string_view window) {
  // One backward pass: the last line break, pipe or block tag wins. A tag
  // counts only when it fits whole inside the window; the cut keeps what
  // follows its first character.
  for (size_t i = window.size(); i-- > 0;) {
    const char32_t c = window[i];
    if (c == U'\n' || c == U'|') return i + 1;
    if (c != U'<') continue;
    std::u32string_view rest = window.substr(i);
    for (std::u32string_view tag : {U"<br", U"<p>", U"<td", U"<li", U"<div"})
      if (rest.starts_with(tag)) return i + 1;
  }
  return 0;
}

}  // namespace tw::detail
