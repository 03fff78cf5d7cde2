// Delimited tables (.csv, .tsv) redacted as text: cells are located in
// place, each value decoded (quote doubling undone), redacted with its column
// header as context and spliced back escaped the way the cell was written;
// delimiters, quotes, line ends, blank lines and a preamble stay byte for
// byte. The header row is found below a preamble, header cells are judged as
// labels, the column rules complete or withdraw values by column, and a row's
// first and last name become a full name the run knows. A big table is read
// in blocks of rows, and values known in one block are swept in the others.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/labels.h"
#include "formats/text/fields.h"
#include "formats/text/value.h"
#include "formats/contract/file_stats.h"

namespace tw {

// Comma, semicolon, tab or bar, or none.
std::optional<char32_t> sniff_delimiter(std::u32string_view sample);

// The redacted table text; `ext` is ".csv" or ".tsv".
std::u32string redact_csv(std::u32string text, const FieldEngine& engine, FileStats* stats,
                          std::string_view ext = ".csv");

// A header cell of several words names a column ("Billing Street", "Address
// 1 - Formatted"): a header holds no digits, so no real address, and its
// words only look like a street or a name; replacing them renames the column
// and the copy no longer imports. Every table with a header row (delimited
// text, workbooks, OpenDocument sheets) judges such a cell alike. Gives the
// indices of `spans` (readings of `header`) to withdraw: a street or town
// when the header holds no digit or only label words and numbers; part of
// the header read as a name unless a word is a listed name or `known_word`
// (one the run knows as a person's). A reading holding a word of the
// table's own names (`data_word`) stays, as does a full name filling the
// whole header (a pivot's columns). Words are passed lower-cased.
using WordTest = std::function<bool(const std::u32string&)>;
std::vector<size_t> header_label_readings(std::u32string_view header, const std::vector<TypedRange>& spans,
                                          const WordTest& data_word, const WordTest& known_word);
// The lower-cased words (runs of letters and digits) the header rule compares.
std::vector<std::u32string> header_words_lower(std::u32string_view text);

namespace detail {

inline constexpr size_t CSV_BLOCK_CELLS = 100000;

// A cell's place in the decoded text; the end excludes the delimiter or line
// break that closes it; `quoted` when it begins with the quote character.
struct CsvCell {
  uint32_t start = 0;
  uint32_t end = 0;
  bool quoted = false;
};
// The cells of a table, row after row: row r holds cells [rows[r], rows[r + 1]).
struct CsvTable {
  std::vector<CsvCell> cells;
  std::vector<uint32_t> rows;  // one more entry than there are rows
  size_t row_count() const { return rows.size() - 1; }
};

char32_t _sniff_delim(std::u32string_view text, std::string_view ext);
CsvTable _csv_cells(std::u32string_view text, char32_t delim, char32_t quote = U'"');
// (units, decoded value) of one cell's raw text.
std::pair<std::vector<U>, std::u32string> _csv_value_units(std::u32string_view cell, bool quoted, char32_t quote = U'"');
bool _csv_heady(const std::vector<std::u32string>& cells);
size_t _csv_header_row(const std::vector<std::vector<std::u32string>>& texts);
// The first rows are a form's: two cells each, most of the first cells (the
// first row's among them) labels of a person's details.
bool _csv_label_rows(const std::vector<std::vector<std::u32string>>& texts);
bool _label_word(std::u32string_view word, bool hard);

// redact_csv with the block size given (tests read small tables in blocks).
std::u32string _redact_csv_blocks(std::u32string text, const FieldEngine& engine, FileStats* stats,
                                  std::string_view ext, size_t block_cells);

}  // namespace detail
}  // namespace tw
