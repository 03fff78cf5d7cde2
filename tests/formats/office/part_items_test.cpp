// The readable places of workbook parts outside the cells, listed from small
// SpreadsheetML, comment and chart texts.
#include "formats/office/part_items.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <memory>
#include <string>

#include "formats/office/sheet_reading.h"

namespace tw::office {
namespace {

// The default deleter would call delete on a tree that libxml2 allocated itself, so the owner must
// release it with xmlFreeDoc. That call frees each node with the document, so the node pointers
// held in items and string containers are valid only while their Doc is alive.
struct DocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

// Malformed text makes xmlReadMemory return null, so the result is then an empty Doc; the callers
// pass it on without a check, and their texts must therefore be well formed. XML_PARSE_NONET keeps
// the parser from fetching anything over the network.
Doc parse(const std::string& xml) {
  return Doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET));
}

// Spliced into a root start tag as the default namespace, so that unprefixed elements below it are
// SpreadsheetML ones.
const std::string S = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";

// "what:element[@attr]" per item, for compact expectations.
std::vector<std::string> described(const std::vector<PartItem>& items) {
  // Indexed by the enumerator's number, so the order here must match the order of the What enum; a
  // value added there needs its name at the same position, or the lookup gives a wrong word or
  // runs past the end.
  static const char* WHAT[] = {"text", "person", "hf", "sheet", "tablename", "ref"};
  // Bound to the order of the kind enum in the same way, but read for Reference items alone.
  static const char* KIND[] = {"formula", "list", "known", "sheetname", "xlname", "title", "relref", "external"};
  std::vector<std::string> out;
  for (const PartItem& i : items) {
    std::string d = WHAT[static_cast<int>(i.what)];
    if (i.what == PartItem::What::Reference) d += std::string("/") + KIND[static_cast<int>(i.kind)];
    // libxml2 keeps the prefix out of a node's name, so xm:f and c:f both come out as plain "f" in
    // the expectations.
    d += ":" + std::string(reinterpret_cast<const char*>(i.element->name));
    // An empty attr stands for the element's own content, which is why one definedName can appear
    // both as "definedName" and as "definedName@name".
    if (!i.attr.empty()) d += "@" + i.attr;
    out.push_back(d);
  }
  return out;
}

// Joins a container's text nodes in order without a separator, so the runs "Da" and "na" give
// "Dana". xmlNodeGetContent returns a fresh copy each time, which has to be released with xmlFree.
std::string joined_text(const StringContainer& c) {
  std::string out;
  for (xmlNode* t : c.texts) {
    xmlChar* v = xmlNodeGetContent(t);
    out += reinterpret_cast<const char*>(v);
    xmlFree(v);
  }
  return out;
}

TEST(StringContainers, TextsGoToTheirNearestContainer) {
  auto doc = parse("<sst " + S + "><si><t>Dana</t></si><si><r><t>Da</t></r><r><t>na</t></r>"
                   "<rPh><t>DANA</t></rPh></si><t>stray</t><si/></sst>");
  auto shared = string_containers(xmlDocGetRootElement(doc.get()), SHARED_CONTAINERS);
  // Three containers come from two filled si elements and the rPh inside the second; the t outside
  // an si and the empty si add none. The check is an ASSERT because the lines below index the
  // result.
  ASSERT_EQ(shared.size(), 3u);
  EXPECT_EQ(joined_text(shared[0]), "Dana");
  EXPECT_EQ(joined_text(shared[1]), "Dana");
  // The phonetic run is a container of its own, listed after the si around it, so its text does
  // not leak into that si's "Dana".
  EXPECT_EQ(joined_text(shared[2]), "DANA");
  EXPECT_TRUE(shared[2].phonetic);
  EXPECT_FALSE(shared[1].phonetic);
  // Reading the whole si must skip the phonetic run as well, or this would be "DanaDANA".
  EXPECT_EQ(sml_string_text(shared[1].container), U"Dana");
}

