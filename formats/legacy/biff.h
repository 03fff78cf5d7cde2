// The reader of Excel 97-2003 workbook streams (BIFF8, and BIFF5 for values):
// the records of the globals and of each worksheet turned into plain data,
// cells with their values and format indexes, the format tables, merges,
// column and row sizes, panes, notes and links. Every length is checked
// against the record that holds it; counts in the file only bound loops and
// never size an allocation.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/cfb/cfb.h"

namespace tw::legacy::biff {

// A workbook the reader refuses, with the reason the user sees.
inline constexpr const char* PASSWORD_REASON = "password-protected workbook: cannot be read without its password";
inline constexpr const char* UNREADABLE_REASON = "not a readable Excel 97-2003 workbook";

// Columns a BIFF sheet can hold; a cell past them is damage and is dropped.
inline constexpr int MAX_COLUMNS = 256;

enum class CellKind { text, number, boolean, error, blank };

struct Cell {
  uint16_t row = 0, col = 0;
  CellKind kind = CellKind::blank;
  uint16_t xf = 0;
  double number = 0;  // the number, the boolean (0 or 1) or the error code
  std::u32string text;
};

// A formula's stored tokens, kept for the formula reader.
struct FormulaRecord {
  uint16_t row = 0, col = 0;
  std::string tokens;
};

// A shared or array formula over a block of cells.
struct BlockFormula {
  uint16_t first_row = 0, last_row = 0;
  uint8_t first_col = 0, last_col = 0;
  std::string tokens;
};

struct ColumnInfo {
  uint16_t first = 0, last = 0, width = 0;  // width in 1/256 of a character
  bool hidden = false;
};

struct RowInfo {
  uint16_t row = 0, height = 0;  // twips
  bool default_height = false, unsynced = false, hidden = false;
};

struct Merge {
  uint16_t first_row = 0, last_row = 0, first_col = 0, last_col = 0;  // inclusive
};

struct Note {
  uint16_t row = 0, col = 0;
  std::u32string author, text;
};

enum class LinkKind { web, unc, file, place };

struct Link {
  uint16_t row = 0, col = 0;
  LinkKind kind = LinkKind::web;
  std::u32string target, mark;  // mark: the place after "#"
};

struct Sheet {
  std::u32string name;
  int visibility = 0;  // 0 visible, 1 hidden, 2 very hidden
  uint32_t position = 0;
  std::vector<Cell> cells;
  std::vector<FormulaRecord> formulas;
  std::map<std::pair<uint16_t, uint16_t>, BlockFormula> shared, arrays;
  std::vector<Merge> merges;
  std::vector<ColumnInfo> columns;
  std::vector<RowInfo> rows;
  std::vector<Note> notes;
  std::vector<Link> links;
  bool frozen = false;
  uint16_t split_rows = 0, split_cols = 0;
  std::optional<uint16_t> default_row_height, default_row_flags, defcolwidth, standardwidth;
};

struct Font {
  std::u32string name;
  uint16_t height = 200;  // twips
  bool bold = false, italic = false, struck = false;
  uint8_t underline = 0;
  uint16_t color = 0x7FFF;
};

struct Xf {
  uint16_t font = 0, format = 0;
  uint8_t halign = 0, valign = 2, indent = 0, rotation = 0;
  bool wrap = false;
  uint8_t pattern = 0;
  uint16_t pattern_color = 64;
  std::array<uint8_t, 4> border_style{};   // left, right, top, bottom
  std::array<uint16_t, 4> border_color{};  // palette indexes
};

// One NAME record as stored.
struct Name {
  std::u32string name;  // a built-in name as its one-character code
  bool builtin = false, macro = false, function = false, binary = false;
  uint16_t sheet = 0;   // 1-based worksheet of a local name, 0 for the workbook
  std::string tokens;
};

struct ExternSheet {
  uint16_t book = 0, first = 0, last = 0;
};

enum class BookKind { own, addin, other };

struct Workbook {
  int version = 8;  // 8 for BIFF8, 5 for BIFF5/7
  bool date1904 = false;
  std::vector<Font> fonts;
  std::vector<Xf> xfs;
  std::map<uint16_t, std::u32string> formats;
  std::array<std::optional<uint32_t>, 64> palette{};  // RGB by colour index
  std::vector<Sheet> sheets;                          // worksheets in order
  std::vector<int> biff_sheet_position;               // BIFF sheet index to worksheet position, -1 none
  std::vector<Name> names;
  std::vector<ExternSheet> externsheets;
  std::vector<BookKind> books;
  std::vector<std::u32string> addin_names;
};

// The workbook of a compound file's bytes; raises Error with PASSWORD_REASON
// or UNREADABLE_REASON.
Workbook read_file_bytes(std::string_view file);

// The same in two steps, for a caller that reads the compound file's other
// streams too: its tree (UNREADABLE_REASON when it is none), then the workbook.
cfb::Node read_compound(std::string_view file);
Workbook read_workbook(const cfb::Node& root);

// The workbook of a "Workbook" or "Book" stream.
Workbook read_stream(std::string_view stream);

}  // namespace tw::legacy::biff
