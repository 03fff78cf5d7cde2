// The small languages of a workbook's cell formats: date format codes (shown
// dates, parsed back, serial day counts), digit-only formats such as an
// identifier mask "000-00-0000", the amount-format test, and header and footer
// code strings. A date or identifier stored as a number is shown to detection
// as its cell shows it, and a stand-in goes back as a number of the same kind,
// so the cell keeps its style and formulas keep working.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::office {

struct CalendarDate {
  int year = 0, month = 0, day = 0;
  bool operator==(const CalendarDate&) const = default;
};

// Date system bases of a workbook.
inline constexpr CalendarDate BASE_1900{1899, 12, 30};
inline constexpr CalendarDate BASE_1904{1904, 1, 1};

// A piece of a date format: a literal, or a token in lower case ("yyyy", "yy",
// "mmmm", "mmm", "mm", "m", "dddd", "ddd", "dd", "d", "e").
struct DateToken {
  bool literal = false;
  std::u32string text;
  bool operator==(const DateToken&) const = default;
};
using DateTokens = std::vector<DateToken>;

// The built-in date format code of a built-in format id, or none.
std::optional<std::u32string_view> builtin_date_code(long id);

// The tokens of a pure date format (one with a day, a month and a year and
// nothing of time or numbers), else none.
std::optional<DateTokens> date_tokens(std::u32string_view code);
std::u32string render_date(const DateTokens& tokens, const CalendarDate& date);
// The date a shown text names under the tokens; none when it does not match
// the whole trimmed text or names an impossible date.
std::optional<CalendarDate> parse_date(const DateTokens& tokens, std::u32string_view text);
// The date of a stored serial day count; none for a value that is not a
// number, a 1900-system serial below 61 (where the stored count and the
// calendar part), or a date outside years 1 to 9999.
std::optional<CalendarDate> serial_to_date(std::u32string_view value, const CalendarDate& base);

// Whether a format shows amounts (money, counts): such a cell is never read as
// an identifier. `code` is the custom code, none for a built-in format.
bool amount_format(long id, std::optional<std::u32string_view> code);

// A digit-only format: sections of placeholders ("0", "#", "?") and literals.
struct DigitToken {
  bool placeholder = false;
  std::u32string text;  // the placeholder character, or the literal text
  bool operator==(const DigitToken&) const = default;
};
struct DigitCondition {
  std::u32string op;  // "<=", ">=", "<>", "<", ">", "="
  double number = 0;
};
struct DigitSection {
  std::optional<DigitCondition> condition;
  std::vector<DigitToken> tokens;
  size_t placeholders = 0;
};
using DigitFormat = std::vector<DigitSection>;

// None unless the code is made only of digit placeholders and literal text and
// some section has five or more placeholders.
std::optional<DigitFormat> digit_format(std::u32string_view code);
// How a stored whole number shows under the format; none for a value that is
// not digits (optionally ".000") or a section with fewer than five placeholders.
std::optional<std::u32string> render_digits(const DigitFormat& format, std::u32string_view raw);

// A stand-in in the run's block or label style (a full block, or "[LABEL]"):
// such a value is kept as text in the cell instead of being made a number.
bool styled_standin(std::u32string_view value);

// The new stored value of a date cell that is to show `shown` (not a styled
// stand-in): the days from the base to the shown date, keeping the old
// value's time of day. A text that does not parse as a date gets a date
// derived from the text itself (1940-01-01 to 2004-12-14), so the cell keeps
// a date.
std::u32string date_cell_value(const DateTokens& tokens, const CalendarDate& base, std::u32string_view old_value,
                               std::u32string_view shown);
// The new stored value of a digit-format cell that is to show `shown`: its
// digits as a whole number; none (keep the cell) when it holds no digit.
std::optional<std::u32string> number_cell_value(std::u32string_view shown);

// Header and footer code strings ("&L&BName&R&P"): code tokens and literal
// runs that together give back the text exactly. Literals keep "&&".
struct HfToken {
  bool code = false;
  std::u32string raw;
  bool operator==(const HfToken&) const = default;
};
std::vector<HfToken> hf_tokens(std::u32string_view text);

// The element names that hold header and footer code strings.
bool hf_element(std::string_view local_name);

// One header or footer text whose literal tokens are read and rewritten; the
// codes are never written.
class HfText {
 public:
  explicit HfText(std::u32string_view text) : tokens_(hf_tokens(text)) {}
  const std::vector<HfToken>& tokens() const { return tokens_; }
  // The literal token's text with "&&" read as "&".
  std::u32string get(size_t token) const;
  // Stores a new literal text: its ampersands doubled, and a blank in front
  // when it starts with a digit right after a font-size code.
  void set(size_t token, std::u32string_view value);
  // The whole code string again.
  std::u32string text() const;

 private:
  std::vector<HfToken> tokens_;
};

// A piece of a header or footer unit: a literal token (writable) or the fixed
// reading of a code (a blank for page, date, file and sheet fields, nothing
// for formatting codes).
struct HfPiece {
  std::optional<size_t> token;
  std::u32string fixed;
  bool operator==(const HfPiece&) const = default;
};
// One unit per alignment section ("&L", "&C", "&R"), each holding at least one
// literal token: a name split by a bold code is still one text for detection.
std::vector<std::vector<HfPiece>> hf_units(const std::vector<HfToken>& tokens);

}  // namespace tw::office