TEST(PartItems, SheetsAndDefinedNames) {
  auto doc = parse("<workbook " + S + "><sheets><sheet name=\"Smith\" sheetId=\"1\"/><sheet name=\"Data\"/></sheets>"
                   "<definedNames><definedName name=\"_xlnm.Print_Area\" localSheetId=\"0\">Smith!$A$1:$C$9</definedName>"
                   "<definedName name=\"_XLNM._FilterDatabase\">Smith!$A:$A</definedName>"
                   "<definedName name=\"Pay_Lee\">Smith!$D$2</definedName></definedNames></workbook>");
  // Each of the three definitions gives its formula, but only Pay_Lee also gives its name: names
  // with the _xlnm. prefix, in either case, are built in and not listed. The names follow after
  // all the formulas.
  EXPECT_EQ(described(workbook_items(xmlDocGetRootElement(doc.get()))),
            (std::vector<std::string>{"sheet:sheet@name", "sheet:sheet@name", "ref/formula:definedName",
                                      "ref/formula:definedName", "ref/formula:definedName",
                                      "tablename:definedName@name"}));
}

TEST(PartItems, WorksheetPlacesOutsideCells) {
  auto doc = parse(
      "<worksheet " + S + " xmlns:xm=\"http://schemas.microsoft.com/office/excel/2006/main\""
      " xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\">"
      "<sheetData><row><c><f>Smith!A1</f><v>1</v></c></row></sheetData>"
      "<conditionalFormatting><cfRule><formula>A1=\"Lee\"</formula></cfRule></conditionalFormatting>"
      "<dataValidations><dataValidation><formula1>\"Lee,Chen\"</formula1><formula2></formula2></dataValidation>"
      "</dataValidations>"
      "<hyperlinks><hyperlink ref=\"A1\" location=\"Smith!A1\" display=\"Dana\" tooltip=\"\"/></hyperlinks>"
      "<headerFooter><oddHeader>&amp;LDana</oddHeader><evenFooter/></headerFooter>"
      "<extLst><ext><x14:dataValidations><x14:dataValidation><x14:formula1><xm:f>Smith!$A:$A</xm:f></x14:formula1>"
      "</x14:dataValidation></x14:dataValidations></ext></extLst></worksheet>");
  // The cell's own formula is absent, as are the empty formula2, tooltip and evenFooter. A quoted
  // "Lee,Chen" is a list and not a formula. The order is that of the reading, not of the text:
  // display comes before location although the attribute is written after it. For the extension
  // block the inner xm:f is listed, not the x14:formula1 around it.
  EXPECT_EQ(described(sheet_items(xmlDocGetRootElement(doc.get()))),
            (std::vector<std::string>{"ref/formula:formula", "ref/list:formula1", "text:hyperlink@display",
                                      "ref/formula:hyperlink@location", "hf:oddHeader", "ref/formula:f"}));
}

TEST(PartItems, CommentsPeoplePivotsAndTables) {
  // The last author links a note to its threaded comment: an id, no person.
  auto comments = parse("<comments " + S + "><authors><author>Dana Lee</author><author/>"
                        "<author>tc={6F1D2A3B-0000-4000-8000-000000000001}</author></authors>"
                        "<commentList><comment><text><r><t>Call Dana</t></r></text></comment></commentList></comments>");
  // Of three authors only the first counts: the second is empty and the third is a tc= id. The
  // comment's text is not expected here, since it is reached through string_containers just below.
  EXPECT_EQ(described(misc_items(xmlDocGetRootElement(comments.get()))), (std::vector<std::string>{"person:author"}));
  auto strings = string_containers(xmlDocGetRootElement(comments.get()), ALL_CONTAINERS);
  ASSERT_EQ(strings.size(), 1u);
  EXPECT_EQ(joined_text(strings[0]), "Call Dana");

  auto threaded = parse("<ThreadedComments xmlns=\"http://schemas.microsoft.com/office/spreadsheetml/2018/ThreadedComments\">"
                        "<threadedComment><text>Ask Dana</text></threadedComment></ThreadedComments>");
  // Here the text sits directly in the element, with no t inside, so it arrives as an item and not
  // as a string container.
  EXPECT_EQ(described(misc_items(xmlDocGetRootElement(threaded.get()))), (std::vector<std::string>{"text:text"}));

  auto people = parse("<personList xmlns=\"http://schemas.microsoft.com/office/spreadsheetml/2018/threadedcomments\">"
                      "<person displayName=\"Dana Lee\" userId=\"dana@x.org\"/><person displayName=\"Lee\" userId=\"\"/>"
                      "</personList>");
  // Two people give three items because the empty userId is skipped. A userId is read as text, not
  // as a person's name.
  EXPECT_EQ(described(misc_items(xmlDocGetRootElement(people.get()))),
            (std::vector<std::string>{"person:person@displayName", "text:person@userId", "person:person@displayName"}));

  auto table = parse("<table " + S + " name=\"Staff_Lee\" displayName=\"Staff_Lee\" ref=\"A1:B3\"><tableColumns>"
                     "<tableColumn name=\"Name\"><calculatedColumnFormula>[@Lee]*2</calculatedColumnFormula>"
                     "</tableColumn></tableColumns></table>");
  // The name and displayName are listed separately even when equal, since each attribute has to be
  // rewritten. The cell range in ref is not listed.
  EXPECT_EQ(described(misc_items(xmlDocGetRootElement(table.get()))),
            (std::vector<std::string>{"tablename:table@name", "tablename:table@displayName", "ref/known:tableColumn@name",
                                      "ref/formula:calculatedColumnFormula"}));

  auto pivot = parse("<pivotCacheDefinition " + S + "><cacheSource><worksheetSource name=\"Pay_Lee\" sheet=\"Smith\"/>"
                     "</cacheSource><sharedItems><s v=\"Dana\"/><n v=\"3\"/></sharedItems><items><item n=\"Lee\"/>"
                     "</items></pivotCacheDefinition>");
  // Among the shared items the string s is listed and the number n is not, although both hold
  // their value in v.
  EXPECT_EQ(described(misc_items(xmlDocGetRootElement(pivot.get()))),
            (std::vector<std::string>{"ref/xlname:worksheetSource@name", "ref/sheetname:worksheetSource@sheet",
                                      "text:s@v", "text:item@n"}));
}

