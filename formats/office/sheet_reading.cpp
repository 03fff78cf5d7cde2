// Reading a workbook's formats and a worksheet's grid from parsed trees.
#include "formats/office/sheet_reading.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>

#include "core/text.h"
#include "formats/office/held_rows.h"

namespace tw::office {

namespace {

// Turns parsed SpreadsheetML trees into plain data that detection can read. The styles tree
// becomes vectors indexed by a cell's style number, and a worksheet becomes rows of cells whose
// strings are views into the shared texts or into the grid itself. Rows come either from tree
// elements or from bytes held aside, and a held row gets its elements only when one of its cells
// is needed as a node. Header search and table matching then work on the grid alone, while number
// cells are read through the style vectors. The shared texts must therefore be built before the
// grid and outlive it, and the grid must stay in place while table heads point into it.
constexpr size_t HEADER_SEARCH_ROWS = 12;
constexpr size_t LABEL_TEST_ROWS = 40;

bool element(const xmlNode* n, std::string_view name) { return n->type == XML_ELEMENT_NODE && local(n) == name; }

// An absent attribute gives none while an empty one gives an empty string, and callers rely on the
// difference for their defaults. libxml2 hands over an allocated copy, so it is freed here once
// copied.
std::optional<std::string> prop(const xmlNode* n, const char* name) {
  xmlChar* v = xmlGetNoNsProp(n, reinterpret_cast<const xmlChar*>(name));
  if (!v) return std::nullopt;
  std::string out(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return out;
}

// The content of an element is the text of its whole subtree joined together, which is why a
// caller that takes it must not walk into the children as well.
std::u32string content(const xmlNode* n) {
  xmlChar* v = xmlNodeGetContent(n);
  if (!v) return {};
  std::u32string out = from_utf8(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return out;
}

// A whole number written with optional blanks and sign, as a cell index or a
// format id is; none for anything else.
std::optional<long> whole_number(std::u32string_view text) {
  std::u32string_view t = trim(text);
  bool negative = false;
  if (!t.empty() && (t[0] == U'-' || t[0] == U'+')) {
    negative = t[0] == U'-';
    t.remove_prefix(1);
  }
  // Eighteen digits always fit a 64-bit long, so the sum below needs no overflow test. A lone sign
  // is refused here too, since nothing is left after it.
  if (t.empty() || t.size() > 18) return std::nullopt;
  long v = 0;
  for (char32_t c : t) {
    if (c < U'0' || c > U'9') return std::nullopt;
    v = v * 10 + static_cast<long>(c - U'0');
  }
  return negative ? -v : v;
}

std::optional<long> number_prop(const xmlNode* n, const char* name) {
  auto v = prop(n, name);
  return v ? whole_number(from_utf8(*v)) : std::nullopt;
}

// The next node in document order after `n` inside `root`; with `skip`, not
// into n's children.
const xmlNode* next_node(const xmlNode* n, const xmlNode* root, bool skip = false) {
  // Climbing stops at root, so root's own siblings are never reached. Skipping from root itself
  // ends the walk at once.
  if (!skip && n->children) return n->children;
  while (n && n != root) {
    if (n->next) return n->next;
    n = n->parent;
  }
  return nullptr;
}

xmlNode* first_child(const xmlNode* n, std::string_view name) {
  for (xmlNode* c = n->children; c; c = c->next)
    if (element(c, name)) return c;
  return nullptr;
}

xmlNode* root_of(const xmlDoc* doc) { return doc ? xmlDocGetRootElement(doc) : nullptr; }

}  // namespace

// Reads letters as base 26 with digits 1 to 26 and stops at the first other character: "AB12"
// gives 1, then 1 * 26 + 2 = 28. A reference that starts with "$" gives 0, so callers strip or
// step over it first.
long col_index(std::u32string_view ref) {
  long n = 0;
  for (char32_t c : ref) {
    if (c >= U'a' && c <= U'z') c -= 32;
    if (c < U'A' || c > U'Z') break;
    if (n > 100000000) return 0;  // far past the last column: no reference
    n = n * 26 + static_cast<long>(c - U'A' + 1);
  }
  return n;
}

// Skips everything before the first digit and stops after the last one in that run, so "AB12"
// gives 12 and "3:D9" gives 3. No digits give 0, which the grid takes as a missing row number.
long row_index(std::u32string_view ref) {
  size_t i = 0;
  while (i < ref.size() && !(ref[i] >= U'0' && ref[i] <= U'9')) ++i;
  long n = 0;
  for (; i < ref.size() && ref[i] >= U'0' && ref[i] <= U'9'; ++i) {
    if (n > 100000000000L) return 0;
    n = n * 10 + static_cast<long>(ref[i] - U'0');
  }
  return n;
}

std::u32string col_letters(long n) {
  std::u32string out;
  while (n > 0) {
    // There is no zero digit in column letters, so one is taken off before each division. For 28:
    // 27 % 26 = 1 gives "B", 27 / 26 = 1 remains, then 0 gives "A", making "AB". Without this step
    // 26 would not come out as "Z".
    --n;
    out.insert(out.begin(), static_cast<char32_t>(U'A' + n % 26));
    n /= 26;
  }
  return out;
}

// Compares the namespace address and not the prefix, since a document may bind any prefix to it.
bool spreadsheetml(const xmlNode* node) {
  if (!node || !node->ns || !node->ns->href) return false;
  const char* href = reinterpret_cast<const char*>(node->ns->href);
  return std::strcmp(href, "http://schemas.openxmlformats.org/spreadsheetml/2006/main") == 0 ||
         std::strcmp(href, "http://purl.oclc.org/ooxml/spreadsheetml/main") == 0;
}

std::u32string sml_string_text(const xmlNode* container) {
  std::u32string out;
  for (const xmlNode* n = container->children ? container->children : nullptr; n;) {
    bool phonetic = element(n, "rPh") && spreadsheetml(n);
    if (element(n, "t") && spreadsheetml(n)) out += content(n);
    // A "t" is skipped because its content was already taken whole, and a phonetic run because its
    // "t" children would otherwise add the reading aid to the text. Rich text runs are entered, so
    // runs holding "Ann" and "a" join to "Anna".
    bool skip = phonetic || element(n, "t");
    n = next_node(n, container, skip);
  }
  return out;
}

std::vector<xmlNode*> shared_items(xmlNode* sst_root) {
  std::vector<xmlNode*> items;
  if (!sst_root) return items;
  // Only "si" elements are counted, so blank text nodes between them do not shift the positions
  // that cells use as indexes.
  for (xmlNode* c = sst_root->children; c; c = c->next)
    if (element(c, "si")) items.push_back(c);
  return items;
}

std::optional<std::u32string> current_cell_text(const xmlNode* cell, const std::vector<xmlNode*>& items) {
  // A cell without a "t" attribute is a number, which ends in none below.
  std::string t = prop(cell, "t").value_or("n");
  const xmlNode* v = first_child(cell, "v");
  if (t == "s") {
    auto index = v ? whole_number(content(v)) : std::nullopt;
    if (!index || *index < 0 || static_cast<size_t>(*index) >= items.size()) return std::nullopt;
    return sml_string_text(items[static_cast<size_t>(*index)]);
  }
  if (t == "inlineStr") {
    const xmlNode* is = first_child(cell, "is");
    return is ? std::optional(sml_string_text(is)) : std::nullopt;
  }
  if (t == "str") return v ? std::optional(content(v)) : std::nullopt;
  return std::nullopt;
}

WorkbookFormats workbook_formats(const xmlDoc* workbook, const xmlDoc* styles) {
  WorkbookFormats f;
  if (xmlNode* root = root_of(workbook)) {
    each_element(root, [&](xmlNode* n) {
      if (local(n) != "workbookPr") return;
      auto v = prop(n, "date1904");
      if (v && (*v == "1" || *v == "true")) f.base = BASE_1904;
    });
  }
  xmlNode* root = root_of(styles);
  if (!root) return f;
  // Number formats are gathered over the whole tree before any cell format is looked up, so their
  // order in the part does not matter. The string views taken below point into this map, which is
  // not changed after the walk.
  std::map<long, std::u32string> custom;
  const xmlNode* cell_xfs = nullptr;
  each_element(root, [&](xmlNode* n) {
    if (local(n) == "numFmt") {
      if (auto id = number_prop(n, "numFmtId")) custom[*id] = from_utf8(prop(n, "formatCode").value_or(""));
    } else if (local(n) == "cellXfs" && !cell_xfs) {
      cell_xfs = n;
    }
  });
  if (!cell_xfs) return f;
  // Each "xf" adds exactly one entry to all three vectors, keeping them equally long and aligned
  // with the style index of a cell. An "xf" that yields no format still takes its place; leaving
  // it out would shift every later style.
  for (const xmlNode* xf = cell_xfs->children; xf; xf = xf->next) {
    if (!element(xf, "xf")) continue;
    long id = number_prop(xf, "numFmtId").value_or(0);
    auto hit = custom.find(id);
    std::optional<std::u32string_view> code;
    // A format defined in the workbook wins over the built-in one with the same id.
    if (hit != custom.end()) code = hit->second;
    else code = builtin_date_code(id);
    f.xf_date.push_back(code ? date_tokens(*code) : std::nullopt);
    // An empty custom code counts as no code for the digit and amount readings.
    bool has_custom = hit != custom.end() && !hit->second.empty();
    f.xf_digits.push_back(has_custom ? digit_format(hit->second) : std::nullopt);
    f.xf_amount.push_back(amount_format(id, has_custom ? std::optional<std::u32string_view>(hit->second)
                                                       : std::nullopt));
  }
  return f;
}

namespace {

// Cells among the complete tags of `xml`.
size_t cells_in(std::string_view xml) {
  auto name_end = [&](size_t i) {
    while (i < xml.size() && !std::strchr(" \t\r\n/>:", xml[i])) ++i;
    return i;
  };
  size_t cells = 0;
  for (size_t at = xml.find('<'); at != std::string_view::npos; at = xml.find('<', at + 1)) {
    // The name ends at a blank, "/", ">" or ":"; after a colon the name starts again, so "<x:c r="
    // is read as "c". "<cols>" fails on its length, and "</c>" because its name ends at once on
    // the slash. A name cut off by the end of the text is not counted, as it might go on.
    size_t start = at + 1, end = name_end(start);
    if (end < xml.size() && xml[end] == ':') end = name_end(start = end + 1);
    if (end == start + 1 && xml[start] == 'c' && end < xml.size() && xml[end] != ':') ++cells;
  }
  return cells;
}

// Enough of a tag's start to read its name ("<" and a prefixed "c" and its end).
constexpr size_t TAG_HEAD = 64;

}  // namespace

void CellCounter::feed(std::string_view block) {
  // The kept tail goes in front of the new block, so a tag split between blocks is read whole.
  // With "<row><" and then "c r=", the first call keeps "<" and the second sees "<c r=".
  std::string joined = tail_;
  joined.append(block);
  size_t last = joined.rfind('<');
  if (last == std::string::npos) {
    tail_.clear();
    return;
  }
  // A tag's name ends before the next "<", so every tag before the last one
  // is complete here.
  cells_ += cells_in(std::string_view(joined).substr(0, last));
  // The last tag is kept and not yet counted, so it cannot be counted twice. Cutting it to a fixed
  // length keeps memory bounded however long the text after it runs.
  tail_ = joined.substr(last, TAG_HEAD);
}

// Adds the pending last tag without storing the result, so it can be asked between blocks and
// feeding can go on afterwards.
size_t CellCounter::cells() const { return cells_ + cells_in(tail_); }

size_t count_cells(std::string_view xml) {
  CellCounter counter;
  counter.feed(xml);
  return counter.cells();
}

namespace {

void shared_cell(GridCell& cell, const std::optional<long>& index, const std::vector<std::u32string>& shared) {
  // The type is set even when the index is missing or out of range; such a cell has no text and so
  // does not pass as a string cell. A valid text is a view into the shared vector, not a copy.
  cell.type = CellType::SharedString;
  if (index && *index >= 0 && static_cast<size_t>(*index) < shared.size()) {
    cell.shared_index = index;
    cell.text = shared[static_cast<size_t>(*index)];
  }
}

// A held row read from its bytes as its tree would read: its cells are
// shared strings, numbers and other values, never inline or formula text.
GridRow held_row(const HeldRows& held, size_t at, const std::vector<std::u32string>& shared, size_t before) {
  std::optional<PlainRow> plain = plain_row(held.read_bytes(at));
  if (!plain) throw std::runtime_error("a held sheet row does not read");
  GridRow row;
  // This number is what later lets the row be expanded into elements; until then its cells have
  // none.
  row.held = at;
  auto r = attr_of(plain->attrs, "r");
  row.number = r ? row_index(from_utf8(*r)) : 0;
  // A row without a usable number takes its place in the grid: with two rows before it, it becomes
  // 3.
  if (row.number == 0) row.number = static_cast<long>(before) + 1;
  long column = 0;
  for (const PlainCell& c : plain->cells) {
    GridCell cell;
    auto ref = attr_of(c.attrs, "r");
    // A cell without a reference follows the one before it, so after "C5" it lands in column 4.
    // The same rule applies to rows read from the tree, and the two must agree.
    cell.column = ref && !ref->empty() ? col_index(from_utf8(*ref)) : column + 1;
    column = cell.column;
    if (ref) cell.ref = std::string(*ref);
    // The held style and value are views, so the bytes behind them must last as long as they are
    // read.
    cell.held_style = attr_of(c.attrs, "s").value_or("");
    cell.held_value = c.value;
    std::string_view t = attr_of(c.attrs, "t").value_or("n");
    if (t == "s") shared_cell(cell, c.value ? whole_number(from_utf8(*c.value)) : std::nullopt, shared);
    else if (t == "n") cell.type = CellType::Number;
    row.cells.push_back(std::move(cell));
  }
  return row;
}

}  // namespace

SheetGrid sheet_grid(const xmlNode* root, const std::vector<std::u32string>& shared, HeldRows* held) {
  SheetGrid grid;
  grid.held = held;
  std::vector<GridRow>& rows = grid.rows;
  // The strings live in a deque because appending to it does not move the earlier ones; in a
  // vector, growth could leave the views in earlier cells dangling. For the same reason a copied
  // grid would still view the strings of the first one.
  auto own = [&](std::u32string text) { return std::u32string_view(grid.owned.emplace_back(std::move(text))); };
  if (!root) return grid;
  for (const xmlNode* n = root; n;) {
    // Held rows are looked up before the ordinary row test, since their cells must come from the
    // bytes and not from the node standing in the tree. The node's children are skipped.
    if (held && spreadsheetml(n))
      if (auto at = held->row_at(n)) {
        rows.push_back(held_row(*held, *at, shared, rows.size()));
        n = next_node(n, root, true);
        continue;
      }
    if (!(element(n, "row") && spreadsheetml(n))) {
      n = next_node(n, root);
      continue;
    }
    GridRow row;
    auto r = prop(n, "r");
    row.number = r ? row_index(from_utf8(*r)) : 0;
    if (row.number == 0) row.number = static_cast<long>(rows.size()) + 1;
    long column = 0;
    for (xmlNode* c = n->children; c; c = c->next) {
      if (!element(c, "c")) continue;
      GridCell cell;
      cell.element = c;
      auto ref = prop(c, "r");
      cell.column = ref && !ref->empty() ? col_index(from_utf8(*ref)) : column + 1;
      column = cell.column;
      if (xmlNode* f = first_child(c, "f")) {
        // An "f" child marks the cell as computed even when empty, as in the follower cells of a
        // shared formula. The formula pointer is set only when there is text to read.
        cell.computed = true;
        if (!content(f).empty()) cell.formula = f;
      }
      std::string t = prop(c, "t").value_or("n");
      const xmlNode* v = first_child(c, "v");
      if (t == "s") {
        shared_cell(cell, v ? whole_number(content(v)) : std::nullopt, shared);
      } else if (t == "inlineStr") {
        cell.type = CellType::InlineString;
        const xmlNode* is = first_child(c, "is");
        // A missing "is" still gives an empty text, so the cell stays a string cell here, whereas
        // current_cell_text returns none for it. A missing "v" in a formula string is treated the
        // same way.
        cell.text = own(is ? sml_string_text(is) : U"");
      } else if (t == "str") {
        cell.type = CellType::FormulaString;
        cell.text = own(v ? content(v) : U"");
      } else if (t == "n") {
        cell.type = CellType::Number;
      }
      // The reference is moved out last, because the column was worked out from it above.
      cell.ref = std::move(ref);
      row.cells.push_back(std::move(cell));
    }
    rows.push_back(std::move(row));
    n = next_node(n, root, true);  // rows do not nest
  }
  return grid;
}

void expand_row(SheetGrid& grid, GridRow& row) {
  // An expanded row has no held number, so repeated calls do nothing.
  if (!row.held) return;
  if (!grid.held) throw std::runtime_error("a held sheet row has no bytes");
  xmlNode* el = grid.held->expand(*row.held);
  row.held.reset();
  size_t k = 0;
  // Elements are paired with the existing cells by order alone, and the cells are filled in place,
  // so references to them stay valid. Elements of other names are passed over without using up a
  // cell.
  for (xmlNode* c = el->children; c; c = c->next) {
    if (!element(c, "c")) continue;
    if (k == row.cells.size()) break;
    row.cells[k++].element = c;
  }
  // A cell left without an element would give callers a null node, so a row with fewer elements
  // than cells throws.
  if (k != row.cells.size() || std::any_of(row.cells.begin(), row.cells.end(), [](const GridCell& c) { return !c.element; }))
    throw std::runtime_error("a held sheet row read again differs");
}

xmlNode* cell_element(SheetGrid& grid, const GridCell& cell) {
  if (cell.element) return cell.element;
  // The row is found by the cell's address, so the argument must be a reference into this grid; a
  // copy of a held cell matches no row and ends in the throw. Expanding fills that same cell,
  // which is why its element can be returned afterwards.
  for (GridRow& row : grid.rows)
    if (!row.cells.empty() && &cell >= row.cells.data() && &cell < row.cells.data() + row.cells.size()) {
      expand_row(grid, row);
      return cell.element;
    }
  throw std::runtime_error("a sheet cell is not in its grid");
}

std::optional<size_t> header_row(const std::vector<GridRow>& grid, const TextsTest& row_has_values,
                                 const TextsTest& labels_left) {
  for (size_t r = 0; r < grid.size() && r < HEADER_SEARCH_ROWS; ++r) {
    const GridRow& row = grid[r];
    // Rows with a single cell, such as a title above a table, are passed over.
    if (row.cells.size() < 2) continue;
    std::vector<std::u32string> texts;
    for (const GridCell& cell : row.cells) {
      if (!cell.is_string() || is_blank(*cell.text)) break;
      texts.emplace_back(*cell.text);
    }
    // The loop above stops at the first number or blank, so a shorter list means the row is not
    // all text and the search goes on.
    if (texts.size() != row.cells.size()) continue;
    // The first full row of texts settles the matter: if it reads as data, no later row is tried.
    if (row_has_values(texts)) return std::nullopt;
    if (texts.size() == 2) {
      long first_column = row.cells[0].column;
      std::vector<std::u32string> below;
      for (size_t k = r + 1; k < grid.size() && k <= r + LABEL_TEST_ROWS; ++k) {
        std::u32string text;
        // The cell is matched by column and not by position, as rows may leave cells out. A row
        // with no string there adds an empty text, so the test sees one entry for each row below.
        for (const GridCell& cell : grid[k].cells) {
          if (cell.column == first_column && cell.is_string()) {
            text = std::u32string(*cell.text);
            break;
          }
        }
        below.push_back(std::move(text));
      }
      if (labels_left(below)) return std::nullopt;
    }
    // This is an index into the grid, not the row number of the sheet.
    return r;
  }
  return std::nullopt;
}

namespace {

// The first cell of a table's `ref`: optional "$", one to three letters,
// optional "$", digits.
std::optional<std::pair<long, long>> first_cell(std::u32string_view ref) {
  size_t i = 0;
  if (i < ref.size() && ref[i] == U'$') ++i;
  size_t letters = 0;
  // Up to four letters are counted so that a fourth one can be seen and refused; stopping at three
  // would need another test for "ABCD1".
  while (i + letters < ref.size() && letters < 4 && ((ref[i + letters] >= U'A' && ref[i + letters] <= U'Z') ||
                                                     (ref[i + letters] >= U'a' && ref[i + letters] <= U'z')))
    ++letters;
  if (letters < 1 || letters > 3) return std::nullopt;
  long column = col_index(ref.substr(i, letters));
  i += letters;
  if (i < ref.size() && ref[i] == U'$') ++i;
  if (i >= ref.size() || ref[i] < U'0' || ref[i] > U'9') return std::nullopt;
  // The pair is row first, then column: "$B$3:D9" gives 3 and 2, as the row digits end at the
  // colon.
  return std::pair(row_index(ref.substr(i)), column);
}

// Brings references to one spelling, so "$b$3" and "B3" meet under the same key.
std::u32string cell_key(std::u32string_view r) {
  std::u32string out;
  for (char32_t c : r) {
    if (c == U'$') continue;
    out += (c >= U'a' && c <= U'z') ? c - 32 : c;
  }
  return out;
}

}  // namespace

std::vector<TableHead> table_heads(const std::vector<GridRow>& grid, xmlNode* table_root) {
  std::vector<TableHead> out;
  // An absent count does not equal "0", so a table that says nothing is taken to have a header
  // row.
  if (!table_root || prop(table_root, "headerRowCount") == "0") return out;
  auto ref = prop(table_root, "ref");
  auto start = ref ? first_cell(from_utf8(*ref)) : std::nullopt;
  if (!start) return out;
  // The map points into the grid, and so do the results, so the rows must not be added to or moved
  // while they are in use. When two cells carry the same reference, the first is kept.
  std::map<std::u32string, const GridCell*> by_ref;
  for (const GridRow& row : grid)
    for (const GridCell& cell : row.cells)
      if (cell.ref) by_ref.emplace(cell_key(from_utf8(*cell.ref)), &cell);
  long column = start->second;
  std::u32string row_text = from_utf8(std::to_string(start->first));
  each_element(table_root, [&](xmlNode* n) {
    if (!(spreadsheetml(n) && local(n) == "tableColumn")) return;
    // The column advances for every table column, matched or not, so one that fails does not shift
    // the rest. For a table at "B3:D9" the keys are "B3", "C3" and "D3".
    auto hit = by_ref.find(col_letters(column++) + row_text);
    if (hit == by_ref.end() || !hit->second->is_string()) return;
    if (*hit->second->text == from_utf8(prop(n, "name").value_or(""))) out.push_back({n, hit->second});
  });
  return out;
}

std::optional<NumberReading> read_number_cell(std::u32string_view value, std::optional<long> style,
                                              const WorkbookFormats& formats, bool has_context) {
  std::optional<size_t> xf;
  // A missing or out-of-range style leaves no format, and the value can then only be read as plain
  // digits. One bounds test serves all three vectors because they have equal length.
  if (style && *style >= 0 && static_cast<size_t>(*style) < formats.xf_date.size()) xf = static_cast<size_t>(*style);
  if (xf && formats.xf_date[*xf]) {
    auto date = serial_to_date(value, formats.base);
    // A date format is final: a value that makes no date is not tried as an identifier.
    if (!date) return std::nullopt;
    return NumberReading{NumberReading::Kind::Date, render_date(*formats.xf_date[*xf], *date), formats.xf_date[*xf]};
  }
  if (xf && formats.xf_digits[*xf]) {
    // If the mask cannot show this value, the plain digit test below still gets its turn.
    if (auto shown = render_digits(*formats.xf_digits[*xf], value))
      return NumberReading{NumberReading::Kind::Digits, *shown, std::nullopt};
  }
  std::u32string_view t = trim(value);
  bool digits = t.size() >= 6 && t.size() <= 19;
  // Any sign, point or exponent fails this test, so "1234.5" is not read here.
  for (char32_t c : t) digits = digits && c >= U'0' && c <= U'9';
  bool amount = xf && formats.xf_amount[*xf];
  if (has_context && digits && !amount) return NumberReading{NumberReading::Kind::Digits, std::u32string(t), std::nullopt};
  return std::nullopt;
}

std::optional<NumberReading> short_id_number(std::u32string_view value, std::optional<long> style,
                                             const WorkbookFormats& formats) {
  std::u32string_view t = trim(value);
  // A leading zero is refused: "20417" can be read, "0417" and "123" cannot.
  if (t.size() < 4 || t.size() > 5 || t[0] == U'0') return std::nullopt;
  for (char32_t c : t)
    if (c < U'0' || c > U'9') return std::nullopt;
  // A style outside the known formats does not block the reading; only a known amount format does.
  if (style && *style >= 0 && static_cast<size_t>(*style) < formats.xf_amount.size() &&
      formats.xf_amount[static_cast<size_t>(*style)])
    return std::nullopt;
  return NumberReading{NumberReading::Kind::Digits, std::u32string(t), std::nullopt};
}

}  // namespace tw::office
