// The passes over one XML part of an OpenDocument file.
#include "formats/opendocument/document.h"

#include <algorithm>
#include <any>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <stdexcept>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "core/text.h"
#include "formats/columns.h"
#include "formats/name_parts.h"
#include "formats/office/address_lines.h"
#include "formats/office/company_keeps.h"
#include "formats/office/path_values.h"
#include "formats/office/person_rows.h"
#include "formats/office/table_context.h"
#include "formats/office/xml.h"
#include "formats/opendocument/dates.h"
#include "formats/opendocument/names.h"
#include "formats/opendocument/tree.h"
#include "formats/references.h"
#include "formats/table_names.h"
#include "formats/text/csv.h"

namespace tw::odf {
namespace {

using legacy::Item;
using legacy::Plan;
using Names = std::unordered_set<std::string>;

// Each of these elements is read as one text: paragraphs() plans them, own_paras() finds them in
// cells, and collect() leaves nested ones to their own turn.
const Names& P_TAGS() {
  static const Names s = {"text:p", "text:h"};
  return s;
}
// The text that opens one of these elements goes to the context's author() in leftovers(), not
// through the general reading.
const Names& PERSON_TAGS() {
  static const Names s = {"dc:creator",          "meta:initial-creator",     "meta:printed-by",
                          "text:author-name",    "text:sender-firstname",    "text:sender-lastname"};
  return s;
}
// Content that is not read as running text: collect() and leftovers() both pass over it. The
// initials stand here because initials() handles them in a step of its own.
const Names& SKIP_SUBTREE_TAGS() {
  static const Names s = {"office:binary-data",     "text:initials",          "text:author-initials",
                          "meta:creator-initials",  "text:sender-initials",   "dc:date",
                          "meta:creation-date",     "meta:date-string",       "meta:generator",
                          "meta:editing-duration",  "meta:editing-cycles",    "meta:document-statistic",
                          "dc:language",            "office:font-face-decls", "office:automatic-styles",
                          "text:sequence-decls",    "office:scripts",         "office:settings"};
  return s;
}
// Compared with the local name only, so they match under whatever prefix the element carries.
const Names& INITIALS_LOCAL() {
  static const Names s = {"initials", "author-initials", "sender-initials", "creator-initials"};
  return s;
}
// The nearest of these above a paragraph is its story. A table cell is one too, so a cell's
// paragraphs belong to it, while those in a frame or note inside the cell belong to that frame or
// note.
const Names& STORY_TAGS() {
  static const Names s = {"office:text",       "office:presentation", "office:drawing",         "style:header",
                          "style:footer",      "style:header-left",   "style:footer-left",      "style:header-first",
                          "style:footer-first", "table:table-cell",   "table:covered-table-cell", "text:note-body",
                          "draw:text-box",     "office:annotation",   "draw:frame",             "draw:custom-shape",
                          "draw:rect",         "presentation:notes"};
  return s;
}
// Objects anchored inside a paragraph. own_text() leaves them out, so a note or a frame in a cell
// does not count as the cell's own display.
const Names& INLINE_STORIES() {
  static const Names s = {"office:annotation", "office:annotation-end", "text:note",
                          "draw:frame",        "draw:custom-shape",     "draw:rect"};
  return s;
}
// Attributes read as text by attribute(). Sheet names, identifiers and formulas are tested before
// this list and take their own way.
const Names& TEXT_ATTRS() {
  static const Names s = {"xlink:href",         "xlink:title", "office:string-value", "draw:name",
                          "text:string-value",  "text:description", "form:value",     "form:current-value",
                          "form:label",         "form:title",  "draw:title",
                          // A Word form field's text ("Content"), default and help, kept apart from what it shows.
                          "field:value",
                          // Where the office suite keeps a Word link's screen tip.
                          "office:target-frame-name",
                          // A link's own screen tip, and the titles of a validation's help and error messages.
                          "office:title", "table:title",
                          // The two texts of a conditional field, and an index entry's keys and readings.
                          "text:string-value-if-true", "text:string-value-if-false", "text:key1", "text:key2",
                          "text:string-value-phonetic", "text:key1-phonetic", "text:key2-phonetic",
                          // A cited work's people and titles.
                          "text:author", "text:editor", "text:title", "text:booktitle", "text:note", "text:annote"};
  return s;
}
// Value types that store a value beside the text they show. When the display changes, cells() must
// bring the stored value in line or turn the cell into text.
const Names& TYPED() {
  static const Names s = {"float", "percentage", "currency", "date", "time"};
  return s;
}

// Bounds the rows that table_context() keeps for one table; cells of later rows are still read,
// but without headers or labels.
constexpr size_t MAX_TABLE_ROWS = 100000;
// Caps repeat counts, so a row padded with a huge repeated blank cell cannot push column numbers
// out of range.
constexpr long long MAX_COLUMNS_REPEATED = 16384;

// Covered cells, those hidden under a merged one, count as well: leaving them out would shift the
// column of each cell after them.
bool is_cell(const xmlNode* n) { return is(n, "table:table-cell") || is(n, "table:covered-table-cell"); }

// A count attribute read as the Part's readers do: default, bounds, 1 when unreadable.
long long count_attr(const xmlNode* el, std::string_view q, long long def, long long most) {
  auto v = attr_of(el, q);
  if (!v) return def;
  std::string s = to_utf8(trim(*v));
  // At most nine digits are accepted, so the conversion cannot overflow. With a maximum of 16384,
  // "20000" gives 16384, "0" gives 1 and "abc" gives 1.
  if (s.empty() || s.size() > 9 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return 1;
  return std::clamp(std::stoll(s), 1LL, most);
}

// Whole prefixes are passed over as well as the listed elements. Headers and footers live under
// "style" too, so leftovers() lets story elements through in spite of this test.
bool skipped_subtree(const xmlNode* el) {
  std::string_view p = prefix_of(el->ns);
  if (p == "style" || p == "number" || p == "config") return true;
  std::string q = qname(el);
  if (SKIP_SUBTREE_TAGS().count(q)) return true;
  return INITIALS_LOCAL().count(reinterpret_cast<const char*>(el->name)) > 0;
}

// Starts at the parent, so a node that is itself a story gets the one around it. None when no
// ancestor is a story.
const xmlNode* story_of(const xmlNode* n) {
  for (const xmlNode* a = n->parent; a && is_element(a); a = a->parent)
    if (STORY_TAGS().count(qname(a))) return a;
  return nullptr;
}

// The element itself is tested too. Once a paragraph is found the callback refuses each further
// descent, which ends the walk early.
bool contains_para(const xmlNode* el) {
  bool found = false;
  walk(const_cast<xmlNode*>(el), [&](xmlNode* n) {
    if (found) return false;
    if (P_TAGS().count(qname(n))) found = true;
    return !found;
  });
  return found;
}

// The paragraphs of a cell whose nearest story is the cell itself.
std::vector<xmlNode*> own_paras(const xmlNode* cell) {
  std::vector<xmlNode*> out;
  walk(const_cast<xmlNode*>(cell), [&](xmlNode* n) {
    // The cell is itself a story, so it has to be let through before the story test below, which
    // would otherwise end the walk at once.
    if (n == cell) return true;
    std::string q = qname(n);
    if (STORY_TAGS().count(q)) return false;
    if (P_TAGS().count(q)) out.push_back(n);
    return true;
  });
  return out;
}

// The count is held between 1 and 1000, so one element cannot blow up the text.
std::u32string spaces_of(const xmlNode* s) {
  return std::u32string(static_cast<size_t>(count_attr(s, "text:c", 1, 1000)), U' ');
}

// One piece of a paragraph's text: a text node, or a fixed element standing
// for spaces, a tab or a line break.
struct Slot {
  xmlNode* node;
  bool fixed;
  std::u32string text;
};

// Flattens the paragraph into pieces in reading order, going into spans and links. Joined, the
// pieces make the text that plans are made on, so a name split over two spans is still read as
// one.
void collect(xmlNode* el, std::vector<Slot>& slots) {
  for (xmlNode* c = el->children; c; c = c->next) {
    if (is_text(c)) {
      slots.push_back({c, false, text_of(c)});
      continue;
    }
    if (!is_element(c)) continue;
    std::string q = qname(c);
    if (q == "text:s") slots.push_back({c, true, spaces_of(c)});
    else if (q == "text:tab") slots.push_back({c, true, U"\t"});
    else if (q == "text:line-break") slots.push_back({c, true, U"\n"});
    else if (SKIP_SUBTREE_TAGS().count(q) || q == "office:annotation" || q == "office:annotation-end" ||
             q == "text:note" || q == "draw:frame" || P_TAGS().count(q) || contains_para(c))
      continue;
    else collect(c, slots);
  }
}

// `row` is an index into the rows table_context() gathers, and `col` counts repeated cells, so
// cells of one column agree even after a repeated blank. The header is never empty here.
struct CellPos {
  const xmlNode* table;
  size_t row;
  int64_t col;
  std::u32string head;
};

struct Para {
  xmlNode* node;
  // `text` is the pieces joined without gaps, and the plan's positions count in it. write()
  // depends on that to find the piece each change falls in.
  std::vector<Slot> slots;
  std::u32string text;
  Plan plan;
};

// Keeps a row with figures from being taken for a header row: "12.50 €" is numeric, "Q1 2024" is
// not. An empty text counts as numeric.
bool numeric_text(std::u32string_view t) {
  return std::all_of(t.begin(), t.end(), [](char32_t c) {
    return is_decimal(c) || is_space(c) || std::u32string_view(U".,:/%$\u20AC\u00A3-").find(c) != std::u32string_view::npos;
  });
}

// The display form of a date data style ("%d/%m/%Y"); none for a style that
// shows more than a date or something else.
std::optional<std::string> style_form(const xmlNode* style) {
  // The form is built child by child: a day, the text "/", a month, the text "/" and a long year
  // give "%d/%m/%Y". A child with no counterpart, such as hours, makes the whole style unusable.
  std::string form;
  bool month = false, year = false;
  for (const xmlNode* c = style->children; c; c = c->next) {
    if (!is_element(c)) continue;
    bool long_form = attr_of(c, "number:style") == U"long";
    if (is(c, "number:day")) {
      form += "%d";
    } else if (is(c, "number:month")) {
      form += attr_of(c, "number:textual") == U"true" ? (long_form ? "%B" : "%b") : "%m";
      month = true;
    } else if (is(c, "number:year")) {
      form += long_form ? "%Y" : "%y";
      year = true;
    } else if (is(c, "number:day-of-week") && long_form) {
      form += "%A";
    } else if (is(c, "number:text")) {
      std::string t = to_utf8(own_text_nodes(c));
      // A percent sign in the style's own text would later be read as the start of a directive.
      if (t.find('%') != std::string::npos) return std::nullopt;
      form += t;
    } else {
      return std::nullopt;
    }
  }
  // Without both month and year the form could not be read back to a date, as parse_date() refuses
  // a zero year or month.
  if (!month || !year) return std::nullopt;
  return form;
}

// Cell style name -> the form of its date data style, for the styles the
// part declares.
std::unordered_map<std::u32string, std::string> date_styles(xmlNode* root) {
  // Both kinds of style are gathered first and joined afterwards, so a cell style may stand before
  // the date style it names.
  std::unordered_map<std::u32string, std::string> forms;
  std::vector<std::pair<std::u32string, std::u32string>> cell_styles;
  walk(root, [&](xmlNode* n) {
    if (is(n, "number:date-style")) {
      auto name = attr_of(n, "style:name");
      if (auto form = style_form(n); name && form) forms[*name] = *form;
      // Nothing below a date style needs a visit, as style_form() has read its children.
      return false;
    }
    if (is(n, "style:style") && attr_of(n, "style:family") == U"table-cell") {
      auto name = attr_of(n, "style:name"), data = attr_of(n, "style:data-style-name");
      if (name && data) cell_styles.emplace_back(*name, *data);
      return false;
    }
    return true;
  });
  std::unordered_map<std::u32string, std::string> out;
  for (const auto& [cell, data] : cell_styles)
    if (auto f = forms.find(data); f != forms.end()) out[cell] = f->second;
  return out;
}

// The form a date cell shows its date in: its data style's when the display
// reads as its stored date there, else the one form that reads the display
// as that date; none when the display is no such date or several forms read
// it ("05/05/1969").
std::optional<std::string> own_date_form(const xmlNode* cell, std::u32string_view display,
                                         const std::optional<std::string>& style) {
  auto value = attr_of(cell, "office:date-value");
  if (!value) return std::nullopt;
  auto date = iso_date(to_utf8(*value));
  if (!date) return std::nullopt;
  std::string shown = to_utf8(trim(display));
  // The style is trusted only when it reads the display as exactly the stored date; a display that
  // was typed over or belongs to another style fails here.
  if (style && parse_date(*style, shown) == date) return style;
  std::optional<std::string> found;
  for (const std::string& f : date_formats()) {
    if (parse_date(f, shown) != date) continue;
    // Two forms that both give the stored date leave the order open. "13/05/1969" stored as
    // 1969-05-13 fits only "%d/%m/%Y", while "05/05/1969" also fits "%m/%d/%Y".
    if (found) return std::nullopt;
    found = f;
  }
  return found;
}

// A date stand-in shown in its cell's form. The stand-in maker writes an
// ambiguous date month first ("05/05/1969" becomes "05/20/1971"), which a
// day-first column would show as no date, or as another date than its value.
void keep_date_form(std::u32string_view text, Plan& plan, const std::string& form) {
  for (Item& it : plan) {
    if (!parse_date(form, to_utf8(trim(text.substr(it.start, it.end - it.start))))) continue;
    std::string stand_in = to_utf8(trim(it.replacement));
    if (parse_date(form, stand_in)) continue;
    for (const std::string& f : date_formats()) {
      if (auto d = parse_date(f, stand_in)) {
        it.replacement = from_utf8(format_date(form, *d));
        break;
      }
    }
  }
}

// Holds what is learned about one part while its passes run. Tables and cells are noted by node
// pointer before any text changes, paragraphs are planned and written, and later passes treat what
// paragraphs did not cover. The tree must outlive the object.
class Doc {
 public:
  explicit Doc(PartEdit& part) : p_(part) {}

  void run() {
    // The display of each typed cell is noted before anything is rewritten; cells() compares
    // against it at the end.
    walk(p_.root, [&](xmlNode* n) {
      if (is_cell(n)) {
        auto kind = attr_of(n, "office:value-type");
        if (kind && TYPED().count(to_utf8(*kind))) typed_.emplace_back(n, cell_text(n));
      }
      return true;
    });
    // Headers and labels only help the reading. If gathering them fails, the half-built context is
    // dropped and the paragraphs are read as plain text, so the part is still processed.
    try {
      table_contexts();
    } catch (const std::exception&) {
      cell_ctx_.clear();
      block_cells_.clear();
      block_paras_.clear();
      sheet_of_.clear();
      cell_pos_.clear();
      label_cells_.clear();
      date_forms_.clear();
    }
    // The order matters. Paragraphs are written before cells() compares displays, and they mark
    // the text nodes that leftovers() must not read again. leftovers() also records changed sheet
    // names in the file's state before renames() is called.
    paragraphs();
    cells();
    leftovers();
    initials();
    identifiers(p_);
    renames(p_);
    settings(p_);
  }

 private:
  void table_contexts() {
    // Whether the part is a spreadsheet decides how far down a header is looked for and whether
    // the company block rule applies. The tables are listed first, nested ones too, and each is
    // then handled on its own.
    bool sheet = false;
    std::vector<xmlNode*> tables;
    walk(p_.root, [&](xmlNode* n) {
      if (is(n, "office:spreadsheet")) sheet = true;
      if (is(n, "table:table")) tables.push_back(n);
      return true;
    });
    std::unordered_map<std::u32string, std::string> styles = date_styles(p_.root);
    for (xmlNode* t : tables) {
      table_context(t, sheet);
      date_cells(t, styles);
    }
  }

  // One filled cell of a row. `string` is also true when the cell declares no value type, and
  // `col` is the column after repeats are counted.
  struct Rec {
    int64_t col;
    std::u32string text;
    bool string;
    xmlNode* cell;
  };

  // The form of every date cell of a table: its own (see own_date_form), or
  // when its display leaves the order open, the one its column's other date
  // cells show, so that its stand-in keeps the column's order.
  void date_cells(xmlNode* table, const std::unordered_map<std::u32string, std::string>& styles) {
    // The columns from the map's key up to, but not including, `end` share one default cell style.
    struct Span {
      int64_t end;
      std::optional<std::u32string> style;
    };
    std::map<int64_t, Span> column_styles;  // first column -> the columns' default cell style
    int64_t next = 0;
    std::vector<std::tuple<xmlNode*, int64_t, std::optional<std::string>>> dates;
    walk(table, [&](xmlNode* n) {
      if (n == table) return true;
      // A nested table has its own turn in table_contexts(); its rows would mix up the columns
      // here.
      if (is(n, "table:table")) return false;
      if (is(n, "table:table-column")) {
        long long count = count_attr(n, "table:number-columns-repeated", 1, MAX_COLUMNS_REPEATED);
        column_styles[next] = {next + count, attr_of(n, "table:default-cell-style-name")};
        next += count;
        return false;
      }
      if (!is(n, "table:table-row")) return true;
      int64_t col = 0;
      for (xmlNode* c = n->children; c; c = c->next) {
        if (!is_cell(c)) continue;
        if (attr_of(c, "office:value-type") == U"date") {
          std::optional<std::u32string> style = attr_of(c, "table:style-name");
          // A style on the cell itself wins. Otherwise the column's default applies, found as the
          // last span that starts at or before the cell: with spans starting at 0 and 3, column 4
          // takes the second.
          if (!style) {
            auto at = column_styles.upper_bound(col);
            if (at != column_styles.begin() && col < std::prev(at)->second.end) style = std::prev(at)->second.style;
          }
          std::optional<std::string> form;
          if (style)
            if (auto f = styles.find(*style); f != styles.end()) form = f->second;
          // Cells without a form are recorded as well, so the second round below can give them
          // their column's.
          dates.emplace_back(c, col, own_date_form(c, cell_text(c), form));
        }
        col += count_attr(c, "table:number-columns-repeated", 1, MAX_COLUMNS_REPEATED);
      }
      return false;
    });
    // Collects each column's known forms before one is handed on, so an unclear date at the top of
    // a column can learn from cells below it.
    std::map<int64_t, std::set<std::string>> settled;
    for (const auto& [cell, col, form] : dates)
      if (form) settled[col].insert(*form);
    for (const auto& [cell, col, form] : dates) {
      if (form) {
        date_forms_[cell] = *form;
        continue;
      }
      auto s = settled.find(col);
      // Only a column that shows a single form passes it on. "05/05/1969" becomes day first when
      // "13/05/1969" is the column's guide, and stays open when the column mixes orders.
      if (s != settled.end() && s->second.size() == 1) date_forms_[cell] = *s->second.begin();
    }
  }

  void table_context(xmlNode* table, bool sheet) {
    std::vector<std::vector<Rec>> rows;
    walk(table, [&](xmlNode* n) {
      if (n == table) return true;
      if (rows.size() > MAX_TABLE_ROWS || is(n, "table:table")) return false;
      // Other elements are entered, so rows wrapped in header-row or row-group elements are found
      // too.
      if (!is(n, "table:table-row")) return true;
      std::vector<Rec> row;
      int64_t col = 0;
      for (xmlNode* c = n->children; c; c = c->next) {
        if (!is_cell(c)) continue;
        std::u32string text = cell_text(c);
        if (!is_blank(text)) {
          auto kind = attr_of(c, "office:value-type");
          // Blank cells leave no record but still move `col` on, so a value keeps its place under
          // its header. A repeated cell is recorded once, at its first column.
          row.push_back({col, text, !kind || *kind == U"string", c});
        }
        col += count_attr(c, "table:number-columns-repeated", 1, MAX_COLUMNS_REPEATED);
      }
      // Rows without filled cells are kept too, so that row numbers and the gaps between blocks
      // stay as in the sheet.
      rows.push_back(std::move(row));
      return false;
    });
    if (sheet) block_rows(rows);
    // The header is the first row with at least two filled cells that are all text and none
    // numeric. In a sheet it may lie within the first twelve rows, below a title; in another
    // document only the first row is tried.
    std::optional<size_t> header;
    size_t limit = sheet ? 12 : 1;
    for (size_t r = 0; r < rows.size() && r < limit; ++r) {
      const auto& row = rows[r];
      if (row.size() < 2) continue;
      bool ok = std::all_of(row.begin(), row.end(), [](const Rec& c) { return c.string && !numeric_text(c.text); });
      if (!ok) continue;
      // A single row in a text document's table has nothing below it to name, so it is not taken
      // as a header. The search ends at the first fitting row either way.
      if (sheet || rows.size() > 1) header = r;
      break;
    }
    std::map<int64_t, std::u32string> heads;
    if (header)
      for (const Rec& c : rows[*header]) {
        heads[c.col] = std::u32string(trim(c.text));
        // Only sheets note their header cells, which header_cells() later frees of wrong readings.
        if (sheet)
          for (xmlNode* para : own_paras(c.cell)) head_paras_.insert(para);
      }
    for (size_t r = 0; r < rows.size(); ++r) {
      if (header && r == *header) continue;
      for (const Rec& c : rows[r]) {
        std::optional<std::u32string> head;
        // Rows above the header get no header text, though they still get the labels to their
        // left.
        if (header && r > *header && heads.count(c.col)) head = heads[c.col];
        std::vector<std::u32string> left;
        // Only text cells to the left can label a value; a number or a date beside it cannot.
        for (const Rec& l : rows[r])
          if (l.col < c.col && l.string) left.push_back(l.text);
        CellContext context = cell_context(left, head, c.text);
        for (xmlNode* para : own_paras(c.cell)) {
          if (sheet) sheet_of_[para] = table;
          // Recorded only under a header that is not empty. columns() and name_parts() work from
          // this map, so cells without a header take no part in the column rules.
          if (head && !head->empty()) cell_pos_[para] = {table, r, c.col, *head};
          // A text cell with no label of its own, such as the first in its row, may serve as the
          // label of the cells to its right; person_rows() looks at these.
          if (c.string && context.labels.empty()) label_cells_.insert(para);
          if (!context.prefix.empty()) cell_ctx_[para] = context;
        }
      }
    }
  }

  // A sheet's rows as the company block rule reads them: a row of three or
  // more filled cells is a data row and ends a block; the others give their
  // cells' paragraphs.
  void block_rows(const std::vector<std::vector<Rec>>& rows) {
    // Each sheet gets its own number, so a block cannot run from the end of one sheet into the
    // next.
    const auto sheet = static_cast<uint32_t>(block_sheets_++);
    for (size_t r = 0; r < rows.size(); ++r) {
      const auto number = static_cast<long>(r);
      if (rows[r].size() >= 3) {
        // A wide row is entered without a unit: it gives no text and only marks where a block
        // ends.
        block_cells_.push_back({sheet, number, 0, std::nullopt});
        continue;
      }
      for (const Rec& c : rows[r])
        for (xmlNode* para : own_paras(c.cell)) {
          // The unit is the place the paragraph is about to take in block_paras_, so the push
          // below must follow directly. Paragraphs of one cell share its row and column.
          block_cells_.push_back({sheet, number, static_cast<long>(c.col), block_paras_.size()});
          block_paras_.push_back(para);
        }
    }
  }

  // A sheet laid out as a letter (an invoice, a timesheet) keeps the company
  // block at its top, the firm's own street, town and phone, as a
  // workbook's sheet does; names never stay.
  void sheet_blocks(std::vector<Para>& paras) {
    if (block_cells_.empty()) return;
    std::unordered_map<const xmlNode*, size_t> para_of;
    for (size_t i = 0; i < paras.size(); ++i) para_of.emplace(paras[i].node, i);
    std::vector<office::SheetCell> cells;
    std::vector<office::SheetText> texts;
    std::vector<size_t> text_para;
    // Taken by value because the unit is changed on the way: it arrives as an index into
    // block_paras_ and leaves as an index into `texts`.
    for (office::SheetCell c : block_cells_) {
      if (c.unit) {
        auto p = para_of.find(block_paras_[*c.unit]);
        if (p == para_of.end()) continue;
        const Para& para = paras[p->second];
        office::SheetText& t = texts.emplace_back();
        t.text = para.text;
        for (const Item& it : para.plan) t.spans.push_back({it.start, it.end, it.etype});
        // `texts` and `text_para` grow together, so a result for text t leads back to its
        // paragraph through text_para[t].
        c.unit = text_para.size();
        text_para.push_back(p->second);
      }
      cells.push_back(c);
    }
    const std::vector<std::vector<size_t>> holds = office::sheet_block_holds(cells, texts);
    for (size_t t = 0; t < holds.size(); ++t) {
      if (holds[t].empty()) continue;
      Para& para = paras[text_para[t]];
      Plan left;
      // Plan and held indexes are walked side by side with one counter each, which needs the held
      // indexes in ascending order. With held {1} of three finds, the second is kept as it stands
      // in the sheet and the first and third stay in the plan.
      for (size_t k = 0, h = 0; k < para.plan.size(); ++k) {
        const Item& it = para.plan[k];
        if (h < holds[t].size() && holds[t][h] == k) {
          p_.ctx.keep_as_org(std::u32string_view(para.text).substr(it.start, it.end - it.start));
          ++h;
        } else {
          left.push_back(it);
        }
      }
      para.plan = std::move(left);
    }
  }

  void paragraphs() {
    std::vector<xmlNode*> nodes;
    walk(p_.root, [&](xmlNode* n) {
      if (P_TAGS().count(qname(n))) nodes.push_back(n);
      return true;
    });
    // The paragraphs, their texts and the questions put to the context run in step with `nodes`:
    // the same index means the same paragraph in all of them.
    legacy::Story story;
    std::vector<Para> paras;
    std::vector<legacy::Context::Ask> asks;
    paras.reserve(nodes.size());
    asks.reserve(nodes.size());
    std::map<std::pair<const xmlNode*, int64_t>, uint32_t> column_ids;
    for (xmlNode* n : nodes) {
      Para para{n, {}, {}, {}};
      collect(n, para.slots);
      for (const Slot& s : para.slots) {
        para.text += s.text;
        // Marked even when nothing in the paragraph changes, because its text has been read and
        // leftovers() must not read it a second time out of context.
        if (!s.fixed) covered_.insert(s.node);
      }
      legacy::Context::Ask& ask = asks.emplace_back();
      ask.text = para.text;
      ask.story = story.next(reinterpret_cast<std::uintptr_t>(story_of(n)), para.text);
      auto cc = cell_ctx_.find(n);
      if (cc != cell_ctx_.end()) {
        ask.prefix = cc->second.prefix;
        ask.fallback = cc->second.fallback;
      }
      if (auto pos = cell_pos_.find(n); pos != cell_pos_.end()) {
        // The number is taken before the insertion. A column seen before keeps its first number,
        // and a new one gets the next: 0, 1, 2 in order of meeting.
        auto next = static_cast<uint32_t>(column_ids.size());
        ask.column = column_ids.try_emplace({pos->second.table, pos->second.col}, next).first->second;
      }
      paras.push_back(std::move(para));
    }
    // Has to come before the reading ahead, since it may shorten the prefix a cell is read under.
    person_rows(nodes, asks);
    // A sheet's cells are detected together first, as a workbook's are, its
    // long columns from samples; each paragraph is then read in document
    // order, since what one reading learns (values found again, persons met)
    // is part of the next.
    p_.ctx.plan_ahead(asks);
    for (size_t i = 0; i < paras.size(); ++i)
      paras[i].plan = p_.ctx.plan(paras[i].text, asks[i].prefix, asks[i].fallback, asks[i].story);
    // Releases the copied texts now; a large sheet would otherwise hold them through the rules
    // below.
    std::vector<legacy::Context::Ask>().swap(asks);
    business_references(paras);
    try {
      sheet_blocks(paras);
    } catch (const std::exception&) {
      // A rule that fails keeps the plans as they stand.
    }
    // The column rules build on each other's plans. If one raises, those after it do not run and
    // the plans stay as they are at that point.
    if (!cell_pos_.empty()) {
      try {
        header_cells(paras);
        columns(paras);
        name_parts(paras);
      } catch (const std::exception&) {
      }
    }
    // Runs after the other rules, so that only names still standing as persons are searched for in
    // the sheet's other cells.
    sheet_name_mentions(paras);
    for (Para& para : paras) {
      if (para.plan.empty()) continue;
      if (const xmlNode* cell = story_of(para.node); cell && date_forms_.count(cell))
        keep_date_form(para.text, para.plan, date_forms_.at(cell));
      write(para);
    }
  }

  // A code under a header naming a business record (a customer number, a
  // case reference) is that record's key, as the other table formats read
  // it: its reading is withdrawn there and wherever the same code is met
  // again in the file.
  void business_references(std::vector<Para>& paras) {
    References refs;
    std::vector<std::u32string> withdrawn;
    for (Para& para : paras) {
      auto cc = cell_ctx_.find(para.node);
      if (cc == cell_ctx_.end() || cc->second.prefix.empty()) continue;
      const std::u32string& prefix = cc->second.prefix;
      std::u32string_view v = trim(para.text);
      // The label rules look to the left of a value, so the cell's context is put in front of its
      // text and positions are counted in the joined string.
      std::u32string full = prefix + para.text;
      if (code_cell(v) && detail::_reference_value(v)) {
        // The trimmed view points into the paragraph's text, so the pointer difference is the
        // number of leading blanks. With the prefix "Customer No: " of 13 characters and the text
        // " C-104", the code starts at 14.
        size_t at = prefix.size() + static_cast<size_t>(v.data() - para.text.data());
        auto label = left_label(full, at);
        if (label && reference_label(*label)) refs.add(v, reference_label(*label, true));
      }
      if (std::none_of(para.plan.begin(), para.plan.end(),
                       [](const Item& it) { return REFERENCE_TYPES().count(it.etype) > 0; }))
        continue;
      std::vector<TypedRange> spans;
      // One span for each find, in the same order, moved right by the prefix. The indexes that
      // label() returns can therefore be used on the plan directly.
      for (const Item& it : para.plan) spans.push_back({it.start + prefix.size(), it.end + prefix.size(), it.etype});
      std::set<size_t> ids = refs.label(full, spans);
      if (ids.empty()) continue;
      Plan kept;
      for (size_t k = 0; k < para.plan.size(); ++k) {
        const Item& it = para.plan[k];
        if (ids.count(k))
          withdrawn.emplace_back(para.text.substr(it.start, it.end - it.start));
        else
          kept.push_back(it);
      }
      para.plan = std::move(kept);
    }
    // A second round over the whole part, because a code may also stand in a paragraph that comes
    // before the cell whose header explains it.
    if (refs)
      for (Para& para : paras)
        std::erase_if(para.plan, [&](const Item& it) {
          std::u32string_view value = std::u32string_view(para.text).substr(it.start, it.end - it.start);
          if (!refs.repeated(value, it.etype)) return false;
          withdrawn.emplace_back(value);
          return true;
        });
    // The context is told of the withdrawn values last, once both rounds are done. They were
    // copied on the way, as the plans that held them have changed.
    for (const std::u32string& value : withdrawn) p_.ctx.keep_as_org(value);
  }

  // In a long list of people the cells that serve as row labels are read
  // first, as a workbook's are: a row whose label is a person's name is read
  // under its header alone at once, never behind the name.
  void person_rows(const std::vector<xmlNode*>& nodes, std::vector<legacy::Context::Ask>& asks) {
    // Reading the labels ahead of the rest pays only in a long list; a short part keeps its
    // prefixes and fallbacks as they are.
    if (asks.size() < office::PERSON_ROWS_MIN) return;
    std::unordered_set<std::u32string> row_labels;
    for (const auto& [para, context] : cell_ctx_) row_labels.insert(context.labels.begin(), context.labels.end());
    if (row_labels.empty()) return;
    std::vector<legacy::Context::Ask> firsts;
    for (size_t i = 0; i < nodes.size(); ++i)
      if (label_cells_.count(nodes[i]) && row_labels.count(office::label_text(asks[i].text))) firsts.push_back(asks[i]);
    // Only cells that in fact label another cell are read here, and as one batch, so that the
    // readings asked for below are at hand.
    p_.ctx.plan_ahead(firsts);
    std::unordered_set<std::u32string> persons;
    for (const legacy::Context::Ask& a : firsts) {
      // Counts how many characters of the label were read as a person. A cell becomes a person
      // label only when that count passes person_label() and its words also look like a name.
      size_t covered = 0;
      for (const Item& it : p_.ctx.reading(a))
        if (it.etype == "PERSON") covered += it.end - it.start;
      std::u32string label = office::label_text(a.text);
      if (office::person_label(a.text, covered) && office::name_like(label)) persons.insert(std::move(label));
    }
    if (persons.empty()) return;
    for (size_t i = 0; i < nodes.size(); ++i) {
      legacy::Context::Ask& ask = asks[i];
      auto cc = cell_ctx_.find(nodes[i]);
      // Without a fallback there is no shorter context to change to, so the cell keeps its prefix.
      if (!ask.fallback || cc == cell_ctx_.end()) continue;
      const std::vector<std::u32string>& labels = cc->second.labels;
      if (std::none_of(labels.begin(), labels.end(), [&](const std::u32string& l) { return persons.count(l); })) continue;
      // For a row labelled "Jane Doe" the prefix "Jane Doe, Town: " gives way to its fallback
      // "Town: ". The fallback is then cleared, as it would only repeat the same reading.
      ask.prefix = *ask.fallback;
      ask.fallback.reset();
    }
  }

  // A reading withdrawn from a paragraph's plan is no longer counted.
  void withdraw(Plan& plan, const std::function<bool(const Item&)>& gone) {
    // The count is lowered for each removed find, so totals match what is written. A dry run
    // raises no counts in these rules, so none are taken back either.
    std::erase_if(plan, [&](const Item& it) {
      if (!gone(it)) return false;
      if (!p_.ctx.dry()) p_.ctx.count(it.etype, -1);
      return true;
    });
  }

  // A sheet's header of several words ("Billing Street", "Shipping City")
  // names its column, as it does in the same table saved as delimited text
  // or as a workbook: its readings as a street, a town or part of a name are
  // withdrawn alike.
  void header_cells(std::vector<Para>& paras) {
    if (head_paras_.empty()) return;
    // Words of the names found in cells under a header. The header rule gets them as a test, to
    // weigh a header word that the sheet also uses as a name.
    std::set<std::u32string> data_words;
    for (const Para& para : paras) {
      if (!cell_pos_.count(para.node)) continue;
      for (const Item& it : para.plan)
        if (it.etype == "PERSON")
          for (auto& w : header_words_lower(std::u32string_view(para.text).substr(it.start, it.end - it.start)))
            data_words.insert(std::move(w));
    }
    std::optional<std::set<std::u32string>> run_words;
    WordTest known_word = [&](const std::u32string& w) {
      // The run's names are gathered at the first question and kept, so a part whose headers raise
      // no doubt never asks the engine for them.
      if (!run_words) {
        run_words.emplace();
        for (const auto& n : p_.ctx.engine().run_person_names())
          for (auto& word : header_words_lower(n)) run_words->insert(std::move(word));
      }
      return run_words->count(w) > 0;
    };
    WordTest data_word = [&](const std::u32string& w) { return data_words.count(w) > 0; };
    for (Para& para : paras) {
      if (para.plan.empty() || !head_paras_.count(para.node)) continue;
      std::vector<TypedRange> spans;
      for (const Item& it : para.plan) spans.push_back({it.start, it.end, it.etype});
      std::vector<size_t> drops = header_label_readings(para.text, spans, data_word, known_word);
      if (drops.empty()) continue;
      // The finds are told apart by address. This holds while the plan is being thinned, because a
      // kept find only moves to a place that has already been tested.
      std::set<const Item*> gone;
      for (size_t k : drops) gone.insert(&para.plan[k]);
      withdraw(para.plan, [&](const Item& it) { return gone.count(&it) > 0; });
    }
  }

  // A sheet's cells are read one by one, so a name one cell holds never
  // reaches the others: the words of a sheet's person finds written in
  // lower case in its cells ("RTW done by rashid" in the row naming "Rashid
  // Hussain") are found there, as in the same table saved as delimited text.
  void sheet_name_mentions(std::vector<Para>& paras) {
    if (sheet_of_.empty()) return;
    // One set of names for each table, so a name found in one sheet is not searched for in
    // another.
    std::map<const xmlNode*, TableNames> names;
    for (const Para& para : paras)
      if (auto t = sheet_of_.find(para.node); t != sheet_of_.end())
        for (const Item& it : para.plan)
          if (it.etype == "PERSON") names[t->second].add(std::u32string_view(para.text).substr(it.start, it.end - it.start));
    for (Para& para : paras) {
      auto t = sheet_of_.find(para.node);
      if (t == sheet_of_.end()) continue;
      auto n = names.find(t->second);
      if (n == names.end()) continue;
      // The ranges already planned are passed along with the text, so that the search knows which
      // places are taken.
      std::vector<std::pair<size_t, size_t>> found;
      for (const Item& it : para.plan) found.emplace_back(it.start, it.end);
      bool added = false;
      for (auto [a, b] : n->second.mentions(para.text, found)) {
        std::u32string value = para.text.substr(a, b - a);
        std::u32string stand_in = p_.ctx.fake(value, "PERSON");
        if (stand_in.empty() || stand_in == value) continue;
        p_.ctx.remember(value, "PERSON");
        if (!p_.ctx.dry()) p_.ctx.count("PERSON");
        para.plan.push_back({a, b, stand_in, "PERSON"});
        added = true;
      }
      // The new finds were appended at the end; sorting restores the order by position within the
      // text.
      if (added)
        std::stable_sort(para.plan.begin(), para.plan.end(), [](const Item& x, const Item& y) { return x.start < y.start; });
    }
  }

  // Cells under name-part headers ("Surname", "Vorname", "Last name") hold
  // parts of a person's name whatever their words read as alone ("England",
  // "Wales"), as the same sheet saved as a workbook or as delimited text
  // reads them.
  void name_parts(std::vector<Para>& paras) {
    std::vector<size_t> index;
    std::vector<SheetNameCell> cells;
    for (size_t i = 0; i < paras.size(); ++i) {
      auto pos = cell_pos_.find(paras[i].node);
      if (pos == cell_pos_.end()) continue;
      // Cells and `index` grow together: an edit names a cell by its place in `cells`, and
      // index[e.cell] is the paragraph it stands for.
      SheetNameCell& cell = cells.emplace_back();
      cell.text = paras[i].text;
      cell.head = pos->second.head;
      for (const Item& it : paras[i].plan) (it.etype == "PERSON" ? cell.persons : cell.others).push_back({it.start, it.end});
      index.push_back(i);
    }
    const NameWordTools& tools = name_word_tools();
    auto listed = [&](std::u32string_view w) {
      // Either word list may be absent; a missing one simply knows no names.
      return (tools.given && tools.given->count(w)) || (tools.family && tools.family->count(w));
    };
    for (const SheetNameEdit& e : sheet_name_parts(cells, listed)) {
      Para& para = paras[index[e.cell]];
      // An edit without replacement takes back a person reading, and only one that covers exactly
      // the same range.
      if (!e.replace) {
        withdraw(para.plan, [&](const Item& it) { return it.etype == "PERSON" && it.start == e.start && it.end == e.end; });
        continue;
      }
      std::u32string value = para.text.substr(e.start, e.end - e.start);
      std::u32string stand_in = p_.ctx.fake(value, "PERSON");
      if (stand_in.empty() || stand_in == value) continue;
      p_.ctx.remember(value, "PERSON");
      // Finds that lie wholly inside the range give way to the one that covers it, so no part of
      // the name is replaced twice.
      withdraw(para.plan, [&](const Item& it) { return it.start >= e.start && it.end <= e.end; });
      if (!p_.ctx.dry()) p_.ctx.count("PERSON");
      para.plan.push_back({e.start, e.end, stand_in, "PERSON"});
      std::sort(para.plan.begin(), para.plan.end(), [](const Item& x, const Item& y) { return x.start < y.start; });
    }
  }

  void columns(std::vector<Para>& paras) {
    // Groups the paragraphs by table and row. The column rules need whole rows, while the plans
    // are kept paragraph by paragraph.
    std::map<std::pair<const xmlNode*, size_t>, std::vector<size_t>> by_row;
    for (size_t i = 0; i < paras.size(); ++i) {
      auto pos = cell_pos_.find(paras[i].node);
      if (pos != cell_pos_.end()) by_row[{pos->second.table, pos->second.row}].push_back(i);
    }
    Rows rows;
    for (auto& [key, idx] : by_row) {
      std::vector<Cell> row;
      for (size_t i : idx) {
        const CellPos& pos = cell_pos_.at(paras[i].node);
        Cell cell;
        cell.head = pos.head;
        cell.text = paras[i].text;
        for (const Item& it : paras[i].plan) cell.spans.push_back({it.start, it.end, it.etype});
        cell.col = pos.col;
        // The paragraph's index travels with the cell, and any_cast below takes it back as the
        // same type, size_t.
        cell.ref = i;
        row.push_back(std::move(cell));
      }
      // Rows are ordered by column. The sort is stable, so several paragraphs of one cell keep
      // their reading order.
      std::stable_sort(row.begin(), row.end(),
                       [](const Cell& a, const Cell& b) { return std::get<int64_t>(a.col) < std::get<int64_t>(b.col); });
      rows.push_back(std::move(row));
    }
    // The actions point at cells inside `rows`, which therefore has to stay alive and unchanged
    // until the loop ends.
    for (const ColumnAction& a : table_actions(rows)) {
      Para& para = paras[std::any_cast<size_t>(a.cell->ref)];
      Plan& plan = para.plan;
      // A drop removes the finds of the named types and tells the context to keep their texts;
      // finds of other types stay in the plan.
      if (a.kind == ColumnAction::Kind::drop) {
        Plan kept;
        for (const Item& it : plan) {
          if (!a.types.count(it.etype)) {
            kept.push_back(it);
            continue;
          }
          p_.ctx.keep_as_org(std::u32string_view(para.text).substr(it.start, it.end - it.start));
        }
        plan = std::move(kept);
        continue;
      }
      // An empty range or one beyond the text is passed over, as it could not be cut out of the
      // paragraph.
      if (a.end <= a.start || a.end > para.text.size()) continue;
      std::u32string value = para.text.substr(a.start, a.end - a.start);
      std::u32string stand_in = p_.ctx.fake(value, a.etype);
      if (stand_in.empty() || stand_in == value) continue;
      p_.ctx.remember(value, a.etype);
      if (!p_.ctx.dry()) p_.ctx.count(a.etype);
      Plan kept;
      // Finds that touch the new range stay and those that overlap it go: beside a new 4 to 9, a
      // find from 0 to 4 is kept and one from 3 to 6 is not.
      for (const Item& it : plan)
        if (it.end <= a.start || it.start >= a.end) kept.push_back(it);
      kept.push_back({a.start, a.end, stand_in, a.etype});
      std::sort(kept.begin(), kept.end(), [](const Item& x, const Item& y) { return x.start < y.start; });
      plan = std::move(kept);
    }
  }

  // The paragraph's stand-ins spread over its slots.
  void write(Para& para) {
    // Gives each character the number of the run it stands in. Text nodes with the same parent
    // share a run and each fixed element is its own, so "Jane " in the paragraph and "Doe" in a
    // span are runs 0 and 1.
    std::vector<size_t> run_of;
    std::vector<bool> fixed;
    std::unordered_map<const xmlNode*, size_t> runs;
    for (const Slot& s : para.slots) {
      const xmlNode* key = s.fixed ? s.node : s.node->parent;
      size_t id = runs.emplace(key, runs.size()).first->second;
      run_of.insert(run_of.end(), s.text.size(), id);
      fixed.insert(fixed.end(), s.text.size(), s.fixed);
    }
    // The result is keyed by position in the joined text. The loop below walks the pieces with
    // `base` as the start of each, to hand every position back to its own node.
    auto [fresh, drop] = legacy::plan_runs(para.text, run_of, fixed, para.plan);
    size_t base = 0;
    for (const Slot& s : para.slots) {
      size_t end = base + s.text.size();
      if (!s.fixed) {
        std::u32string out;
        for (size_t i = base; i < end; ++i) {
          auto f = fresh.find(i);
          if (f != fresh.end()) out += f->second;
          else out += para.text[i];
        }
        // Untouched nodes are not rewritten. The flag matters too: a part in which nothing changed
        // is returned as its original bytes.
        if (out != s.text) {
          set_text(s.node, out);
          p_.changed = true;
        }
      } else {
        std::u32string carried;
        bool dropped = false;
        for (size_t i = base; i < end; ++i) {
          auto f = fresh.find(i);
          if (f != fresh.end()) carried += f->second;
          if (drop.count(i) || f != fresh.end()) dropped = true;
        }
        // An element for a space, tab or break cannot hold letters, so text that falls on its
        // position goes into a text node just in front of it.
        if (!carried.empty()) {
          std::string v = to_utf8(carried);
          xmlNode* t = xmlNewDocTextLen(s.node->doc, reinterpret_cast<const xmlChar*>(v.data()), static_cast<int>(v.size()));
          xmlAddPrevSibling(s.node, t);
          covered_.insert(t);
        }
        // An element standing for several spaces stays even when some of its positions are
        // dropped, as removing it would take the other spaces with it.
        bool many_spaces = is(s.node, "text:s") && find_attr(s.node, "text:c") && s.text.size() > 1;
        if (dropped && !many_spaces) {
          xmlUnlinkNode(s.node);
          xmlFreeNode(s.node);
        }
        if (dropped) p_.changed = true;
      }
      base = end;
    }
  }

  void cells() {
    for (auto& [cell, old_text] : typed_) {
      std::u32string now = cell_text(cell);
      // An unchanged display means the stored value still fits, so the cell and its formula are
      // left alone.
      if (now == old_text) continue;
      std::string kind = to_utf8(attr_of(cell, "office:value-type").value_or(U""));
      std::optional<std::string_view> form;
      if (auto f = date_forms_.find(cell); f != date_forms_.end()) form = f->second;
      // If the stored value cannot follow the new display, the cell becomes plain text; otherwise
      // the old value would remain in the file behind the new text.
      if (!fix_value(cell, kind, old_text, now, form)) to_string_cell(cell);
      p_.changed = true;
    }
  }

  void leftovers() {
    walk(p_.root, [&](xmlNode* el) {
      std::string q = qname(el);
      // Headers and footers live in style elements; their fields are text.
      if (q == "style:master-page") return true;
      // Headers and footers carry the "style" prefix that is otherwise passed over, so story
      // elements are entered all the same.
      if (skipped_subtree(el) && !STORY_TAGS().count(q)) return false;
      bool person = PERSON_TAGS().count(q) > 0;
      for (xmlNode* c = el->children; c; c = c->next) {
        if (!is_text(c) || covered_.count(c)) continue;
        // A tail after a passed-over child stays with it.
        if (c->prev && is_element(c->prev) && skipped_subtree(c->prev) && !STORY_TAGS().count(qname(c->prev))) continue;
        std::u32string t = text_of(c);
        if (is_blank(t)) continue;
        // Only text that opens the element is taken as the person's name; text after a child
        // element is read like any other.
        std::u32string fresh = person && c == el->children ? p_.ctx.author(t) : p_.ctx.redact(t);
        if (fresh != t) {
          set_text(c, fresh);
          p_.changed = true;
        }
      }
      // Attributes are read here for each element the walk enters, paragraphs included, since
      // paragraphs() handles text nodes only.
      for (xmlAttr* a = el->properties; a; a = a->next) attribute(el, q, a);
      return true;
    });
  }

  void attribute(xmlNode* el, const std::string& el_q, xmlAttr* a) {
    std::string q = qname(a);
    std::u32string v = attr_value(a);
    std::u32string fresh = v;
    if (q == "table:name" && el_q == "table:table") {
      // Each sheet name met is noted, changed or not; a changed one is also recorded as old name
      // to new name, for the references that use it.
      p_.st.sheet_seen.insert(v);
      fresh = p_.ctx.redact_word(v);
      if (fresh != v) p_.st.sheet_renames[v] = fresh;
    } else if (id_attrs().count(q)) {
      return;
    } else if (formula_attrs().count(q)) {
      // Only the quoted texts in a formula are read. Its functions, cell references and operators
      // stay, so that it still calculates.
      fresh = formula_literals(v, [&](std::u32string_view lit) { return p_.ctx.redact_word(lit); });
    } else if (TEXT_ATTRS().count(q) && !is_blank(v)) {
      if (q == "xlink:href") {
        std::u32string low = to_lower(v);
        bool web = low.starts_with(U"mailto:") || low.starts_with(U"http://") || low.starts_with(U"https://") ||
                   low.starts_with(U"ftp://") || low.starts_with(U"www.");
        if (web) fresh = p_.ctx.redact(v);
        else if (office::holds_path(v)) fresh = redact_path(v);
        else return;
      } else if (q == "draw:name") {
        fresh = p_.ctx.redact_word(v);
      } else {
        fresh = p_.ctx.redact(v);
      }
    }
    if (fresh != v) {
      set_value(a, fresh);
      p_.changed = true;
    }
  }

  // A link to a file on a disk or a share (a linked picture, the template,
  // another case file) read folder by folder as the office handler reads
  // one: the login under a home folder is a user name, each folder and file
  // name is read on its own, percent escapes kept.
  std::u32string redact_path(std::u32string_view v) {
    office::PathValue pv(v);
    const std::u32string& text = pv.text();
    std::vector<office::Rep> reps;
    // The path is planned on the text PathValue gives, and all positions below count in that text,
    // not in the attribute's raw value.
    for (const Item& it : p_.ctx.plan(text))
      reps.push_back({it.start, it.end, text.substr(it.start, it.end - it.start), it.replacement, it.etype});
    for (const auto& u : pv.user_spans()) {
      std::u32string f = p_.ctx.fake(u.name, "USERNAME");
      if (f.empty() || f == u.name) continue;
      // A user name wins over each find it overlaps. Ranges exclude their end, so a find that
      // stops just where the name starts is kept.
      std::erase_if(reps, [&](const office::Rep& r) { return r.start < u.end && r.end > u.start; });
      reps.push_back({u.start, u.end, u.name, f, "USERNAME"});
    }
    std::sort(reps.begin(), reps.end(), [](const office::Rep& a, const office::Rep& b) { return a.start < b.start; });
    // A change running from one folder into the next cannot be written back
    // folder by folder: the link is then read as plain text.
    if (auto now = pv.rebuild(reps)) return *now;
    return p_.ctx.redact(v);
  }

  void initials() {
    // The elements are listed before one is changed, because set_element_text() frees child nodes
    // the walk might still visit.
    std::vector<xmlNode*> found;
    walk(p_.root, [&](xmlNode* n) {
      if (INITIALS_LOCAL().count(reinterpret_cast<const char*>(n->name)) && !is_blank(own_text_nodes(n)))
        found.push_back(n);
      return true;
    });
    for (xmlNode* n : found) {
      std::u32string text = own_text_nodes(n);
      std::string_view local = reinterpret_cast<const char*>(n->name);
      std::optional<std::u32string> owner;
      // These initials belong to a creator named beside them, so the name is looked up among the
      // siblings. leftovers() has already run, so it is read as it now stands in the tree.
      if ((local == "creator-initials" || local == "sender-initials") && n->parent)
        for (xmlNode* s = n->parent->children; s; s = s->next)
          if (is(s, "dc:creator") && !is_blank(own_text_nodes(s))) owner = std::u32string(trim(own_text_nodes(s)));
      std::u32string fresh = owner ? p_.ctx.initials(text, *owner) : p_.ctx.initials(text);
      // If the owner's name leads to no change, the initials are tried once more without it.
      if (owner && fresh == text) fresh = p_.ctx.initials(text);
      if (fresh == text) continue;
      office::set_element_text(n, to_utf8(fresh));
      p_.changed = true;
    }
  }

  PartEdit& p_;
  // The typed cells with the text they showed before anything was rewritten.
  std::vector<std::pair<xmlNode*, std::u32string>> typed_;
  // Keyed by paragraph, not by cell: several paragraphs in one cell each carry the cell's context.
  // Cells without header or label have no entry.
  std::unordered_map<const xmlNode*, CellContext> cell_ctx_;
  // The paragraphs of string cells read without labels: the row labels.
  std::unordered_set<const xmlNode*> label_cells_;
  std::unordered_map<const xmlNode*, const xmlNode*> sheet_of_;  // a sheet cell's paragraph -> its table
  // The paragraphs of a sheet's header cells.
  std::unordered_set<const xmlNode*> head_paras_;
  // Only cells below a header that is not empty; table and column together also number the columns
  // for the reading ahead.
  std::unordered_map<const xmlNode*, CellPos> cell_pos_;
  // Date cells -> the form they show their date in, where it is known.
  std::unordered_map<const xmlNode*, std::string> date_forms_;
  // Text nodes already read as part of a paragraph, which leftovers() must pass by.
  std::unordered_set<const xmlNode*> covered_;
  // Every sheet's rows for the company block rule; a cell's unit indexes
  // block_paras_.
  size_t block_sheets_ = 0;
  std::vector<office::SheetCell> block_cells_;
  std::vector<const xmlNode*> block_paras_;
};

bool all_zero(std::string_view s) { return std::all_of(s.begin(), s.end(), [](char c) { return c == '0'; }); }
// "007" gives "7", while "000" and an empty text both give "0", so the result always holds a
// digit.
std::string no_leading_zeros(std::string_view s) {
  size_t i = s.find_first_not_of('0');
  return i == std::string_view::npos ? "0" : std::string(s.substr(i));
}
// Keeps ASCII digits and drops the rest, points and signs included: "1,250.00" gives "125000".
// Callers comparing amounts must handle the decimal point themselves.
std::string digits_of(std::u32string_view s) {
  std::string out;
  for (char32_t c : s)
    if (c >= U'0' && c <= U'9') out += static_cast<char>(c);
  return out;
}

// Whether the declaration of a part names an encoding other than UTF-8.
bool foreign_declaration(std::string_view data) {
  size_t at = data.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (at < data.size() && (data[at] == ' ' || data[at] == '\t' || data[at] == '\r' || data[at] == '\n')) ++at;
  if (data.compare(at, 5, "<?xml") != 0) return false;
  size_t end = data.find("?>", at);
  if (end == std::string_view::npos) return false;
  // Lower case makes "UTF-8" and "utf-8" the same name below. No declaration, or one without an
  // encoding, counts as UTF-8.
  std::string decl = lower_ascii(data.substr(at, end - at));
  size_t enc = decl.find("encoding");
  if (enc == std::string::npos) return false;
  size_t q = decl.find_first_of("\"'", enc);
  if (q == std::string::npos) return false;
  size_t q2 = decl.find(decl[q], q + 1);
  std::string name = decl.substr(q + 1, q2 == std::string::npos ? std::string::npos : q2 - q - 1);
  return name != "utf-8" && name != "utf8";
}

}  // namespace

// The text as shown, with nested spans included and spaces, tabs and breaks written out. Notes,
// comments and frames anchored in it are left out, so their changes do not count as a change of
// the cell's display.
std::u32string own_text(const xmlNode* el) {
  std::u32string out;
  for (const xmlNode* c = el->children; c; c = c->next) {
    if (is_text(c)) out += text_of(c);
    if (!is_element(c)) continue;
    std::string q = qname(c);
    if (q == "text:line-break") out += U'\n';
    else if (q == "text:tab") out += U'\t';
    else if (q == "text:s") out += spaces_of(c);
    else if (!INLINE_STORIES().count(q)) out += own_text(c);
  }
  return out;
}

// Paragraphs are joined with a line break, and a cell without any gives an empty text. The same
// function runs before and after the rewriting, so the two displays can be compared directly.
std::u32string cell_text(const xmlNode* cell) {
  std::u32string out;
  bool first = true;
  for (const xmlNode* p : own_paras(cell)) {
    if (!first) out += U'\n';
    out += own_text(p);
    first = false;
  }
  return out;
}

CellContext cell_context(const std::vector<std::u32string>& left, const std::optional<std::u32string>& head_in,
                         std::u32string_view value) {
  // Limits a label to 60 characters and takes off one closing colon, since a colon is added when
  // the prefix is put together: "Name :" becomes "Name".
  auto cut = [](std::u32string_view s) {
    std::u32string t(trim(s).substr(0, 60));
    if (!t.empty() && t.back() == U':') t.pop_back();
    return std::u32string(trim(t));
  };
  std::optional<std::u32string> head;
  if (head_in) {
    std::u32string h = cut(*head_in);
    if (!h.empty()) head = h;
  }
  // Recognises row numbers and record codes, which say nothing about the value beside them: up to
  // six capitals, one optional separator, then digits with "-", "_" or "/". "INV-2024/17" and "12"
  // fit, "AB12C" does not.
  auto id_like = [](std::u32string_view s) {
    size_t i = 0;
    while (i < s.size() && i < 6 && s[i] >= U'A' && s[i] <= U'Z') ++i;
    if (i < s.size() && (s[i] == U'-' || s[i] == U'_' || s[i] == U' ')) ++i;
    if (i >= s.size() || !(s[i] >= U'0' && s[i] <= U'9')) return false;
    for (; i < s.size(); ++i)
      if (!((s[i] >= U'0' && s[i] <= U'9') || s[i] == U'-' || s[i] == U'_' || s[i] == U'/')) return false;
    return true;
  };
  std::vector<std::u32string> labels;
  // Labels are used only for a value with a digit, a capital from A to Z or "@". A word such as
  // "approved" is read under its header alone.
  bool informative = std::any_of(value.begin(), value.end(),
                                 [](char32_t c) { return (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || c == U'@'; });
  if (informative)
    for (const auto& l : left) {
      if (is_blank(l) || id_like(trim(l))) continue;
      labels.push_back(std::u32string(trim(l)).substr(0, 60));
    }
  // Of more than four labels the last four stay, those nearest to the value.
  if (labels.size() > 4) labels.erase(labels.begin(), labels.end() - 4);
  std::vector<std::u32string> kept;
  for (const auto& l : labels) {
    std::u32string c = cut(l);
    if (!c.empty()) kept.push_back(c);
  }
  if (kept.empty()) {
    if (head) return {*head + U": ", std::nullopt, {}};
    return {};
  }
  std::u32string label;
  // Labels {"Jane Doe", "Oslo"} under the header "Phone" give the prefix "Jane Doe, Oslo, Phone: "
  // and the fallback "Phone: ".
  for (const auto& l : kept) label += (label.empty() ? U"" : U", ") + l;
  std::u32string prefix = head ? label + U", " + *head + U": " : label + U": ";
  // Without a header the nearest label alone is the fallback. With a single label that equals the
  // prefix, and no fallback is given, as it would only repeat the same reading.
  std::u32string fallback = head ? *head + U": " : kept.back() + U": ";
  if (fallback == prefix) return {prefix, std::nullopt, kept};
  return {prefix, fallback, kept};
}

bool fix_value(xmlNode* cell, std::string_view kind, std::u32string_view old_text, std::u32string_view new_text,
               std::optional<std::string_view> date_form) {
  if (kind == "date") {
    xmlAttr* a = find_attr(cell, "office:date-value");
    if (!a) return false;
    std::string value = to_utf8(attr_value(a));
    auto old_date = iso_date(value);
    // A stored value that is not a valid date cannot be matched with the display, so the caller
    // turns the cell into text.
    if (!old_date) return false;
    std::string o = to_utf8(trim(old_text)), n = to_utf8(trim(new_text));
    std::vector<std::string> forms = date_formats();
    // The cell's own form is tried first. A display that several forms could read is then
    // rewritten in the order the cell really uses.
    if (date_form) forms.insert(forms.begin(), std::string(*date_form));
    for (const std::string& f : forms) {
      // One form has to read both sides: the old display as the stored date, and the new display
      // as a date. That ties the new value to the same order of day and month.
      if (parse_date(f, o) != old_date) continue;
      auto fresh = parse_date(f, n);
      if (!fresh) continue;
      // Only the first ten characters change, so a time stays: "2024-03-05T08:30:00" keeps
      // "T08:30:00" behind its new date.
      set_value(a, from_utf8(iso_text(*fresh) + value.substr(10)));
      return true;
    }
    return false;
  }
  if (kind == "float" || kind == "percentage" || kind == "currency") {
    xmlAttr* a = find_attr(cell, "office:value");
    if (!a) return false;
    std::string old_d = digits_of(old_text), new_d = digits_of(new_text);
    // The stored number follows only when old and new display have equally many digits; otherwise
    // the cell becomes text.
    if (old_d.empty() || new_d.empty() || old_d.size() != new_d.size()) return false;
    std::u32string value = attr_value(a);
    // A stored decimal point is not handled here: a cell showing "12%" and storing 0.12 is
    // reported as not fixable.
    if (value.find(U'.') != std::u32string::npos) return false;
    size_t exp = value.find_first_of(U"eE");
    std::string value_d = digits_of(std::u32string_view(value).substr(0, exp));
    // The display must show all digits of the stored value. "1.250" over a stored 1250 passes; a
    // rounded or scaled display does not, and its new digits would give a wrong amount.
    if (value_d.empty() || no_leading_zeros(value_d) != no_leading_zeros(old_d)) return false;
    // The sign stays with the amount: a debit is still a debit.
    std::string sign = !value.empty() && value[0] == U'-' && !all_zero(new_d) ? "-" : "";
    // A display of "0042" over a stored -42 that changes to "0057" is stored as -57. Leading zeros
    // belong to the display and are not stored, and a new value of zero takes no sign.
    set_value(a, from_utf8(sign + no_leading_zeros(new_d)));
    return true;
  }
  // Times and other kinds have no rule here, so a changed display makes such a cell a text cell.
  return false;
}

void to_string_cell(xmlNode* cell) {
  // The stored values go under both prefixes: one left behind would still hold what the display no
  // longer shows.
  for (const char* name : {"value", "date-value", "time-value", "boolean-value", "currency"})
    for (const char* ns : {"office:", "calcext:"})
      if (xmlAttr* a = find_attr(cell, std::string(ns) + name)) xmlRemoveProp(a);
  if (xmlAttr* a = find_attr(cell, "office:value-type")) set_value(a, U"string");
  if (xmlAttr* a = find_attr(cell, "calcext:value-type")) set_value(a, U"string");
  // A formula left in place could be recalculated and put the old result back over the new text.
  if (xmlAttr* a = find_attr(cell, "table:formula")) xmlRemoveProp(a);
}

std::string redact_xml(std::string_view data, legacy::Context& ctx, FileState& st) {
  // Refused parts, those with entity declarations or too deep a nesting, raise from here;
  // malformed XML gives no tree and raises in the next line. Neither case returns the input as if
  // it had been handled.
  office::Doc doc = office::parse_xml(data);
  if (!doc) throw std::runtime_error("not well-formed XML");
  PartEdit part{xmlDocGetRootElement(doc.get()), ctx, st};
  Doc(part).run();
  // With nothing changed the original bytes go back, so quoting and spacing inside the part stay
  // exactly as they were.
  if (!part.changed) return std::string(data);
  // A part declared in another encoding is written as UTF-8 behind a new declaration.
  // serialize_xml() uses only the head of its second argument, so the declaration alone is enough.
  if (foreign_declaration(data)) return office::serialize_xml(doc.get(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  return office::serialize_xml(doc.get(), data);
}

}  // namespace tw::odf
