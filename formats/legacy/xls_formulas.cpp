// Reads BIFF8 parsed formulas back into formula text: a stack machine over
// the token stream, references read relative to the formula's cell where the
// token says so, sheet prefixes through the EXTERNSHEET table and names
// through the carried names. Every field is checked against the stream; any
// token it cannot read makes the whole formula fail, never half of it.
#include "formats/legacy/xls_formulas.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <set>

#include "core/text.h"

namespace tw::legacy {
namespace {

// One worksheet function: its number in the token stream, its name, and the fewest and most
// arguments it takes. Equal bounds mark a fixed count, which token 0x21 depends on.
struct FunctionInfo {
  int index;
  const char* name;
  int least, most;
};

const FunctionInfo FUNCTIONS[] = {
#include "formats/legacy/xls_functions.inc"
};

// A linear search that returns null for a number the table does not hold; callers turn that into a
// failed formula.
const FunctionInfo* function_info(int index) {
  for (const FunctionInfo& f : FUNCTIONS)
    if (f.index == index) return &f;
  return nullptr;
}

// Bounds the text of one operand in bytes, checked after each token in run().
constexpr size_t MAX_FORMULA_TEXT = 8192;

// Indexed by token minus 0x03, so the order is fixed by the file format: 0x03 is "+", 0x08 is "&"
// and 0x11 is ":".
constexpr const char* BINARY_OPS[] = {"+", "-", "*", "/", "^", "&", "<", "<=", "=", ">=", ">", "<>", " ", ",", ":"};

// Unlike a bad token, an unknown error code does not fail the formula; it reads as "#N/A".
const char* error_text(uint8_t code) {
  switch (code) {
    case 0x00: return "#NULL!";
    case 0x07: return "#DIV/0!";
    case 0x0F: return "#VALUE!";
    case 0x17: return "#REF!";
    case 0x1D: return "#NAME?";
    case 0x24: return "#NUM!";
    default: return "#N/A";
  }
}

bool ascii_letter(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

// Letters (1 to 3) then digits (at least one), the whole text.
bool reads_as_cell(std::u32string_view s) {
  size_t i = 0;
  while (i < s.size() && ascii_letter(s[i])) ++i;
  // "AB12" passes. "ABCD1" has too many letters and "AB" has no digits, so neither reads as a
  // cell.
  if (i == 0 || i > 3 || i == s.size()) return false;
  for (size_t j = i; j < s.size(); ++j)
    if (!ascii_digit(s[j])) return false;
  return true;
}

}  // namespace

// Returns the prefix with its "!". "Sheet1" stays bare because five letters cannot be a column,
// "Q1" becomes 'Q1'! so it is not taken for a cell, and "Bob's" becomes 'Bob''s'!. A sheet range
// such as "Jan:Mar" is quoted as a whole because of its colon.
std::string quote_sheet(const std::string& name) {
  std::u32string s = from_utf8(name);
  bool bare = !s.empty() && (ascii_letter(s[0]) || s[0] == '_') && !reads_as_cell(s);
  for (char32_t c : s)
    if (!(ascii_letter(c) || ascii_digit(c) || c == '_' || c == '.')) bare = false;
  if (bare) return name + "!";
  std::string out = "'";
  for (char c : name) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'!";
}

std::string formula_number(double v) {
  char buf[64];
  if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15) {
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(v));
    return std::string(buf, r.ptr);
  }
  double mag = std::fabs(v);
  if (mag != 0 && (mag < 1e-4 || mag >= 1e16)) {
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    return std::string(buf, r.ptr);
  }
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  std::string out(buf, r.ptr);
  // Reached by whole numbers from 1e15 up to 1e16, which are too large for the integer branch:
  // 1e15 becomes "1000000000000000.0".
  if (out.find('.') == std::string::npos) out += ".0";
  return out;
}

