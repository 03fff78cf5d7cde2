// Turns a read BIFF workbook into the package model: sheet titles made
// valid and unique, cells with their values or formula text, each format
// index's style built once, and the sheet's sizes, merges, notes, links and
// panes carried as they were.
#include "formats/legacy/xls.h"

#include <algorithm>
#include <array>
#include <map>

#include "core/errors.h"
#include "core/text.h"
#include "formats/legacy/files.h"
#include "formats/legacy/word_convert.h"
#include "formats/legacy/xls_formulas.h"

namespace tw::legacy {
namespace {

using biff::CellKind;

// The colours of indexes 0 to 63 before a PALETTE record changes 8 to 63.
constexpr std::array<uint32_t, 64> DEFAULT_PALETTE = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x000000, 0xFFFFFF, 0xFF0000,
    0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080,
    0xC0C0C0, 0x808080, 0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF, 0x000080,
    0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF, 0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99,
    0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99, 0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699,
    0x969696, 0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333};

// Codes without an entry, 0 among them, come back from lookup as an empty string, which style()
// takes as no line on that side.
const std::map<uint8_t, const char*> BORDER = {
    {1, "thin"},   {2, "medium"},       {3, "dashed"},           {4, "dotted"},  {5, "thick"},
    {6, "double"}, {7, "hair"},         {8, "mediumDashed"},     {9, "dashDot"}, {10, "mediumDashDot"},
    {11, "dashDotDot"}, {12, "mediumDashDotDot"}, {13, "slantDashDot"}};
const std::map<uint8_t, const char*> HALIGN = {{1, "left"},    {2, "center"},           {3, "right"},
                                               {4, "fill"},    {5, "justify"},          {6, "centerContinuous"},
                                               {7, "distributed"}};
// Code 2, "bottom", is listed although it is the usual placement, so style() has to leave it out
// when it decides whether an alignment is worth writing.
const std::map<uint8_t, const char*> VALIGN = {
    {0, "top"}, {1, "center"}, {2, "bottom"}, {3, "justify"}, {4, "distributed"}};
const std::map<uint8_t, const char*> UNDERLINE = {
    {1, "single"}, {2, "double"}, {33, "singleAccounting"}, {34, "doubleAccounting"}};
const std::map<uint8_t, const char*> ERROR_TEXT = {{0x00, "#NULL!"}, {0x07, "#DIV/0!"}, {0x0F, "#VALUE!"},
                                                   {0x17, "#REF!"},  {0x1D, "#NAME?"},  {0x24, "#NUM!"},
                                                   {0x2A, "#N/A"}};

// Built-in format codes stop here; a higher index without a FORMAT record
// has no code.
constexpr uint16_t LAST_BUILTIN_FORMAT = 49;

// Returns an empty string and never null, so callers can build a std::string from the result or
// test its first character without a null check.
const char* lookup(const std::map<uint8_t, const char*>& table, uint8_t code) {
  auto it = table.find(code);
  return it == table.end() ? "" : it->second;
}

// Holds the state shared by all sheets of one workbook: the effective palette and the style list
// with its cache. It keeps only a reference to the workbook, which must outlive it, and it serves
// one book() call because that call moves the style list out.
class Converter {
 public:
  Converter(const biff::Workbook& wb) : wb_(wb) {
    for (size_t i = 0; i < palette_.size(); ++i) palette_[i] = wb.palette[i] ? wb.palette[i] : DEFAULT_PALETTE[i];
    // Below version 8 every palette slot is emptied, so color() returns an empty string for each
    // index and fonts, fills and borders of such workbooks carry no colour.
    if (wb.version < 8) palette_ = {};
  }

  // Takes one title per sheet in sheet order; titles.at() throws if there are fewer. A sheet
  // beyond the end of the formula list is converted from its values alone.
  xlsx::Book book(const std::vector<std::string>& titles, const FormulaMap& formulas) {
    xlsx::Book out;
    out.date1904 = wb_.date1904;
    for (size_t i = 0; i < wb_.sheets.size(); ++i) {
      const auto* sheet_formulas = i < formulas.sheets.size() ? &formulas.sheets[i] : nullptr;
      out.sheets.push_back(sheet(wb_.sheets[i], titles.at(i), sheet_formulas));
    }
    // A workbook package needs at least one sheet, so a source without any gets an empty one.
    if (out.sheets.empty()) out.sheets.push_back(xlsx::Sheet{"Sheet1"});
    // Must follow the sheet loop, because style() appends to this list while cells are converted
    // and the cells hold indexes into it.
    out.styles = std::move(styles_);
    return out;
  }