TEST(PartItems, ALinkToAnotherWorkbookKeepsItsSheetNamesAndTexts) {
  auto link = parse("<externalLink " + S + "><externalBook><sheetNames><sheetName val=\"Dana Lee\"/></sheetNames>"
                    "<sheetDataSet><sheetData sheetId=\"0\"><row r=\"2\"><cell r=\"B2\" t=\"str\"><v>Mara Chen</v></cell>"
                    "<cell r=\"C2\"><v>42</v></cell></row></sheetData></sheetDataSet></externalBook></externalLink>");
  // Only B2 gives a text, as its t="str" marks a string; the 42 in C2 has no type and is left out
  // as a number.
  EXPECT_EQ(described(misc_items(xmlDocGetRootElement(link.get()))),
            (std::vector<std::string>{"ref/external:sheetName@val", "text:v"}));
}

TEST(PartItems, ChartsReadNamesButNeverCachedNumbers) {
  auto chart = parse(
      "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart><c:ser>"
      "<c:tx><c:strRef><c:f>Smith!$B$1</c:f><c:strCache><c:pt><c:v>Dana Lee</c:v></c:pt></c:strCache></c:strRef></c:tx>"
      "<c:val><c:numRef><c:f>Smith!$B$2:$B$9</c:f><c:numCache><c:pt><c:v>123456789</c:v></c:pt></c:numCache>"
      "</c:numRef></c:val><c:cat><c:numLit><c:pt><c:v>5</c:v></c:pt></c:numLit></c:cat></c:ser></c:chart>"
      "<c:headerFooter><c:oddFooter>&amp;CDana</c:oddFooter></c:headerFooter></c:chartSpace>");
  // The same c:v element is listed or not by what encloses it: under strCache it is text, under
  // numCache or numLit it is skipped. Both c:f formulas are listed, whichever cache stands beside
  // them.
  EXPECT_EQ(described(chart_items(xmlDocGetRootElement(chart.get()))),
            (std::vector<std::string>{"ref/formula:f", "text:v", "ref/formula:f", "hf:oddFooter"}));
}

TEST(SheetGrid, FormulaCellsAreMarked) {
  auto doc = parse("<worksheet " + S + "><sheetData><row><c><f>A2*2</f><v>4</v></c><c><f t=\"shared\" si=\"0\"/>"
                   "<v>6</v></c><c><v>8</v></c></row></sheetData></worksheet>");
  // No cell here has t="s", so an empty shared string table is enough.
  std::vector<std::u32string> no_shared;
  SheetGrid grid = sheet_grid(xmlDocGetRootElement(doc.get()), no_shared);
  ASSERT_EQ(grid.rows.at(0).cells.size(), 3u);
  const auto& cells = grid.rows[0].cells;
  EXPECT_TRUE(cells[0].computed && cells[0].formula);
  // The follower's f element is empty, so its presence alone must mark the cell as computed.
  EXPECT_TRUE(cells[1].computed);
  EXPECT_FALSE(cells[1].formula);  // a shared formula's follower holds no text
  EXPECT_FALSE(cells[2].computed || cells[2].formula);
}

}  // namespace
}  // namespace tw::office
