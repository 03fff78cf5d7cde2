// Row labels and month or weekday cells.
#include "formats/office/table_context.h"

#include <gtest/gtest.h>

#include "core/text.h"

namespace tw::office {
namespace {

// One colon at the end is dropped along with the space around it, so "::" keeps its first colon. A
// colon inside the text stays.
TEST(TableContext, LabelText) {
  EXPECT_EQ(label_text(U"  Name :  "), U"Name");
  EXPECT_EQ(label_text(U"Ratio: 3"), U"Ratio: 3");
  EXPECT_EQ(label_text(U"::"), U":");
}

TEST(TableContext, MonthCells) {
  for (std::u32string_view t : {U"Mar", U"june.", U" THU ", U"Sept", U"wednesday"})
    EXPECT_TRUE(month_cell(t)) << to_utf8(t);
  for (std::u32string_view t : {U"Marc", U"June 5", U"May.." , U"", U"Ma"})
    EXPECT_FALSE(month_cell(t)) << to_utf8(t);
}

TEST(TableContext, MonthLabelsNeedTwoDifferentValuesInAPart) {
  std::vector<MonthCandidate> cells = {
      {"xl/worksheets/sheet1.xml", U"Mar"},   {"xl/worksheets/sheet1.xml", U"Apr"},
      {"xl/worksheets/sheet1.xml", U"Dana"},  {"xl/worksheets/sheet2.xml", U"May"},
      {"xl/worksheets/sheet3.xml", U"Mar"},   {"xl/worksheets/sheet3.xml", U"March"},
      {"xl/worksheets/sheet1.xml", U"june."},
  };
  // Sheet1 has Mar, Apr and june, so all three count. Sheet2 has one month, and in sheet3 Mar and
  // March are the same value. The results are positions in the input list.
  EXPECT_EQ(month_label_cells(cells), (std::vector<size_t>{0, 1, 6}));
}

}  // namespace
}  // namespace tw::office