 private:
  // Gives eight hex digits, an opaque alpha followed by the colour: 0x0066CC becomes "FF0066CC".
  // An index of 64 or more, or an emptied slot, gives an empty string, which stands for no
  // explicit colour. The buffer is those eight digits plus the terminator.
  std::string color(uint16_t index) const {
    if (index >= palette_.size() || !palette_[index]) return "";
    char buf[9];
    std::snprintf(buf, sizeof buf, "FF%06X", *palette_[index] & 0xFFFFFF);
    return buf;
  }

  // Maps a format index of the workbook to a position in styles_, building the style on first use.
  // An index outside the table maps to 0, the default style that styles_ starts with, so a style
  // built here is numbered from 1 up.
  int style(uint16_t xf_index) {
    if (xf_index >= wb_.xfs.size()) return 0;
    // The 0 is a placeholder. The iterator stays valid while the style is built, and the real
    // index is stored through it at the end.
    auto [it, fresh] = style_of_.emplace(xf_index, 0);
    if (!fresh) return it->second;
    const biff::Xf& x = wb_.xfs[xf_index];
    xlsx::Style s;
    if (x.font < wb_.fonts.size()) {
      const biff::Font& f = wb_.fonts[x.font];
      // Heights are in twentieths of a point, so 220 gives 11 points; a height of 0 is replaced by
      // 200, which gives 10.
      xlsx::Font font{to_utf8(f.name), (f.height ? f.height : 200) / 20.0, f.bold, f.italic, f.struck,
                      lookup(UNDERLINE, f.underline), ""};
      // These three indexes leave the font colour empty, so the text takes the reader's default
      // instead of a fixed colour.
      if (f.color != 0x7FFF && f.color != 64 && f.color != 8) font.color = color(f.color);
      s.font = font;
    }
    // Pattern 1 alone becomes a fill; cells with other patterns are written without one. A colour
    // index outside the palette also leaves the fill empty.
    if (x.pattern == 1) s.fill = color(x.pattern_color);
    xlsx::Alignment a{lookup(HALIGN, x.halign), lookup(VALIGN, x.valign), x.wrap, x.indent,
                      x.rotation <= 180 ? x.rotation : 0};
    // Alignment is set only when something differs from the usual: bottom placement, no wrap, no
    // indent and no rotation add nothing.
    if (!a.horizontal.empty() || (a.vertical != "bottom" && !a.vertical.empty()) || a.wrap || a.indent || a.rotation)
      s.alignment = a;
    xlsx::Border b;
    bool any_side = false;
    for (int i = 0; i < 4; ++i) {
      b.style[i] = lookup(BORDER, x.border_style[i]);
      if (b.style[i].empty()) continue;
      any_side = true;
      b.color[i] = color(x.border_color[i]);
    }
    if (any_side) s.border = b;
    // A FORMAT record in the workbook wins over the built-in meaning of the same index. The code
    // "General" is left unset because it equals the default.
    if (auto f = wb_.formats.find(x.format); f != wb_.formats.end()) {
      std::string code = to_utf8(f->second);
      if (code != "General") s.format = code;
    } else if (x.format <= LAST_BUILTIN_FORMAT) {
      s.builtin_format = x.format;
    }
    styles_.push_back(s);
    it->second = static_cast<int>(styles_.size() - 1);
    return it->second;
  }