namespace {

// What the reader needs besides the tokens: the workbook, the sheet titles of
// the converted copy and the names carried so far.
struct Scope {
  const biff::Workbook& wb;
  const std::vector<std::string>& titles;
  // Keyed by the zero-based position in the workbook's name table, while tokens count names from
  // 1; name_ref() makes the shift.
  const std::map<size_t, CarriedName>& names;
};

// Turns one token stream into text. Operands are pushed as finished text, and operators and
// functions pop theirs and push the joined result. An object serves a single run() and holds
// references and views only, so the scope and the token bytes must outlive it. Any failure throws
// FormulaError.
class Decompiler {
 public:
  Decompiler(const Scope& scope, std::string_view tokens, int row, int col, bool shared, int sheet)
      : sc_(scope), t_(tokens), row_(row), col_(col), shared_(shared), sheet_(sheet) {}

  std::string run() {
    while (at_ < t_.size()) {
      step();
      // No application takes a formula this long, and a stream of nested
      // operators would otherwise copy ever longer texts.
      if (!stack_.empty() && stack_.back().size() > MAX_FORMULA_TEXT) throw FormulaError{"length"};
    }
    // A well-formed stream leaves exactly one text. Leftover operands or an empty stream fail
    // here.
    if (stack_.size() != 1) throw FormulaError{"stack"};
    return stack_.back();
  }

 private:
  uint8_t u8() {
    if (at_ >= t_.size()) throw FormulaError{"ref"};
    return static_cast<uint8_t>(t_[at_++]);
  }
  uint16_t u16() { return static_cast<uint16_t>(u8() | u8() << 8); }
  uint32_t u32() { return u16() | static_cast<uint32_t>(u16()) << 16; }
  void skip(size_t n) {
    // Compares with the bytes that remain instead of adding to at_, so a large count cannot wrap
    // around. at_ never passes the end of the stream.
    if (n > t_.size() - at_) throw FormulaError{"ref"};
    at_ += n;
  }
  std::string pop() {
    if (stack_.empty()) throw FormulaError{"stack"};
    std::string s = std::move(stack_.back());
    stack_.pop_back();
    return s;
  }
  // Keeps the stack order, so the arguments come out from left to right as they were pushed.
  std::vector<std::string> pop_n(size_t n) {
    if (n > stack_.size()) throw FormulaError{"stack"};
    std::vector<std::string> out(std::make_move_iterator(stack_.end() - static_cast<long>(n)),
                                 std::make_move_iterator(stack_.end()));
    stack_.resize(stack_.size() - n);
    return out;
  }

  // One corner of a reference, zero-based. The two flags say whether the row or column is
  // relative, which decides if its text gets a "$".
  struct Corner {
    int row, col;
    bool row_rel, col_rel;
  };

  // The top two bits of the column field are the relative flags. With `relative` set, flagged
  // parts are signed offsets from the formula's cell: at row 5, column 2, a row field of 0xFFFF
  // and a column field of 0xC0FF give row 4, column 1, written "B5".
  Corner corner(uint16_t row, uint16_t colfield, bool relative) const {
    Corner c{row, colfield & 0x3FFF, static_cast<bool>(colfield & 0x8000), static_cast<bool>(colfield & 0x4000)};
    if (relative && c.row_rel) c.row = row_ + static_cast<int16_t>(row);
    if (relative && c.col_rel) c.col = col_ + static_cast<int8_t>(colfield & 0xFF);
    // Offsets wrap around the 65536 by 256 grid: one row above row 0 is row 65535. The second
    // modulo step is needed because % keeps the sign of a negative number.
    c.row = ((c.row % 65536) + 65536) % 65536;
    c.col = ((c.col % 256) + 256) % 256;
    return c;
  }
  static std::string col_part(const Corner& c) { return (c.col_rel ? "" : "$") + xlsx::column_letters(c.col); }
  static std::string row_part(const Corner& c) { return (c.row_rel ? "" : "$") + std::to_string(c.row + 1); }
  static std::string cell_text(const Corner& c) { return col_part(c) + row_part(c); }

