// Stand-ins written back into date and digit-format cells, checked on the
// cell's XML as it is saved.
#include "formats/office/cell_writes.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <memory>
#include <string>

namespace tw::office {
namespace {

// Each test parses a one-cell worksheet, lets a write function edit the tree through the cell's
// value node, and compares the cell as serialized again. Doc owns the whole libxml2 tree and frees
// it through this deleter. The fixture's cell and v only point into that tree, so they are valid
// no longer than doc.
struct DocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

struct CellFixture {
  Doc doc;
  xmlNode* cell = nullptr;
  xmlNode* v = nullptr;

  explicit CellFixture(const std::string& cell_xml, const std::string& ns_decl =
                                                        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"") {
    std::string xml = "<worksheet " + ns_decl + "><sheetData><row>" + cell_xml + "</row></sheetData></worksheet>";
    doc.reset(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET));
    // The wrapper string has no whitespace between tags, which would parse as text nodes and make
    // these first-child steps miss the row.
    xmlNode* row = xmlDocGetRootElement(doc.get())->children->children;
    cell = row->children;
    // libxml2 keeps the prefix out of name, so this finds x:v as well as v.
    for (xmlNode* c = cell->children; c; c = c->next)
      if (c->type == XML_ELEMENT_NODE && std::string(reinterpret_cast<const char*>(c->name)) == "v") v = c;
  }
  std::string saved() const {
    xmlBuffer* buf = xmlBufferCreate();
    // Dumping only the cell leaves out the xmlns declared on worksheet, so expected strings carry
    // none.
    xmlNodeDump(buf, doc.get(), cell, 0, 0);
    std::string out(reinterpret_cast<const char*>(xmlBufferContent(buf)));
    xmlBufferFree(buf);
    return out;
  }
};

TEST(CellWrites, DatesStayNumbersWithTheirTimeOfDay) {
  auto tokens = *date_tokens(U"mm/dd/yyyy");
  CellFixture c("<c r=\"B2\" s=\"3\"><v>29000.75</v></c>");
  // 05/26/1979 is serial 29001 in the 1900 system; the old value's .75 (18:00) is carried over.
  write_date_cell(c.v, tokens, BASE_1900, U"05/26/1979");
  EXPECT_EQ(c.saved(), "<c r=\"B2\" s=\"3\"><v>29001.75</v></c>");
}

TEST(CellWrites, DigitMasksKeepOnlyTheDigits) {
  CellFixture c("<c r=\"C2\" s=\"4\"><v>78051120</v></c>");
  EXPECT_TRUE(write_number_cell(c.v, U"219-09-9999"));
  EXPECT_EQ(c.saved(), "<c r=\"C2\" s=\"4\"><v>219099999</v></c>");
  // With no digits to store, the write reports false and the earlier 219099999 stays.
  EXPECT_FALSE(write_number_cell(c.v, U"n/a"));
  EXPECT_EQ(c.saved(), "<c r=\"C2\" s=\"4\"><v>219099999</v></c>");
}

TEST(CellWrites, StyledStandInsBecomeInlineStrings) {
  CellFixture plain("<c r=\"C2\" s=\"4\"><v>78051120</v></c>");
  EXPECT_TRUE(write_number_cell(plain.v, U"[SSN] & <x>"));
  EXPECT_EQ(plain.saved(), "<c r=\"C2\" s=\"4\" t=\"inlineStr\"><is><t>[SSN] &amp; &lt;x&gt;</t></is></c>");

  // The existing t="n" must be overwritten, and the new elements must take the cell's x prefix.
  CellFixture prefixed("<x:c r=\"B2\" s=\"3\" t=\"n\"><x:v>29000</x:v></x:c>",
                       "xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"");
  write_date_cell(prefixed.v, *date_tokens(U"mm/dd/yyyy"), BASE_1900, U"\u2588\u2588");
  EXPECT_EQ(prefixed.saved(), "<x:c r=\"B2\" s=\"3\" t=\"inlineStr\"><x:is><x:t>\u2588\u2588</x:t></x:is></x:c>");
}

}  // namespace
}  // namespace tw::office
