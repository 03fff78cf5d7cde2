// The column rules applied to the fields of text-family formats: a table
// whose cells point into fields (CSV cells, JSON records, tables printed in
// plain text) gets the edits the column rules imply, turned into stand-ins;
// headless CSV tables and tables printed in text get their heads first; and
// company blocks in plain text keep the company's own details.
#pragma once

#include <optional>
#include <vector>

#include "formats/columns.h"
#include "formats/text/fields.h"
#include "formats/text/value.h"
#include "formats/contract/file_stats.h"

namespace tw {

// What a table cell's `ref` holds: the field it stands for and where the
// cell's text begins in the field's decoded text.
struct TableRef {
  Field* field = nullptr;
  size_t offset = 0;
};

// The column rules over rows of cells whose `ref` is a TableRef; `all` are
// the file's fields, for the trade-name veto (none: no veto). Any failure of
// the rules leaves the results as they stand at that moment.
void _apply_table(Rows& rows, const FieldEngine& engine, FileStats* stats, std::vector<Field>* all = nullptr);

// Withdraws ZIP, CITY, PERSON, USERNAME and STREET_ADDRESS results lying
// wholly inside an occurrence of a kept business name (case-folded, blanks
// collapsed) in any of the fields.
void veto_trade_names(std::vector<Field>& fields, const std::vector<std::u32string>& names, FileStats* stats);

// The column step of a CSV table without a header row: rows of fields.
void _headless_columns(const std::vector<std::vector<Field*>>& rows, const FieldEngine& engine, FileStats* stats,
                       std::vector<Field>* all);

// The plain-text column step: tables printed in the text, then company blocks.
ColumnStep plain_columns(const FieldEngine& engine);
void _text_table_columns(std::vector<Field>& fields, const FieldEngine& engine, FileStats* stats);
void _text_company_blocks(std::vector<Field>& fields, FileStats* stats);
// The same over fields shown as consecutive lines (an HTML page's text
// blocks, in order; none stands for a blank line): a firm's line and the
// street, town and phone lines under it make one block across the fields,
// as they do in plain text.
void _line_company_blocks(std::vector<Field>& fields, const std::vector<std::optional<size_t>>& lines,
                          FileStats* stats);
// Over the same lines: a town on a line of its own between a personal
// street line and a line opening with a postcode ("42 Thornhill Crescent",
// "Ossett", "WF5 9DL") is replaced with them. Read one line at a time, the
// town has no address around it; run after the company blocks, which keep
// a firm's own street and postcode.
void _line_home_towns(std::vector<Field>& fields, const std::vector<std::optional<size_t>>& lines,
                      const FieldEngine& engine, FileStats* stats);

}  // namespace tw