  // Full-height and full-width areas use the short forms, as in "$A:$C" or "$1:$3". This keeps
  // whole columns whole in the larger .xlsx grid, and span_of() relies on it to recognise print
  // titles. An area covering the old grid takes the column form, since that test comes first.
  std::string area_text(const Corner& a, const Corner& b) const {
    if (a.row == 0 && b.row == 65535) return col_part(a) + ":" + col_part(b);
    if (a.col == 0 && b.col == 255) return row_part(a) + ":" + row_part(b);
    std::string first = cell_text(a), last = cell_text(b);
    return first == last ? first : first + ":" + last;
  }

  std::string read_area(bool relative) {
    // The stream holds both rows before both columns, and separate declarators are evaluated in
    // this order.
    uint16_t r1 = u16(), r2 = u16(), c1 = u16(), c2 = u16();
    return area_text(corner(r1, c1, relative), corner(r2, c2, relative));
  }

  // The sheet prefix of an EXTERNSHEET entry, or none for a deleted sheet.
  std::optional<std::string> sheet_prefix(uint16_t index) const {
    if (index >= sc_.wb.externsheets.size()) throw FormulaError{"sheet"};
    const biff::ExternSheet& x = sc_.wb.externsheets[index];
    // Only references into this workbook can be written; those to other books fail the formula, so
    // its cell keeps the stored value.
    if (x.book >= sc_.wb.books.size() || sc_.wb.books[x.book] != biff::BookKind::own)
      throw FormulaError{"external reference"};
    if (x.first == 0xFFFF || x.last == 0xFFFF) return std::nullopt;
    std::string first = title_of(x.first), last = title_of(x.last);
    // A span of sheets is quoted as one name, first and last joined by a colon.
    return quote_sheet(first == last && x.first == x.last ? first : first + ":" + last);
  }
  std::string title_of(uint16_t biff_index) const {
    const auto& map = sc_.wb.biff_sheet_position;
    // A negative position marks a sheet that has no place among the converted ones.
    if (biff_index >= map.size() || map[biff_index] < 0) throw FormulaError{"sheet"};
    size_t pos = static_cast<size_t>(map[biff_index]);
    if (pos >= sc_.titles.size()) throw FormulaError{"sheet"};
    return sc_.titles[pos];
  }

  // Takes a name number counted from 1; 0 or a name that is not carried fails the formula. A name
  // of another sheet gets that sheet's prefix, while a workbook name or one of the formula's own
  // sheet is written bare.
  std::string name_ref(uint32_t index) const {
    auto it = index ? sc_.names.find(index - 1) : sc_.names.end();
    if (it == sc_.names.end()) throw FormulaError{"name"};
    const CarriedName& n = it->second;
    if (n.scope >= 0 && n.scope != sheet_) {
      if (static_cast<size_t>(n.scope) >= sc_.titles.size()) throw FormulaError{"name"};
      return quote_sheet(sc_.titles[n.scope]) + n.name;
    }
    return n.name;
  }

  void call(int index, size_t argc) {
    std::vector<std::string> args = pop_n(argc);
    std::string name;
    size_t first = 0;
    // Function 255 finds its name in its first operand, so that operand counts towards argc:
    // "MYFN", "A1" and "2" become "MYFN(A1,2)".
    if (index == 255) {
      if (args.empty()) throw FormulaError{"udf"};
      name = args[0];
      first = 1;
    } else {
      const FunctionInfo* f = function_info(index);
      if (!f) throw FormulaError{"function"};
      name = f->name;
    }
    std::string text = name + "(";
    for (size_t i = first; i < args.size(); ++i) text += (i > first ? "," : "") + args[i];
    stack_.push_back(text + ")");
  }

