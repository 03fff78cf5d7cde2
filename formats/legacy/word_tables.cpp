// Writes the tables of a converted Word 97-2003 document.
#include "formats/legacy/word_tables.h"

#include <algorithm>
#include <cstdlib>

namespace tw::legacy::word {
namespace {

// Turns the stored properties and cells of table rows into one w:tbl element. row_props first
// folds a row's list of property operations, in order, into a RowProps. table_xml then takes the
// finished rows, completes missing cell edges, merges the edges of all rows into one column grid
// and writes each cell by its place on that grid. Cell flags, borders, shading and alignment are
// looked up by the cell's index in its own row, not by grid column.
std::string attr(const char* name, const std::string& v) { return std::string(" w:") + name + "=\"" + v + "\""; }
std::string num(int64_t v) { return std::to_string(v); }

}  // namespace

// No value writes nothing, which leaves the side to the table's borders, while `none` writes
// "nil", which switches it off.
std::string border_xml(const char* side, const std::optional<Border>& b) {
  if (!b) return "";
  if (b->none) return std::string("<w:") + side + " w:val=\"nil\"/>";
  return std::string("<w:") + side + attr("val", b->style) + attr("sz", num(b->width)) + attr("space", "0") +
         attr("color", b->color.empty() ? "auto" : b->color) + "/>";
}

// Operations apply in list order, so a later one replaces or adjusts what an earlier one set. An
// operand too short for its operation is ignored. `body` is the operand without its leading count
// byte.
RowProps row_props(const std::vector<std::pair<uint16_t, std::string>>& tsprms) {
  RowProps r;
  auto u16 = [](std::string_view b, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
  };
  for (const auto& [op, arg] : tsprms) {
    std::string_view a(arg);
    std::string_view body = a.empty() ? a : a.substr(1);
    switch (op) {
      // The cell count n is at offset 2, followed by n + 1 edges and then 20 bytes per cell. With
      // n = 2 the cells start at 3 + 2 * 3 = 9. Fewer cell entries than n are accepted, so
      // tc_flags and tc_borders can be shorter than the row and are checked before use.
      case 0xD608: case 0xD606: {
        if (a.size() < 3) break;
        size_t n = static_cast<uint8_t>(a[2]);
        if (3 + 2 * (n + 1) > a.size()) break;
        r.bounds.clear();
        r.tc_flags.clear();
        r.tc_borders.clear();
        for (size_t k = 0; k <= n; ++k) r.bounds.push_back(static_cast<int16_t>(u16(a, 3 + 2 * k)));
        size_t at = 3 + 2 * (n + 1);
        for (size_t k = 0; k < n && at + 20 <= a.size(); ++k, at += 20) {
          r.tc_flags.push_back(u16(a, at));
          std::array<std::optional<Border>, 4> sides;
          for (size_t s = 0; s < 4; ++s) sides[s] = brc80(a.substr(at + 4 + 4 * s, 4));
          r.tc_borders.push_back(sides);
        }
        break;
      }
      case 0x9602: if (a.size() >= 2) r.gap = static_cast<int16_t>(u16(a, 0)); break;
      // Moves the whole row so that its first edge lands on the given value: edges -108 and 1692
      // with value 0 become 0 and 1800. It needs edges from an earlier definition.
      case 0x9601:
        if (a.size() >= 2 && !r.bounds.empty()) {
          int shift = static_cast<int16_t>(u16(a, 0)) - r.bounds[0];
          for (int& b : r.bounds) b += shift;
        }
        break;
      case 0x9407: if (a.size() >= 2) r.height = static_cast<int16_t>(u16(a, 0)); break;
      case 0x3403: if (!a.empty()) r.cant_split = a[0] != 0; break;
      case 0x3404: if (!a.empty()) r.header = a[0] != 0; break;
      case 0x5400: case 0x548A: if (a.size() >= 2) r.jc = u16(a, 0); break;
      // Six sides in the order of SIDES in table_xml, at 4 or 8 bytes each, so 24 or 48 bytes must
      // be present.
      case 0xD605: case 0xD613: {
        size_t w = op == 0xD605 ? 4 : 8;
        if (body.size() < 6 * w) break;
        std::array<std::optional<Border>, 6> sides;
        for (size_t s = 0; s < 6; ++s) sides[s] = w == 4 ? brc80(body.substr(4 * s, 4)) : brc(body.substr(8 * s, 8));
        r.table_borders = sides;
        break;
      }
      case 0xD609:
        for (size_t k = 0; 2 * k + 2 <= body.size(); ++k)
          if (auto f = shd80_fill(u16(body, 2 * k))) r.shd[static_cast<int>(k)] = *f;
        break;
      case 0xD612: case 0xD616: case 0xD60C: {
        // The three operations cover successive groups of cells: the third entry (k = 2) of 0xD616
        // belongs to cell 24.
        int from = op == 0xD612 ? 0 : op == 0xD616 ? 22 : 44;
        for (size_t k = 0; 10 * k + 10 <= body.size(); ++k)
          if (auto f = shd_fill(body.substr(10 * k, 10))) r.shd[from + static_cast<int>(k)] = *f;
        break;
      }
      // One border for the cells from the first byte up to, not including, the second; the third
      // is a mask of sides. They are kept in order and laid over the cell's own borders in
      // table_xml.
      case 0xD620: case 0xD62F: {
        size_t w = op == 0xD620 ? 4 : 8;
        if (body.size() < 3 + w) break;
        Override o{static_cast<uint8_t>(body[0]), static_cast<uint8_t>(body[1]), static_cast<uint8_t>(body[2]),
                   w == 4 ? brc80(body.substr(3, 4)) : brc(body.substr(3, 8))};
        r.overrides.push_back(o);
        break;
      }
      case 0xD62B:
        // One cell's vertical merge (1 continues the cell above, 3 starts a
        // merge, 0 ends one), over the flags of the cell definitions read so
        // far. The text-flow sprm 0x7629 has a like operand and merges nothing.
        if (body.size() >= 2 && static_cast<uint8_t>(body[0]) < r.tc_flags.size()) {
          uint16_t& f = r.tc_flags[static_cast<uint8_t>(body[0])];
          const uint8_t v = static_cast<uint8_t>(body[1]);
          // Both merge bits are replaced and the other flags kept. A start sets 0x20 and 0x40
          // together, so table_xml must test 0x40 first.
          f = static_cast<uint16_t>((f & ~0x60) | (v == 3 ? 0x60 : v == 1 ? 0x20 : 0));
        }
        break;
      case 0xD62C:
        if (body.size() >= 3)
          for (int k = static_cast<uint8_t>(body[0]); k < static_cast<uint8_t>(body[1]); ++k)
            r.valign[k] = static_cast<uint8_t>(body[2]);
        break;
      default: break;
    }
  }
  return r;
}

// The rows are taken by value because missing edges are filled in. Rows without cells go first, so
// that each remaining row has at least one span for front() and back() below.
std::string table_xml(std::vector<Row> rows) {
  rows.erase(std::remove_if(rows.begin(), rows.end(), [](const Row& r) { return r.cells.empty(); }), rows.end());
  if (rows.empty()) return "";
  struct Span {
    int left = 0, right = 0;
    size_t first = 0, last = 0;
  };
  std::vector<std::vector<Span>> spans(rows.size());
  std::vector<int> grid;
  for (size_t ri = 0; ri < rows.size(); ++ri) {
    RowProps& p = rows[ri].props;
    size_t n = rows[ri].cells.size();
    // Without usable edges the columns get 1800 twips each from -108: two cells give -108, 1692
    // and 3492.
    if (p.bounds.size() < 2) {
      p.bounds.clear();
      for (size_t k = 0; k <= n; ++k) p.bounds.push_back(-108 + 1800 * static_cast<int>(k));
    }
    // Missing edges continue at the average width: 0, 1000, 3000 with four cells has step 1500 and
    // gains 4500 and 6000. Afterwards p.bounds[j] exists for each j up to n.
    if (p.bounds.size() < n + 1) {
      int step = (p.bounds.back() - p.bounds.front()) / static_cast<int>(p.bounds.size() - 1);
      if (step == 0) step = 1800;
      while (p.bounds.size() < n + 1) p.bounds.push_back(p.bounds.back() + step);
    }
    for (size_t k = 0; k < n;) {
      size_t j = k + 1;
      uint16_t flags = k < p.tc_flags.size() ? p.tc_flags[k] : 0;
      // Bit 1 starts a horizontal merge and bit 2 continues it: flags 1, 2, 2, 0 give one span
      // over cells 0 to 2 and one for cell 3.
      if (flags & 1)
        while (j < n && j < p.tc_flags.size() && (p.tc_flags[j] & 2)) ++j;
      spans[ri].push_back({p.bounds[k], p.bounds[j], k, j - 1});
      k = j;
    }
    for (const Span& s : spans[ri])
      for (int edge : {s.left, s.right})
        if (std::none_of(grid.begin(), grid.end(), [&](int g) { return std::abs(g - edge) <= 15; }))
          grid.push_back(edge);
  }
  // Edges were collected in order of appearance, with those within 15 twips of a known one left
  // out. Column widths and spans below need them ascending.
  std::sort(grid.begin(), grid.end());
  // Index of the nearest grid line; the tolerance above means an edge need not match one exactly.
  auto line = [&](int pos) {
    size_t best = 0;
    for (size_t k = 1; k < grid.size(); ++k)
      if (std::abs(grid[k] - pos) < std::abs(grid[best] - pos)) best = k;
    return best;
  };
  // Alignment, indent, borders and cell margins of the whole table come from the first remaining
  // row.
  const RowProps& first = rows[0].props;
  std::string x = "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/>";
  if (first.jc == 1) x += "<w:jc w:val=\"center\"/>";
  if (first.jc == 2) x += "<w:jc w:val=\"right\"/>";
  if (!grid.empty()) x += "<w:tblInd" + attr("w", num(grid[0] + first.gap)) + attr("type", "dxa") + "/>";
  if (first.table_borders) {
    static const char* SIDES[] = {"top", "left", "bottom", "right", "insideH", "insideV"};
    x += "<w:tblBorders>";
    for (size_t s = 0; s < 6; ++s) x += border_xml(SIDES[s], (*first.table_borders)[s]);
    x += "</w:tblBorders>";
  }
  x += "<w:tblLayout w:type=\"fixed\"/><w:tblCellMar><w:left" + attr("w", num(first.gap)) + attr("type", "dxa") +
       "/><w:right" + attr("w", num(first.gap)) + attr("type", "dxa") + "/></w:tblCellMar><w:tblLook w:val=\"0000\"/>"
       "</w:tblPr><w:tblGrid>";
  for (size_t k = 0; k + 1 < grid.size(); ++k) x += "<w:gridCol" + attr("w", num(std::max(1, grid[k + 1] - grid[k]))) + "/>";
  x += "</w:tblGrid>";
  for (size_t ri = 0; ri < rows.size(); ++ri) {
    const Row& row = rows[ri];
    const RowProps& p = row.props;
    std::string tr;
    // A row may start or end inside the grid. On grid 0, 1000, 3000 a row from 1000 to 3000 skips
    // one column before it, 1000 twips wide, and none after.
    size_t before = line(spans[ri].front().left), after_line = line(spans[ri].back().right);
    if (before > 0) tr += "<w:gridBefore" + attr("val", num(before)) + "/>";
    size_t after = grid.empty() ? 0 : grid.size() - 1 - after_line;
    if (after > 0) tr += "<w:gridAfter" + attr("val", num(after)) + "/>";
    if (before > 0) tr += "<w:wBefore" + attr("w", num(grid[before] - grid[0])) + attr("type", "dxa") + "/>";
    if (after > 0) tr += "<w:wAfter" + attr("w", num(grid.back() - grid[after_line])) + attr("type", "dxa") + "/>";
    if (p.cant_split) tr += "<w:cantSplit/>";
    // The sign selects the rule: -400 is exactly 400 twips, 400 is at least 400, and 0 writes no
    // height.
    if (p.height != 0)
      tr += "<w:trHeight" + attr("val", num(std::abs(p.height))) + attr("hRule", p.height < 0 ? "exact" : "atLeast") + "/>";
    if (p.header) tr += "<w:tblHeader/>";
    x += "<w:tr>" + (tr.empty() ? "" : "<w:trPr>" + tr + "</w:trPr>");
    for (const Span& s : spans[ri]) {
      uint16_t flags = s.first < p.tc_flags.size() ? p.tc_flags[s.first] : 0;
      std::string tc = "<w:tcW" + attr("w", num(std::max(0, s.right - s.left))) + attr("type", "dxa") + "/>";
      // Grid columns covered, at least 1, since a very narrow cell can have both edges on the same
      // line.
      size_t cols = line(s.right) > line(s.left) ? line(s.right) - line(s.left) : 1;
      if (cols > 1) tc += "<w:gridSpan" + attr("val", num(cols)) + "/>";
      if (flags & 0x40) tc += "<w:vMerge w:val=\"restart\"/>";
      else if (flags & 0x20) tc += "<w:vMerge/>";
      std::array<std::optional<Border>, 4> sides;
      if (s.first < p.tc_borders.size()) sides = p.tc_borders[s.first];
      // Later overrides win, and only on the sides in their mask: bit 0 top, 1 left, 2 bottom, 3
      // right.
      for (const Override& o : p.overrides)
        if (static_cast<int>(s.first) >= o.first && static_cast<int>(s.first) < o.limit)
          for (size_t b = 0; b < 4; ++b)
            if (o.sides & (1 << b)) sides[b] = o.border;
      if (std::any_of(sides.begin(), sides.end(), [](const auto& b) { return b.has_value(); }))
        tc += "<w:tcBorders>" + border_xml("top", sides[0]) + border_xml("left", sides[1]) +
              border_xml("bottom", sides[2]) + border_xml("right", sides[3]) + "</w:tcBorders>";
      if (auto f = p.shd.find(static_cast<int>(s.first)); f != p.shd.end())
        tc += "<w:shd w:val=\"clear\" w:color=\"auto\"" + attr("fill", f->second) + "/>";
      // Bits 7 and 8 of the flags give the alignment unless a separate setting exists for the
      // cell. Values other than 1 and 2 write nothing.
      int va = (flags >> 7) & 3;
      if (auto v = p.valign.find(static_cast<int>(s.first)); v != p.valign.end()) va = v->second;
      if (va == 1) tc += "<w:vAlign w:val=\"center\"/>";
      if (va == 2) tc += "<w:vAlign w:val=\"bottom\"/>";
      x += "<w:tc><w:tcPr>" + tc + "</w:tcPr>";
      bool ends_para = false, any = false;
      for (size_t c = s.first; c <= s.last && c < row.cells.size(); ++c)
        for (const Block& b : row.cells[c]) x += b.xml, ends_para = b.paragraph, any = true;
      // Word requires a cell to end with a paragraph, so one is added when the cell is empty or
      // ends with another kind of block. The contents of merged cells have been joined in order
      // before this.
      if (!any || !ends_para) x += "<w:p/>";
      x += "</w:tc>";
    }
    x += "</w:tr>";
  }
  return x + "</w:tbl>";
}

}  // namespace tw::legacy::word
