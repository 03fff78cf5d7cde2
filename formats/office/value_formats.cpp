// Date, digit, amount and header-footer formats of workbook cells: reading a
// stored value as its cell shows it and turning a new shown text back into a
// stored value.
#include "formats/office/value_formats.h"

#include <sodium.h>

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <utility>

#include "core/text.h"

namespace tw::office {

namespace {

using namespace std::chrono;

// render_date indexes this table with month - 1 and month_of_name returns the index plus one, so
// calendar order must hold. Both the "mmm" form and parsing use just the first three letters,
// which differ for all twelve names.
constexpr std::array<std::u32string_view, 12> MONTHS = {
    U"January", U"February", U"March",     U"April",   U"May",      U"June",
    U"July",    U"August",   U"September", U"October", U"November", U"December"};
// Sunday comes first because weekday::c_encoding() counts from Sunday as 0.
constexpr std::array<std::u32string_view, 7> WEEKDAYS = {U"Sunday",   U"Monday", U"Tuesday", U"Wednesday",
                                                         U"Thursday", U"Friday", U"Saturday"};

// The longest first, so "mmmm" is never read as "mm" twice.
constexpr std::array<std::u32string_view, 11> DATE_TOKENS = {U"yyyy", U"yy",   U"mmmm", U"mmm", U"mm", U"m",
                                                             U"dddd", U"ddd",  U"dd",   U"d",   U"e"};

// Folds ASCII letters and passes other characters through, so a non-ASCII letter in a format code
// cannot turn into a date token.
char32_t ascii_lower(char32_t c) { return (c >= U'A' && c <= U'Z') ? c + 32 : c; }
bool ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool ascii_letter(char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'); }

// Just `text` is folded, so `lower_word` has to be lower case already. `at` must not exceed
// text.size(), because the size subtraction below is unsigned and would wrap.
bool starts_ci(std::u32string_view text, size_t at, std::u32string_view lower_word) {
  if (text.size() - at < lower_word.size()) return false;
  for (size_t k = 0; k < lower_word.size(); ++k)
    if (ascii_lower(text[at + k]) != lower_word[k]) return false;
  return true;
}

bool contains(std::u32string_view text, std::u32string_view what) { return text.find(what) != text.npos; }

// Widens byte by byte, which is right for ASCII input only; text in UTF-8 has to go through
// from_utf8 instead.
std::u32string ascii(std::string_view s) { return std::u32string(s.begin(), s.end()); }

// Pads on the left and never cuts: padded(7, 2) gives "07", and padded(12, 1) gives "12".
std::u32string padded(int value, size_t width) {
  std::u32string s = ascii(std::to_string(value));
  if (s.size() < width) s.insert(0, width - s.size(), U'0');
  return s;
}

// Every "[...]" part removed (colours, conditions, locales).
std::u32string without_brackets(std::u32string_view code) {
  std::u32string out;
  for (size_t i = 0; i < code.size(); ++i) {
    if (code[i] == U'[') {
      size_t close = code.find(U']', i + 1);
      // A "[" with no closing bracket falls through and is kept as an ordinary character.
      if (close != code.npos) {
        i = close;
        continue;
      }
    }
    out += code[i];
  }
  return out;
}

// Quoted texts removed; with `escapes`, backslash-escaped characters too.
std::u32string without_quoted(std::u32string_view code, bool escapes) {
  std::u32string out;
  for (size_t i = 0; i < code.size(); ++i) {
    if (code[i] == U'"') {
      size_t close = code.find(U'"', i + 1);
      // An unclosed quote falls through too, so the mark and the text after it stay in the result.
      if (close != code.npos) {
        i = close;
        continue;
      }
    }
    if (escapes && code[i] == U'\\') {
      // Steps onto the escaped character, and the loop's own increment then passes it, so both
      // vanish.
      ++i;
      continue;
    }
    out += code[i];
  }
  return out;
}

// Doubles as the validity test for dates: month 0, 30 February or 29 February 2023 give none, as
// does a year outside 1 to 9999.
std::optional<sys_days> to_days(const CalendarDate& d) {
  if (d.year < 1 || d.year > 9999) return std::nullopt;
  year_month_day ymd{year{d.year}, month{static_cast<unsigned>(d.month)}, day{static_cast<unsigned>(d.day)}};
  if (!ymd.ok()) return std::nullopt;
  return sys_days{ymd};
}

// The inverse of to_days with the same year limits, so a date returned here can be handed back to
// to_days.
std::optional<CalendarDate> from_days(sys_days days) {
  year_month_day ymd{days};
  int y = static_cast<int>(ymd.year());
  if (!ymd.ok() || y < 1 || y > 9999) return std::nullopt;
  return CalendarDate{y, static_cast<int>(static_cast<unsigned>(ymd.month())),
                      static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

// Leading run of ASCII digits at `at`, at most `most` long and at least `least`.
size_t digit_run(std::u32string_view text, size_t at, size_t most) {
  // The bound is tested before the character is read, so an `at` at the end of the text gives 0.
  // Callers that look one place past a mark rely on that.
  size_t n = 0;
  while (at + n < text.size() && n < most && ascii_digit(text[at + n])) ++n;
  return n;
}

// Expects ASCII digits only. The callers pass at most four of them, so the int cannot overflow.
int digits_value(std::u32string_view text) {
  int v = 0;
  for (char32_t c : text) v = v * 10 + static_cast<int>(c - U'0');
  return v;
}

// Compares up to three letters, ignoring case, and takes the first month that fits: "Sept" is 9,
// "ma" is 3 (March before May) and "j" is 1. The run must not be empty, since an empty key would
// fit January.
std::optional<int> month_of_name(std::u32string_view run) {
  std::u32string key;
  for (size_t k = 0; k < run.size() && k < 3; ++k) key += ascii_lower(run[k]);
  for (size_t m = 0; m < MONTHS.size(); ++m)
    if (starts_ci(MONTHS[m], 0, key)) return static_cast<int>(m) + 1;
  return std::nullopt;
}

// Unset fields tell a part the text never gave from one that was read as 0; parse_date insists on
// all three.
struct DateParts {
  std::optional<int> year, month, day;
};

// Places (token, offset) from which the rest was found not to match: whether
// the rest matches depends on the place alone, so each is tried once and a
// run of adjacent one-or-two digit tokens cannot take exponential time.
using DeadEnds = std::set<std::pair<size_t, size_t>>;

// Declared ahead because match_rest and match_tokens call each other: match_tokens remembers
// failures, match_rest does the matching.
bool match_rest(const DateTokens& tokens, size_t t, std::u32string_view text, size_t at, DateParts& parts,
                DeadEnds& dead);

// Matches tokens[t..] against text[at..] to the end, trying every length a
// one-or-two digit or letter-run token can take (the pattern backtracks).
bool match_tokens(const DateTokens& tokens, size_t t, std::u32string_view text, size_t at, DateParts& parts,
                  DeadEnds& dead) {
  // A remembered place holds for one pair of tokens and text only, so parse_date starts each call
  // with a fresh set.
  if (dead.count({t, at})) return false;
  if (match_rest(tokens, t, text, at, parts, dead)) return true;
  dead.insert({t, at});
  return false;
}

bool match_rest(const DateTokens& tokens, size_t t, std::u32string_view text, size_t at, DateParts& parts,
                DeadEnds& dead) {
  // With the tokens used up, text left over is a mismatch, which sends the callers back to try a
  // shorter length.
  if (t == tokens.size()) return at == text.size();
  const DateToken& tok = tokens[t];
  if (tok.literal) {
    // Literals compare exactly, case included. substr clamps at the end, so a text that is too
    // short compares unequal; `at` itself never passes the end because it grows by matched lengths
    // alone.
    if (text.substr(at, tok.text.size()) != tok.text) return false;
    return match_tokens(tokens, t + 1, text, at + tok.text.size(), parts, dead);
  }
  const std::u32string& k = tok.text;
  if (k == U"yyyy" || k == U"e" || k == U"yy") {
    size_t want = k == U"yy" ? 2 : 4;
    if (digit_run(text, at, want) != want) return false;
    // Works on a copy so that a branch that fails further on leaves the caller's parts untouched.
    DateParts next = parts;
    int v = digits_value(text.substr(at, want));
    // Two-digit years turn at 30: "30" becomes 2030 and "31" becomes 1931.
    next.year = want == 2 ? (v > 30 ? 1900 + v : 2000 + v) : v;
    if (!match_tokens(tokens, t + 1, text, at + want, next, dead)) return false;
    parts = next;
    return true;
  }
  // Weekday tokens accept any run of letters and store nothing, so a weekday that disagrees with
  // the date does not stop the match.
  bool letters = k == U"mmmm" || k == U"mmm" || k == U"dddd" || k == U"ddd";
  size_t run = 0;
  if (letters) {
    while (at + run < text.size() && ascii_letter(text[at + run])) ++run;
  } else {
    run = digit_run(text, at, 2);
  }
  // Tries the longest piece first and gives characters back on failure. With tokens d, m, yyyy and
  // the text "1122024", d takes "11", m first tries "22" and leaves only "024" for the year, then
  // takes "2" and leaves "2024". An empty run skips the loop and fails.
  for (size_t len = run; len >= 1; --len) {
    DateParts next = parts;
    std::u32string_view piece = text.substr(at, len);
    if (k == U"mmmm" || k == U"mmm") {
      auto m = month_of_name(piece);
      if (!m) return false;  // the pattern would match, then fail as a whole
      next.month = *m;
    } else if (k == U"mm" || k == U"m") {
      next.month = digits_value(piece);
    } else if (k == U"dd" || k == U"d") {
      next.day = digits_value(piece);
    }
    if (match_tokens(tokens, t + 1, text, at + len, next, dead)) {
      parts = next;
      return true;
    }
  }
  return false;
}

// The first four bytes of the SHA-256 digest of the text, big-endian.
uint32_t sha256_head(std::u32string_view text) {
  std::string bytes = to_utf8(text);
  std::array<unsigned char, crypto_hash_sha256_BYTES> out{};
  crypto_hash_sha256(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  // Each byte is widened to uint32_t before its shift, since shifting a promoted int by 24 could
  // reach the sign bit.
  return (uint32_t{out[0]} << 24) | (uint32_t{out[1]} << 16) | (uint32_t{out[2]} << 8) | uint32_t{out[3]};
}

std::u32string integer_text(long long v) { return ascii(std::to_string(v)); }

}  // namespace

std::optional<std::u32string_view> builtin_date_code(long id) {
  switch (id) {
    case 14: return U"mm/dd/yyyy";
    case 15: return U"d-mmm-yy";
    // This code has no year and the next one no day, so date_tokens gives none for either.
    case 16: return U"d-mmm";
    case 17: return U"mmm-yy";
    case 27:
    case 36:
    case 50:
    case 57: return U"yyyy/mm/dd";
    case 30: return U"mm/dd/yy";
    default: return std::nullopt;
  }
}

// Strips brackets, keeps the first section, rejects codes with time or number marks, then cuts the
// rest into tokens and literals. The result serves both render_date and parse_date, so a literal
// has to be exactly what the cell shows.
std::optional<DateTokens> date_tokens(std::u32string_view code) {
  std::u32string section = without_brackets(code);
  // Sections after the first semicolon are dropped; the first is the one that applies to positive
  // numbers.
  if (size_t semi = section.find(U';'); semi != section.npos) section.resize(semi);
  if (section.empty()) return std::nullopt;
  // Quoted words are left out so that a label containing "h" or "s" does not count as time.
  // Escaped characters stay in the scan. Once hours and seconds are ruled out, "m" can be read as
  // the month rather than minutes.
  for (char32_t c : without_quoted(section, false)) {
    char32_t l = ascii_lower(c);
    if (l == U'h' || l == U's' || l == U'0' || l == U'#' || l == U'?' || l == U'@') return std::nullopt;
  }
  DateTokens tokens;
  for (size_t i = 0; i < section.size();) {
    char32_t c = section[i];
    if (c == U'"') {
      size_t close = section.find(U'"', i + 1);
      // An unclosed quote makes the rest of the section one literal.
      size_t end = close == section.npos ? section.size() : close;
      tokens.push_back({true, section.substr(i + 1, end - i - 1)});
      i = close == section.npos ? end : close + 1;
      continue;
    }
    if (c == U'\\') {
      if (i + 1 < section.size()) tokens.push_back({true, std::u32string(1, section[i + 1])});
      // After a lone backslash at the end this moves past the size, which the loop condition
      // handles.
      i += 2;
      continue;
    }
    // "_" leaves a gap as wide as the next character and "*" repeats the next character to fill
    // the cell. Neither is text to match, so the mark and its character are both skipped.
    if (c == U'_' || c == U'*') {
      i += 2;
      continue;
    }
    bool matched = false;
    for (std::u32string_view tok : DATE_TOKENS) {
      if (starts_ci(section, i, tok)) {
        tokens.push_back({false, std::u32string(tok)});
        i += tok.size();
        matched = true;
        break;
      }
    }
    if (matched) continue;
    // Anything else stands for itself, such as the "/" in "mm/dd/yyyy".
    tokens.push_back({true, std::u32string(1, c)});
    ++i;
  }
  bool has_day = false, has_month = false, has_year = false;
  for (const DateToken& t : tokens) {
    if (t.literal) continue;
    // "ddd" and "dddd" do not count as a day, because a weekday name alone cannot fix a date.
    has_day |= t.text == U"d" || t.text == U"dd";
    has_month |= t.text[0] == U'm';
    has_year |= t.text == U"e" || t.text[0] == U'y';
  }
  // A shown text can be turned back into a serial only if day, month and year can all be read from
  // it.
  if (!has_day || !has_month || !has_year) return std::nullopt;
  return tokens;
}

// Needs a month from 1 to 12, since the name tokens look it up with at(), which throws outside the
// table.
std::u32string render_date(const DateTokens& tokens, const CalendarDate& date) {
  std::u32string out;
  for (const DateToken& t : tokens) {
    const std::u32string& k = t.text;
    if (t.literal) out += k;
    else if (k == U"yyyy" || k == U"e") out += padded(date.year, 4);
    else if (k == U"yy") out += padded(date.year % 100, 2);
    else if (k == U"mmmm") out += MONTHS.at(date.month - 1);
    else if (k == U"mmm") out += MONTHS.at(date.month - 1).substr(0, 3);
    else if (k == U"mm") out += padded(date.month, 2);
    else if (k == U"m") out += padded(date.month, 1);
    else if (k == U"dd") out += padded(date.day, 2);
    else if (k == U"d") out += padded(date.day, 1);
    else if (k == U"dddd" || k == U"ddd") {
      auto days = to_days(date);
      // An impossible date has no weekday, so its name is left out and the remaining tokens still
      // render.
      if (!days) continue;
      std::u32string_view name = WEEKDAYS[weekday{*days}.c_encoding()];
      out += k == U"dddd" ? name : name.substr(0, 3);
    }
  }
  return out;
}

std::optional<CalendarDate> parse_date(const DateTokens& tokens, std::u32string_view text) {
  // A format code is at most a few dozen tokens; a hostile one is no date.
  if (tokens.size() > 256) return std::nullopt;
  DateParts parts;
  DeadEnds dead;
  if (!match_tokens(tokens, 0, trim(text), 0, parts, dead)) return std::nullopt;
  // Set apart from the validity test below: here a part is absent, there the three parts do not
  // form a real day.
  if (!parts.year || !parts.month || !parts.day) return std::nullopt;
  CalendarDate d{*parts.year, *parts.month, *parts.day};
  // Matching does not check ranges, so "13/45/2024" can fit the tokens and is turned away here.
  if (!to_days(d)) return std::nullopt;
  return d;
}

// Reads the value as a double, drops the time of day and adds the days to the base. With
// BASE_1900, "45292.75" gives 2024-01-01.
std::optional<CalendarDate> serial_to_date(std::u32string_view value, const CalendarDate& base) {
  std::u32string_view v = trim(value);
  std::string s;
  for (char32_t c : v) {
    // strtod needs a narrow string, and a character beyond ASCII could not be part of a number
    // anyway.
    if (c > 0x7F) return std::nullopt;
    s += static_cast<char>(c);
  }
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  double number = std::strtod(s.c_str(), &end);
  // Requires the whole text to be consumed, so "12abc" gives none; strtod also accepts "inf" and
  // "nan", which the finite test stops.
  if (end != s.c_str() + s.size() || !std::isfinite(number)) return std::nullopt;
  double whole = std::trunc(number);
  // Must come before the cast, because converting a double that does not fit in a long is
  // undefined.
  if (std::fabs(whole) > 1e7) return std::nullopt;  // far outside years 1 to 9999
  long serial = static_cast<long>(whole);
  // Serial 61 is 1 March 1900. Excel counts a 29 February 1900 that never existed, so lower
  // serials do not line up with this base.
  if (base == BASE_1900 && serial < 61) return std::nullopt;
  auto start = to_days(base);
  if (!start) return std::nullopt;
  return from_days(*start + days{serial});
}

// With a custom code the id is ignored; the id ranges decide only when there is no code.
bool amount_format(long id, std::optional<std::u32string_view> code) {
  if (!code) return (id >= 2 && id <= 11) || (id >= 37 && id <= 44) || id == 48;
  // Quoted and escaped text goes first so that a currency sign in a label does not count. Brackets
  // stay, because a currency may be given as "[$...]".
  std::u32string rest = without_quoted(*code, true);
  for (std::u32string_view mark : {U"#,##", U"0,0", U"%", U"E+", U"$", U"€", U"£", U"¥", U"₽", U"₴", U"[$"})
    if (contains(rest, mark)) return true;
  // Looks for a decimal point with a placeholder on both sides: "0.00" is an amount, "0." is not.
  // Writing the bound as i + 2 avoids an unsigned wrap on short codes.
  for (size_t i = 0; i + 2 < rest.size(); ++i)
    if ((rest[i] == U'0' || rest[i] == U'#') && rest[i + 1] == U'.' && (rest[i + 2] == U'0' || rest[i + 2] == U'#'))
      return true;
  return false;
}

namespace {

// A leading "[op number]" condition of a digit-format section.
std::optional<DigitCondition> leading_condition(std::u32string_view s, size_t& used) {
  if (s.empty() || s[0] != U'[') return std::nullopt;
  size_t i = 1;
  std::u32string op;
  // Two-character operators come first; otherwise "<=" would be taken as "<" and the "=" would
  // fail as a number.
  for (std::u32string_view cand : {U"<=", U">=", U"<>", U"<", U">", U"="}) {
    if (s.substr(i, cand.size()) == cand) {
      op = cand;
      break;
    }
  }
  if (op.empty()) return std::nullopt;
  i += op.size();
  while (i < s.size() && s[i] == U' ') ++i;
  size_t num_start = i;
  if (i < s.size() && s[i] == U'-') ++i;
  size_t int_digits = digit_run(s, i, s.size());
  if (int_digits == 0) return std::nullopt;
  i += int_digits;
  if (i < s.size() && s[i] == U'.') {
    size_t frac = digit_run(s, i + 1, s.size());
    if (frac == 0) return std::nullopt;
    i += 1 + frac;
  }
  if (i >= s.size() || s[i] != U']') return std::nullopt;
  std::string number(s.begin() + num_start, s.begin() + i);
  // Set only on success. For a colour such as "[Red]" it stays 0, so digit_format hands the whole
  // section to without_brackets, which removes the bracket.
  used = i + 1;
  return DigitCondition{op, std::strtod(number.c_str(), nullptr)};
}

bool condition_holds(const DigitCondition& c, double v) {
  if (c.op == U"<=") return v <= c.number;
  if (c.op == U">=") return v >= c.number;
  if (c.op == U"<>") return v != c.number;
  if (c.op == U"<") return v < c.number;
  if (c.op == U">") return v > c.number;
  return v == c.number;
}

void add_literal(std::vector<DigitToken>& tokens, std::u32string_view text) { tokens.push_back({false, std::u32string(text)}); }

}  // namespace

std::optional<DigitFormat> digit_format(std::u32string_view code) {
  // Starts with one section so that back() is valid before any semicolon is met.
  std::vector<std::u32string> raw_sections(1);
  bool quoted = false;
  for (char32_t c : code) {
    // The quote marks are kept in the section, as the second pass needs them to find literals;
    // here they only stop a quoted ";" from splitting.
    if (c == U'"') quoted = !quoted;
    if (c == U';' && !quoted) {
      raw_sections.emplace_back();
      continue;
    }
    raw_sections.back() += c;
  }
  DigitFormat format;
  bool any_five = false;
  for (const std::u32string& raw : raw_sections) {
    DigitSection section;
    size_t used = 0;
    section.condition = leading_condition(raw, used);
    std::u32string body = without_brackets(std::u32string_view(raw).substr(used));
    for (size_t i = 0; i < body.size();) {
      char32_t c = body[i];
      if (c == U'"') {
        size_t close = body.find(U'"', i + 1);
        size_t end = close == body.npos ? body.size() : close;
        add_literal(section.tokens, std::u32string_view(body).substr(i + 1, end - i - 1));
        i = close == body.npos ? end : close + 1;
      } else if (c == U'\\') {
        if (i + 1 < body.size()) add_literal(section.tokens, std::u32string_view(body).substr(i + 1, 1));
        i += 2;
      } else if (c == U'_' || c == U'*') {
        i += 2;
      } else if (c == U'0' || c == U'#' || c == U'?') {
        section.tokens.push_back({true, std::u32string(1, c)});
        ++section.placeholders;
        ++i;
      } else if (c == U' ' || c == U'-' || c == U'(' || c == U')' || c == U'/' || c == U'+' || c == U':') {
        add_literal(section.tokens, std::u32string_view(body).substr(i, 1));
        ++i;
      } else {
        // One character outside the digit language, such as "." or a bare letter, rejects the
        // whole code and not just its section.
        return std::nullopt;
      }
    }
    // An empty section is dropped, but one with a condition is kept, so values that meet it are
    // still caught by it and do not fall to a later section.
    if (section.tokens.empty() && !section.condition) continue;
    any_five |= section.placeholders >= 5;
    format.push_back(std::move(section));
  }
  if (format.empty() || !any_five) return std::nullopt;
  return format;
}

std::optional<std::u32string> render_digits(const DigitFormat& format, std::u32string_view raw) {
  std::u32string_view v = trim(raw);
  size_t n_int = 0;
  while (n_int < v.size() && ascii_digit(v[n_int])) ++n_int;
  if (n_int == 0) return std::nullopt;
  if (n_int < v.size()) {
    // A fraction of zeros is let through: "12345.000" is a whole number, "12345.5" is not. A minus
    // sign already failed above, as the text must open with a digit.
    if (v[n_int] != U'.') return std::nullopt;
    for (size_t k = n_int + 1; k < v.size(); ++k)
      if (v[k] != U'0') return std::nullopt;
  }
  std::u32string digits(v.substr(0, n_int));
  // Drops leading zeros but leaves the last digit, so "000" becomes "0" and not an empty text.
  digits.erase(0, std::min(digits.find_first_not_of(U'0'), digits.size() - 1));
  // Used for the section conditions only. The output comes from the digit text, so long
  // identifiers lose no precision.
  double value = std::strtod(to_utf8(digits).c_str(), nullptr);

  const DigitSection* taken = nullptr;
  for (const DigitSection& s : format) {
    // The first section that fits wins, and one without a condition fits every value, so order
    // matters.
    if (!s.condition || condition_holds(*s.condition, value)) {
      taken = &s;
      break;
    }
  }
  if (!taken || taken->placeholders < 5) return std::nullopt;

  size_t n = taken->placeholders;
  std::u32string_view lead, fill = digits;
  // Digits beyond the placeholders go in front. For "000-00-0000" and 123456789012, lead is "123"
  // and fill "456789012", which shows as "123456-78-9012".
  if (digits.size() > n) {
    lead = std::u32string_view(digits).substr(0, digits.size() - n);
    fill = std::u32string_view(digits).substr(digits.size() - n);
  }
  // Placeholders are filled from the right; the ones left of the digits pad.
  std::vector<std::u32string> shown(taken->tokens.size());
  size_t next = fill.size();
  // Walks backwards, so 12345678 under "000-00-0000" fills 5678, then 34, then 12, and the
  // leftmost "0" pads: "012-34-5678".
  for (size_t t = taken->tokens.size(); t-- > 0;) {
    const DigitToken& tok = taken->tokens[t];
    if (!tok.placeholder) {
      shown[t] = tok.text;
    } else if (next > 0) {
      shown[t] = std::u32string(1, fill[--next]);
    } else {
      shown[t] = tok.text == U"0" ? U"0" : tok.text == U"?" ? U" " : U"";
    }
  }
  std::u32string out;
  bool lead_placed = false;
  for (size_t t = 0; t < taken->tokens.size(); ++t) {
    // The surplus goes before the first placeholder but after any literal ahead of it, so an
    // opening "(" stays in front.
    if (taken->tokens[t].placeholder && !lead_placed) {
      out += lead;
      lead_placed = true;
    }
    out += shown[t];
  }
  return out;
}

bool styled_standin(std::u32string_view value) {
  if (value.find(U'\u2588') != value.npos) return true;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != U'[') continue;
    size_t j = i + 1;
    // Only capitals, digits and underscores make a label: "[NAME_1]" counts, "[name]" and "[]" do
    // not. The label may sit anywhere in the value.
    while (j < value.size() &&
           ((value[j] >= U'A' && value[j] <= U'Z') || value[j] == U'_' || ascii_digit(value[j])))
      ++j;
    if (j > i + 1 && j < value.size() && value[j] == U']') return true;
  }
  return false;
}

std::u32string date_cell_value(const DateTokens& tokens, const CalendarDate& base, std::u32string_view old_value,
                               std::u32string_view shown) {
  std::optional<CalendarDate> date = parse_date(tokens, shown);
  sys_days day;
  if (date) {
    // parse_date returns only dates that to_days accepts, so this dereference has a value.
    day = *to_days(*date);
  } else {
    // The hash depends on the text alone, so equal texts get the same day. The remainder runs from
    // 0 to 23724, which sets the last possible date.
    day = sys_days{year{1940} / 1 / 1} + days{sha256_head(shown) % 23725};
  }
  long long count = (day - *to_days(base)).count();
  std::u32string out = integer_text(count);
  if (size_t dot = old_value.find(U'.'); dot != old_value.npos) {
    std::u32string_view fraction = old_value.substr(dot);
    // Copies the old fraction as text, avoiding rounding. With "mm/dd/yyyy" and BASE_1900, an old
    // "45292.75" that is to show "01/02/2024" becomes "45293.75"; an old ".0" adds nothing.
    if (fraction.find_first_not_of(U".0") != fraction.npos) out += fraction;
  }
  return out;
}

// Undoes what render_digits adds: "012-34-5678" becomes "12345678", and the format's "0"
// placeholder shows the lost zero again.
std::optional<std::u32string> number_cell_value(std::u32string_view shown) {
  std::u32string digits;
  for (char32_t c : shown)
    if (ascii_digit(c)) digits += c;
  if (digits.empty()) return std::nullopt;
  digits.erase(0, std::min(digits.find_first_not_of(U'0'), digits.size() - 1));
  return digits;
}

// ---- header and footer codes ----

namespace {

bool hex_digit(char32_t c) { return ascii_digit(c) || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F'); }

// The length of the code that starts with "&" at `i`.
size_t hf_code_length(std::u32string_view t, size_t i) {
  size_t j = i + 1;
  if (j >= t.size()) return 1;  // "&" at the end of the text
  char32_t c = t[j];
  if (c == U'&') return 2;
  if (c == U'"') {
    size_t close = t.find(U'"', j + 1);
    // Covers a font code such as &"Arial,Bold"; without the closing quote it takes the rest of the
    // text.
    return close == t.npos ? t.size() - i : close + 1 - i;
  }
  if (c == U'K') {
    size_t k = j + 1;
    size_t hex = 0;
    while (hex < 6 && k + hex < t.size() && hex_digit(t[k + hex])) ++hex;
    // Six hex digits as in "&KFF0000", or below the theme form "&K01+000"; both are eight
    // characters long. Other text after "&K" is left as literal.
    if (hex == 6) return 8;
    if (digit_run(t, k, 2) == 2 && k + 2 < t.size() && (t[k + 2] == U'+' || t[k + 2] == U'-') &&
        digit_run(t, k + 3, 3) == 3)
      return 8;
    return 2;
  }
  // A font size takes up to three digits, so "&12" has length 3 and a fourth digit would start a
  // literal.
  if (size_t d = digit_run(t, j, 3); d > 0) return 1 + d;
  if (c == U'P') {
    if (j + 1 < t.size() && (t[j + 1] == U'+' || t[j + 1] == U'-')) {
      size_t d = digit_run(t, j + 2, t.size());
      // Counts "&", "P", the sign and the digits, so "&P+12" has length 5. A sign without digits
      // stays literal.
      if (d > 0) return 3 + d;
    }
    return 2;
  }
  return 2;
}

bool font_size_code(const HfToken& tok) {
  // The size test keeps out a lone "&", which would otherwise pass the loop below with nothing to
  // check.
  if (!tok.code || tok.raw.size() < 2) return false;
  for (size_t k = 1; k < tok.raw.size(); ++k)
    if (!ascii_digit(tok.raw[k])) return false;
  return true;
}

bool field_code(std::u32string_view raw) {
  for (std::u32string_view f : {U"&P", U"&N", U"&D", U"&T", U"&F", U"&A", U"&Z", U"&G"})
    if (raw == f) return true;
  return false;
}

}  // namespace

std::vector<HfToken> hf_tokens(std::u32string_view text) {
  std::vector<HfToken> tokens;
  std::u32string literal;
  for (size_t i = 0; i < text.size();) {
    if (text[i] != U'&') {
      literal += text[i++];
      continue;
    }
    // The length is at least 1, so the scan moves on even at a trailing "&".
    size_t len = hf_code_length(text, i);
    std::u32string_view code = text.substr(i, len);
    i += len;
    if (code == U"&&") {
      // A doubled ampersand is text, so it joins the run and "A&&B" remains one literal token.
      literal += code;
      continue;
    }
    if (!literal.empty()) tokens.push_back({false, std::move(literal)});
    // A moved-from string has unspecified contents, so it is cleared before the next run is
    // gathered.
    literal.clear();
    tokens.push_back({true, std::u32string(code)});
  }
  if (!literal.empty()) tokens.push_back({false, std::move(literal)});
  return tokens;
}

bool hf_element(std::string_view local_name) {
  for (std::string_view n : {"oddHeader", "oddFooter", "evenHeader", "evenFooter", "firstHeader", "firstFooter"})
    if (local_name == n) return true;
  return false;
}

std::u32string HfText::get(size_t token) const {
  std::u32string out;
  const std::u32string& raw = tokens_.at(token).raw;
  for (size_t i = 0; i < raw.size(); ++i) {
    out += raw[i];
    // Passes over the second "&" of a pair, so "Fish && Chips" reads as "Fish & Chips".
    if (raw[i] == U'&' && i + 1 < raw.size() && raw[i + 1] == U'&') ++i;
  }
  return out;
}

// Expects the index of a literal token. An empty value leaves an empty token in place, so indexes
// held by the pieces from hf_units stay valid.
void HfText::set(size_t token, std::u32string_view value) {
  std::u32string raw;
  for (char32_t c : value) {
    raw += c;
    if (c == U'&') raw += c;
  }
  // Without the blank, "&12" followed by "2024" would be read back as the size code "&122" and the
  // text "024".
  if (token > 0 && font_size_code(tokens_[token - 1]) && !raw.empty() && ascii_digit(raw[0])) raw.insert(0, U" ");
  tokens_.at(token).raw = std::move(raw);
}

std::u32string HfText::text() const {
  std::u32string out;
  for (const HfToken& t : tokens_) out += t.raw;
  return out;
}

// Pieces keep token indexes, so a change to a unit can be written back through HfText::set. For
// "&L&BName&R&P" the result is one unit, an empty piece for "&B" and then "Name"; the right
// section holds only a page field and is dropped.
std::vector<std::vector<HfPiece>> hf_units(const std::vector<HfToken>& tokens) {
  std::vector<std::vector<HfPiece>> units;
  std::vector<HfPiece> current;
  auto close = [&] {
    bool writable = false;
    for (const HfPiece& p : current) writable |= p.token.has_value();
    if (writable) units.push_back(std::move(current));
    current.clear();
  };
  for (size_t i = 0; i < tokens.size(); ++i) {
    const HfToken& t = tokens[i];
    if (!t.code) {
      current.push_back({i, U""});
    } else if (t.raw == U"&L" || t.raw == U"&C" || t.raw == U"&R") {
      close();
    } else {
      // The blank keeps words on either side of a field apart, while a formatting code inside a
      // word leaves it joined.
      current.push_back({std::nullopt, field_code(t.raw) ? U" " : U""});
    }
  }
  // No alignment code follows the last section, so it is closed here.
  close();
  return units;
}

}  // namespace tw::office
