// The passes over one XML part: paragraph slots keep their formatting,
// authors, initials, links and cells are read, typed cell values follow
// their display, and a part with nothing to replace keeps its bytes.
#include <gtest/gtest.h>

#include "core/text.h"
#include "formats/office/xml.h"
#include "formats/opendocument/dates.h"
#include "formats/opendocument/document.h"
#include "formats/opendocument/tree.h"
#include "run/engine.h"
#include "tests/formats/opendocument/odf_fixtures.h"
#include "tests/formats/thread_copies.h"
#include "tests/run/helpers.h"

namespace tw::odf {
namespace {

using test::NS;

// Detection that also records every text it was asked to read.
class RecordingEngine : public tw::test::ListEngine {
 public:
  using ListEngine::ListEngine;
  // The text is recorded before the listed values are looked up, so seen also holds texts in which
  // nothing was found. Tests can therefore check what was asked as well as what was replaced.
  std::vector<Span> detected(std::u32string_view text) override {
    seen.emplace_back(text);
    return ListEngine::detected(text);
  }
  // Nothing clears this list, so it spans the dry and the real pass. One entry may be a batch of
  // several cells joined by blank lines.
  std::vector<std::u32string> seen;
};

// The engine finds just the three values listed in the constructor. Other words in the test parts,
// such as "Staff" or "Hi", are there to show that ordinary text is left alone.
class OdfDocumentTest : public ::testing::Test {
 protected:
  OdfDocumentTest()
      : engine({{U"Anna Berg", "PERSON"}, {U"anna@example.com", "EMAIL"}, {U"Kim Lee", "PERSON"}}), shared(engine) {}
  // Both passes, as the package does.
  std::string redact(const std::string& xml) {
    // A new context for each call keeps one case's dry pass from reaching the next. The engine and
    // its shared wrapper live on for the whole test.
    ctx = std::make_unique<legacy::Context>(shared);
    FileState st;
    // The dry pass's output is dropped; what it leaves behind is the state in ctx and st. The
    // second call must therefore get the same xml, ctx and st, and begin_real_pass must come
    // between the two.
    ctx->set_dry(true);
    redact_xml(xml, *ctx, st);
    ctx->begin_real_pass();
    return redact_xml(xml, *ctx, st);
  }
  // Members are built in the order they are declared: shared takes engine by its constructor and
  // ctx is made from shared. Moving engine below shared would hand over an engine that is not yet
  // constructed.
  RecordingEngine engine;
  SharedEngine shared;
  std::unique_ptr<legacy::Context> ctx;
};

TEST_F(OdfDocumentTest, ValuesAreReplacedWhereverTheTextLies) {
  struct Case {
    std::string name, xml;
    std::vector<std::string> kept, gone;
  };
  std::vector<Case> cases = {
      {"name over a bold span and a fixed space",
       test::text_doc("<text:p>Dear <text:span text:style-name=\"T1\">Anna</text:span><text:s/>Berg, hello</text:p>"),
       {"<text:p>Dear <text:span text:style-name=\"T1\">", ", hello</text:p>"},
       {"Anna", "Berg"}},
      {"a note inside a paragraph is a paragraph of its own",
       test::text_doc("<text:p>See<text:note><text:note-body><text:p>Anna Berg said so</text:p></text:note-body>"
                      "</text:note> here</text:p>"),
       {"<text:p>See<text:note>", " said so</text:p>", "</text:note> here</text:p>"},
       {"Anna Berg"}},
      {"a footer in the styles",
       "<office:document-styles" + NS +
           "><office:master-styles><style:master-page style:name=\"Standard\"><style:footer><text:p>Anna Berg"
           "</text:p></style:footer></style:master-page></office:master-styles></office:document-styles>",
       {"<style:footer><text:p>"},
       {"Anna Berg"}},
      {"a field value declared in a footer",
       "<office:document-styles" + NS +
           "><office:master-styles><style:master-page style:name=\"Standard\"><style:footer><text:user-field-decls>"
           "<text:user-field-decl office:value-type=\"string\" office:string-value=\"Anna Berg\" text:name=\"R\"/>"
           "</text:user-field-decls><text:p>x</text:p></style:footer></style:master-page></office:master-styles>"
           "</office:document-styles>",
       {"office:string-value=\""},
       {"Anna Berg"}},
      {"a table cell", test::sheet_doc("<table:table table:name=\"S\"><table:table-row><table:table-cell "
                                       "office:value-type=\"string\"><text:p>Anna Berg</text:p></table:table-cell>"
                                       "</table:table-row></table:table>"),
       {"<table:table table:name=\"S\">"},
       {"Anna Berg"}},
      {"a mail link and its text",
       test::text_doc("<text:p><text:a xlink:href=\"mailto:anna@example.com\">anna@example.com</text:a></text:p>"),
       {"xlink:href=\"mailto:"},
       {"anna@example.com"}},
      {"a string value, an internal link left to the names pass",
       test::sheet_doc("<table:table table:name=\"S\"><table:table-row><table:table-cell office:value-type=\"string\" "
                       "office:string-value=\"Anna Berg\"/></table:table-row></table:table>"),
       {"office:string-value=\""},
       {"Anna Berg"}},
      {"a Word form field's value beside the text it shows",
       test::text_doc("<text:p xmlns:field=\"urn:openoffice:names:experimental:ooo-ms-interop:xmlns:field:1.0\">"
                      "Name: <field:fieldmark-start text:name=\"Member\" field:type=\"FORMTEXT\">"
                      "<field:param field:name=\"Content\" field:value=\"Anna Berg\"/></field:fieldmark-start>"
                      "<field:fieldmark-separator/>Anna Berg<field:fieldmark-end/></text:p>"),
       {"field:name=\"Content\" field:value=\"", "text:name=\"Member\""},
       {"Anna Berg"}},
      {"a converted Word link's screen tip",
       test::text_doc("<text:p><text:a xlink:href=\"https://example.org/\" office:target-frame-name=\"Profile of "
                      "Anna Berg\">profile</text:a> and <text:a xlink:href=\"https://example.org/\" "
                      "office:target-frame-name=\"_blank\">site</text:a></text:p>"),
       {"office:target-frame-name=\"Profile of ", "office:target-frame-name=\"_blank\""},
       {"Anna Berg"}},
      {"a link's screen tip and a validation's help and error titles",
       test::sheet_doc("<table:content-validations><table:content-validation table:name=\"v1\">"
                       "<table:help-message table:title=\"Ask Anna Berg\"><text:p>x</text:p></table:help-message>"
                       "<table:error-message table:title=\"Kim Lee says no\"><text:p>y</text:p></table:error-message>"
                       "</table:content-validation></table:content-validations><table:table table:name=\"S\">"
                       "<table:table-row><table:table-cell office:value-type=\"string\"><text:p><text:a "
                       "xlink:href=\"https://example.org/\" office:title=\"Write to Anna Berg\">site</text:a>"
                       "</text:p></table:table-cell></table:table-row></table:table>"),
       {"table:title=\"Ask ", "table:title=\"", " says no\"", "office:title=\"Write to "},
       {"Anna Berg", "Kim Lee"}},
      {"a conditional field's texts, an index entry's key and a cited work's author",
       test::text_doc("<text:p><text:conditional-text text:condition=\"ooow:1\" text:string-value-if-true=\"Hi\" "
                      "text:string-value-if-false=\"Ask Anna Berg\">Hi</text:conditional-text>"
                      "<text:alphabetical-index-mark text:string-value=\"Berg\" text:key1=\"Staff\" "
                      "text:key2=\"Anna Berg\"/><text:bibliography-mark text:identifier=\"R1\" "
                      "text:bibliography-type=\"report\" text:author=\"Anna Berg\" text:title=\"Notes by Kim Lee\" "
                      "text:year=\"2024\">[R1]</text:bibliography-mark></text:p>"),
       {"text:string-value-if-true=\"Hi\"", "text:string-value-if-false=\"Ask ", "text:key1=\"Staff\"",
        "text:title=\"Notes by ", "text:year=\"2024\">[R1]"},
       {"Anna Berg", "Kim Lee"}},
      {"links to files on a disk, folder by folder; a picture inside the package stays",
       test::text_doc("<text:p><text:a xlink:href=\"file:///C:/Users/kimlee/Cases/Anna%20Berg/notes.odt\">notes</text:a>"
                      "<draw:frame><draw:image xlink:href=\"Pictures/Anna.png\"/></draw:frame></text:p>"),
       {"xlink:href=\"file:///C:/Users/", "/Cases/", "/notes.odt\"", "xlink:href=\"Pictures/Anna.png\""},
       {"kimlee", "Anna%20Berg"}},
      {"the document's own metadata",
       "<office:document-meta" + NS +
           "><office:meta><dc:creator>Anna Berg</dc:creator><meta:initial-creator>Anna Berg</meta:initial-creator>"
           "<meta:user-defined meta:name=\"Reviewer\">Anna Berg</meta:user-defined><dc:date>2020-01-02</dc:date>"
           "</office:meta></office:document-meta>",
       {"<dc:date>2020-01-02</dc:date>", "meta:name=\"Reviewer\""},
       {"Anna Berg"}},
  };
  for (const Case& c : cases) {
    std::string out = redact(c.xml);
    for (const auto& k : c.kept) EXPECT_NE(out.find(k), std::string::npos) << c.name << ": " << k << "\n" << out;
    // The search covers the whole output, so a copy of the value left in an attribute fails the
    // case even when the visible text was replaced.
    for (const auto& g : c.gone) EXPECT_EQ(out.find(g), std::string::npos) << c.name << ": " << g << "\n" << out;
  }
}

TEST_F(OdfDocumentTest, NothingToReplaceKeepsTheBytes) {
  // The span and the counted space give the pass markup to walk through without a value to find.
  // The result is compared byte by byte, so even a harmless change of quoting or of empty tags
  // would fail.
  std::string xml = test::text_doc("<text:p>Hello <text:span>world</text:span><text:s text:c=\"3\"/>!</text:p>");
  EXPECT_EQ(redact(xml), xml);
}

TEST_F(OdfDocumentTest, CommentInitialsFollowTheirAuthor) {
  std::string xml = test::text_doc(
      "<text:p>Text<office:annotation><dc:creator>Anna Berg</dc:creator><meta:creator-initials>AB"
      "</meta:creator-initials><text:p>ok</text:p></office:annotation></text:p>");
  std::string out = redact(xml);
  // 12 is the length of "<dc:creator>", so a points at the first character of the author's name,
  // and the name runs up to the next "<".
  size_t a = out.find("<dc:creator>") + 12;
  std::u32string author = from_utf8(out.substr(a, out.find('<', a) - a));
  // Without this check an unchanged author would give "AB" again, and the comparison below would
  // pass although nothing was replaced.
  ASSERT_NE(author, U"Anna Berg");
  std::u32string want;
  // The expected initials are the first character of each word of the new author, as "AB" is for
  // "Anna Berg". The words are UTF-32, so an accented first letter is taken whole and not as its
  // first byte.
  for (const auto& w : blank_words(author)) want += w[0];
  EXPECT_NE(out.find("<meta:creator-initials>" + to_utf8(want) + "</meta:creator-initials>"), std::string::npos) << out;
}

TEST_F(OdfDocumentTest, ForeignDeclarationIsReplacedWhenThePartIsRewritten) {
  // \xE9 is "é" in ISO-8859-1 and is not valid UTF-8 in this place, so the part can only be read
  // by following its declared encoding. The blank after it also ends the hex escape in the C++
  // literal.
  std::string body = "<office:document-content" + NS +
                     "><office:body><office:text><text:p>Caf\xE9 Anna Berg</text:p></office:text></office:body>"
                     "</office:document-content>";
  std::string out = redact("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" + body);
  // rfind with position 0 tests that the output starts with this text: the new declaration, the
  // line break and the root element directly after it.
  EXPECT_EQ(out.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content", 0), 0u) << out;
  // The same "é" must now be the two UTF-8 bytes C3 A9, so the text has been converted along with
  // the declaration.
  EXPECT_NE(out.find("Caf\xC3\xA9 "), std::string::npos);
  EXPECT_EQ(out.find("Anna Berg"), std::string::npos);
}

TEST_F(OdfDocumentTest, CellsAreReadUnderTheHeaderOfTheirColumn) {
  // The headers stand in row 2 of the sheet, under a title.
  std::string row = [] {
    auto cell = [](const char* t) {
      return std::string("<table:table-cell office:value-type=\"string\"><text:p>") + t + "</text:p></table:table-cell>";
    };
    // The title row has one cell and the header row two. Taking the first row for the headers
    // would put "Staff list" over the names and leave the second column without a header.
    return "<table:table table:name=\"S\"><table:table-row>" + cell("Staff list") + "</table:table-row>"
           "<table:table-row>" + cell("Name") + cell("Room") + "</table:table-row><table:table-row>" + cell("Kim Lee") +
           cell("12") + "</table:table-row></table:table>";
  }();
  std::string out = redact(test::sheet_doc(row));
  EXPECT_EQ(out.find("Kim Lee"), std::string::npos);
  // The entry must equal "Name: Kim Lee" exactly. This proves that the header came from row 2 and
  // that neither the title nor another cell was joined to it.
  bool headed = std::find(engine.seen.begin(), engine.seen.end(), U"Name: Kim Lee") != engine.seen.end();
  EXPECT_TRUE(headed);
}

// In a long list of people the name cells are read first: a row whose label
// is a person's name is read under its headers alone, never behind the name;
// a row whose label is no name (a firm, a name with a number) is still read
// behind it. Every value leaves either way.
TEST(OdfCells, LongListsOfPeopleReadPersonRowsUnderTheirHeadersAlone) {
  // Every pair of a first and a last name is listed as a person, so the name cells built from the
  // same two arrays below are all detected.
  std::vector<std::pair<std::u32string, std::string>> values;
  for (const char* f : tw::test::STAFF_FIRST)
    for (const char* l : tw::test::STAFF_LAST) values.push_back({from_utf8(std::string(f) + " " + l), "PERSON"});
  auto cell = [](const std::string& t) {
    return "<table:table-cell office:value-type=\"string\"><text:p>" + t + "</text:p></table:table-cell>";
  };
  // Besides building the row, this lambda lists the row's mail address as a value to detect. The
  // engine must therefore be constructed after the last call.
  auto row = [&](const std::string& label, const std::string& mail, const std::string& team) {
    values.push_back({from_utf8(mail), "EMAIL"});
    return "<table:table-row>" + cell(label) + cell(mail) + cell(team) + "</table:table-row>";
  };
  std::string rows = "<table:table-row>" + cell("Name") + cell("E-mail") + cell("Team") + "</table:table-row>";
  // i % 10 picks the first name and i / 10 % 10 the last, which makes 100 different names, each
  // met seven times in 700 rows. The mail addresses are numbered by i and do not repeat.
  for (int i = 0; i < 700; ++i)
    rows += row(std::string(tw::test::STAFF_FIRST[i % 10]) + " " + tw::test::STAFF_LAST[i / 10 % 10],
                "staff" + std::to_string(i) + "@example.org", i % 3 ? "Finance" : "Sales");
  // These two rows have labels that are not in the list of persons as they stand: a firm, and a
  // name followed by a number. They are the ones that may still be read behind their label.
  rows += row("Brightwater Ltd", "kim.holt@brightwater.example", "Sales");
  rows += row("Anna Berg 7", "anna7@example.org", "Sales");
  RecordingEngine engine(values);
  SharedEngine shared(engine);
  legacy::Context ctx(shared);
  FileState st;
  std::string xml = test::sheet_doc("<table:table table:name=\"Staff\">" + rows + "</table:table>");
  ctx.set_dry(true);
  redact_xml(xml, ctx, st);
  ctx.begin_real_pass();
  std::string out = redact_xml(xml, ctx, st);

  // Detection reads many cells joined by blank lines at once.
  std::vector<std::u32string> behind_labels;
  // The loop runs while at is no greater than the size, so an empty text gives one empty piece and
  // substr is never called beyond the end. When no blank line is left, end becomes the size and
  // the next step leaves the loop.
  for (const std::u32string& joined : engine.seen)
    for (size_t at = 0; at <= joined.size();) {
      size_t end = std::min(joined.find(U"\n\n", at), joined.size());
      std::u32string t = joined.substr(at, end - at);
      if (t.find(U", E-mail: ") != std::u32string::npos || t.find(U", Team: ") != std::u32string::npos)
        behind_labels.push_back(t);
      at = end + 2;
    }
  // Sorting makes the comparison independent of how the cells were batched.
  std::sort(behind_labels.begin(), behind_labels.end());
  // The e-mails are a long column read from samples: the firm's is no
  // sample, the last row's is.
  std::vector<std::u32string> want = {U"Anna Berg 7, E-mail: anna7@example.org",
                                      U"Anna Berg 7, anna7@example.org, Team: Sales",
                                      U"Brightwater Ltd, kim.holt@brightwater.example, Team: Sales"};
  // Comparing whole vectors also counts repeats. engine.seen covers both passes, so a text read
  // again in the real pass would appear twice and fail here.
  EXPECT_EQ(behind_labels, want);
  // staff699 is the address in the last row of the loop, so replacement must reach the end of the
  // long list and not just its sampled rows.
  for (const char* gone : {"Tomas Lindqvist", "staff699@example.org", "kim.holt@brightwater.example", "Anna Berg"})
    EXPECT_EQ(out.find(gone), std::string::npos) << gone;
  EXPECT_NE(out.find("<text:p>Brightwater Ltd</text:p>"), std::string::npos);
}

// One sheet of string cells redacted with listed values, both passes run
// as the package runs them.
struct SheetRun {
  // The listed values are moved into the engine, and shared is then built on that engine. The
  // order of the two members below has to stay as it is for this to work.
  explicit SheetRun(std::vector<std::pair<std::u32string, std::string>> values)
      : engine(std::move(values)), shared(engine) {}
  // Each call starts with a new context and file state but keeps the engine, so a second table
  // would be read by an engine whose seen list already holds the first. Cell texts go into the XML
  // as they are, so a text with "&" or "<" must be passed in escaped.
  std::string operator()(const std::vector<std::vector<std::string>>& table) {
    std::string rows;
    for (const auto& r : table) {
      // A row given as {} becomes a row element without cells, which is how a blank line of a
      // sheet is written here.
      rows += "<table:table-row>";
      for (const std::string& t : r)
        rows += "<table:table-cell office:value-type=\"string\"><text:p>" + t + "</text:p></table:table-cell>";
      rows += "</table:table-row>";
    }
    legacy::Context ctx(shared);
    FileState st;
    std::string xml = test::sheet_doc("<table:table table:name=\"S\">" + rows + "</table:table>");
    ctx.set_dry(true);
    redact_xml(xml, ctx, st);
    ctx.begin_real_pass();
    return redact_xml(xml, ctx, st);
  }
  RecordingEngine engine;
  SharedEngine shared;
};

// A sheet laid out as an invoice keeps its firm's block as a workbook's
// sheet does: the street, town and phone under the firm's name stay; the
// item rows end the block, so an address below them is replaced, and so is
// the same block under a person's name.
TEST(OdfCells, ASheetLetterheadKeepsTheFirmsAddress) {
  // Both runs use the same table and the same listed values; just the top cell differs. The
  // address below it must therefore be kept or replaced on the strength of that first line alone.
  for (const char* top : {"Northwind Supplies LLC", "Dana Whitcombe"}) {
    SCOPED_TRACE(top);
    // Town and ZIP are listed as two values, while the check below looks for the whole line
    // "Marlow Ridge, OR 97035". Replacing either one is enough to break that line.
    SheetRun run({{U"14 Quarry Road", "STREET_ADDRESS"}, {U"Marlow Ridge", "CITY"}, {U"97035", "ZIP"},
                  {U"(503) 555-0100", "PHONE"}, {U"41 Larkspur Lane", "STREET_ADDRESS"},
                  {U"12 Fern Road", "STREET_ADDRESS"}, {U"Dana Whitcombe", "PERSON"}});
    std::string out = run({{top},
                           {"14 Quarry Road"},
                           {"Marlow Ridge, OR 97035"},
                           {"Phone", "(503) 555-0100"},
                           {},
                           {"Item", "Hours", "Rate", "Site"},
                           {"Survey for Dana Whitcombe", "6", "80", "41 Larkspur Lane"},
                           {"12 Fern Road"}});
    bool firm = std::string(top) != "Dana Whitcombe";
    // The comparison works both ways: under the firm each line must still be there, and under the
    // person each must be gone.
    for (const char* own : {"14 Quarry Road", "Marlow Ridge, OR 97035", "(503) 555-0100"})
      EXPECT_EQ(out.find(own) != std::string::npos, firm) << own << "\n" << out;
    // The person's name leaves in both runs: in the first it stands in an item row, in the second
    // also at the top.
    for (const char* gone : {"41 Larkspur Lane", "12 Fern Road", "Dana Whitcombe"})
      EXPECT_EQ(out.find(gone), std::string::npos) << gone << "\n" << out;
  }
}

// A header of several words names its column, as in the same table saved
// as delimited text or as a workbook: "Billing Street" and "Shipping City"
// stay while the addresses under them leave.
TEST(OdfCells, SheetHeadersOfSeveralWordsKeepTheirLabelWords) {
  // "Billing Street" and "Shipping City" are listed as an address and a town on purpose. Detection
  // reports them, so they can only survive because they are recognised as headers.
  SheetRun run({{U"Anna Berg", "PERSON"}, {U"Kim Lee", "PERSON"}, {U"Billing Street", "STREET_ADDRESS"},
                {U"Shipping City", "CITY"}, {U"12 Oak Lane", "STREET_ADDRESS"}, {U"4 Elm Road", "STREET_ADDRESS"},
                {U"Kellbridge", "CITY"}});
  std::string out = run({{"Name", "Billing Street", "Shipping City"},
                         {"Anna Berg", "12 Oak Lane", "Kellbridge"},
                         {"Kim Lee", "4 Elm Road", "Kellbridge"}});
  // The paragraph tags are part of the search, so the header cell must hold its label and nothing
  // else.
  for (const char* kept : {"<text:p>Billing Street</text:p>", "<text:p>Shipping City</text:p>", "<text:p>Name</text:p>"})
    EXPECT_NE(out.find(kept), std::string::npos) << kept << "\n" << out;
  for (const char* gone : {"Anna Berg", "12 Oak Lane", "4 Elm Road", "Kellbridge"})
    EXPECT_EQ(out.find(gone), std::string::npos) << gone << "\n" << out;
}

// Surnames that detection reads as places or not at all ("England",
// "Wales") are still name parts under a name-part header and leave with
// their person stand-in, as in a workbook; a placeholder there stays.
TEST(OdfCells, SheetNamePartsLeaveAsInAWorkbook) {
  // "England" is listed as a place, while "Wales" and "Ann" are not listed at all. Whatever
  // happens to "Wales" can thus come only from the header "Surname" over it.
  SheetRun run({{U"Jack", "PERSON"}, {U"Paul", "PERSON"}, {U"Maria", "PERSON"}, {U"Hoffmann", "PERSON"},
                {U"England", "LOCATION"}});
  std::string out = run({{"First name", "Surname", "Team"},
                         {"Jack", "England", "Sales"},
                         {"Paul", "Wales", "Finance"},
                         {"Maria", "Hoffmann", "Sales"},
                         {"Ann", "n/a", "Sales"}});
  for (const char* gone : {">England<", ">Wales<", ">Hoffmann<", ">Jack<"})
    EXPECT_EQ(out.find(gone), std::string::npos) << gone << "\n" << out;
  for (const char* value : {"England", "Wales"})
    EXPECT_NE(out.find(">" + to_utf8(run.shared.replace_value(from_utf8(value), "PERSON")) + "<"), std::string::npos)
        << value << "\n" << out;
  for (const char* kept : {">Surname<", ">First name<", ">n/a<", ">Sales<"})
    EXPECT_NE(out.find(kept), std::string::npos) << kept << "\n" << out;
}

// Texts a recording engine was asked to read, the joined batches cut apart.
std::vector<std::u32string> texts_read(const std::vector<std::u32string>& seen) {
  std::vector<std::u32string> out;
  for (const std::u32string& joined : seen)
    for (size_t at = 0; at <= joined.size();) {
      size_t end = std::min(joined.find(U"\n\n", at), joined.size());
      out.push_back(joined.substr(at, end - at));
      at = end + 2;
    }
  return out;
}

// A long column is read as a workbook reads it: from samples of its values
// when they share one layout, every member then getting the reading the
// samples agree on, detected or not; a value of another layout is read on
// its own.
TEST(OdfCells, LongColumnsAreReadFromSamples) {
  std::vector<std::pair<std::u32string, std::string>> values = {{U"Anna Berg", "PERSON"}};
  auto cell = [](const std::string& t) {
    return "<table:table-cell office:value-type=\"string\"><text:p>" + t + "</text:p></table:table-cell>";
  };
  std::string rows = "<table:table-row>" + cell("Name") + cell("E-mail") + cell("Team") + "</table:table-row>";
  // Row 399 holds a text of another layout, and row 151 an address that is left out of the
  // engine's list. That leaves 399 addresses of one layout, of which detection knows 398.
  for (int i = 0; i < 400; ++i) {
    std::string mail = i == 399 ? "none yet" : "staff" + std::to_string(i) + "@example.org";
    // One e-mail of the column is one detection would miss.
    if (i != 151 && i != 399) values.push_back({from_utf8(mail), "EMAIL"});
    // i % 97 keeps the labels to 97 different texts, each a name with a number behind it, while
    // the addresses stay distinct.
    rows += "<table:table-row>" + cell("Anna Berg " + std::to_string(i % 97)) + cell(mail) + cell("Sales") +
            "</table:table-row>";
  }
  RecordingEngine engine(values);
  SharedEngine shared(engine);
  legacy::Context ctx(shared);
  FileState st;
  std::string xml = test::sheet_doc("<table:table table:name=\"Staff\">" + rows + "</table:table>");
  ctx.set_dry(true);
  redact_xml(xml, ctx, st);
  ctx.begin_real_pass();
  std::string out = redact_xml(xml, ctx, st);

  size_t mails_read = 0;
  bool odd_one_read = false;
  for (const std::u32string& t : texts_read(engine.seen)) {
    if (t.ends_with(U"@example.org")) ++mails_read;
    if (t.ends_with(U"none yet")) odd_one_read = true;
  }
  // The limit holds for both passes together: at most 45 readings for 399 addresses. Reading every
  // cell, even once, would go far beyond it.
  EXPECT_LE(mails_read, 45u);
  EXPECT_TRUE(odd_one_read);
  // staff151@ is the address detection does not know, so it can only leave through the reading its
  // column agreed on. staff0@ and staff398@ are the first and last addresses of the column.
  for (const char* gone : {"staff0@", "staff151@", "staff398@", "Anna Berg"})
    EXPECT_EQ(out.find(gone), std::string::npos) << gone;
  EXPECT_NE(out.find("<text:p>none yet</text:p>"), std::string::npos);
  EXPECT_NE(out.find("<text:p>Sales</text:p>"), std::string::npos);
}

// A code under a header naming a business record is the record's key and
// stays, as it does in the same table saved as CSV or XLSX, and so does the
// same code met again in a note; a code under a personal header leaves.
TEST(OdfCells, BusinessRecordCodesStayUnderTheirHeader) {
  // kept applies to the code in its own cell and to the same code inside the note, so the two
  // places must always agree.
  struct Case {
    std::string head, code;
    bool kept;
  };
  std::vector<Case> cases = {
      {"customer_id", "C-88120", true},
      {"Case ref", "HR-2024-031", true},
      {"Order number", "SO-448812", true},
      {"Passport no", "K-7731925", false},
  };
  auto cell = [](const std::string& t) {
    return "<table:table-cell office:value-type=\"string\"><text:p>" + t + "</text:p></table:table-cell>";
  };
  for (const Case& c : cases) {
    // Each code is listed as an ID_NUMBER, the business ones too. The engine thus reports all four
    // alike, and just the header decides which of them stays.
    tw::test::ListEngine engine({{from_utf8(c.code), "ID_NUMBER"}, {U"Kim Lee", "PERSON"}});
    SharedEngine shared(engine);
    legacy::Context ctx(shared);
    FileState st;
    // The third column repeats the code in the middle of a sentence under the neutral header
    // "Notes". It must follow the decision made in the first column, although its own header says
    // nothing about the code.
    std::string xml = test::sheet_doc("<table:table table:name=\"S\"><table:table-row>" + cell(c.head) + cell("Name") +
                                      cell("Notes") + "</table:table-row><table:table-row>" + cell(c.code) +
                                      cell("Kim Lee") + cell("Asked about " + c.code + " today") +
                                      "</table:table-row></table:table>");
    ctx.set_dry(true);
    redact_xml(xml, ctx, st);
    ctx.begin_real_pass();
    std::string out = redact_xml(xml, ctx, st);
    EXPECT_EQ(out.find("Kim Lee"), std::string::npos) << c.head;
    EXPECT_EQ(out.find("<text:p>" + c.code + "</text:p>") != std::string::npos, c.kept) << c.head;
    EXPECT_EQ(out.find("Asked about " + c.code + " today") != std::string::npos, c.kept) << c.head;
  }
}

// A birth date whose day equals its month ("05/05/1969") reads either way;
// its stand-in is shown in the order of its column, told by the cell's date
// style or else by the column's other dates, and its value stays in step.
TEST(OdfCells, DatesWhoseDayIsTheirMonthKeepTheirColumnsOrder) {
  std::vector<std::pair<std::u32string, std::string>> values;
  std::vector<std::string> originals;  // the dates as shown, in document order
  // Each call also lists the shown date for detection and adds it to originals, so the calls must
  // be made in document order. With day_first, 20 February 1975 is shown as "20/02/1975",
  // otherwise as "02/20/1975"; the stored value is 1975-02-20 in both cases.
  auto date = [&](int y, int m, int d, bool day_first, const std::string& style) {
    char iso[16], shown[16];
    std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", y, m, d);
    std::snprintf(shown, sizeof shown, "%02d/%02d/%04d", day_first ? d : m, day_first ? m : d, y);
    values.push_back({from_utf8(shown), "DATE_OF_BIRTH"});
    originals.push_back(shown);
    return "<table:table-cell" + style + " office:value-type=\"date\" office:date-value=\"" + iso + "\"><text:p>" +
           shown + "</text:p></table:table-cell>";
  };
  auto cell = [](const std::string& t) {
    return "<table:table-cell office:value-type=\"string\"><text:p>" + t + "</text:p></table:table-cell>";
  };
  // Day first by its style; day first by its other dates; month first by
  // its other dates.
  std::string rows = "<table:table-row>" + cell("Styled") + cell("Day first") + cell("Month first") + "</table:table-row>";
  auto row = [&](int y, int m, int d) {
    // One date per statement is deliberate to keep: C++ does not fix the order in which the
    // operands of + are evaluated, and two calls in one expression could put originals out of step
    // with the columns.
    std::string r = "<table:table-row>" + date(1960 + y, m, d, true, " table:style-name=\"ce1\"");
    r += date(1970 + y, m, d, true, "");
    return r + date(1980 + y, m, d, false, "") + "</table:table-row>";
  };
  // These twelve rows have equal day and month, so row 5 shows 05/05/1965, 05/05/1975 and
  // 05/05/1985. None of them tells which number is the day.
  for (int i = 1; i <= 12; ++i) rows += row(i, i, i);
  // This row settles the order for the unstyled columns: 20 cannot be a month, so "20/02/1985" is
  // day first and "02/20/1995" month first.
  rows += row(15, 2, 20);
  // The cell style ce1 points to the date style N1, which spells out day, month and year in that
  // order. The first column can thus be told from its style.
  std::string styles =
      "<office:automatic-styles><style:style style:name=\"ce1\" style:family=\"table-cell\" "
      "style:data-style-name=\"N1\"/><number:date-style style:name=\"N1\"><number:day number:style=\"long\"/>"
      "<number:text>/</number:text><number:month number:style=\"long\"/><number:text>/</number:text>"
      "<number:year number:style=\"long\"/></number:date-style></office:automatic-styles>";
  std::string xml = test::sheet_doc("<table:table table:name=\"Staff\">" + rows + "</table:table>");
  xml.insert(xml.find("<office:body>"), styles);
  // The date style uses the number prefix, which has to be declared for the part to parse as
  // intended. The declaration is put into the root tag, in front of the office one.
  xml.insert(xml.find(" xmlns:office="), " xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\"");
  tw::test::ListEngine engine(values);
  SharedEngine shared(engine);
  legacy::Context ctx(shared);
  FileState st;
  ctx.set_dry(true);
  redact_xml(xml, ctx, st);
  ctx.begin_real_pass();
  std::string out = redact_xml(xml, ctx, st);

  office::Doc doc = office::parse_xml(out);
  ASSERT_TRUE(doc);
  int dates = 0;
  walk(xmlDocGetRootElement(doc.get()), [&](xmlNode* n) {
    if (!is(n, "table:table-row")) return true;
    int col = 0;
    // col steps on with every sibling, also past cells that are no dates, so it is the column
    // number as long as a row holds nothing but cells, as the rows built above do.
    for (xmlNode* c = n->children; c; c = c->next, ++col) {
      if (attr_of(c, "office:value-type") != U"date") continue;
      std::string shown = to_utf8(cell_text(c)), value = to_utf8(attr_of(c, "office:date-value").value_or(U""));
      // Columns 0 and 1 are day first, by style and by their other dates; column 2 is month first.
      std::string form = col < 2 ? "%d/%m/%Y" : "%m/%d/%Y";
      EXPECT_EQ(parse_date(form, shown), iso_date(value)) << "column " << col << ": " << shown << " for " << value;
      // dates counts the date cells in document order and so finds the original that stood in the
      // same cell.
      EXPECT_NE(shown, originals.at(static_cast<size_t>(dates)));
      ++dates;
    }
    return false;
  });
  // 13 rows of three dates make 39. The count also proves that the checks inside the walk ran at
  // all and that no date cell was turned into text.
  EXPECT_EQ(dates, 39);
}

// Through a part: a birth date shown day.month.year keeps its form, its
// stored value follows with its time of day; a currency amount with a
// decimal point whose display names its payee cannot follow its new display
// and becomes a string cell.
// A firm's letterhead keeps its phone, as the same letter typed as text does;
// an empty paragraph ends the letterhead, so a number after it is replaced.
TEST(OdfLetter, TheLetterheadPhoneStaysUntilAnEmptyParagraph) {
  struct Case {
    std::vector<std::string> lines;  // "" is an empty paragraph
    bool kept;
  };
  // The first two cases have the same lines and differ just in the empty paragraph before the
  // phone number. The last two differ in their first line, a practice against a person, under the
  // same address and number.
  const std::vector<Case> cases = {
      {{"Northgate Logistics Ltd", "14 Harbour Road, Leeds LS1 4AB", "Telephone: 0113 496 0123", "", "Dear Ms Raman,"},
       true},
      {{"Northgate Logistics Ltd", "14 Harbour Road, Leeds LS1 4AB", "", "Telephone: 0113 496 0123", "", "Dear Ms Raman,"},
       false},
      // A practice has no legal form: the reading with the lines above judges it.
      {{"Riverside Medical Practice", "14 Chapel Street, Nottingham NG1 6HB", "Tel: 0113 496 0123", "", "Dear Dr Marchetti,"},
       true},
      {{"Dr Anna Berg", "14 Chapel Street, Nottingham NG1 6HB", "Tel: 0113 496 0123", "", "Dear Dr Marchetti,"}, false},
  };
  for (const Case& c : cases) {
    std::string paras;
    for (const std::string& l : c.lines) paras += l.empty() ? "<text:p/>" : "<text:p>" + l + "</text:p>";
    // No values are listed here, unlike in the tests with a ListEngine. The outcome rests on what
    // Engine itself detects in these letters, including the lines around the number.
    Engine engine(tw::test::TEST_KEY);
    SharedEngine shared(engine);
    legacy::Context ctx(shared);
    FileState st;
    const std::string xml = test::text_doc(paras);
    ctx.set_dry(true);
    redact_xml(xml, ctx, st);
    ctx.begin_real_pass();
    std::string out = redact_xml(xml, ctx, st);
    EXPECT_EQ(out.find("0113 496 0123") != std::string::npos, c.kept) << paras;
    // A kept phone number must come with its letterhead's first line. Where the number is
    // replaced, nothing is asked about that line, since it may be a person's name.
    if (c.kept) EXPECT_NE(out.find(c.lines[0]), std::string::npos);
  }
}

// The office suite declares every font it uses by the font's own name, and
// detection reads many of them as a person's ("DejaVu Sans", "Noto Sans"); a
// style someone named after a person is still renamed.
TEST(OdfStyles, FontFacesKeepTheirNames) {
  // The person's name appears in four places that belong together: the style's name, its display
  // name, the paragraph's reference to the style and the text. In the style name the blank is
  // written as _20_. The fonts are likewise both declared and referred to by name.
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content" + test::NS +
      " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\"><office:font-face-decls>"
      "<style:font-face style:name=\"DejaVu Sans\" svg:font-family=\"&apos;DejaVu Sans&apos;\"/>"
      "<style:font-face style:name=\"Noto Sans\" svg:font-family=\"&apos;Noto Sans&apos;\"/></office:font-face-decls>"
      "<office:styles><style:style style:name=\"Anna_20_Berg\" style:display-name=\"Anna Berg\" "
      "style:family=\"paragraph\"><style:text-properties style:font-name=\"DejaVu Sans\" "
      "style:font-name-asian=\"Noto Sans\"/></style:style></office:styles><office:body><office:text>"
      "<text:p text:style-name=\"Anna_20_Berg\">Dear Anna Berg, thank you for your letter.</text:p>"
      "</office:text></office:body></office:document-content>";
  Engine engine(tw::test::TEST_KEY);
  SharedEngine shared(engine);
  legacy::Context ctx(shared);
  FileState st;
  ctx.set_dry(true);
  redact_xml(xml, ctx, st);
  ctx.begin_real_pass();
  std::string out = redact_xml(xml, ctx, st);
  // Declaration and reference are both checked, because a font renamed in just one of them would
  // no longer be found by the style that uses it.
  for (const char* kept : {"style:name=\"DejaVu Sans\"", "style:name=\"Noto Sans\"", "style:font-name=\"DejaVu Sans\"",
                           "style:font-name-asian=\"Noto Sans\""})
    EXPECT_NE(out.find(kept), std::string::npos) << kept << "\n" << out;
  // Searching for "Anna" alone covers "Anna Berg" as well as "Anna_20_Berg", so a forgotten
  // reference to the old style name fails too.
  EXPECT_EQ(out.find("Anna"), std::string::npos) << out;
}

TEST(OdfCells, TypedCellsFollowTheirRedactedDisplay) {
  // The date is listed exactly as the cell shows it. The stored value 1980-03-04T10:30:00 is not
  // listed and must change by following the display.
  tw::test::ListEngine engine({{U"04.03.1980", "DATE_OF_BIRTH"}, {U"Anna Berg", "PERSON"}});
  SharedEngine shared(engine);
  legacy::Context ctx(shared);
  FileState st;
  std::string xml = test::sheet_doc(
      "<table:table table:name=\"S\"><table:table-row><table:table-cell office:value-type=\"date\" "
      "office:date-value=\"1980-03-04T10:30:00\"><text:p>04.03.1980</text:p></table:table-cell>"
      "<table:table-cell office:value-type=\"currency\" office:currency=\"EUR\" office:value=\"1234.5\">"
      "<text:p>1,234.50 (Anna Berg)</text:p></table:table-cell></table:table-row></table:table>");
  ctx.set_dry(true);
  redact_xml(xml, ctx, st);
  ctx.begin_real_pass();
  // The nodes collected below point into this document, so doc has to live until the last check.
  office::Doc doc = office::parse_xml(redact_xml(xml, ctx, st));
  ASSERT_TRUE(doc);
  std::vector<xmlNode*> cells;
  walk(xmlDocGetRootElement(doc.get()), [&](xmlNode* n) {
    if (is(n, "table:table-cell")) cells.push_back(n);
    return true;
  });
  // The checks below index both cells, so a wrong count must end the test here.
  ASSERT_EQ(cells.size(), 2u);
  std::string shown = to_utf8(cell_text(cells[0])), value = to_utf8(attr_of(cells[0], "office:date-value").value_or(U""));
  EXPECT_NE(shown, "04.03.1980");
  ASSERT_TRUE(parse_date("%d.%m.%Y", shown)) << shown;
  // The new display, read as day.month.year, must give the date part of the stored value, and the
  // time 10:30:00 must come through unchanged.
  EXPECT_EQ(iso_text(*parse_date("%d.%m.%Y", shown)) + "T10:30:00", value);
  EXPECT_EQ(to_utf8(cell_text(cells[1])).find("Anna Berg"), std::string::npos);
  EXPECT_EQ(attr_of(cells[1], "office:value-type"), U"string");
  // A string cell that kept its amount or currency would still carry 1234.5 beside the redacted
  // text, so both attributes have to be gone.
  for (const char* gone : {"office:value", "office:currency"}) EXPECT_FALSE(attr_of(cells[1], gone)) << gone;
}

TEST(OdfCells, CellContextReadsLabelsAndHeader) {
  // The prefix joins the row's label and the column's header in front of the value, and the
  // header's own colon is not doubled. The fallback is the header alone, for a reading without the
  // label, and labels names what the prefix used.
  auto [prefix, fallback, labels] = cell_context({U"Brightwater Ltd"}, U"Phone:", U"+44 20 7946 0000");
  EXPECT_EQ(prefix, U"Brightwater Ltd, Phone: ");
  EXPECT_EQ(fallback, U"Phone: ");
  EXPECT_EQ(labels, std::vector<std::u32string>{U"Brightwater Ltd"});
  // For a plain note the row's label is left out. The prefix is then already the header alone, so
  // there is no fallback and the list of labels is empty.
  auto [p2, f2, l2] = cell_context({U"Brightwater Ltd"}, U"Note", U"see below");
  EXPECT_EQ(p2, U"Note: ");
  EXPECT_FALSE(f2);
  EXPECT_TRUE(l2.empty());
  // Without a header the labels have to serve. The code and the empty cell are dropped, "Kim:"
  // loses its colon and gets one back in the prefix, and there is no fallback as there is no
  // header to fall back on.
  auto [p3, f3, l3] = cell_context({U"AB-1234", U"", U"Kim:"}, std::nullopt, U"Room 4");
  EXPECT_EQ(p3, U"Kim: ");
  EXPECT_FALSE(f3);
  EXPECT_EQ(l3, std::vector<std::u32string>{U"Kim"});
}

TEST(OdfCells, TypedValuesFollowTheirDisplayOrTurnToText) {
  struct Case {
    std::string name, cell, kind, old_text, new_text;
    bool fixed;
    std::string attr, want;
    std::optional<std::string> form = std::nullopt;  // the date form the cell is known to show
  };
  // A date follows only if the old display agrees with the stored date, so "05.03.1980" over
  // 1980-03-04 is refused. The form settles ambiguous text: "07/05/1971" becomes 1971-05-07 with
  // the day first and 1971-07-05 with the month first. For numbers, "-1,234 €" to "-5,678 €" gives
  // -5678, while a decimal point, a fifth digit or a time is refused.
  std::vector<Case> cases = {
      {"birth date with a time", "office:date-value=\"1980-03-04T10:30:00\"", "date", "04.03.1980", "17.11.1975",
       true, "office:date-value", "1975-11-17T10:30:00"},
      {"date in words", "office:date-value=\"1980-03-04\"", "date", "March 4, 1980", "June 9, 1971", true,
       "office:date-value", "1971-06-09"},
      {"date whose display is another date", "office:date-value=\"1980-03-04\"", "date", "05.03.1980", "01.01.1970",
       false, "", ""},
      {"day-first date whose day is its month", "office:date-value=\"1969-05-05\"", "date", "05/05/1969",
       "07/05/1971", true, "office:date-value", "1971-05-07", "%d/%m/%Y"},
      {"the same in a month-first column", "office:date-value=\"1969-05-05\"", "date", "05/05/1969", "07/05/1971",
       true, "office:date-value", "1971-07-05", "%m/%d/%Y"},
      {"account number", "office:value=\"12345678\"", "float", "12345678", "87654321", true, "office:value",
       "87654321"},
      {"negative amount keeps its sign", "office:value=\"-1234\"", "currency", "-1,234 \xE2\x82\xAC",
       "-5,678 \xE2\x82\xAC", true, "office:value", "-5678"},
      {"currency with a decimal point", "office:value=\"1234.5\"", "currency", "1,234.50", "9,876.50", false, "", ""},
      {"digits of another length", "office:value=\"1234\"", "float", "1234", "12345", false, "", ""},
      {"time", "office:time-value=\"PT10H\"", "time", "10:00", "11:00", false, "", ""},
  };
  for (const Case& c : cases) {
    std::string xml = "<table:table-cell" + NS + " office:value-type=\"" + c.kind + "\" " + c.cell + "/>";
    office::Doc doc = office::parse_xml(xml);
    xmlNode* cell = xmlDocGetRootElement(doc.get());
    // old_text is what the cell showed before and new_text what it shows now; the cell's own text
    // is empty here, so fix_value has to work from these arguments and the attributes.
    EXPECT_EQ(fix_value(cell, c.kind, from_utf8(c.old_text), from_utf8(c.new_text), c.form), c.fixed) << c.name;
    // Just a value that was fixed has an attribute to compare. For a refusal the return value is
    // the whole expectation.
    if (c.fixed) EXPECT_EQ(to_utf8(attr_of(cell, c.attr).value_or(U"")), c.want) << c.name;
  }
}

TEST(OdfCells, StringCellLosesEveryTypedValue) {
  // The cell carries its type and its value twice, under the office and the calcext prefix, and a
  // formula as well. Any of them left behind could bring the old amount back or contradict the
  // text.
  std::string xml = "<table:table-cell" + NS +
                    " office:value-type=\"currency\" calcext:value-type=\"currency\" office:currency=\"EUR\" "
                    "office:value=\"1234.5\" calcext:value=\"1\" table:formula=\"of:=[.A1]\" table:style-name=\"ce1\"/>";
  office::Doc doc = office::parse_xml(xml);
  xmlNode* cell = xmlDocGetRootElement(doc.get());
  to_string_cell(cell);
  EXPECT_EQ(attr_of(cell, "office:value-type"), U"string");
  // The second type attribute is changed to string and not removed, so both prefixes name the same
  // type.
  EXPECT_EQ(attr_of(cell, "calcext:value-type"), U"string");
  for (const char* gone : {"office:value", "office:currency", "calcext:value", "table:formula"})
    EXPECT_FALSE(attr_of(cell, gone)) << gone;
  // The style says how the cell looks and holds no value, so it must survive the change of type.
  EXPECT_EQ(attr_of(cell, "table:style-name"), U"ce1");
}

}  // namespace
}  // namespace tw::odf
