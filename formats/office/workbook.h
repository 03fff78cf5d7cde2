// A workbook read into units: its sheets' cells with their column headers and
// row labels in front, shared strings with the context of the first cell that
// uses them, dates and identifier numbers shown as their cells show them and
// written back as numbers, header and footer codes, and the readable text of
// its other parts (comments, people, pivot caches, charts).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formats/office/company_keeps.h"
#include "formats/office/formula_names.h"
#include "formats/office/held_rows.h"
#include "formats/office/identifiers.h"
#include "formats/office/readers.h"

namespace tw::office {

// A part's parsed tree, or none when it is missing or does not parse.
using TreeOf = std::function<xmlDoc*(const std::string& part)>;
// A part's relationships as (type, target), targets resolved to part names;
// external targets left out.
using RelsOf = std::function<std::vector<std::pair<std::string, std::string>>(const std::string& part)>;

// A formula or another reference of the workbook, rewritten once the
// planned texts are written back (sheets renamed, literals redacted).
struct WorkbookRef {
  xmlNode* element = nullptr;
  std::string attr;  // empty: the element's text
  std::string part;
  RefKind kind = RefKind::Formula;
};

// A sheet cell as the column rules see it: its own unit, or the unit of the
// shared-string item it shows (known once the items are read).
struct CellRef {
  std::optional<size_t> unit;     // an index into the package's units
  const xmlNode* item = nullptr;  // a shared-string item
};
struct TableCell {
  uint32_t sheet = 0;  // its part's first index in `Workbook::line_sheets`
  long row = 0, column = 0;
  const std::u32string* header = nullptr;  // one of `Workbook::headers`
  CellRef ref;
};

// What one workbook's reading leaves for the rewriting of its references.
struct Workbook {
  std::set<std::string> read;  // the parts read with the workbook
  std::vector<WorkbookRef> refs;
  SheetRenames sheets;         // old exact name -> new name
  std::set<std::u32string> taken;  // sheet names in lower case
  std::vector<WorkbookRef> names;  // defined and table names (the attribute)
  NameRenames name_renames;        // case-folded old name -> new name
  // A table column tied to its header cell, which it must keep matching.
  std::map<const xmlNode*, const xmlNode*> col_heads;  // tableColumn -> its header cell
  std::vector<xmlNode*> items;     // the shared-string items
  std::vector<TableCell> cells;    // cells under a header row
  std::set<std::u32string> headers;  // their headers, each kept once
  std::vector<CellRef> head_cells;  // the cells of header rows
  // Cells read with a context, by column: (part, column) -> their cells.
  std::map<std::pair<std::string, long>, std::vector<CellRef>> columns;
  std::map<const xmlNode*, size_t> item_units;  // shared-string item -> its unit
  // The cells of rows of one or two cells (a letterhead, a bill-to block, a
  // footer), in sheet order; a wider row is one entry without a cell, as it
  // is a row of a data table and ends any such block.
  struct LineCell {
    uint32_t sheet = 0;  // an index into `line_sheets`
    long row = 0, column = 0;
    CellRef ref;
    bool wide = false;
  };
  std::vector<std::string> line_sheets;
  std::vector<LineCell> line_cells;
  // Every read cell of each sheet, by its index in `line_sheets`.
  std::vector<std::vector<CellRef>> sheet_cells;
};

// A sheet's rows held as bytes (see held_rows.h), or none.
using HeldOf = std::function<HeldRows*(const std::string& part)>;

// Reads the workbook whose main part is `wb_part`, its sheet names, its
// sheets (with their tables' header cells) and its shared strings into `ctx`. A sheet name that takes a
// stand-in is cleaned into a valid, unique sheet name and recorded.
std::shared_ptr<Workbook> collect_workbook(const std::string& wb_part, const TreeOf& tree, const RelsOf& rels,
                                           Ctx& ctx, const HeldOf& held = {});

// Any other workbook part: its string containers (comments, inline texts),
// its other readable items (authors, people, pivot strings) and its references.
void collect_sml_part(xmlNode* root, const std::string& part, Ctx& ctx, Workbook& book);
// A chart's formulas, which name the sheets its series come from.
void collect_chart_refs(xmlNode* root, const std::string& part, Workbook& book);
// A chart's header and footer codes (in a workbook or any other package),
// read and written back as a sheet's are.
void collect_chart_codes(xmlNode* root, const std::string& part, Ctx& ctx);

// The column header of every unit under a header row; none for a unit whose
// cells lie under different headers.
std::unordered_map<size_t, std::optional<std::u32string>> unit_heads(const Workbook& book);
// The units of each column read with a context; a unit counts in the first
// column that used it.
std::vector<std::vector<size_t>> column_units(const Workbook& book);
// The units of each sheet's cells, each once a sheet.
std::vector<std::vector<size_t>> sheet_units(const Workbook& book);

// The stand-in of a whole value as a person's name, or as the given type;
// empty when there is none.
using WholeValue = std::function<std::u32string(std::u32string_view value, const std::string& etype)>;

// The column rules over the sheets' tables, before the write-back: a
// company named under a role keeps its details in a key and value sheet; a column
// of people has its names that detection missed completed; a header
// cell loses a person reading when it is a field label; a person's row gets
// its identity, date-of-birth and address cells replaced whole; a company's
// row keeps its details; a cell under a name-part header ("Surname") is a
// part of a person's name. `plans` holds one plan per unit. Raises when the
// rules fail, so the file says so rather than keep less than it should.
void apply_column_rules(const Workbook& book, const Ctx& ctx, std::vector<std::vector<Rep>>& plans,
                        const WholeValue& whole);

// The sheets' rows of one or two cells, each cell resolved to its unit, for
// reading a sheet laid out as a letter.
std::vector<SheetCell> sheet_line_cells(const Workbook& book);

// Before the write-back: defined and table names that hold a find or a name
// the package learned (read with "_", "." and "\" as blanks) are renamed,
// valid and unique; the suite's own names ("_xlnm.Print_Area") stay.
void rename_defined_names(Workbook& book, Ctx& ctx, const ExtendFn& extend);

// After the write-back: every recorded reference follows the renamed sheets
// and names and has its quoted literals redacted as the cells they compare
// with.
void rewrite_references(Workbook& book, Ctx& ctx);

}  // namespace tw::office