  void step() {
    uint8_t raw = u8();
    // Operand tokens come in three classes that differ in bits 5 and 6 only. Folding them means
    // 0x44 and 0x64 are both handled as 0x24.
    uint8_t ptg = raw >= 0x20 ? static_cast<uint8_t>(0x20 | (raw & 0x1F)) : raw;
    if (ptg >= 0x03 && ptg <= 0x11) {
      // The right operand was pushed last, so it must be popped first; the other order would turn
      // A1-B1 into B1-A1.
      std::string right = pop(), left = pop();
      stack_.push_back(left + BINARY_OPS[ptg - 0x03] + right);
      return;
    }
    switch (ptg) {
      case 0x12: stack_.push_back("+" + pop()); return;
      case 0x13: stack_.push_back("-" + pop()); return;
      case 0x14: stack_.push_back(pop() + "%"); return;
      // Parentheses have a token of their own, so the text needs no precedence rules to group
      // correctly.
      case 0x15: stack_.push_back("(" + pop() + ")"); return;
      // An omitted argument is an empty operand, which keeps the argument count right: IF(A1,,2).
      case 0x16: stack_.push_back(""); return;
      case 0x17: {
        size_t count = u8();
        bool wide = u8() & 1;
        size_t bytes = count * (wide ? 2 : 1);
        // The length is checked before the text is cut, because substr would quietly return less
        // than was asked for.
        if (bytes > t_.size() - at_) throw FormulaError{"ref"};
        std::u32string text;
        std::string_view raw_text = t_.substr(at_, bytes);
        at_ += bytes;
        if (wide) {
          for (size_t i = 0; i + 1 < raw_text.size(); i += 2)
            text += static_cast<char32_t>(static_cast<uint8_t>(raw_text[i]) | static_cast<uint8_t>(raw_text[i + 1]) << 8);
          // Pairs of surrogates become their character; a lone one is dropped.
          std::u32string joined;
          for (size_t i = 0; i < text.size(); ++i) {
            char32_t c = text[i];
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
              // For example 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600. The ++i
              // consumes the second half of the pair.
              joined += 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
            } else if (c < 0xD800 || c >= 0xE000) {
              joined += c;
            }
          }
          text = joined;
        } else {
          for (char c : raw_text) text += static_cast<uint8_t>(c);
        }
        std::string quoted = "\"";
        // Quotes inside a string literal are doubled. Going byte by byte is sound because a quote
        // byte never occurs inside a multi-byte UTF-8 character.
        for (char c : to_utf8(text)) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        stack_.push_back(quoted + "\"");
        return;
      }
      case 0x19: {
        uint8_t flags = u8();
        uint16_t value = u16();
        // Flag 0x04 brings a jump table of value + 1 two-byte entries, so a value of 3 skips 8
        // bytes. Flag 0x10 is a one-argument SUM. The other variants add nothing to the text.
        if (flags & 0x04) skip(2ull * (value + 1ull));
        else if (flags & 0x10) stack_.push_back("SUM(" + pop() + ")");
        return;
      }
      case 0x1C: stack_.push_back(error_text(u8())); return;
      case 0x1D: stack_.push_back(u8() ? "TRUE" : "FALSE"); return;
      case 0x1E: stack_.push_back(std::to_string(u16())); return;
      case 0x1F: {
        if (8 > t_.size() - at_) throw FormulaError{"ref"};
        double v;
        std::memcpy(&v, t_.data() + at_, 8);
        at_ += 8;
        stack_.push_back(formula_number(v));
        return;
      }
      // The values of an array constant are not in the token itself, so the formula fails as a
      // whole.
      case 0x20: throw FormulaError{"array constant"};
      case 0x21: {
        uint16_t index = u16();
        const FunctionInfo* f = function_info(index);
        // This token carries no argument count. A function with a variable count cannot be read
        // from it, since the number of operands to pop would be unknown.
        if (!f || f->least != f->most) throw FormulaError{"function"};
        call(index, static_cast<size_t>(f->least));
        return;
      }
      case 0x22: {
        // The count precedes the function number in the stream, so it is read in a statement of
        // its own. The masks drop the top bit of each field.
        size_t argc = u8() & 0x7F;
        call(u16() & 0x7FFF, argc);
        return;
      }
      case 0x23: {
        uint32_t index = u32() & 0xFFFF;
        stack_.push_back(name_ref(index));
        return;
      }
      case 0x24: case 0x2C: {
        uint16_t row = u16(), col = u16();
        // Only 0x2C holds offsets from the formula's cell; 0x24 holds plain positions even when
        // its parts are flagged relative.
        stack_.push_back(cell_text(corner(row, col, ptg == 0x2C)));
        return;
      }
      case 0x25: case 0x2D: stack_.push_back(read_area(ptg == 0x2D)); return;
      // These tokens push nothing. Their fixed fields are skipped, and the tokens after them
      // supply the operand.
      case 0x26: case 0x27: case 0x28: skip(6); return;
      case 0x29: skip(2); return;
      // A reference to deleted cells still has its coordinate bytes, which must be skipped to
      // reach the next token.
      case 0x2A: skip(4); stack_.push_back("#REF!"); return;
      case 0x2B: skip(8); stack_.push_back("#REF!"); return;
      case 0x39: {
        uint16_t ixti = u16();
        uint32_t index = u32() & 0xFFFF;
        if (ixti >= sc_.wb.externsheets.size()) throw FormulaError{"namex"};
        uint16_t book = sc_.wb.externsheets[ixti].book;
        if (book >= sc_.wb.books.size()) throw FormulaError{"namex"};
        if (sc_.wb.books[book] == biff::BookKind::own) {
          stack_.push_back(name_ref(index));
        } else if (sc_.wb.books[book] == biff::BookKind::addin && index >= 1 &&
                   index <= sc_.wb.addin_names.size()) {
          // Add-in names are counted from 1. The name is pushed as an operand, where function 255
          // picks it up as its first argument.
          stack_.push_back(to_utf8(sc_.wb.addin_names[index - 1]));
        } else {
          throw FormulaError{"namex"};
        }
        return;
      }
      case 0x3A: {
        uint16_t ixti = u16(), row = u16(), col = u16();
        auto prefix = sheet_prefix(ixti);
        // There is no relative variant of this token, so its flagged parts count as offsets only
        // within a shared formula.
        stack_.push_back(prefix ? *prefix + cell_text(corner(row, col, shared_)) : "#REF!");
        return;
      }
      case 0x3B: {
        uint16_t ixti = u16();
        // The area is read before the sheet is looked up, so the stream stands at the next token
        // even if the sheet turns out to be deleted.
        std::string area = read_area(shared_);
        auto prefix = sheet_prefix(ixti);
        stack_.push_back(prefix ? *prefix + area : "#REF!");
        return;
      }
      case 0x3C: skip(6); stack_.push_back("#REF!"); return;
      case 0x3D: skip(10); stack_.push_back("#REF!"); return;
      default: {
        char buf[8];
        std::snprintf(buf, sizeof buf, "0x%02x", raw);
        throw FormulaError{std::string("ptg ") + buf};
      }
    }
  }

