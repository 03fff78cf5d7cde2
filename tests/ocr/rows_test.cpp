// Tests of visual rows, the phrase layout, label neighbours and pairs, and digit repair.
#include "ocr/rows.h"

#include <gtest/gtest.h>

#include "core/text.h"

namespace tw::ocr {
namespace {

Line at(std::u32string text, float x, float y, float w, float h = 20) {
  Line l;
  l.text = std::move(text);
  l.conf = 0.9;
  l.quad = {Point{x, y}, Point{x + w, y}, Point{x + w, y + h}, Point{x, y + h}};
  return l;
}

TEST(Rows, SameHeightLinesShareARowAndKeepTheirGaps) {
  // Wide gap: one row, a line break between the cells. Narrow gap: a blank.
  // Rows more than a line height apart: a blank line between them.
  const std::vector<Line> lines = {at(U"Total", 500, 102, 80), at(U"Name", 10, 100, 60), at(U"Ada", 10, 200, 40),
                                   at(U"Quill", 60, 201, 60)};
  const Rows r = rows_of(lines);
  ASSERT_EQ(r.rows.size(), 2u);
  EXPECT_EQ(r.rows[0], (std::vector<size_t>{1, 0}));
  EXPECT_EQ(r.rows[1], (std::vector<size_t>{2, 3}));
  EXPECT_EQ(r.row_of[3], 1u);
  const LineText t = phrase_layout(lines, r);
  EXPECT_EQ(t.text(), U"Name\nTotal\n\nAda Quill\n");  // rows far apart: a blank line between
  EXPECT_EQ(t.to_lines(t.text().find(U"Quill"), t.text().size()), (std::vector<LineText::Overlap>{{3, 0, 5}}));
}

TEST(Rows, OverlappingOrDistantLinesStartNewRows) {
  const std::vector<Line> lines = {at(U"a", 10, 100, 100), at(U"b", 50, 104, 100), at(U"c", 300, 115, 50)};
  const Rows r = rows_of(lines);
  // b overlaps a; c's centre is 15 pixels off a's, not under half a height.
  EXPECT_EQ(r.rows.size(), 3u);
}

TEST(Rows, LabelsLeftAndAbove) {
  const std::vector<Line> lines = {
      at(U"Name:", 10, 100, 60),            // 0: its own value to its right
      at(U"Ada Quill", 80, 100, 100),       // 1: label left
      at(U"Signature", 10, 200, 100),       // 2: stacked label
      at(U"A. Quill", 10, 230, 100),        // 3: value under it
      at(U"Phone:", 300, 200, 60),          // 4: inline label with a value to its right
      at(U"555 0100", 380, 200, 100),       // 5
      at(U"on file", 300, 230, 80),         // 6: under the inline label
  };
  const Rows r = rows_of(lines);
  const Neighbours nb = neighbours(lines, r);
  EXPECT_EQ(nb.of(1), (std::vector<size_t>{0}));
  EXPECT_EQ(nb.of(3), (std::vector<size_t>{2}));
  EXPECT_TRUE(nb.of(0).empty());  // a line ending with ":" gets none
  EXPECT_TRUE(nb.of(6).empty());  // the inline label is not taken as stacked
  EXPECT_EQ(nb.of(5), (std::vector<size_t>{4}));
  const auto p = pairs(lines, nb);
  ASSERT_FALSE(p.empty());
  EXPECT_EQ(p[0], (std::pair<std::u32string, size_t>{U"Name: ", 1}));
}

TEST(Rows, PairsStopAtFourHundred) {
  std::vector<Line> lines;
  for (int i = 0; i < 450; ++i) {
    lines.push_back(at(U"Name:", 10, 100.0f + 40 * i, 60));
    lines.push_back(at(U"Ada Quill", 80, 100.0f + 40 * i, 100));
  }
  const Neighbours nb = neighbours(lines, rows_of(lines));
  EXPECT_EQ(nb.size(), 450u);
  EXPECT_EQ(pairs(lines, nb).size(), MAX_PAIRS);
}

TEST(Rows, LabelTests) {
  EXPECT_TRUE(looks_label(U"  Date of birth "));
  EXPECT_FALSE(looks_label(U"Account 12345"));  // more than three digits
  EXPECT_FALSE(looks_label(U"one two three four five six seven eight nine ten"));
  EXPECT_TRUE(looks_label(U"one two three four five six seven eight nine ten:"));
  EXPECT_TRUE(is_label(U"Patient name"));
  EXPECT_FALSE(is_label(U"Company name"));           // about something other than a person
  EXPECT_TRUE(is_label(U"Employer signature"));      // ... unless it names a signature
  EXPECT_FALSE(is_label(U"Total amount"));           // money
  EXPECT_FALSE(is_label(U"Acme Inc. contact name"));  // a company form
  EXPECT_EQ(label_prefix(U"  Name: Ada"), 8);
  EXPECT_EQ(label_prefix(U"Name:   "), -1);
  EXPECT_EQ(label_prefix(U"Colour: red"), -1);
}

TEST(Rows, DigitLookalikes) {
  const std::pair<const char32_t*, const char32_t*> cases[] = {
      {U"12O", U"12O"},            // three characters
      {U"1lO5", U"1lO5"},          // four with only two digits
      {U"2O24", U"2024"},          // three digits and a capital O
      {U"Acct 4B10 22S1", U"Acct 4810 2251"},
      {U"ISBN", U"ISBN"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(digitfix(in), want) << to_utf8(in);
  EXPECT_EQ(alnum(U"A-1 b."), 3u);
}

TEST(Rows, LetterLookalikes) {
  const std::pair<const char32_t*, const char32_t*> cases[] = {
      {U"Mrs Bernadette 0'Keeffe, D0B 14/02/1961", U"Mrs Bernadette O'Keeffe, DOB 14/02/1961"},
      {U"J0hn 0’Neill", U"John O’Neill"},
      {U"Hospital number:_QMC-K4471923", U"Hospital number: QMC-K4471923"},
      // numbers, codes and postcodes keep their zeros
      {U"W1A 0AA, 10'6\" by 20'0\"", U"W1A 0AA, 10'6\" by 20'0\""},
      {U"SW1A0AA ref A0-12 john_smith 0'", U"SW1A0AA ref A0-12 john_smith 0'"},
      // a letter read for a digit in a date; words and codes around dates stay
      {U"(born 19/l1/1991) DOB: O3.O4.198I", U"(born 19/11/1991) DOB: 03.04.1981"},
      // an Irish Ó read as a lone zero between names; counts and codes keep theirs
      {U"Dr Niamh 0 Suilleabháin, tel", U"Dr Niamh O Suilleabháin, tel"},
      {U"Goals: 3 0 Home, Room 0 12, NR2 0 AB, rated 0 Stars", U"Goals: 3 0 Home, Room 0 12, NR2 0 AB, rated 0 Stars"},
      {U"I/O 1/l/ll Ol-lO-IIOO ab12/l1/1991", U"I/O 1/l/ll Ol-lO-IIOO ab12/l1/1991"},
      // a street's name read with a small first letter shaped as its capital
      {U"the roof at 7 willow Lane. Our crew", U"the roof at 7 Willow Lane. Our crew"},
      {U"12a orchard Close, 3 swan Street", U"12a Orchard Close, 3 Swan Street"},
      // other small letters, no house number, no capital after, or inside a code stay
      {U"7 maple Lane, at willow Lane, 7 willow lane, A7 willow Lane", U"7 maple Lane, at willow Lane, 7 willow lane, A7 willow Lane"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(letterfix(in), want) << to_utf8(in);
}

TEST(Rows, MedianHeightAndPatterns) {
  EXPECT_EQ(median_h({}), 20);
  EXPECT_EQ(median_h({at(U"a", 0, 0, 10, 12), at(U"b", 0, 0, 10, 30), at(U"c", 0, 0, 10, 18)}), 18);
  EXPECT_TRUE(CLOSING().contains(U"Yours sincerely,"));
  EXPECT_FALSE(CLOSING().contains(U"Thanks for the letter"));
  EXPECT_TRUE(SIGNATURE().contains(U"Please sign here"));
  EXPECT_TRUE(CHEQUE().contains(U"PAY TO THE ORDER OF"));
  EXPECT_TRUE(CHEQUE().contains(U"Payto"));
  EXPECT_FALSE(CHEQUE().contains(U"Payment total"));
  Match m;
  ASSERT_TRUE(WORD().search(U"12 O'Neil-Smith. x", m));
  EXPECT_EQ(m.start(), 3u);
  EXPECT_EQ(m.end(), 16u);  // the full stop included
}

}  // namespace
}  // namespace tw::ocr
