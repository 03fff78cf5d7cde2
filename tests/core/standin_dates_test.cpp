// Date-of-birth stand-ins: every written form read and written back alike,
// years kept to their keyed windows and never in the future, month and day
// deranged so that both readings of an ambiguous date give the same text.
#include <set>

#include <gtest/gtest.h>

#include "probe.h"
#include "standin_test_util.h"

namespace tw {
namespace {
using namespace testing_util;

constexpr int THIS_YEAR = 2026;

bool Leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysIn(int y, int m) {
  static const int D[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && Leap(y) ? 29 : D[m - 1];
}

class Dates : public ::testing::Test {
 protected:
  Dates() { k.set_today(THIS_YEAR, 6, 15); }
  Pseudonymizer p{"date key"};
  PseudonymizerProbe k{p};
  std::u32string dob(std::u32string_view v) { return R(p, v, "DATE_OF_BIRTH"); }
};

// Every year from 1900 to last year changes, stays in range and moves a
// short way; the years map one to one. Checked under several keys, since
// each key places the windows differently.
TEST_F(Dates, YearsStayInTheirWindowAndNeverInTheFuture) {
  for (const char* key : {"date key", "k1", "k2", "k3", "k4", "k5", "k6", "k7", "k8", "k9", "k10"}) {
    Pseudonymizer q(key);
    PseudonymizerProbe kq(q);
    kq.set_today(THIS_YEAR, 6, 15);
    std::set<int> images;
    for (int y = 1900; y < THIS_YEAR; ++y) {
      int y2 = kq.year(y);
      ASSERT_NE(y2, y) << key;
      ASSERT_GE(y2, 1900);
      ASSERT_LT(y2, THIS_YEAR);
      ASSERT_LE(std::abs(y2 - y), 11) << key << " " << y;
      images.insert(y2);
    }
    EXPECT_EQ(images.size(), static_cast<size_t>(THIS_YEAR - 1900));
    EXPECT_EQ(kq.year(THIS_YEAR), THIS_YEAR);
    EXPECT_EQ(kq.year(2100), 2100);
    EXPECT_EQ(kq.year(999), 999);
    int old = kq.year(1500);
    EXPECT_TRUE(old >= 1490 && old <= 1510 && old < 1900);
  }
}

// Outside the current year every valid date moves, the map is one to one on
// the dates of a year, and small month/day pairs are symmetric.
TEST_F(Dates, MonthAndDayAreADerangementOfTheYear) {
  for (int y : {1985, 1988}) {
    std::set<std::pair<int, int>> images;
    int count = 0;
    for (int m = 1; m <= 12; ++m)
      for (int d = 1; d <= DaysIn(y, m); ++d) {
        auto md = k.md(y, m, d);
        ASSERT_NE(md, std::make_pair(m, d));
        ASSERT_LE(md.second, DaysIn(y, md.first));
        ASSERT_EQ(md.second >= 13 && md.first != 5, d >= 13 && m != 5) << m << "/" << d;
        ASSERT_EQ(md.first == 5 || md.second == 5, m == 5 || d == 5);
        if (m <= 12 && d <= 12 && m != 5 && d != 5) {
          auto swapped = k.md(y, d, m);
          ASSERT_EQ(swapped, std::make_pair(md.second, md.first));
        }
        images.insert(md);
        ++count;
      }
    EXPECT_EQ(images.size(), static_cast<size_t>(count));
  }
}

TEST_F(Dates, CurrentYearStaysOnItsSideOfToday) {
  for (int m = 1; m <= 12; ++m)
    for (int d = 1; d <= DaysIn(THIS_YEAR, m); ++d) {
      auto md = k.md(THIS_YEAR, m, d);
      bool later = std::make_pair(m, d) > std::make_pair(6, 15);
      ASSERT_EQ(md > std::make_pair(6, 15), later) << m << "/" << d;
      ASSERT_EQ(md.first == 5, m == 5);
    }
  // Built on 1 January, the only earlier-or-today date of the year stays.
  Pseudonymizer q("date key");
  PseudonymizerProbe kq(q);
  kq.set_today(THIS_YEAR, 1, 1);
  EXPECT_EQ(kq.md(THIS_YEAR, 1, 1), std::make_pair(1, 1));
  EXPECT_NE(kq.md(THIS_YEAR, 1, 2), std::make_pair(1, 2));
  std::u32string earlier = dob(U"03/02/2026");  // before 15 June
  EXPECT_LE(std::make_pair(Number(earlier.substr(0, 2)), Number(earlier.substr(3, 2))), std::make_pair(6, 15));
  EXPECT_EQ(earlier.substr(6), U"2026");
}

TEST_F(Dates, NumericFormsReadAndWriteBackAlike) {
  // Month first with a slash, day first with a dot: the same digits either way.
  std::u32string slash = dob(U"03/07/1985"), dot = dob(U"03.07.1985");
  EXPECT_TRUE(SameLayout(U"03/07/1985", slash));
  EXPECT_EQ(slash.substr(0, 5), dot.substr(0, 2) + U"/" + dot.substr(3, 2));
  int a = Number(slash.substr(0, 2)), b = Number(slash.substr(3, 2));
  EXPECT_TRUE(a <= 12 && b <= 12 && a != 5 && b != 5);
  EXPECT_NE(slash.substr(0, 5), U"03/07");
  // 13 cannot be a month: day first, and the day stays 13 or above.
  std::u32string late = dob(U"13/07/1985");
  EXPECT_GE(Number(late.substr(0, 2)), 13);
  EXPECT_LE(Number(late.substr(3, 2)), 12);
  // Year first, and year-day-month when the middle number is above 12.
  std::u32string iso = dob(U"1985-07-03");
  EXPECT_TRUE(SameLayout(U"1985-07-03", iso));
  std::u32string ydm = dob(U"1985-31-12");
  EXPECT_GE(Number(ydm.substr(5, 2)), 13);
  // A 5 stays in its place; 05/05 becomes May and a day from 13.
  std::u32string five = dob(U"05/03/1985");
  EXPECT_EQ(five.substr(0, 3), U"05/");
  EXPECT_NE(Number(five.substr(3, 2)), 5);
  EXPECT_LE(Number(five.substr(3, 2)), 12);
  std::u32string may = dob(U"05/05/1985"), may_dot = dob(U"05.05.1985");
  EXPECT_EQ(may.substr(0, 3), U"05/");
  EXPECT_GE(Number(may.substr(3, 2)), 13);
  EXPECT_EQ(may_dot.substr(2, 4), U".05.");
  EXPECT_GE(Number(may_dot.substr(0, 2)), 13);
  // Single digits stay unpadded; a two-digit year stays two digits.
  std::u32string short_form = dob(U"3/7/85");
  EXPECT_EQ(short_form.size() - short_form.rfind(U'/'), 3u);
  EXPECT_LE(short_form.size(), 8u);
  EXPECT_NE(short_form[0], U'0');
  EXPECT_NE(short_form[short_form.find(U'/') + 1], U'0');
  // Compact and bare years.
  std::u32string compact = dob(U"19850307");
  ASSERT_EQ(compact.size(), 8u);
  int cy = Number(compact.substr(0, 4)), cm = Number(compact.substr(4, 2)), cd = Number(compact.substr(6, 2));
  EXPECT_TRUE(cm >= 1 && cm <= 12 && cd >= 1 && cd <= DaysIn(cy, cm));
  EXPECT_NE(dob(U"1985"), U"1985");
  std::u32string masked = dob(U"XX/XX/1985");
  EXPECT_EQ(masked.substr(0, 6), U"XX/XX/");
  EXPECT_EQ(masked.substr(6), dob(U"1985"));
  int now = Number(dob(U"2026"));
  EXPECT_TRUE(now >= THIS_YEAR - 3 && now <= THIS_YEAR - 1) << now;
  // A label before the date stays.
  EXPECT_EQ(dob(U"DOB: 03/07/1985"), U"DOB: " + slash);
  // Leap day: a leap year's late date; mended to 28 February in a common year.
  std::u32string leap = dob(U"29/02/1988");
  EXPECT_GE(Number(leap.substr(0, 2)), 13);
}

TEST_F(Dates, NamedFormsKeepTheirWording) {
  std::u32string march5 = dob(U"March 5th, 1985");
  EXPECT_EQ(march5.substr(march5.find(U' ') + 1, 4), U"5th,");
  EXPECT_EQ(march5.find(U"March"), std::u32string::npos);
  EXPECT_EQ(march5.find(U"May"), std::u32string::npos);
  std::u32string june = dob(U"June 21st, 1985");
  size_t sp = june.find(U' ');
  int day = Number(june.substr(sp + 1, 2));
  EXPECT_GE(day, 13);
  std::u32string suffix = june.substr(sp + 3, 2);
  EXPECT_EQ(suffix, day % 10 == 1 && day != 11 ? U"st" : day % 10 == 2 && day != 12 ? U"nd" : day % 10 == 3 && day != 13 ? U"rd" : U"th");
  std::u32string caps = dob(U"MAR 21 1985");
  EXPECT_EQ(caps.substr(0, 3), to_upper(caps.substr(0, 3)));
  EXPECT_EQ(caps[3], U' ');
  std::u32string sept = dob(U"Sept 21, 1985");
  EXPECT_TRUE(sept.substr(0, 5) == U"Sept " || sept[3] == U' ') << U8(sept);
  std::u32string may = dob(U"May 21, 1985");
  EXPECT_EQ(may.substr(0, 4), U"May ");
  int may_day = Number(may.substr(4, 2));
  EXPECT_TRUE(may_day == 5 || may_day >= 13);
  // The weekday fits the new date (1 January 1900 was a Monday).
  std::u32string tue = dob(U"Tuesday, 21 March 1985");
  EXPECT_NE(tue.substr(0, 7), U"Tuesday");
  std::u32string lower = dob(U"tue 21 mar 1985");
  EXPECT_EQ(lower, to_lower(lower));
}

TEST_F(Dates, UnreadableDatesAreScrambledByShape) {
  for (std::u32string v : {U"31/02/1985", U"March 1985", U"03/07/1985 10:30", U"13/13/1985"}) {
    std::u32string out = dob(v);
    EXPECT_TRUE(SameLayout(v, out));
    EXPECT_NE(out, v);
  }
  EXPECT_EQ(dob(U"March 1985").find(U"March"), std::u32string::npos);
}

}  // namespace
}  // namespace tw
