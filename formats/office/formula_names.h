// Names a workbook uses inside its formulas: sheet names, defined and table
// names, table columns in structured references. When such a name held a
// person and is replaced, every reference must follow or the workbook
// breaks; and a quoted text in a formula is replaced as the cell value it is
// compared with. Everything else in a formula stays byte for byte.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::office {

// Renamed sheets, old exact name to new name, in the order they were renamed.
using SheetRenames = std::vector<std::pair<std::u32string, std::u32string>>;
// Renamed defined and table names: case-folded old name to new name.
using NameRenames = std::map<std::u32string, std::u32string>;

// Renamed table columns. A table key is a table's case-folded old name or old
// display name; column names are case-folded.
struct ColumnRenames {
  std::map<std::u32string, std::set<std::u32string>> table_columns;                  // every column a table had
  std::map<std::pair<std::u32string, std::u32string>, std::u32string> in_table;       // (table, column) -> new
  std::map<std::u32string, std::u32string> any_table;  // column -> first rename of that name
  bool empty() const { return table_columns.empty() && in_table.empty() && any_table.empty(); }
  // Records one column's rename under each of its table keys.
  void add(const std::vector<std::u32string>& table_keys, std::u32string_view old_name, const std::u32string& new_name);
};

// Redacts the text of one quoted literal of a formula.
using LiteralFn = std::function<std::u32string(std::u32string_view)>;

// The sheet name as a formula writes it: quoted unless it is a plain word
// that cannot be read as a cell reference or a truth value.
std::u32string quote_sheet(std::u32string_view name);
// A valid sheet name not yet in `taken` (lower-case names): no [ ] : * ? / \,
// at most 31 characters, " (2)", " (3)" ... when taken.
std::u32string clean_sheet_name(std::u32string_view name, const std::set<std::u32string>& taken);
// A valid defined or table name not in `taken` (case-folded names), other than
// the old name itself: word characters and ".", never read as a cell, at
// most 255 characters even with the number that makes it unique.
std::u32string clean_xl_name(std::u32string_view new_name, std::u32string_view old_name,
                             const std::set<std::u32string>& taken);

// The name of another workbook's sheet, as its link lists it and every
// formula reaching it writes it: redacted as a literal, made a valid sheet
// name when that changed it.
std::u32string external_sheet_name(std::u32string_view name, const LiteralFn& literal);

// One formula with its literals redacted and renamed sheets, names and table
// columns followed, and the sheets of linked workbooks ("[1]Sheet!A1",
// "'[1]Sheet name'!A1") named as `external_sheet_name` names them;
// everything else kept byte for byte.
std::u32string rewrite_formula(std::u32string_view formula, const LiteralFn& literal, const SheetRenames& renames,
                               const NameRenames& names = {}, const ColumnRenames& columns = {});
// One structured-reference bracket group ("[Col]", "[@Col]", "[[#This Row],[Col]]")
// with renamed columns; `table` is the table key before it, if any.
std::u32string rewrite_struct(std::u32string_view group, const ColumnRenames& columns,
                              const std::optional<std::u32string>& table, bool top = true);
// The index just past the bracket group that opens at formula[i] (the
// formula's length when it never closes); a single quote escapes the next
// character.
size_t bracket_end(std::u32string_view formula, size_t i);

// One table column as the workbook wrote it, for renaming after planning.
struct TableColumn {
  std::u32string name;                        // the column's old name
  std::vector<std::u32string> table_names;    // its table's name and display name as written now
  std::optional<std::u32string> header_text;  // the linked header cell's text after the write-back
};
// Each column's new name (none: not renamed): its header cell's new text
// where the two were linked, so the table stays valid, else the column name
// redacted as a literal. Fills `out` so structured references follow; table
// names already renamed are mapped back to their old names through `names`.
std::vector<std::optional<std::u32string>> table_column_renames(const std::vector<TableColumn>& columns,
                                                                const NameRenames& names, const LiteralFn& literal,
                                                                ColumnRenames& out);

}  // namespace tw::office
