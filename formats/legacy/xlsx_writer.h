// A small SpreadsheetML package writer for converted workbooks: sheets with
// values, formulas and styles, sheet formats, columns, rows, merges,
// hyperlinks, frozen panes, comments (with the drawing part office suites need
// to show them), defined names, print titles and the document properties. It
// writes what it is given and nothing of its own: no theme, no times.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/legacy/word_package.h"

namespace tw::legacy::xlsx {

struct Font {
  std::string name;
  double size = 10;
  bool bold = false, italic = false, strike = false;
  std::string underline;  // "" for none, else the underline kind
  std::string color;      // ARGB, "" for automatic
  auto operator<=>(const Font&) const = default;
};

struct Alignment {
  std::string horizontal, vertical;
  bool wrap = false;
  int indent = 0, rotation = 0;
  auto operator<=>(const Alignment&) const = default;
};

struct Border {
  std::array<std::string, 4> style, color;  // left, right, top, bottom; "" for none
  auto operator<=>(const Border&) const = default;
};

struct Style {
  std::optional<Font> font;
  std::string fill;  // ARGB of a solid fill, "" for none
  std::optional<Alignment> alignment;
  std::optional<Border> border;
  int builtin_format = 0;   // used when `format` is empty
  std::string format;       // a format code of its own
  auto operator<=>(const Style&) const = default;
};

enum class Kind { text, number, boolean, error, blank, formula, array };

struct Cell {
  uint32_t row = 0;  // 0-based
  uint16_t col = 0;
  Kind kind = Kind::blank;
  std::string text;  // text, error text or formula without "="
  double number = 0;
  std::string range;  // an array formula's range
  int style = 0;      // index into Book::styles, 0 for none
};

struct Column {
  int first = 0, last = 0;  // 0-based, inclusive
  double width = 0;
  bool hidden = false;
};

struct Row {
  uint32_t row = 0;
  std::optional<double> height;  // points
  bool hidden = false;
};

struct Comment {
  uint32_t row = 0;
  uint16_t col = 0;
  std::string text, author;
};

struct Link {
  uint32_t row = 0;
  uint16_t col = 0;
  std::string target;  // an address, or "#" and a place in the workbook
};

struct Sheet {
  std::string title;
  std::string state;  // "", "hidden" or "veryHidden"
  std::vector<Cell> cells;  // sorted by row then column
  std::vector<Column> columns;
  std::vector<Row> rows;  // sorted by row
  std::vector<std::string> merges;  // "A1:B2"
  std::vector<Comment> comments;
  std::vector<Link> links;
  std::optional<std::pair<uint32_t, uint16_t>> freeze;  // the first unfrozen cell, 0-based
  std::optional<double> default_row_height;
  bool custom_height = false, zero_height = false;
  std::optional<double> default_col_width;
  std::optional<int> base_col_width;
  std::string print_area, title_rows, title_cols;
};

struct Name {
  std::string name, formula;
  int scope = -1;  // the sheet of a local name
};

struct Book {
  std::vector<Sheet> sheets;
  std::vector<Style> styles{Style{}};  // 0 is the default style
  std::vector<Name> names;
  bool date1904 = false;
  word::CoreProps props;
};

// The letters of a 0-based column: 0 "A", 25 "Z", 26 "AA".
std::string column_letters(int col);

// The package's bytes.
std::string write(const Book& book);

}  // namespace tw::legacy::xlsx