  const Scope& sc_;
  std::string_view t_;
  size_t at_ = 0;
  int row_, col_;
  bool shared_;
  int sheet_;
  std::vector<std::string> stack_;
};

// Turns a formula that cannot be read into nullopt, which callers count or skip. Other exceptions
// pass through.
std::optional<std::string> try_decompile(const Scope& scope, std::string_view tokens, int row, int col, bool shared,
                                         int sheet) {
  try {
    return Decompiler(scope, tokens, row, col, shared, sheet).run();
  } catch (const FormulaError&) {
    return std::nullopt;
  }
}

// A user name fit to carry: an identifier that does not read as a cell, a
// row-column reference or a truth value.
bool carried_user_name(std::u32string_view n) {
  if (n.empty()) return false;
  if (!(ascii_letter(n[0]) || n[0] == '_' || n[0] == '\\')) return false;
  for (char32_t c : n.substr(1))
    if (!(is_word_char(c) || c == '.' || c == '\\' || c == '?')) return false;
  std::u32string up = to_upper(n);
  // The name is tested in upper case, so "true" and "ab12" are refused as well.
  if (reads_as_cell(up) || up == U"TRUE" || up == U"FALSE") return false;
  // R\d*C?\d* and C\d*: row-column references.
  size_t i = 0;
  auto digits = [&] {
    while (i < up.size() && ascii_digit(up[i])) ++i;
  };
  // Refuses "R", "R1", "RC" and "R1C1". "RATE" passes, because the scan stops at its "A" before
  // the end.
  if (up[0] == 'R') {
    i = 1;
    digits();
    if (i < up.size() && up[i] == 'C') ++i;
    digits();
    if (i == up.size()) return false;
  }
  if (up[0] == 'C') {
    i = 1;
    digits();
    if (i == up.size()) return false;
  }
  return true;
}

