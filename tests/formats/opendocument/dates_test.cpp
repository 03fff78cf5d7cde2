// Date display forms: every form reads what it writes, and reads nothing
// that is not a real date in that form.
#include <gtest/gtest.h>

#include "formats/opendocument/dates.h"

namespace tw::odf {
namespace {

TEST(OdfDates, EveryFormReadsWhatItWrites) {
  for (const Date& d : {Date{1980, 3, 4}, Date{2024, 2, 29}, Date{1999, 12, 31}, Date{2001, 1, 1}}) {
    for (const std::string& f : date_formats()) {
      std::string text = format_date(f, d);
      auto back = parse_date(f, text);
      // An assertion and not an expectation, because back is dereferenced just below and an empty
      // optional must end the test first.
      ASSERT_TRUE(back) << f << " " << text;
      // A form without %d loses the day when it is written, so the date read back is expected on
      // day 1: 2024-02-29 must come back as 2024-02-01.
      bool day_kept = f.find("%d") != std::string::npos;
      EXPECT_EQ(*back, (Date{d.year, d.month, day_kept ? d.day : 1})) << f << " " << text;
    }
  }
}

TEST(OdfDates, ReadsLooselyButOnlyRealDates) {
  struct Case {
    const char* format;
    const char* text;
    std::optional<Date> want;
  };
  // Reading forgives a missing leading zero and a month name in lower case, and takes the
  // two-digit years 80 and 21 as 1980 and 2021. It refuses February 31, a trailing blank, a
  // missing day and an unknown month name.
  std::vector<Case> cases = {
      {"%d.%m.%Y", "4.3.1980", Date{1980, 3, 4}},
      {"%d.%m.%y", "04.03.80", Date{1980, 3, 4}},
      {"%d.%m.%y", "04.03.21", Date{2021, 3, 4}},
      {"%B %d, %Y", "march 4, 1980", Date{1980, 3, 4}},
      {"%A, %B %d, %Y", "Tuesday, March 4, 1980", Date{1980, 3, 4}},
      {"%d-%b-%Y", "04-Mar-1980", Date{1980, 3, 4}},
      {"%Y%m%d", "19800304", Date{1980, 3, 4}},
      {"%d.%m.%Y", "31.02.1980", std::nullopt},
      {"%d.%m.%Y", "04.03.1980 ", std::nullopt},
      {"%Y-%m-%d", "1980-3", std::nullopt},
      {"%b %Y", "Foo 1980", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_date(c.format, c.text), c.want) << c.format << " " << c.text;
  EXPECT_EQ(format_date("%A, %B %d, %Y", {2026, 12, 15}), "Tuesday, December 15, 2026");
  // The time after the date is passed over, while a month of 13 gives no date at all.
  EXPECT_EQ(iso_date("1980-03-04T10:30:00"), (Date{1980, 3, 4}));
  EXPECT_FALSE(iso_date("1980-13-04"));
}

}  // namespace
}  // namespace tw::odf
