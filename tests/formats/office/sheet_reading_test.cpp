// A workbook's formats and a sheet's grid read from small SpreadsheetML
// texts: cell references, shared and inline strings, the header row, and how
// number cells are shown.
#include "formats/office/sheet_reading.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <deque>
#include <memory>

#include "core/text.h"

namespace tw::office {
namespace {

// Freeing the document frees every node in it, so a node taken from a tree may be used only while
// its Doc lives.
struct DocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

// Parsed as the package reader does: no network, no entities, no DTD.
Doc parse(std::string_view xml) {
  // Malformed text gives a null document, and the flags silence the parser's messages, so a typo
  // in a fixture shows up only as a null Doc.
  return Doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                           XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

constexpr const char* NS = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";

// No white space goes between the tags, so the first child of sheetData is the first row itself
// and not a text node. CurrentTextOfStringCells walks the tree on that assumption.
std::string sheet(std::string_view rows) {
  return std::string("<worksheet ") + NS + "><sheetData>" + std::string(rows) + "</sheetData></worksheet>";
}

TEST(CellRefs, ColumnsAndRows) {
  struct Case {
    std::u32string ref;
    // Zero stands for a part that could not be read. The two are judged apart: "$B$2" gives no
    // column but still row 2, and "12" gives row 12 without a column.
    long col, row;
  } cases[] = {{U"A1", 1, 1}, {U"z9", 26, 9}, {U"AA10", 27, 10}, {U"XFD1048576", 16384, 1048576},
               {U"$B$2", 0, 2}, {U"12", 0, 12}, {U"", 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(col_index(c.ref), c.col) << to_utf8(c.ref);
    EXPECT_EQ(row_index(c.ref), c.row) << to_utf8(c.ref);
  }
  // These numbers sit where the letters gain a place or reach the sheet's edge: 26 is Z, 27 is AA,
  // 702 is ZZ (26 * 26 + 26), 703 is AAA and 16384 is XFD.
  for (long n : {1L, 26L, 27L, 52L, 702L, 703L, 16384L}) EXPECT_EQ(col_index(col_letters(n)), n);
  EXPECT_EQ(col_letters(28), U"AB");
  EXPECT_EQ(col_letters(0), U"");
}

TEST(WorkbookFormats, DateSystemAndCellFormats) {
  std::string wb = std::string("<workbook ") + NS + "><workbookPr date1904=\"true\"/></workbook>";
  std::string styles = std::string("<styleSheet ") + NS +
                       "><numFmts><numFmt numFmtId=\"164\" formatCode=\"000-00-0000\"/>"
                       "<numFmt numFmtId=\"165\" formatCode=\"#,##0\"/><numFmt numFmtId=\"x\" formatCode=\"d/m/yyyy\"/>"
                       "<numFmt numFmtId=\"14\" formatCode=\"dd.mm.yyyy\"/></numFmts>"
                       "<cellStyleXfs><xf numFmtId=\"164\"/></cellStyleXfs>"
                       "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/>"
                       "<xf numFmtId=\"165\"/><xf numFmtId=\"bad\"/><xf numFmtId=\"15\"/><xf numFmtId=\"4\"/></cellXfs>"
                       "</styleSheet>";
  auto wb_doc = parse(wb);
  auto st_doc = parse(styles);
  WorkbookFormats f = workbook_formats(wb_doc.get(), st_doc.get());
  EXPECT_EQ(f.base, BASE_1904);
  // Only the seven entries of cellXfs count. The xf under cellStyleXfs would make it eight and
  // shift every style index by one. The assertion stops the test here because the loop below
  // indexes up to 6.
  ASSERT_EQ(f.xf_date.size(), 7u);
  std::vector<bool> dates, digits;
  for (size_t k = 0; k < 7; ++k) {
    dates.push_back(f.xf_date[k].has_value());
    digits.push_back(f.xf_digits[k].has_value());
  }
  // Entry 1 uses id 14 and entry 5 uses id 15, which has no numFmt here and so must be known as a
  // built-in date. The unreadable id "bad" at entry 4 keeps its place but has no format in any of
  // the three lists.
  EXPECT_EQ(dates, (std::vector<bool>{false, true, false, false, false, true, false}));
  EXPECT_EQ(digits, (std::vector<bool>{false, false, true, false, false, false, false}));
  // Entry 3 is an amount through its custom code "#,##0", entry 6 through built-in id 4, which the
  // styles do not spell out.
  EXPECT_EQ(f.xf_amount, (std::vector<bool>{false, false, false, true, false, false, true}));
  // The custom code of a built-in id wins over the built-in one.
  EXPECT_EQ(render_date(*f.xf_date[1], {1979, 5, 25}), U"25.05.1979");

  // Parts that did not parse: the 1900 system and no cell formats.
  WorkbookFormats none = workbook_formats(nullptr, nullptr);
  EXPECT_EQ(none.base, BASE_1900);
  EXPECT_TRUE(none.xf_date.empty());
}

TEST(SheetGrid, RowsCellsAndStringValues) {
  std::vector<std::u32string> shared = {U"Name", U"Dana Lee"};
  auto doc = parse(sheet(
      "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c t=\"inlineStr\"><is><t>Mail</t></is></c>"
      "<c r=\"D1\" t=\"str\"><f>A1</f><v>Name</v></c></row>"
      "<row><c t=\"s\"><v>1</v></c><c t=\"s\"><v>7</v></c><c t=\"s\"><v>x</v></c><c t=\"s\"/></row>"
      "<row r=\"9\"><c t=\"inlineStr\"><is><r><t>Ta</t></r><rPh sb=\"0\" eb=\"1\"><t>TA</t></rPh><r><t>ro</t></r></is></c>"
      "<c t=\"inlineStr\"/><c t=\"str\"/><c><v>29000</v></c><c t=\"b\"><v>1</v></c></row>"));
  ASSERT_TRUE(doc);
  // The grid refers to doc and shared, so both are named locals declared before it and outlive it.
  SheetGrid sheet_of = sheet_grid(xmlDocGetRootElement(doc.get()), shared);
  const auto& grid = sheet_of.rows;
  ASSERT_EQ(grid.size(), 3u);
  EXPECT_EQ(grid[0].number, 1);
  EXPECT_EQ(grid[1].number, 2);  // no r: its position
  EXPECT_EQ(grid[2].number, 9);

  std::vector<long> columns;
  for (const GridCell& c : grid[0].cells) columns.push_back(c.column);
  // The second cell has no reference and takes the column after A1, which is 2. D1 then sets the
  // count to 4, leaving column 3 absent rather than filled with an empty cell.
  EXPECT_EQ(columns, (std::vector<long>{1, 2, 4}));
  EXPECT_EQ(grid[0].cells[1].text, U"Mail");
  // The text comes from the stored value in v, not from the formula "A1" in f.
  EXPECT_EQ(grid[0].cells[2].text, U"Name");

  const auto& r2 = grid[1].cells;
  EXPECT_EQ(r2[0].text, U"Dana Lee");
  EXPECT_EQ(r2[0].shared_index, 1);
  for (size_t k = 1; k < 4; ++k) {  // out of range, not a number, missing: no string
    EXPECT_EQ(r2[k].type, CellType::SharedString);
    EXPECT_FALSE(r2[k].is_string()) << k;
    EXPECT_FALSE(r2[k].shared_index) << k;
  }

  const auto& r3 = grid[2].cells;
  EXPECT_EQ(r3[0].text, U"Taro");  // the phonetic run is not part of the text
  EXPECT_EQ(r3[1].text, U"");
  EXPECT_EQ(r3[2].text, U"");
  EXPECT_EQ(r3[3].type, CellType::Number);
  EXPECT_FALSE(r3[3].is_string());
  EXPECT_EQ(r3[4].type, CellType::Other);
}

// The grid points into its tree, its shared strings and its own texts: all kept.
const std::vector<GridRow>& grid_of(std::string_view rows, const std::vector<std::u32string>& shared = {}) {
  // A deque does not move its elements when it grows at the end, so the rows returned by earlier
  // calls, and what they point to, stay valid. With a vector a later call could leave them
  // dangling.
  static std::deque<Doc> docs;
  static std::deque<std::vector<std::u32string>> strings;
  static std::deque<SheetGrid> grids;
  docs.push_back(parse(sheet(rows)));
  strings.push_back(shared);
  // The grid is built from the stored copy of the strings, since the parameter may be a temporary
  // that ends with the caller's expression.
  grids.push_back(sheet_grid(xmlDocGetRootElement(docs.back().get()), strings.back()));
  return grids.back().rows;
}

// The texts go into the markup unescaped, so they must not hold "<" or "&". The cells carry no
// reference and are placed by position.
std::string inline_row(std::initializer_list<const char*> texts) {
  std::string row = "<row>";
  for (const char* t : texts) row += std::string("<c t=\"inlineStr\"><is><t>") + t + "</t></is></c>";
  return row + "</row>";
}

TEST(SheetGrid, HeaderRowChoice) {
  auto never = [](const std::vector<std::u32string>&) { return false; };
  auto has_at = [](const std::vector<std::u32string>& texts) {
    for (const auto& t : texts)
      if (t.find(U'@') != t.npos) return true;
    return false;
  };
  auto distinct_labels = [](const std::vector<std::u32string>& texts) {
    return !texts.empty() && texts[0] == U"Occupation";
  };

  auto records = grid_of("<row><c t=\"inlineStr\"><is><t>Title</t></is></c></row>" +
                         inline_row({"Name", "Email", "Phone"}) + inline_row({"Dana Lee", "d@x.org", "555"}));
  // The title row has a single text and is passed over. The result is a zero-based index into the
  // grid, so 1 means the second row.
  EXPECT_EQ(header_row(records, has_at, distinct_labels), 1u);

  auto mail_first = grid_of(inline_row({"Dana Lee", "d@x.org"}) + inline_row({"Name", "Email"}));
  EXPECT_EQ(header_row(mail_first, has_at, distinct_labels), std::nullopt);  // the first candidate decides

  auto key_value = grid_of(inline_row({"Field", "Value"}) + inline_row({"Occupation", "Nurse"}) +
                           inline_row({"City", "Leeds"}));
  // The last predicate holds only for a list that starts with "Occupation", a text found below the
  // first row. Its yes is what turns "Field, Value" down, as the other predicate always says no.
  EXPECT_EQ(header_row(key_value, never, distinct_labels), std::nullopt);

  auto blank_cell = grid_of(inline_row({"Name", " "}) + "<row><c t=\"s\"><v>5</v></c><c t=\"s\"><v>0</v></c></row>" +
                            inline_row({"Name", "Email"}),
                            {U"Name"});
  // Row 0 has a blank second text. In row 1 shared index 5 is out of range, which leaves one
  // string, so row 2 is the first with two usable texts.
  EXPECT_EQ(header_row(blank_cell, never, never), 2u);

  std::string late;
  for (int k = 0; k < 12; ++k) late += inline_row({"only one"});
  // The twelve single-text rows put the good header at index 12, and the search must have given up
  // before reaching it.
  EXPECT_EQ(header_row(grid_of(late + inline_row({"Name", "Email"})), never, never), std::nullopt);
}

TEST(SheetGrid, TableColumnsTiedToTheirHeaderCells) {
  std::vector<std::u32string> shared = {U"Lee Total", U"Region"};
  auto grid = grid_of("<row r=\"2\"><c r=\"b2\" t=\"s\"><v>0</v></c><c r=\"C2\" t=\"inlineStr\"><is><t>Area</t></is></c>"
                      "<c r=\"D2\" t=\"s\"><v>1</v></c><c r=\"E2\"><v>5</v></c></row>",
                      shared);
  auto table = [&](const std::string& attrs) {
    // Growing this vector moves only the owning pointers, not the trees, so root nodes handed out
    // earlier remain valid.
    static std::vector<Doc> keep;
    keep.push_back(parse("<table " + std::string(NS) + " " + attrs +
                         "><tableColumns><tableColumn name=\"Lee Total\"/><tableColumn name=\"Zone\"/>"
                         "<tableColumn name=\"Region\"/><tableColumn name=\"5\"/><tableColumn name=\"x\"/>"
                         "</tableColumns></table>"));
    return xmlDocGetRootElement(keep.back().get());
  };
  // Names are paired with cells by position from the start of ref: "Lee Total" with B2, "Zone"
  // with C2, and so on to "x" with F2. The "b2" in the sheet shows that the case of a reference
  // does not matter.
  auto heads = table_heads(grid, table("ref=\"$B$2:F9\""));
  ASSERT_EQ(heads.size(), 2u);  // the text differs for Zone; E2 is no string; F2 does not exist
  EXPECT_EQ(heads[0].cell->text, U"Lee Total");
  EXPECT_EQ(heads[1].cell->text, U"Region");
  EXPECT_TRUE(table_heads(grid, table("ref=\"B2:F9\" headerRowCount=\"0\"")).empty());
  EXPECT_TRUE(table_heads(grid, table("ref=\"2:9\"")).empty());
  EXPECT_TRUE(table_heads(grid, table("ref=\"ABCD2:F9\"")).empty());
  // Starting at C shifts the pairing by one: "Lee Total" meets "Area" and "Zone" meets "Region",
  // so no name matches its cell.
  EXPECT_TRUE(table_heads(grid, table("ref=\"C2:F9\"")).empty());
}

TEST(SheetGrid, CurrentTextOfStringCells) {
  auto sst = parse("<sst " + std::string(NS) + "><si><t>Lee Total</t></si><foo/><si><r><t>Dana</t></r></si></sst>");
  auto items = shared_items(xmlDocGetRootElement(sst.get()));
  // The foo element between the items is not counted, so "Dana" has index 1, the number a cell
  // would use for it.
  ASSERT_EQ(items.size(), 2u);
  auto doc = parse(sheet("<row><c t=\"s\"><v>1</v></c><c t=\"s\"><v>2</v></c><c t=\"inlineStr\"><is><t>x</t></is></c>"
                         "<c t=\"inlineStr\"/><c t=\"str\"><v>y</v></c><c><v>3</v></c></row>"));
  std::vector<std::optional<std::u32string>> texts;
  xmlNode* row = xmlDocGetRootElement(doc.get())->children->children;
  for (xmlNode* c = row->children; c; c = c->next) texts.push_back(current_cell_text(c, items));
  // Index 2 is past the two items and gives no text. An inline cell without content also gives
  // none here, while the grid reads it as an empty text.
  EXPECT_EQ(texts, (std::vector<std::optional<std::u32string>>{U"Dana", std::nullopt, U"x", std::nullopt, U"y",
                                                               std::nullopt}));
  // Read when asked: a rewritten item gives its new text.
  xmlNodeSetContent(items[1]->children->children, reinterpret_cast<const xmlChar*>("Mara"));
  // The items are nodes of the shared string tree, not copies of their text, so the same list
  // serves after the change.
  EXPECT_EQ(current_cell_text(row->children, items), U"Mara");
}

TEST(NumberCells, ShownAsTheirCellShowsThem) {
  WorkbookFormats f;
  // The three lists run in parallel and are indexed by style: 0 has no format, 1 is a date, 2 a
  // digit pattern, 3 an amount.
  f.xf_date = {std::nullopt, date_tokens(U"mm/dd/yyyy"), std::nullopt, std::nullopt};
  // The pattern has nine places, so the eight digits 78051120 are padded with a leading zero and
  // shown as 078-05-1120, even without a context.
  f.xf_digits = {std::nullopt, std::nullopt, digit_format(U"000-00-0000"), std::nullopt};
  f.xf_amount = {false, false, false, true};
  struct Case {
    std::u32string value;
    std::optional<long> style;
    bool context;
    std::optional<std::u32string> shown;
  } cases[] = {
      {U"366", 1, false, U"12/31/1900"},
      {U"60", 1, true, std::nullopt},           // before March 1900: not read
      {U"78051120", 2, false, U"078-05-1120"},
      {U"123456789", 0, true, U"123456789"},    // under a context such as SSN
      {U"123456789", 0, false, std::nullopt},
      {U"123456789", 3, true, std::nullopt},    // an amount format
      {U"12345", 0, true, std::nullopt},        // too short to be an identifier
      {U"123456789", 9, true, U"123456789"},    // a style outside the lists: no format
      {U"123456789", std::nullopt, true, U"123456789"},
      {U"1234567.5", 0, true, std::nullopt},
  };
  for (const Case& c : cases) {
    auto r = read_number_cell(c.value, c.style, f, c.context);
    EXPECT_EQ(r ? std::optional(r->shown) : std::nullopt, c.shown) << to_utf8(c.value);
  }
  auto date = read_number_cell(U"366", 1, f, false);
  ASSERT_TRUE(date);
  EXPECT_EQ(date->kind, NumberReading::Kind::Date);
  EXPECT_TRUE(date->tokens);
}

}  // namespace
}  // namespace tw::office
