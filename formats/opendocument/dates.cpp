// Date display forms read and written without a locale.
#include "formats/opendocument/dates.h"

#include <array>
#include <cctype>
#include <cstdio>

namespace tw::odf {
namespace {

constexpr std::array<const char*, 12> MONTHS = {"January", "February", "March",     "April",   "May",      "June",
                                                "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<const char*, 7> DAYS = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                             "Friday", "Saturday", "Sunday"};

// 2000 is a leap year and 1900 is not: a century year must divide by 400.
bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// `m` must lie in 1 to 12, as it indexes the table; valid() tests the month before it calls this.
int month_days(int y, int m) {
  static constexpr int D[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : D[m - 1];
}
bool valid(const Date& d) {
  return d.year >= 1 && d.year <= 9999 && d.month >= 1 && d.month <= 12 && d.day >= 1 &&
         d.day <= month_days(d.year, d.month);
}

// 0 = Monday.
int weekday(const Date& d) {
  // Zeller's rule starts the year in March, so January and February count as months 13 and 14 of
  // the year before. For 1 January 2024 this gives y = 2023, m = 13, k = 23, j = 20 and h = 170 %
  // 7 = 2.
  int y = d.year, m = d.month;
  if (m < 3) {
    y -= 1;
    m += 12;
  }
  int k = y % 100, j = y / 100;
  int h = (d.day + 13 * (m + 1) / 5 + k + k / 4 + j / 4 + 5 * j) % 7;  // 0 = Saturday
  // Moves the start of the week from Saturday to Monday: h = 2 is a Monday and becomes 0, the
  // first entry of DAYS.
  return (h + 5) % 7;
}

bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Reads 1 to `most` digits at `at`.
std::optional<int> number(std::string_view s, size_t& at, size_t least, size_t most) {
  // `at` moves past the digits read even when there are too few of them, so a caller that gets
  // none must drop the position too. Reading stops at `most`: "2024" with at most two digits gives
  // 20 and leaves "24".
  size_t start = at;
  int v = 0;
  while (at < s.size() && at - start < most && std::isdigit(static_cast<unsigned char>(s[at]))) v = v * 10 + (s[at++] - '0');
  if (at - start < least) return std::nullopt;
  return v;
}

// The index of the name at `at` (full or first three letters), longest first.
std::optional<int> name(std::string_view s, size_t& at, const char* const* names, size_t n, bool shortened) {
  for (size_t k = 0; k < n; ++k) {
    // Names are compared letter by letter without regard to case. On a match `at` moves past the
    // name; otherwise it stays where it was.
    std::string_view full = names[k];
    std::string_view want = shortened ? full.substr(0, 3) : full;
    if (same_letters(s.substr(at, want.size()), want)) {
      at += want.size();
      return static_cast<int>(k);
    }
  }
  return std::nullopt;
}

}  // namespace

const std::vector<std::string>& date_formats() {
  // The order matters where the first fitting form is taken: "%m/%d/%Y" comes before "%d/%m/%Y",
  // so a date that fits both is read month first.
  static const std::vector<std::string> f = {
      "%Y-%m-%d", "%m/%d/%Y", "%d/%m/%Y", "%m/%d/%y",     "%d/%m/%y",         "%d.%m.%Y", "%d.%m.%y",
      "%Y/%m/%d", "%d-%m-%Y", "%m-%d-%Y", "%B %d, %Y",    "%b %d, %Y",        "%d %B %Y", "%d %b %Y",
      "%A, %B %d, %Y", "%d-%b-%Y", "%d-%b-%y", "%Y%m%d", "%B %Y", "%b %Y"};
  return f;
}

std::optional<Date> parse_date(std::string_view format, std::string_view text) {
  // The day starts at 1, so "%B %Y" gives the first of the month. Year and month start at 0, which
  // valid() refuses, so a form lacking either never yields a date.
  Date d{0, 0, 1};
  size_t at = 0;
  for (size_t f = 0; f < format.size(); ++f) {
    char c = format[f];
    // A "%" at the very end of the form is matched as a plain character.
    if (c != '%' || f + 1 == format.size()) {
      if (at >= text.size() || text[at] != c) return std::nullopt;
      ++at;
      continue;
    }
    // Fixed-width numbers when the next directive follows at once (%Y%m%d).
    bool packed = f + 2 < format.size() && format[f + 2] == '%';
    std::optional<int> v;
    switch (format[++f]) {
      case 'Y': v = number(text, at, 4, 4); if (v) d.year = *v; break;
      case 'y': v = number(text, at, 2, 2); if (v) d.year = *v < 69 ? 2000 + *v : 1900 + *v; break;
      // In "%Y%m%d" another "%" follows at once, so the month takes exactly two digits: "20240305"
      // gives month 03. In "%m/%d/%Y" one digit is enough.
      case 'm': v = number(text, at, packed ? 2 : 1, 2); if (v) d.month = *v; break;
      case 'd': v = number(text, at, packed ? 2 : 1, 2); if (v) d.day = *v; break;
      case 'B': v = name(text, at, MONTHS.data(), 12, false); if (v) d.month = *v + 1; break;
      case 'b': v = name(text, at, MONTHS.data(), 12, true); if (v) d.month = *v + 1; break;
      // The weekday only has to be a known name; its index is not compared with the date.
      case 'A': v = name(text, at, DAYS.data(), 7, false); break;
      default: return std::nullopt;
    }
    if (!v) return std::nullopt;
  }
  // Text left over fails the form: "%d/%m/%y" reads 19 from "13/05/1969" and stops at "69".
  if (at != text.size() || !valid(d)) return std::nullopt;
  return d;
}

std::string format_date(std::string_view format, const Date& d) {
  std::string out;
  // Holds a year of up to four digits and its closing zero. The date must be a valid one, as the
  // month and weekday also index the name tables.
  char buf[8];
  for (size_t f = 0; f < format.size(); ++f) {
    if (format[f] != '%' || f + 1 == format.size()) {
      out += format[f];
      continue;
    }
    switch (format[++f]) {
      case 'Y': std::snprintf(buf, sizeof buf, "%04d", d.year); out += buf; break;
      case 'y': std::snprintf(buf, sizeof buf, "%02d", d.year % 100); out += buf; break;
      case 'm': std::snprintf(buf, sizeof buf, "%02d", d.month); out += buf; break;
      case 'd': std::snprintf(buf, sizeof buf, "%02d", d.day); out += buf; break;
      case 'B': out += MONTHS[d.month - 1]; break;
      case 'b': out += std::string_view(MONTHS[d.month - 1]).substr(0, 3); break;
      case 'A': out += DAYS[weekday(d)]; break;
      // An unknown directive is written without its "%", so "%%" gives a single percent sign.
      default: out += format[f];
    }
  }
  return out;
}

std::optional<Date> iso_date(std::string_view value) {
  // The length is tested first, so the fixed positions below exist. What follows the tenth
  // character is ignored: "2024-03-05T10:00:00" gives 5 March 2024.
  if (value.size() < 10 || value[4] != '-' || value[7] != '-') return std::nullopt;
  size_t at = 0;
  Date d;
  auto y = number(value, at, 4, 4);
  at = 5;
  auto m = number(value, at, 2, 2);
  at = 8;
  auto dd = number(value, at, 2, 2);
  if (!y || !m || !dd) return std::nullopt;
  d = {*y, *m, *dd};
  if (!valid(d)) return std::nullopt;
  return d;
}

std::string iso_text(const Date& d) { return format_date("%Y-%m-%d", d); }

}  // namespace tw::odf