// Works in two passes: the first collects the names fit to carry, the second reads their formulas.
// Keys stay the positions in wb.names, since tokens refer to names by number and renumbering would
// break them.
std::map<size_t, CarriedName> read_names(const biff::Workbook& wb, const std::vector<std::string>& titles) {
  std::map<size_t, CarriedName> candidates;
  for (size_t k = 0; k < wb.names.size(); ++k) {
    const biff::Name& n = wb.names[k];
    if (n.macro || n.function || n.binary) continue;
    int scope = -1;
    if (n.sheet >= 1 && n.sheet - 1u < wb.biff_sheet_position.size()) scope = wb.biff_sheet_position[n.sheet - 1];
    if (n.builtin) {
      // A built-in name is a single character code and is kept only when it belongs to a sheet. Of
      // these, the print area and the print titles are carried.
      if (n.name.size() != 1 || scope < 0) continue;
      if (n.name[0] == 0x06) candidates[k] = {"_xlnm.Print_Area", scope, ""};
      else if (n.name[0] == 0x07) candidates[k] = {"_xlnm.Print_Titles", scope, ""};
      continue;
    }
    if (!carried_user_name(n.name)) continue;
    candidates[k] = {to_utf8(n.name), scope, ""};
  }
  std::map<size_t, CarriedName> carried;
  // Name formulas are read against all candidates, so a name may refer to one that stands later in
  // the table.
  Scope scope{wb, titles, candidates};
  for (auto& [k, c] : candidates) {
    auto text = try_decompile(scope, wb.names[k].tokens, 0, 0, false, c.scope);
    if (!text) continue;
    carried[k] = {c.name, c.scope, *text};
  }
  return carried;
}

// Reads the formulas of one sheet into `out`, keyed by row and column. Records that only point to
// an anchor cell are set aside and resolved against the array and shared formulas. What fails is
// counted in `lost` and left out of `out`.
void sheet_formulas(const Scope& scope, const biff::Sheet& s, int position, SheetFormulas& out, size_t& lost) {
  struct Pending {
    uint16_t row, col, anchor_row, anchor_col;
  };
  std::vector<Pending> pending;
  for (const biff::FormulaRecord& f : s.formulas) {
    // Token 0x01 followed by a row and a column names the anchor cell whose array or shared
    // formula applies here.
    if (f.tokens.size() >= 5 && f.tokens[0] == 0x01) {
      auto at = [&](size_t i) { return static_cast<uint16_t>(static_cast<uint8_t>(f.tokens[i]) | static_cast<uint8_t>(f.tokens[i + 1]) << 8); };
      pending.push_back({f.row, f.col, at(1), at(3)});
      continue;
    }
    if (auto text = try_decompile(scope, f.tokens, f.row, f.col, false, position)) out[{f.row, f.col}] = {*text, ""};
    else ++lost;
  }
  for (const Pending& p : pending) {
    std::pair<uint16_t, uint16_t> anchor{p.anchor_row, p.anchor_col};
    if (auto a = s.arrays.find(anchor); a != s.arrays.end()) {
      // An array formula is written once, at its anchor, with its range. The other cells are not
      // counted as lost and keep their stored values.
      if (p.row != p.anchor_row || p.col != p.anchor_col) continue;
      const biff::BlockFormula& f = a->second;
      auto text = try_decompile(scope, f.tokens, p.row, p.col, false, position);
      if (!text) {
        ++lost;
        continue;
      }
      std::string range = xlsx::column_letters(f.first_col) + std::to_string(f.first_row + 1) + ":" +
                          xlsx::column_letters(f.last_col) + std::to_string(f.last_row + 1);
      out[anchor] = {*text, range};
      continue;
    }
    auto sh = s.shared.find(anchor);
    // A cell outside the range its shared formula covers does not belong to it, so it is counted
    // as lost.
    if (sh == s.shared.end() || p.row < sh->second.first_row || p.row > sh->second.last_row ||
        p.col < sh->second.first_col || p.col > sh->second.last_col) {
      ++lost;
      continue;
    }
    // The same tokens are read once for each cell. With the shared flag set, their offsets resolve
    // from that cell, so every cell gets its own references.
    if (auto text = try_decompile(scope, sh->second.tokens, p.row, p.col, true, position))
      out[{p.row, p.col}] = {*text, ""};
    else
      ++lost;
  }
}