  // Cells come first, but the order of the steps is free: each fills its own fields of the result.
  // Records with impossible ranges are skipped one by one, so a bad merge or column does not cost
  // the rest of the sheet.
  xlsx::Sheet sheet(const biff::Sheet& in, const std::string& title, const SheetFormulas* formulas) {
    xlsx::Sheet out;
    out.title = title;
    out.state = in.visibility == 1 ? "hidden" : in.visibility == 2 ? "veryHidden" : "";
    cells(in, out, formulas);
    for (const biff::Merge& m : in.merges) {
      if (m.first_row > m.last_row || m.first_col > m.last_col || m.last_col >= biff::MAX_COLUMNS) continue;
      // A merge of a single cell merges nothing and is left out. Otherwise rows 0 to 1 and columns
      // 0 to 2 become "A1:C2".
      if (m.first_row == m.last_row && m.first_col == m.last_col) continue;
      out.merges.push_back(xlsx::column_letters(m.first_col) + std::to_string(m.first_row + 1) + ":" +
                           xlsx::column_letters(m.last_col) + std::to_string(m.last_row + 1));
    }
    defaults(in, out);
    for (const biff::ColumnInfo& c : in.columns) {
      if (c.first >= biff::MAX_COLUMNS || c.first > c.last) continue;
      // A range that runs past the grid is cut at the last column, not dropped. Widths are in
      // 1/256 of a character, so 2304 gives 9.
      out.columns.push_back({c.first, std::min<int>(c.last, biff::MAX_COLUMNS - 1), c.width / 256.0, c.hidden});
    }
    // The map puts the rows in ascending order and holds one entry per row. A later record
    // replaces an earlier one only if it sets a height or hides the row.
    std::map<uint16_t, xlsx::Row> rows;
    for (const biff::RowInfo& r : in.rows) {
      xlsx::Row row{r.row, std::nullopt, r.hidden};
      // A row on the default height gets none of its own, so it follows the sheet default, unless
      // it is marked unsynced. A stored 300 gives 15 points.
      if (!r.default_height || r.unsynced) row.height = r.height / 20.0;
      if (row.height || row.hidden) rows[r.row] = row;
    }
    for (auto& [k, r] : rows) out.rows.push_back(r);
    for (const biff::Note& n : in.notes) out.comments.push_back({n.row, n.col, to_utf8(n.text), to_utf8(n.author)});
    for (const biff::Link& l : in.links) {
      // A link to a place in the workbook is written as "#" and its mark; the other kinds use
      // their target. A link that yields no text is dropped.
      std::string target = l.kind == biff::LinkKind::place ? (l.mark.empty() ? "" : "#" + to_utf8(l.mark))
                                                            : to_utf8(l.target);
      if (!target.empty()) out.links.push_back({l.row, l.col, target});
    }
    // Frozen panes need at least one split row or column; splits that are not frozen are not
    // carried.
    if (in.frozen && (in.split_rows || in.split_cols)) out.freeze = {{in.split_rows, in.split_cols}};
    return out;
  }

  void defaults(const biff::Sheet& in, xlsx::Sheet& out) {
    if (in.default_row_height && *in.default_row_height > 0 && *in.default_row_height < 8192) {
      out.default_row_height = *in.default_row_height / 20.0;
      // The height counts as custom when it differs from 300, which is 15 points, or when bit 0 of
      // the flags says so.
      out.custom_height = *in.default_row_height != 300 || (in.default_row_flags.value_or(0) & 1);
    }
    out.zero_height = in.default_row_flags.value_or(0) & 2;
    // A positive standard width takes precedence over the default column width. The latter is
    // written only when it is not 8, and goes to a different field because it is in whole
    // characters.
    if (in.standardwidth && *in.standardwidth > 0) out.default_col_width = *in.standardwidth / 256.0;
    else if (in.defcolwidth && *in.defcolwidth > 0 && *in.defcolwidth < 256 && *in.defcolwidth != 8)
      out.base_col_width = *in.defcolwidth;
  }

