// A worksheet read with its plain rows held as bytes reads and writes as its
// whole tree does: the same grid, the same bytes written back whether or not
// rows were expanded or other cells changed, the same refusals; only rows the
// tree would write as they were read are held.
#include "formats/office/held_rows.h"

#include <gtest/gtest.h>

#include "core/text.h"
#include "formats/office/cell_writes.h"
#include "formats/office/sheet_reading.h"

namespace tw::office {
namespace {

const std::string HEAD = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
const std::string ROOT =
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" mc:Ignorable=\"x14ac\" "
    "xmlns:x14ac=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac\">";

std::string sheet(const std::string& rows, const std::string& head = HEAD, const std::string& root = ROOT) {
  return head + root + "<dimension ref=\"A1:D9\"/><sheetData>" + rows +
         "</sheetData><pageMargins left=\"0.7\" right=\"0.7\"/></worksheet>";
}

// Rows of every kind: plain ones (held), and ones with inline text, a
// formula, a text value, an escaped character or blanks (kept in the tree).
const std::string ROWS =
    "<row r=\"1\" spans=\"1:4\" x14ac:dyDescent=\"0.25\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
    "<c r=\"C1\" s=\"2\"><v>31000</v></c><c r=\"D1\" s=\"1\"/></row>"
    "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>Anna Berg</t></is></c><c r=\"B2\"><v>12</v></c></row>"
    "<row r=\"3\"><c r=\"A3\" t=\"b\"><v>1</v></c><c r=\"B3\" t=\"e\"><v>#N/A</v></c></row>"
    "<row r=\"4\"><c r=\"A4\"><f>B4*2</f><v>4</v></c><c r=\"B4\"><v>2</v></c></row>"
    "<row r=\"5\"/>"
    "<row r=\"6\" ht=\"20\" customHeight=\"1\"><c r=\"A6\" t=\"s\"><v>2</v></c><c r=\"B6\"><v>-1.5E-3</v></c></row>"
    "<row r=\"7\"><c r=\"A7\" t=\"str\"><v>12</v></c></row>"
    "<row r=\"8\"><c r=\"A8\" t=\"s\"><v>9</v></c></row>\n"
    "<row r=\"9\"><c r=\"A9\" t=\"n\"><v>7</v></c><c r=\"B9\" t=\"s\"><v>1</v></c></row>";

struct Parsed {
  std::string bytes;
  SheetTree held;
  Doc whole;
  explicit Parsed(std::string b) : bytes(std::move(b)), held(parse_sheet(bytes)), whole(parse_xml(bytes)) {}
};

const std::vector<std::u32string> SHARED = {U"Name", U"Phone", U"Department"};

void same_grid(const SheetGrid& a, const SheetGrid& b) {
  ASSERT_EQ(a.rows.size(), b.rows.size());
  for (size_t r = 0; r < a.rows.size(); ++r) {
    ASSERT_EQ(a.rows[r].number, b.rows[r].number);
    ASSERT_EQ(a.rows[r].cells.size(), b.rows[r].cells.size()) << "row " << a.rows[r].number;
    for (size_t k = 0; k < a.rows[r].cells.size(); ++k) {
      const GridCell &x = a.rows[r].cells[k], &y = b.rows[r].cells[k];
      EXPECT_EQ(x.column, y.column);
      EXPECT_EQ(x.type, y.type);
      EXPECT_EQ(x.shared_index, y.shared_index);
      EXPECT_EQ(x.text, y.text);
      EXPECT_EQ(x.ref, y.ref);
      EXPECT_EQ(x.computed, y.computed);
    }
  }
}

TEST(HeldRows, PlainRowsAreHeldAndEveryOtherRowStaysInTheTree) {
  Parsed p(sheet(ROWS));
  ASSERT_TRUE(p.held.doc);
  // Rows 1, 5, 6, 8 and 9 (an error's "#N/A" keeps row 3 in the tree).
  EXPECT_EQ(p.held.held.size(), 5u);
  SheetGrid held = sheet_grid(xmlDocGetRootElement(p.held.doc.get()), SHARED, &p.held.held);
  SheetGrid whole = sheet_grid(xmlDocGetRootElement(p.whole.get()), SHARED);
  same_grid(held, whole);
  EXPECT_EQ(held.rows[0].cells[2].held_value, "31000");
  EXPECT_EQ(held.rows[0].cells[2].held_style, "2");
  EXPECT_FALSE(held.rows[0].cells[3].held_value);
}

TEST(HeldRows, TheSheetIsWrittenAsItsWholeTreeIsWritten) {
  Parsed p(sheet(ROWS));
  EXPECT_EQ(p.held.held.serialize(p.held.doc.get()), serialize_xml(p.whole.get(), p.bytes));

  // A changed cell outside the held rows, and a held row expanded and changed.
  SheetGrid held = sheet_grid(xmlDocGetRootElement(p.held.doc.get()), SHARED, &p.held.held);
  SheetGrid whole = sheet_grid(xmlDocGetRootElement(p.whole.get()), SHARED);
  for (SheetGrid* g : {&held, &whole}) {
    set_element_text(g->rows[1].cells[1].element->children, "13");
    xmlNode* c = cell_element(*g, g->rows[5].cells[1]);
    set_element_text(c->children, "99");
  }
  EXPECT_EQ(p.held.held.size(), 4u);
  std::string written = p.held.held.serialize(p.held.doc.get());
  EXPECT_EQ(written, serialize_xml(p.whole.get(), p.bytes));
  EXPECT_NE(written.find("<c r=\"B6\"><v>99</v></c>"), std::string::npos);
  // Numbers set into held rows: row 9 stays held, row 8 is expanded after
  // its value was set and keeps it.
  ASSERT_TRUE(held.rows[8].held && held.rows[7].held);
  EXPECT_FALSE(p.held.held.set_value(*held.rows[8].held, 0, "7 days"));
  EXPECT_TRUE(p.held.held.set_value(*held.rows[8].held, 0, "8"));
  EXPECT_TRUE(p.held.held.set_value(*held.rows[8].held, 1, "1.25E+3"));
  EXPECT_TRUE(p.held.held.set_value(*held.rows[7].held, 0, "10"));
  set_element_text(p.held.held.value_element(*held.rows[7].held, 0), "11");
  EXPECT_FALSE(p.held.held.set_value(*held.rows[7].held, 0, "12"));
  set_element_text(whole.rows[8].cells[0].element->children, "8");
  set_element_text(whole.rows[8].cells[1].element->children, "1.25E+3");
  set_element_text(whole.rows[7].cells[0].element->children, "11");
  // A stand-in written as text turns a held number cell into an inline string.
  as_text_cell(p.held.held.value_element(*held.rows[0].held, 2), U"[Date 1]");
  as_text_cell(whole.rows[0].cells[2].element->children, U"[Date 1]");
  EXPECT_EQ(p.held.held.size(), 2u);
  written = p.held.held.serialize(p.held.doc.get());
  EXPECT_EQ(written, serialize_xml(p.whole.get(), p.bytes));
  EXPECT_NE(written.find("<c r=\"C1\" s=\"2\" t=\"inlineStr\"><is><t>[Date 1]</t></is></c>"), std::string::npos);
  // The expanded row's cells are its grid's cells.
  EXPECT_FALSE(held.rows[5].held);
  EXPECT_NE(held.rows[5].cells[0].element, nullptr);
}

TEST(HeldRows, OnlyRowsWrittenBackAsTheyWereReadAreHeld) {
  struct Case {
    const char* row;
    bool held;
  } cases[] = {
      {"<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>", true},
      {"<row r=\"1\"/>", true},
      {"<row r=\"1\"><c r=\"A1\" s=\"3\"/></row>", true},
      {"<row r=\"1\" x14ac:dyDescent=\"0.3\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>", true},
      {"<row r=\"1\" customFormat=\"false\" ht=\"12.8\" hidden=\"false\" customHeight=\"false\" outlineLevel=\"0\" "
       "collapsed=\"false\"><c r=\"A1\" s=\"0\" t=\"n\"><v>7</v></c></row>",
       true},
      // Written back in another form: an empty element with an end tag,
      // single quotes, a doubled blank, a character to escape, a line break.
      {"<row r=\"1\"></row>", false},
      {"<row r=\"1\"><c r=\"A1\"></c></row>", false},
      {"<row r=\"1\"><c r=\"A1\"><v></v></c></row>", false},
      {"<row r='1'><c r=\"A1\"><v>1</v></c></row>", false},
      {"<row  r=\"1\"><c r=\"A1\"><v>1</v></c></row>", false},
      {"<row r=\"1\" ht=\"a&gt;b\"><c r=\"A1\"><v>1</v></c></row>", false},
      {"<row r=\"1\" ht=\"a>b\"><c r=\"A1\"><v>1</v></c></row>", false},
      {"<row r=\"1\"><c r=\"A1\"><v>1</v></c>\n</row>", false},
      {"<row r=\"1\"><c r=\"A1\"><v>1</v> </c></row>", false},
      // Text the readers or the sweep take: inline and formula strings, a
      // formula, an attribute value that could be a word, a namespace.
      {"<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>x</t></is></c></row>", false},
      {"<row r=\"1\"><c r=\"A1\" t=\"str\"><v>1</v></c></row>", false},
      {"<row r=\"1\"><c r=\"A1\" t=\"d\"><v>2020</v></c></row>", false},
      {"<row r=\"1\"><c r=\"A1\"><f>A2</f><v>1</v></c></row>", false},
      {"<row r=\"1\" note=\"Anna\"><c r=\"A1\"><v>1</v></c></row>", false},
      {"<row r=\"1\" xmlns:y=\"urn:y\"><c r=\"A1\"><v>1</v></c></row>", false},
      {"<row r=\"1\" r=\"2\"><c r=\"A1\"><v>1</v></c></row>", false},
      {"<row r=\"1\" y:r=\"2\"><c r=\"A1\"><v>1</v></c></row>", false},
      {"<x14ac:row r=\"1\"><c r=\"A1\"><v>1</v></c></x14ac:row>", false},
  };
  for (const Case& c : cases) {
    Parsed p(sheet(c.row));
    EXPECT_EQ(p.held.held.size(), c.held ? 1u : 0u) << c.row;
    if (p.whole) EXPECT_EQ(p.held.held.serialize(p.held.doc.get()), serialize_xml(p.whole.get(), p.bytes)) << c.row;
    else EXPECT_FALSE(p.held.doc) << c.row;
  }
}

TEST(HeldRows, APartThatCouldHideARowHoldsNone) {
  const std::string row = "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>";
  struct Case {
    std::string bytes;
    const char* why;
  } cases[] = {
      {sheet("<!-- " + row + " -->" + row), "a comment"},
      {sheet("<![CDATA[" + row + "]]>" + row), "a section"},
      {sheet("<?pi x?>" + row), "an instruction"},
      {sheet(row, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"), "another encoding"},
      {sheet(row + "<tw-held-row/>"), "the placeholder's own name"},
      {sheet("<sheetPr>" + row + "</sheetPr>"), "a row outside the sheet's data"},
      {sheet("<row r=\"0\"><c r=\"A1\" x14ac:s=\"1\"><v>1</v></c></row>", HEAD,
             ROOT.substr(0, ROOT.size() - 1) + "><x xmlns:x14ac=\"urn:other\"/>"),
       "a prefix declared twice"},
  };
  for (const Case& c : cases) {
    Parsed p(c.bytes);
    EXPECT_EQ(p.held.held.size(), 0u) << c.why;
    ASSERT_EQ(bool(p.held.doc), bool(p.whole)) << c.why;
    if (p.whole) EXPECT_EQ(serialize_xml(p.held.doc.get(), p.bytes), serialize_xml(p.whole.get(), p.bytes)) << c.why;
  }
}

TEST(HeldRows, TheStrictParsersRefusalsHold) {
  const std::string row = "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>";
  // Entities are refused before any row is looked at.
  std::string bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE worksheet [<!ENTITY a \"aaaa\">]>" + ROOT +
                     "<sheetData>" + row + "</sheetData></worksheet>";
  EXPECT_THROW(parse_sheet(bomb), EntityDeclared);
  // Damaged parts still do not parse, wherever the damage lies.
  for (const std::string& bad : {sheet(row).substr(0, sheet(row).size() - 5), sheet(row + "<row r=\"2\">"),
                                 sheet(row + "<c>&undefined;</c>"), sheet(row + row + "</sheetData>")})
    EXPECT_FALSE(parse_sheet(bad).doc) << bad;
  // Nesting reads as the whole parser reads it, its rows held beside it;
  // past the parser's depth limit both refuse it alike.
  auto nest = [](int depth) {
    std::string n;
    for (int i = 0; i < depth; ++i) n += "<d>";
    for (int i = 0; i < depth; ++i) n += "</d>";
    return n;
  };
  Parsed deep(sheet(row + "<extra>" + nest(500) + "</extra>" + row));
  ASSERT_TRUE(deep.held.doc && deep.whole);
  EXPECT_EQ(deep.held.held.size(), 2u);
  EXPECT_EQ(deep.held.held.serialize(deep.held.doc.get()), serialize_xml(deep.whole.get(), deep.bytes));
  const std::string too_deep = sheet(row + "<extra>" + nest(3000) + "</extra>" + row);
  EXPECT_THROW(parse_sheet(too_deep), std::exception);
  EXPECT_THROW(parse_xml(too_deep), std::exception);
}

TEST(HeldRows, NoRowIsExpandedOrWrittenThatIsNotHeld) {
  Parsed p(sheet(ROWS));
  xmlNode* root = xmlDocGetRootElement(p.held.doc.get());
  EXPECT_THROW(p.held.held.expand(p.held.held.size()), std::out_of_range);
  EXPECT_FALSE(p.held.held.row_at(root));
  // A placeholder dropped from the tree is never written as missing.
  xmlNode* stand_in = nullptr;
  for (xmlNode* n = root->children; n && !stand_in; n = n->next)
    if (n->children && p.held.held.row_at(n->children)) stand_in = n->children;
  ASSERT_NE(stand_in, nullptr);
  xmlUnlinkNode(stand_in);
  EXPECT_THROW(p.held.held.serialize(p.held.doc.get()), std::runtime_error);
  xmlFreeNode(stand_in);
}

}  // namespace
}  // namespace tw::office
