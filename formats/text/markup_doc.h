// The document an HTML or XML text is read into: literal markup, tags and
// values in output order, with the tables and record lists found on the way.
// Shared by the reader, the column reading and the writer of markup.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/cells.h"
#include "formats/contract/file_stats.h"
#include "formats/text/field_engine.h"
#include "formats/text/fields.h"
#include "formats/text/value.h"

namespace tw::markup_doc {

constexpr size_t NO_FIELD = static_cast<size_t>(-1);

// An HTML table cell: its column (colspans counted) and the one text field it
// holds; a cell with more than one block of text, or a table inside it, is
// not read by its column.
struct TableCell {
  size_t field = NO_FIELD;
  size_t col = 0;
  bool head = false, open = true, mixed = false;
};
struct HtmlTable {
  std::vector<std::vector<TableCell>> rows;
  size_t next_col = 0;
  bool spans_rows = false;  // a cell spanning rows shifts the columns below it
};

// An XML value read as a column of a record list: a child element's text or
// an attribute of the record element. Records with the same element name
// under the same parent make one list.
struct XmlValue {
  size_t field = 0, record = 0, list = 0;
  std::u32string record_name, head;
};

// One item of the output, in order.
struct Item {
  enum Kind { LITERAL, FIELD, TAG, DATA, JSON } kind;
  std::u32string text;  // literal text; a data: URI's value; a JSON body
  size_t index = 0;     // field or tag
  char32_t quote = 0;   // a data: URI's quote
};

struct Doc {
  bool xml = false;
  std::vector<Field> fields;
  std::vector<size_t> url_fields;
  std::vector<Item> items;
  std::vector<std::vector<Item>> tags;
  // Inline tags of each text-block field, in unit order.
  std::map<size_t, std::vector<size_t>> block_tags;
  // XML: tag index -> element name.
  std::vector<std::pair<size_t, std::u32string>> elems;
  std::vector<std::u32string> stack;
  std::vector<U> block;
  std::vector<size_t> block_tag_list;
  FileStats* stats = nullptr;
  // HTML tables, the innermost open one last.
  std::vector<HtmlTable> tables;
  std::vector<size_t> open_tables;
  // XML: an id for each open element beside `stack`; the record-list values;
  // the (field, attribute name) pairs of the tag being read.
  std::vector<size_t> stack_ids;
  size_t next_id = 1;
  std::vector<XmlValue> xml_values;
  std::vector<std::pair<size_t, std::u32string>> tag_attrs;
};

// Reads the text into the document; `close_block` ends the text block still open.
void parse(Doc& d, std::u32string_view s);
void close_block(Doc& d);

// A value of a table read by its columns: its field, header and column.
struct ColumnValue {
  size_t field = 0;
  std::optional<std::u32string> head;
  ColumnKey col;
};
using ColumnTable = std::vector<std::vector<ColumnValue>>;

// HTML tables whose first row is all header cells, and XML record lists (two
// or more records of one name under one parent), by their columns.
std::vector<ColumnTable> html_tables(const Doc& d);
std::vector<ColumnTable> xml_lists(const Doc& d);
// The column rules over the tables read; a failing rule leaves the
// detections as they were.
void apply_columns(const std::vector<ColumnTable>& tables, std::vector<Field>& fields, const FieldEngine& engine,
                   FileStats* stats);
// XML element names that are a person's name, renamed in every tag.
void rename_elements(Doc& d, const FieldEngine& engine);

// Markup's blanks, ASCII lower case, and a case-blind ASCII word at a place.
bool ws(char32_t c);
std::u32string lower_ascii(std::u32string_view s);
bool starts_ci(std::u32string_view s, size_t at, std::u32string_view word);

}  // namespace tw::markup_doc