  // Fills out.cells from the cell records, taking formula text where xls_formulas supplied it and
  // the stored value otherwise. A formula that could not be read is simply absent from the map,
  // which is how its cell falls back to the last calculated value.
  void cells(const biff::Sheet& in, xlsx::Sheet& out, const SheetFormulas* formulas) {
    // In row and column order; the last record for a cell wins, as in the
    // application.
    std::vector<const biff::Cell*> order;
    order.reserve(in.cells.size());
    for (const biff::Cell& c : in.cells) order.push_back(&c);
    // The sort must be stable: records for the same cell keep their file order, so the last of a
    // run of equals is the last one in the file.
    std::stable_sort(order.begin(), order.end(), [](const biff::Cell* a, const biff::Cell* b) {
      return a->row != b->row ? a->row < b->row : a->col < b->col;
    });
    out.cells.reserve(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
      const biff::Cell* c = order[i];
      // Skips a record when the next one is for the same cell, which leaves the last of each run.
      if (i + 1 < order.size() && order[i + 1]->row == c->row && order[i + 1]->col == c->col) continue;
      std::pair<uint16_t, uint16_t> key{c->row, c->col};
      xlsx::Cell cell{c->row, c->col};
      cell.style = style(c->xf);
      const FormulaText* f = nullptr;
      if (formulas)
        if (auto it = formulas->find(key); it != formulas->end()) f = &it->second;
      if (f) {
        cell.kind = f->range.empty() ? xlsx::Kind::formula : xlsx::Kind::array;
        cell.text = f->text;
        cell.range = f->range;
        out.cells.push_back(std::move(cell));
        continue;
      }
      switch (c->kind) {
        case CellKind::text:
          cell.kind = xlsx::Kind::text;
          cell.text = to_utf8(c->text);
          break;
        case CellKind::number:
          cell.kind = xlsx::Kind::number;
          cell.number = c->number;
          break;
        case CellKind::boolean:
          cell.kind = xlsx::Kind::boolean;
          cell.number = c->number;
          break;
        case CellKind::error: {
          cell.kind = xlsx::Kind::error;
          // An error code outside the table becomes "#N/A", so the cell stays an error cell with a
          // valid text.
          const char* text = lookup(ERROR_TEXT, static_cast<uint8_t>(c->number));
          cell.text = *text ? text : "#N/A";
          break;
        }
        case CellKind::blank:
          // A blank record carries only its format: without one it is nothing.
          if (cell.style == 0) continue;
          break;
      }
      out.cells.push_back(std::move(cell));
    }
  }

  const biff::Workbook& wb_;
  std::array<std::optional<uint32_t>, 64> palette_;
  std::vector<xlsx::Style> styles_{xlsx::Style{}};
  std::map<uint16_t, int> style_of_;
};

// Builds one title and records its case-folded form in `taken`, so calls must run in sheet order
// with the same list. "A/B" becomes "A_B", and a second sheet named "data" after "Data" becomes
// "data 2".
std::string title_of(const std::u32string& name, size_t position, std::vector<std::string>& taken) {
  std::u32string t;
  for (char32_t c : name) t += std::u32string_view(U"\\/*?:[]").find(c) == std::u32string_view::npos ? c : U'_';
  if (t.size() > 31) t.resize(31);
  if (t.empty()) t = ascii32("Sheet" + std::to_string(position));
  auto lower = [](const std::u32string& s) { return to_utf8(casefold(s)); };
  std::u32string title = t;
  for (int n = 2; std::find(taken.begin(), taken.end(), lower(title)) != taken.end(); ++n)
    title = t.substr(0, 28) + ascii32(" " + std::to_string(n));
  taken.push_back(lower(title));
  return to_utf8(title);
}

}  // namespace

// The result runs parallel to wb.sheets. Formula text and sheet names must both come from this one
// list, or references would point to sheets that do not exist.
std::vector<std::string> sheet_titles(const biff::Workbook& wb) {
  std::vector<std::string> taken, out;
  for (size_t i = 0; i < wb.sheets.size(); ++i) out.push_back(title_of(wb.sheets[i].name, i + 1, taken));
  return out;
}

xlsx::Book xls_book(const biff::Workbook& wb, std::vector<std::string>& warnings) {
  std::vector<std::string> titles = sheet_titles(wb);
  FormulaMap formulas = xls_formulas(wb, titles);
  if (formulas.lost) warnings.push_back(std::to_string(formulas.lost) + " formula(s) kept as their last calculated value");
  Converter c(wb);
  xlsx::Book book = c.book(titles, formulas);
  // Has to follow book(), because print areas and titles are set on sheets that must already be
  // there.
  add_names(formulas, book);
  return book;
}

void xls_to_xlsx(const std::filesystem::path& src, const std::filesystem::path& out,
                 std::vector<std::string>& warnings) {
  cfb::Node root = biff::read_compound(read_all(src));
  // The temporary workbook lives until this statement ends, which is enough because the returned
  // model owns its data.
  xlsx::Book book = xls_book(biff::read_workbook(root), warnings);
  // The properties come from the compound file, not from the workbook stream, so xls_book cannot
  // fill them.
  book.props = word::summary_props(root);
  atomic_write(out, xlsx::write(book));
}

}  // namespace tw::legacy
