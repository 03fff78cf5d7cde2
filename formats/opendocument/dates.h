// The display forms of date cells in OpenDocument spreadsheets: a parser and
// a formatter of a fixed list of forms, with English month and day names and
// no locale, so a date cell's stored value can follow its redacted display.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::odf {

struct Date {
  int year = 0, month = 0, day = 0;
  bool operator==(const Date&) const = default;
};

// The forms tried, in order: %Y four-digit year, %y two-digit year, %m month
// number, %d day, %B and %b the English month name in full and shortened,
// %A the English weekday name.
const std::vector<std::string>& date_formats();

// The date `text` reads as in `format` (the whole text, numbers of one or two
// digits, names in any case), or none. A two-digit year below 69 lies in the
// 2000s, others in the 1900s; a weekday name must be a weekday, not the one
// of the date.
std::optional<Date> parse_date(std::string_view format, std::string_view text);
std::string format_date(std::string_view format, const Date& d);

// "YYYY-MM-DD" at the start of an ISO value, or none.
std::optional<Date> iso_date(std::string_view value);
std::string iso_text(const Date& d);

}  // namespace tw::odf
