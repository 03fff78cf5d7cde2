// Raw delimited tables in running text, the per-thread layout and the line prefix.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/text.h"
#include "detect/raw_table.h"

namespace tw::detail {
namespace {

std::u32string u(const char* s) { return from_utf8(s); }

TEST(SplitCells, QuotedCellsAndTrailingDelimiter) {
  auto cells = _split_cells(u("a,\"b, c\",d,"), U',');
  ASSERT_EQ(cells.size(), 4u);
  EXPECT_EQ(cells[1], Range(2, 8));
  EXPECT_EQ(cells[3], Range(11, 11));
  // A closing quote followed by anything but the delimiter ends the cells.
  EXPECT_EQ(_split_cells(u("\"x\"y,z"), U',').size(), 1u);
  EXPECT_EQ(_split_cells(u(""), U',').size(), 1u);
}

TEST(SplitCells, QuotedCellBounds) {
  struct Case {
    const char* line;
    std::vector<Range> cells;
  };
  const Case cases[] = {
      {"\"a\"\"b\",c", {{0, 6}, {7, 8}}},   // a doubled quote stands for one
      {"\"a,b", {{0, 2}, {3, 4}}},           // never closed: read as plain cells
      {"\"a\"\"b", {{0, 3}}},              // never closed: ends at the last doubled quote
      {"\"\"\"x\",y", {{0, 5}, {6, 7}}},
      {"x,\"\",\"", {{0, 1}, {2, 4}, {5, 6}}},
      {"a\r,b", {{0, 1}}},                  // a carriage return ends an unquoted cell
  };
  for (const auto& c : cases) EXPECT_EQ(_split_cells(u(c.line), U','), c.cells) << c.line;
}

// A quoted cell as long as a whole chunk is one cell, read without running
// out of matching stack.
TEST(SplitCells, LongQuotedCellIsOneCell) {
  std::u32string para;
  while (para.size() < 20'000) para += U"words \"\"quoted\"\" and, more; ";
  std::u32string line = U"Description\t\"" + para + U"\"";
  EXPECT_EQ(_split_cells(line, U'\t'), (std::vector<Range>{{0, 11}, {12, line.size()}}));
  EXPECT_EQ(_split_cells(line, U',').size(), 1u + std::count(para.begin(), para.end(), U','));
}

struct LayoutCase {
  const char* text;
  size_t tables;  // header lines found
};

TEST(CsvLayout, FindsTablesByHeaderAndRowCount) {
  const LayoutCase cases[] = {
      {"Name, Email\nAnn, a@x.org\nBob, b@x.org\n", 0},              // two cells need three rows
      {"Name, Email\nAnn, a@x.org\nBob, b@x.org\nCy, c@x.org\n", 1},
      {"First Name;Last Name;Email;Phone\nAnn;Lee;a@x.org;123\n", 1},  // four cells with a person header
      {"Note: see below, Total\n1,2\n3,4\n5,6\n", 0},
      {"Total 2024 - Q1, Other\n1,2\n3,4\n5,6\n", 0},
      {"This is a sentence., Other\n1,2\n3,4\n5,6\n", 0},
      {"- apples, pears, plums\n1,2,3\n4,5,6\n", 0},
      {"Code, Amount\n1,2\n3,4\n5,6\n", 1},
      {"plain text without delimiters\n", 0},
  };
  for (const auto& c : cases) {
    std::vector<Range> headers;
    _csv_layout(u(c.text), &headers);
    EXPECT_EQ(headers.size(), c.tables) << c.text;
  }
}

TEST(CsvLayout, TableEndsAtBlankLineOrOtherCellCount) {
  std::u32string text = u("A,B,C\n1,2,3\n4,\"5,5\",6\n\n7,8,9\n");
  auto cells = _csv_layout(text);
  ASSERT_EQ(cells.size(), 6u);
  EXPECT_EQ(text.substr(cells[4].start, cells[4].end - cells[4].start), U"\"5,5\"");
  EXPECT_EQ(cells[4].header, U"B");
  text = u("A,B,C\n1,2,3\n4,5,6\n7,8\n");
  EXPECT_EQ(_csv_layout(text).size(), 6u);
}

// A column's name is its header cell with blanks (no-break spaces too) and
// quotes cut from both ends and quotes inside dropped; a cell with nothing
// else, or with more than 40 characters left, makes the line no header.
TEST(CsvLayout, ColumnNamesWithoutQuotesAndBlanks) {
  struct Case {
    std::u32string_view head;
    std::u32string_view first_name;  // empty: no table
  };
  const Case cases[] = {
      {U"Name,Code", U"Name"},
      {U"\" Name \",Code", U"Name"},
      {U" \" \"Na\"me\" \" ,Code", U"Name"},
      {U"\u00A0\"Full\u00A0Name\"\u2003,Code", U"Full\u00A0Name"},
      {U"\"  \" ,Code", U""},
      {U"\"\",Code", U""},
      {U"\"abcdefghijabcdefghijabcdefghijabcdefghij\",Code", U"abcdefghijabcdefghijabcdefghijabcdefghij"},
      {U"\"abcdefghijabcdefghijabcdefghijabcdefghijk\",Code", U""},
      {U"Note: due,Code", U""},
  };
  for (const Case& c : cases) {
    const std::u32string text = std::u32string(c.head) + U"\nAnn,1\nBo,2\nCy,3\n";
    std::vector<Range> headers;
    const auto cells = _csv_layout(text, &headers);
    if (c.first_name.empty()) {
      EXPECT_TRUE(headers.empty()) << to_utf8(c.head);
      continue;
    }
    ASSERT_EQ(cells.size(), 6u) << to_utf8(c.head);
    EXPECT_EQ(cells[0].header, c.first_name) << to_utf8(c.head);
    EXPECT_EQ(cells[1].header, U"Code");
  }
}

TEST(LinePrefix, ReadsColumnHeaderInsideRawTableCell) {
  std::u32string text = u("Customer, City, Code\nAnn Lee, Leeds, 1\nBo Wu, York, 2\n");
  std::vector<Range> headers;
  auto cells = _csv_layout(text, &headers);
  RawTableScope scope(cells, headers);
  EXPECT_EQ(scope.cells(), cells);
  size_t ann = text.find(U"Ann");
  EXPECT_EQ(_line_prefix(text, ann + 4), U"Customer: Ann ");
  // The cell's end still counts as inside the cell.
  EXPECT_EQ(_line_prefix(text, ann + 7), U"Customer: Ann Lee");
  ASSERT_EQ(csv_headers().size(), 1u);
}

TEST(LinePrefix, LayoutIsRestoredAfterTheScope) {
  std::u32string text = u("Customer, City, Code\nAnn Lee, Leeds, 1\nBo Wu, York, 2\n");
  {
    RawTableScope scope(_csv_layout(text), {});
    EXPECT_NE(_csv_cell(text.find(U"Ann")), nullptr);
    {
      RawTableScope inner({}, {});
      EXPECT_EQ(_csv_cell(text.find(U"Ann")), nullptr);
    }
    EXPECT_NE(_csv_cell(text.find(U"Ann")), nullptr);
  }
  EXPECT_EQ(_csv_cell(text.find(U"Ann")), nullptr);
  EXPECT_TRUE(csv_headers().empty());
}

TEST(LinePrefix, CutsAtLineBreaksPipesAndTags) {
  struct Case {
    const char* text;
    const char* prefix;
  } cases[] = {
      {"first line\nName: ", "Name: "},
      {"a | Phone: ", " Phone: "},
      {"<td class=x>Name</td><td>", "td>"},
      {"<li>Item ", "li>Item "},
      {"short", "short"},
  };
  for (const auto& c : cases) {
    std::u32string t = u(c.text);
    EXPECT_EQ(to_utf8(_line_prefix(t, t.size())), c.prefix) << c.text;
  }
  std::u32string long_line(100, U'x');
  EXPECT_EQ(_line_prefix(long_line, 100, 60).size(), 60u);
}

// The view form gives the same text as the built one, inside and outside a
// raw-table cell, and only builds inside one.
TEST(LinePrefix, ViewFormReadsAsTheBuiltOne) {
  std::u32string text = u("Customer, City, Code\nAnn Lee, Leeds, 1\nBo Wu, York, 2\n\nNotes\nCall | Ann <br>Lee today\n");
  auto check_every_place = [&](bool in_cells) {
    for (size_t pos = 0; pos <= text.size() + 2; ++pos)
      for (size_t n : {0, 5, 40}) {
        std::u32string buf = U"old";
        std::u32string_view view = _line_prefix_view(text, pos, n, buf);
        EXPECT_EQ(view, _line_prefix(text, pos, n)) << pos << " " << n;
        if (!in_cells) EXPECT_TRUE(buf.empty()) << pos;
      }
  };
  check_every_place(false);
  std::vector<Range> headers;
  RawTableScope scope(_csv_layout(text, &headers), headers);
  ASSERT_FALSE(scope.cells().empty());
  check_every_place(true);
  std::u32string buf;
  EXPECT_EQ(_line_prefix_view(text, text.find(U"Leeds") + 2, 40, buf), U"City:  Le");
  EXPECT_EQ(buf, U"City:  Le");
}

// The cut found in one backward pass must be the one the plain search finds:
// the latest of the last places of every mark.
TEST(LinePrefix, CutMatchesTheLastOfEveryMark) {
  auto plain = [](std::u32string_view w) {
    size_t cut = std::u32string_view::npos;
    for (std::u32string_view mark : {U"\n", U"|", U"<br", U"<p>", U"<td", U"<li", U"<div"}) {
      size_t at = w.rfind(mark);
      if (at != std::u32string_view::npos && (cut == std::u32string_view::npos || at > cut)) cut = at;
    }
    return cut == std::u32string_view::npos ? size_t{0} : cut + 1;
  };
  const char* cases[] = {
      "",          "x",          "\n",        "|",           "<",         "<b",         "<br",
      "<p",        "<p>",        "<di",        "<div",        "<div>Ann",  "a<li>b|c",   "a|b<li>c",
      "<td><td",   "x\n<p>y<",   "<<br",       "<p<p>",       "a\n\nb",   "<tr><th>Ann", "<br/>|<b>x",
      "<li class", "Name:\t<i>", "é\n<div>ö", "||<p>>",      "<DIV>up",   "text <br",   "<brx<",
  };
  for (const char* c : cases) {
    std::u32string w = u(c);
    EXPECT_EQ(_line_cut(w), plain(w)) << c;
  }
}

}  // namespace
}  // namespace tw::detail