// The parts of a comma-separated list, each after its last "!".
std::vector<std::string> local_parts(const std::string& formula, bool drop_dollars) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t end = formula.find(',', start);
    std::string part = formula.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (size_t bang = part.rfind('!'); bang != std::string::npos) part.erase(0, bang + 1);
    if (drop_dollars) std::erase(part, '$');
    out.push_back(part);
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

// Accepts two non-empty runs joined by one colon, all digits ("1:2") or all capital letters
// ("A:B"). A second colon fails the character test, and so does a "$", which is why the dollars
// must be removed first.
bool span_of(const std::string& part, bool digits) {
  size_t colon = part.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == part.size()) return false;
  for (size_t i = 0; i < part.size(); ++i) {
    if (i == colon) continue;
    char c = part[i];
    if (digits ? !(c >= '0' && c <= '9') : !(c >= 'A' && c <= 'Z')) return false;
  }
  return true;
}

}  // namespace

std::string decompile(const biff::Workbook& wb, const std::vector<std::string>& titles,
                      const std::map<size_t, CarriedName>& names, std::string_view tokens, int row, int col,
                      bool shared, int sheet) {
  Scope scope{wb, titles, names};
  return Decompiler(scope, tokens, row, col, shared, sheet).run();
}

FormulaMap xls_formulas(const biff::Workbook& wb, const std::vector<std::string>& titles) {
  FormulaMap out;
  // Sized before the version check, so there is one map per sheet even when no formulas are read.
  out.sheets.resize(wb.sheets.size());
  // Old workbooks keep no formulas we can read: their cells keep their values.
  if (wb.version < 8) return out;
  // Names come before cells because cell formulas are read against the carried ones only. A cell
  // that uses a dropped name fails and keeps its value.
  out.names = read_names(wb, titles);
  Scope scope{wb, titles, out.names};
  for (size_t i = 0; i < wb.sheets.size(); ++i)
    sheet_formulas(scope, wb.sheets[i], static_cast<int>(i), out.sheets[i], out.lost);
  return out;
}

// Expects the sheets of `book` in the order of the titles, since a name's scope is used as an
// index into them.
void add_names(const FormulaMap& formulas, xlsx::Book& book) {
  std::set<std::pair<std::string, int>> written;
  for (const auto& [k, n] : formulas.names) {
    // Names are compared without regard to case within one scope, and the first in table order
    // wins. The empty test comes first, so a name without a formula does not block a later one.
    if (n.formula.empty() || !written.insert({to_utf8(casefold(from_utf8(n.name))), n.scope}).second) continue;
    if (n.scope < 0) {
      if (!n.name.starts_with("_xlnm.")) book.names.push_back({n.name, n.formula, -1});
      continue;
    }
    if (static_cast<size_t>(n.scope) >= book.sheets.size()) continue;
    xlsx::Sheet& sheet = book.sheets[n.scope];
    if (n.name == "_xlnm.Print_Area") {
      std::string area;
      for (const std::string& p : local_parts(n.formula, false)) area += (area.empty() ? "" : ",") + p;
      sheet.print_area = area;
    } else if (n.name == "_xlnm.Print_Titles") {
      for (const std::string& p : local_parts(n.formula, true)) {
        // Rows and columns to repeat may come in either order, so each part is sorted by its form;
        // a part that is neither is passed over.
        if (span_of(p, true)) sheet.title_rows = p;
        else if (span_of(p, false)) sheet.title_cols = p;
      }
    } else {
      book.names.push_back({n.name, n.formula, n.scope});
    }
  }
}

}  // namespace tw::legacy
