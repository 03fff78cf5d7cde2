// What a worksheet holds before it becomes units: the date system and cell
// formats of the workbook, the grid of a sheet (rows, cells, their types and
// string values), its header row, and how a number cell is shown to
// detection (a date or an identifier in its own format). Works on parsed
// SpreadsheetML trees; parsing and the package around them are the caller's.
#pragma once

#include <libxml/tree.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/office/value_formats.h"

namespace tw::office {

class HeldRows;

// Cell references: "A" is column 1, "AA" 27; 0 when there is none.
long col_index(std::u32string_view ref);
long row_index(std::u32string_view ref);
std::u32string col_letters(long n);

// Calls fn for every element of the tree below and including root, in
// document order, without recursion (a deep tree cannot exhaust the stack).
template <typename Fn>
void each_element(xmlNode* root, Fn&& fn) {
  for (xmlNode* n = root; n;) {
    if (n->type == XML_ELEMENT_NODE) fn(n);
    if (n->children) {
      n = n->children;
      continue;
    }
    while (n && n != root && !n->next) n = n->parent;
    n = (n && n != root) ? n->next : nullptr;
  }
}

// True for an element of the SpreadsheetML namespace (transitional or strict).
bool spreadsheetml(const xmlNode* node);
// The joined text of a string container's "t" elements, leaving out phonetic
// runs ("rPh").
std::u32string sml_string_text(const xmlNode* container);

// The shared-string items: the "si" children of the shared-string part's root.
std::vector<xmlNode*> shared_items(xmlNode* sst_root);
// A string cell's text as it stands now (after a write-back too): its shared
// item's, its inline string's or its formula string's; none for other cells,
// a bad index, or a missing "is" or "v".
std::optional<std::u32string> current_cell_text(const xmlNode* cell, const std::vector<xmlNode*>& items);

// The workbook's date base and, per cell format (style) index, its date
// tokens, digit format and whether it shows amounts.
struct WorkbookFormats {
  CalendarDate base = BASE_1900;
  std::vector<std::optional<DateTokens>> xf_date;
  std::vector<std::optional<DigitFormat>> xf_digits;
  std::vector<bool> xf_amount;
};
// Either tree may be missing (a part that did not parse): the 1900 system and
// no cell formats then.
WorkbookFormats workbook_formats(const xmlDoc* workbook, const xmlDoc* styles);

enum class CellType { SharedString, InlineString, FormulaString, Number, Other };

struct GridCell {
  long column = 0;
  xmlNode* element = nullptr;
  CellType type = CellType::Other;
  std::optional<long> shared_index;   // a shared-string cell's valid item index
  // The string value, kept once: a view into the shared strings or into the
  // grid's own texts. None for non-strings and bad shared-string indexes.
  std::optional<std::u32string_view> text;
  xmlNode* formula = nullptr;          // its "f" child when that holds text
  bool computed = false;               // it has an "f" child (a number of it is never read)
  std::optional<std::string> ref;      // its "r" as written
  // A cell of a held row has no element until its row is expanded: its "s"
  // (empty when absent) and the text of its "v" as written.
  std::string_view held_style;
  std::optional<std::string_view> held_value;
  bool is_string() const { return text.has_value(); }
};
struct GridRow {
  long number = 0;
  std::vector<GridCell> cells;
  std::optional<size_t> held;  // a held row's number among the sheet's held rows
};
struct SheetGrid {
  std::vector<GridRow> rows;
  std::deque<std::u32string> owned;  // inline and formula strings the cells view
  HeldRows* held = nullptr;
};
// The cells of a worksheet counted in its bytes, before it is parsed: every
// element named "c", with or without a namespace prefix. A parsed sheet
// takes many times its bytes, so a workbook too large to hold is refused
// from this count, made while the sheet is unpacked block by block.
class CellCounter {
 public:
  void feed(std::string_view block);
  size_t cells() const;

 private:
  std::string tail_;  // from the last "<" on: a tag whose name may go on in the next block
  size_t cells_ = 0;
};
size_t count_cells(std::string_view xml);

// The rows of a sheet in document order, with `shared` the texts of the
// shared-string items, which must outlive the grid; `held` the sheet's rows
// held as bytes, read from their bytes.
SheetGrid sheet_grid(const xmlNode* root, const std::vector<std::u32string>& shared, HeldRows* held = nullptr);
// Parses a held row into the tree, giving its cells their elements.
void expand_row(SheetGrid& grid, GridRow& row);
// A cell's element, its row expanded when it is held.
xmlNode* cell_element(SheetGrid& grid, const GridCell& cell);

// The header row among the first 12 rows: the first row of two or more
// non-blank string cells decides; none when its texts read as values, or
// when it has two cells whose column below reads as labels (a key and value
// sheet). `row_has_values` and `labels_left` are the table-context tests.
using TextsTest = std::function<bool(const std::vector<std::u32string>&)>;
std::optional<size_t> header_row(const std::vector<GridRow>& grid, const TextsTest& row_has_values,
                                 const TextsTest& labels_left);

// A table's columns tied to their header cells on the sheet: the column in
// document order meets the cell of the next column in the table's first row,
// and is tied when that is a string cell whose text equals the column's name
// (so the column can later take exactly its header's new text). A table
// without a header row, or whose `ref` does not start with a cell, gives none.
struct TableHead {
  xmlNode* column = nullptr;     // the tableColumn element
  const GridCell* cell = nullptr;
};
std::vector<TableHead> table_heads(const std::vector<GridRow>& grid, xmlNode* table_root);

// How a number cell (no formula) is shown to detection.
struct NumberReading {
  enum class Kind { Date, Digits } kind = Kind::Digits;
  std::u32string shown;
  std::optional<DateTokens> tokens;  // for a date
};
// A date in its format; else a digit mask's rendering; else, for a cell read
// with a context, 6 to 19 digits in no amount format. None: not read.
std::optional<NumberReading> read_number_cell(std::u32string_view value, std::optional<long> style,
                                              const WorkbookFormats& formats, bool has_context);
// A whole number of four or five digits in no amount format, as shown; none
// otherwise. Read only in a column whose header names an identifier.
std::optional<NumberReading> short_id_number(std::u32string_view value, std::optional<long> style,
                                             const WorkbookFormats& formats);

}  // namespace tw::office
