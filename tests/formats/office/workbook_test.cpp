// Workbooks made by an office suite, redacted in place: an untouched workbook
// comes back byte for byte; in a staff list every personal cell (names,
// e-mail, phone, a date of birth stored as a date) takes its stand-in, the
// same one wherever the value recurs, while salaries and departments stay;
// a staff list saved from delimited text takes the stand-ins of that text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "app/format_handlers.h"
#include "core/text.h"
#include "formats/office/formula_names.h"
#include "formats/office/handler.h"
#include "formats/office/package.h"
#include "formats/office/value_formats.h"
#include "formats/zip/zip.h"
#include "tests/formats/zip/zip_members.h"
#include "run/pipeline.h"
#include "run/registry.h"
#include "tests/formats/office/zip_fixtures.h"
#include "tests/formats/thread_copies.h"
#include "tests/run/helpers.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

using test::read_file;
using namespace office;
using test::zip_of;

fs::path fixture(const std::string& name) { return fs::path(OFFICE_FIXTURES) / name; }

using test::members;

// The stored value of a cell, by its reference.
std::string cell_value(const std::string& sheet, const std::string& ref) {
  size_t at = sheet.find("<c r=\"" + ref + "\"");
  if (at == std::string::npos) return "";
  size_t v = sheet.find("<v>", at);
  size_t close = sheet.find("</c>", at);
  if (v == std::string::npos || v > close) return "";
  return sheet.substr(v + 3, sheet.find("</v>", v) - v - 3);
}

void swap(std::string& text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
}

const std::vector<std::pair<std::u32string, std::string>> VALUES = {
    {U"Anna Berg", "PERSON"},
    {U"Tomas Lindqvist", "PERSON"},
    {U"anna.berg@example.org", "EMAIL_ADDRESS"},
    {U"tomas.l@example.org", "EMAIL_ADDRESS"},
    {U"+46 70 123 45 67", "PHONE"},
    {U"12/03/1985", "DATE_OF_BIRTH"},
};

class WorkbookTest : public ::testing::Test {
 protected:
  WorkbookTest() : engine(VALUES), shared(engine) {}
  FileStats run(const std::string& name) { return process_office(fixture(name), dir / "out" / name, shared, nullptr); }
  std::string out(const std::string& name) { return read_file(dir / "out" / name); }

  test::Scratch dir;
  test::ListEngine engine;
  SharedEngine shared;
};

TEST_F(WorkbookTest, AWorkbookWithNothingToReplaceComesBackByteForByte) {
  FileStats s = run("plainbook.xlsx");
  EXPECT_EQ(s.status, FileStatus::ok) << s.message.value_or("");
  EXPECT_EQ(s.replacements, 0);
  EXPECT_TRUE(out("plainbook.xlsx") == read_file(fixture("plainbook.xlsx")));
}

TEST_F(WorkbookTest, PersonalCellsTakeTheirStandInsAndOtherCellsStay) {
  FileStats s = run("staff.xlsx");
  auto before = members(read_file(fixture("staff.xlsx")));
  auto after = members(out("staff.xlsx"));
  std::string sst = after["xl/sharedStrings.xml"];
  for (const auto& [value, type] : VALUES) {
    if (type == "DATE_OF_BIRTH") continue;
    EXPECT_EQ(sst.find(to_utf8(value)), std::string::npos) << to_utf8(value);
    EXPECT_NE(sst.find(to_utf8(shared.replace_value(value, type))), std::string::npos) << to_utf8(value);
  }
  for (const char* kept : {"Finance", "Logistics", "Department", "Salary", "Date of birth"})
    EXPECT_NE(sst.find(kept), std::string::npos) << kept;

  // A recurring value is one shared item: both rows show the same stand-in.
  std::string sheet = after["xl/worksheets/sheet1.xml"];
  EXPECT_EQ(cell_value(sheet, "A2"), cell_value(sheet, "A4"));
  // Salaries keep their numbers; a date of birth is still a date serial of
  // its format, now the stand-in's day: the one detection found, and the one
  // it did not, which its column in a person's row replaces whole.
  EXPECT_EQ(cell_value(sheet, "E2"), "52000");
  EXPECT_EQ(cell_value(sheet, "E3"), "48500");
  std::string dob = cell_value(sheet, "D2");
  ASSERT_FALSE(dob.empty());
  EXPECT_NE(dob, "31118");
  DateTokens tokens = *date_tokens(U"DD/MM/YYYY");
  auto date = serial_to_date(from_utf8(dob), BASE_1900);
  ASSERT_TRUE(date);
  EXPECT_EQ(render_date(tokens, *date), shared.replace_value(U"12/03/1985", "DATE_OF_BIRTH"));
  auto other = serial_to_date(from_utf8(cell_value(sheet, "D3")), BASE_1900);
  ASSERT_TRUE(other);
  EXPECT_EQ(render_date(tokens, *other), shared.replace_value(U"02/11/1979", "DATE_OF_BIRTH"));
  // The phone detection missed is replaced by its column too.
  EXPECT_EQ(sst.find("+46 70 765 43 21"), std::string::npos);
  EXPECT_EQ(s.status, FileStatus::ok) << s.message.value_or("");
  EXPECT_EQ(after["xl/styles.xml"], before["xl/styles.xml"]);
}

TEST_F(WorkbookTest, ASheetNamedForAPersonIsRenamedInItsFormulasAndDefinedNames) {
  FileStats s = run("staff.xlsx");
  EXPECT_EQ(s.status, FileStatus::ok) << s.message.value_or("");
  auto after = members(out("staff.xlsx"));
  std::string stand_in = to_utf8(quote_sheet(shared.replace_value(U"Anna Berg", "PERSON")));
  std::string book = after["xl/workbook.xml"];
  EXPECT_EQ(book.find("Anna Berg"), std::string::npos) << book;
  EXPECT_NE(book.find("name=\"" + to_utf8(shared.replace_value(U"Anna Berg", "PERSON")) + "\""), std::string::npos) << book;
  auto unquoted = [](std::string t) {
    size_t at = 0;
    while ((at = t.find("&apos;", at)) != std::string::npos) t.replace(at, 6, "'");
    return t;
  };
  // The defined name keeps its own name and points at the renamed sheet.
  EXPECT_NE(unquoted(book).find("name=\"Reviewer\" vbProcedure=\"false\">" + stand_in + "!$A$1<"), std::string::npos)
      << book;
  std::string sheet = unquoted(after["xl/worksheets/sheet2.xml"]);
  EXPECT_NE(sheet.find(">" + stand_in + "!A1*2</f>"), std::string::npos) << sheet;
}

// The column rules decide whole cells; when they fail the file's record says
// so, and the cells are still redacted one by one.
TEST_F(WorkbookTest, AFailureOfTheColumnRulesIsTheFilesWarning) {
  office::OfficeEngine e;
  e.plan = [this](std::u32string_view text) { return shared.plan(text); };
  // Only the column rules ask for the stand-in of a whole date of birth.
  e.replace_value = [this](std::u32string_view v, std::string_view t) -> std::u32string {
    if (t == "DATE_OF_BIRTH") throw std::runtime_error("no stand-in");
    return shared.replace_value(v, t);
  };
  office::PackageEnv env{e, {}, {}};
  office::Tally tally;
  std::string data = read_file(fixture("staff.xlsx"));
  std::string outb = office::redact_package(data, env, tally);
  ASSERT_EQ(tally.warnings.size(), 1u);
  EXPECT_EQ(tally.warnings[0], "the table columns could not be read as a whole; cells were redacted one by one");
  std::string sst = members(outb)["xl/sharedStrings.xml"];
  EXPECT_EQ(sst.find("Anna Berg"), std::string::npos);
  EXPECT_NE(sst.find("Finance"), std::string::npos);
}

// A defined name holding a person is renamed to a valid name, and formulas
// that use it follow; a built-in name stays.
TEST_F(WorkbookTest, DefinedNamesHoldingAPersonAreRenamedWithTheirUses) {
  auto book = members(read_file(fixture("staff.xlsx")));
  swap(book["xl/workbook.xml"], "name=\"Reviewer\"", "name=\"Anna_Berg\"");
  swap(book["xl/worksheets/sheet2.xml"], "&apos;Anna Berg&apos;!A1*2", "Anna_Berg*2+SUM(Anna_Berg_2)");
  test::write_file(dir / "names.xlsx", zip_of(book));
  FileStats s = process_office(dir / "names.xlsx", dir / "out" / "names.xlsx", shared, nullptr);
  EXPECT_EQ(s.status, FileStatus::ok) << s.message.value_or("");
  auto after = members(out("names.xlsx"));
  std::u32string fake = shared.replace_value(U"Anna Berg", "PERSON");
  std::string renamed;
  for (char32_t c : fake) renamed += c == U' ' ? std::string("_") : to_utf8(std::u32string(1, c));
  EXPECT_NE(after["xl/workbook.xml"].find("name=\"" + renamed + "\""), std::string::npos) << after["xl/workbook.xml"];
  EXPECT_EQ(after["xl/workbook.xml"].find("Anna"), std::string::npos);
  // Another name that merely begins like it is not touched.
  EXPECT_NE(after["xl/worksheets/sheet2.xml"].find(">" + renamed + "*2+SUM(Anna_Berg_2)</f>"), std::string::npos)
      << after["xl/worksheets/sheet2.xml"];
}

// A defined name holding a name the workbook taught (written small, which
// detection alone misses) is renamed with every formula using it; the suite's
// own names and names holding no one stay.
TEST_F(WorkbookTest, DefinedNamesFollowTheNamesTheWorkbookLearned) {
  auto book = members(read_file(fixture("staff.xlsx")));
  swap(book["xl/workbook.xml"],
       "<definedName function=\"false\" hidden=\"false\" name=\"Reviewer\" vbProcedure=\"false\">&apos;Anna "
       "Berg&apos;!$A$1</definedName>",
       "<definedName name=\"anna_berg_bonus\">Staff!$B$2</definedName>"
       "<definedName name=\"_xlnm.Print_Area\" localSheetId=\"0\">Staff!$A$1:$C$9</definedName>"
       "<definedName name=\"Budget_2024\">Staff!$C$2</definedName>"
       "<definedName name=\"PayAnnaBerg\">Staff!$C$3</definedName>");
  swap(book["xl/worksheets/sheet2.xml"], "&apos;Anna Berg&apos;!A1*2",
       "SUM(anna_berg_bonus)+ANNA_BERG_BONUS+Budget_2024+PayAnnaBerg");
  test::write_file(dir / "learned.xlsx", zip_of(book));
  FileStats s = process_office(dir / "learned.xlsx", dir / "out" / "learned.xlsx", shared, nullptr);
  EXPECT_EQ(s.status, FileStatus::ok) << s.message.value_or("");
  auto after = members(out("learned.xlsx"));
  const std::string& wb = after["xl/workbook.xml"];
  EXPECT_EQ(to_utf8(to_lower(from_utf8(wb))).find("berg"), std::string::npos) << wb;
  EXPECT_NE(wb.find("name=\"_xlnm.Print_Area\""), std::string::npos) << wb;
  EXPECT_NE(wb.find("name=\"Budget_2024\""), std::string::npos) << wb;
  size_t at = wb.find("\">Staff!$B$2<");
  ASSERT_NE(at, std::string::npos) << wb;
  size_t open = wb.rfind("name=\"", at) + 6;
  std::string renamed = wb.substr(open, at - open);
  EXPECT_TRUE(renamed.ends_with("_bonus")) << renamed;
  // A CamelCase name runs the learned name into its words.
  std::u32string fake = shared.replace_value(U"Anna Berg", "PERSON");
  std::erase(fake, U' ');
  std::string camel = "Pay" + to_utf8(fake);
  EXPECT_NE(wb.find("name=\"" + camel + "\">Staff!$C$3<"), std::string::npos) << wb;
  EXPECT_NE(after["xl/worksheets/sheet2.xml"].find(">SUM(" + renamed + ")+" + renamed + "+Budget_2024+" + camel + "</f>"),
            std::string::npos)
      << after["xl/worksheets/sheet2.xml"];
}

// A table whose header cell takes a stand-in keeps its column named exactly
// as the cell, and structured references follow the column.
TEST_F(WorkbookTest, TableColumnsFollowTheirHeaderCells) {
  auto book = members(read_file(fixture("staff.xlsx")));
  swap(book["xl/sharedStrings.xml"], "<t xml:space=\"preserve\">Department</t>", "<t xml:space=\"preserve\">Tomas Lindqvist</t>");
  swap(book["xl/worksheets/sheet1.xml"], "</worksheet>", "<tableParts count=\"1\"><tablePart r:id=\"rId1\"/></tableParts></worksheet>");
  book["xl/worksheets/_rels/sheet1.xml.rels"] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/table\" "
      "Target=\"../tables/table1.xml\"/></Relationships>";
  book["xl/tables/table1.xml"] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<table xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "id=\"1\" name=\"People\" displayName=\"People\" ref=\"A1:F4\"><tableColumns count=\"6\">"
      "<tableColumn id=\"1\" name=\"Name\"/><tableColumn id=\"2\" name=\"Email\"/><tableColumn id=\"3\" name=\"Phone\"/>"
      "<tableColumn id=\"4\" name=\"Date of birth\"/><tableColumn id=\"5\" name=\"Salary\"/>"
      "<tableColumn id=\"6\" name=\"Tomas Lindqvist\"/></tableColumns></table>";
  swap(book["xl/worksheets/sheet2.xml"], "&apos;Anna Berg&apos;!A1*2", "COUNTA(People[Tomas Lindqvist])");
  test::write_file(dir / "table.xlsx", zip_of(book));
  FileStats s = process_office(dir / "table.xlsx", dir / "out" / "table.xlsx", shared, nullptr);
  EXPECT_EQ(s.status, FileStatus::ok) << s.message.value_or("");
  auto after = members(out("table.xlsx"));
  std::string fake = to_utf8(shared.replace_value(U"Tomas Lindqvist", "PERSON"));
  EXPECT_NE(after["xl/sharedStrings.xml"].find(">" + fake + "<"), std::string::npos);
  EXPECT_NE(after["xl/tables/table1.xml"].find("name=\"" + fake + "\""), std::string::npos) << after["xl/tables/table1.xml"];
  EXPECT_NE(after["xl/tables/table1.xml"].find("name=\"Salary\""), std::string::npos);
  EXPECT_NE(after["xl/worksheets/sheet2.xml"].find("COUNTA(People[" + fake + "])"), std::string::npos)
      << after["xl/worksheets/sheet2.xml"];
}

// The program's registry hands every workbook form to the office handler,
// and a shared-string index out of range leaves its cell unread, never a crash.
TEST_F(WorkbookTest, TheProgramReadsWorkbooksOfEveryForm) {
  Registry registry;
  install_format_handlers(registry);
  auto book = members(read_file(fixture("staff.xlsx")));
  swap(book["xl/worksheets/sheet1.xml"], "<c r=\"F4\" s=\"0\" t=\"s\"><v>13</v>", "<c r=\"F4\" s=\"0\" t=\"s\"><v>999999</v>");
  for (const char* ext : {".xlsx", ".xlsm", ".xltx", ".xltm"}) {
    FormatHandler* handler = registry.handler_for(ext);
    ASSERT_NE(handler, nullptr) << ext;
    EXPECT_EQ(handler->name(), "office");
    fs::path src = dir / (std::string("staff") + ext);
    test::write_file(src, zip_of(book));
    FileStats s = registry.process(*handler, src, dir / "out" / src.filename(), shared);
    EXPECT_EQ(s.status, FileStatus::ok) << ext << " " << s.message.value_or("");
    EXPECT_EQ(members(read_file(dir / "out" / src.filename()))["xl/sharedStrings.xml"].find("Anna Berg"), std::string::npos);
  }
}

// A small workbook of inline-string cells, written by hand.
std::string inline_book(const std::vector<std::vector<std::string>>& rows) {
  std::string sheet =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
  for (size_t r = 0; r < rows.size(); ++r) {
    sheet += "<row r=\"" + std::to_string(r + 1) + "\">";
    for (size_t c = 0; c < rows[r].size(); ++c)
      sheet += "<c r=\"" + std::string(1, static_cast<char>('A' + c)) + std::to_string(r + 1) + "\" t=\"inlineStr\"><is><t>" +
               rows[r][c] + "</t></is></c>";
    sheet += "</row>";
  }
  sheet += "</sheetData></worksheet>";
  auto parts = test::one_sheet_book_parts();
  parts["xl/worksheets/sheet1.xml"] = sheet;
  return zip_of(parts);
}

// A workbook of 200,000 cells is planned on all the run's file threads, and
// its copy is the same with one file thread and with four.
TEST(WorkbookThreads, AWorkbookOf200000CellsGivesTheSameBytesWithOneAndFourFileThreads) {
  const auto& first = test::STAFF_FIRST;
  const auto& last = test::STAFF_LAST;
  test::ListEngine engine = test::staff_engine();
  std::vector<std::vector<std::string>> rows = {
      {"Name", "Manager", "Note", "Email", "Phone", "Department", "Office", "Salary", "Started", "Code"}};
  for (int r = 1; r < 20000; ++r) {
    std::string name = std::string(first[r % 10]) + " " + last[(r / 10) % 10];
    std::string manager = std::string(first[(r / 7) % 10]) + " " + last[(r / 3) % 10];
    std::string mail = std::string(first[r % 10]) + "." + std::to_string(r) + "@example.org";
    rows.push_back({name, manager, "Called " + name + " about order " + std::to_string(r * 7) + ", see " + manager,
                    mail, "+46 70 " + std::to_string(1000000 + r * 13), r % 3 ? "Finance" : "Sales",
                    "Floor " + std::to_string(r % 9), std::to_string(30000 + r), "2019-0" + std::to_string(1 + r % 9) + "-1" + std::to_string(r % 10),
                    "K-" + std::to_string(r)});
  }
  test::Scratch dir;
  test::write_file(dir / "Src" / "staff.xlsx", inline_book(rows));
  std::vector<std::string> copies = test::copies_on_one_and_four_threads(dir, "Src", "staff.xlsx", engine);
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_TRUE(copies[0] == copies[1]);
  std::string sheet = members(copies[1])["xl/worksheets/sheet1.xml"];
  EXPECT_EQ(sheet.find("Tomas Lindqvist"), std::string::npos);
  EXPECT_NE(sheet.find("Finance"), std::string::npos);
}

// A column of people has the name detection missed completed; a sheet that
// lists months keeps "Mar" and "Apr", which detection read as names.
TEST(WorkbookColumns, NamesAreCompletedAndMonthsKept) {
  test::ListEngine engine({{U"Anna Berg", "PERSON"}, {U"Tomas Lindqvist", "PERSON"}, {U"Mar", "PERSON"}, {U"Apr", "PERSON"}});
  SharedEngine shared(engine);
  test::Scratch dir;
  test::write_file(dir / "in.xlsx", inline_book({{"Name", "Month"},
                                                 {"Anna Berg", "Mar"},
                                                 {"Tomas Lindqvist", "Apr"},
                                                 {"Anna Berg", "Mar"},
                                                 {"Jonas Ekdahl", "Apr"}}));
  FileStats s = process_office(dir / "in.xlsx", dir / "out.xlsx", shared, nullptr);
  EXPECT_EQ(s.status, FileStatus::ok) << s.message.value_or("");
  std::string sheet = members(read_file(dir / "out.xlsx"))["xl/worksheets/sheet1.xml"];
  EXPECT_EQ(sheet.find("Jonas Ekdahl"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find(to_utf8(shared.replace_value(U"Jonas Ekdahl", "PERSON"))), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("<t>Mar</t>"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("<t>Apr</t>"), std::string::npos) << sheet;
  EXPECT_EQ(sheet.find("Anna Berg"), std::string::npos) << sheet;
}

// A header of several words names its column, as in the same table saved
// as delimited text: "Billing Street" and "Shipping City" stay while the
// addresses under them leave.
TEST(WorkbookColumns, HeadersOfSeveralWordsKeepTheirLabelWords) {
  test::ListEngine engine({{U"Anna Berg", "PERSON"}, {U"Kim Lee", "PERSON"}, {U"Billing Street", "STREET_ADDRESS"},
                           {U"Shipping City", "CITY"}, {U"12 Oak Lane", "STREET_ADDRESS"},
                           {U"4 Elm Road", "STREET_ADDRESS"}, {U"Kellbridge", "CITY"}});
  SharedEngine shared(engine);
  test::Scratch dir;
  test::write_file(dir / "in.xlsx", inline_book({{"Name", "Billing Street", "Shipping City"},
                                                 {"Anna Berg", "12 Oak Lane", "Kellbridge"},
                                                 {"Kim Lee", "4 Elm Road", "Kellbridge"}}));
  FileStats s = process_office(dir / "in.xlsx", dir / "out.xlsx", shared, nullptr);
  ASSERT_EQ(s.status, FileStatus::ok) << s.message.value_or("");
  std::string sheet = members(read_file(dir / "out.xlsx"))["xl/worksheets/sheet1.xml"];
  for (const char* kept : {"<t>Billing Street</t>", "<t>Shipping City</t>", "<t>Name</t>"})
    EXPECT_NE(sheet.find(kept), std::string::npos) << kept << "\n" << sheet;
  for (const char* gone : {"Anna Berg", "12 Oak Lane", "4 Elm Road", "Kellbridge"})
    EXPECT_EQ(sheet.find(gone), std::string::npos) << gone << "\n" << sheet;
}

// A four- or five-digit staff number stored as a number leaves with its
// person, as it does from the same table saved as text; short numbers under
// other headers (an extension, a year) stay.
TEST(WorkbookColumns, ShortStaffNumbersStoredAsNumbersLeave) {
  test::ListEngine engine({{U"Anna Berg", "PERSON"}, {U"Tomas Lindqvist", "PERSON"}, {U"Kim Lee", "PERSON"}});
  SharedEngine shared(engine);
  test::Scratch dir;
  auto text = [](const std::string& ref, const std::string& t) {
    return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + t + "</t></is></c>";
  };
  auto number = [](const std::string& ref, const std::string& v) { return "<c r=\"" + ref + "\"><v>" + v + "</v></c>"; };
  std::string sheet = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<worksheet xmlns=\"http://schemas.openxmlformats.org/"
                      "spreadsheetml/2006/main\"><sheetData><row r=\"1\">" +
                      text("A1", "Staff no") + text("B1", "Name") + text("C1", "Extension") + text("D1", "Joined") +
                      "</row>";
  const char* names[] = {"Anna Berg", "Tomas Lindqvist", "Kim Lee"};
  for (int i = 0; i < 3; ++i) {
    std::string r = std::to_string(i + 2);
    sheet += "<row r=\"" + r + "\">" + number("A" + r, std::to_string(40117 + i)) + text("B" + r, names[i]) +
             number("C" + r, std::to_string(2231 + i)) + number("D" + r, std::to_string(2017 + i)) + "</row>";
  }
  sheet += "</sheetData></worksheet>";
  auto parts = test::one_sheet_book_parts();
  parts["xl/worksheets/sheet1.xml"] = sheet;
  test::write_file(dir / "in.xlsx", zip_of(parts));
  FileStats s = process_office(dir / "in.xlsx", dir / "out.xlsx", shared, nullptr);
  ASSERT_EQ(s.status, FileStatus::ok) << s.message.value_or("");
  std::string out = members(read_file(dir / "out.xlsx"))["xl/worksheets/sheet1.xml"];
  for (int i = 0; i < 3; ++i) {
    std::string r = std::to_string(i + 2);
    std::string staff = cell_value(out, "A" + r);
    EXPECT_NE(staff, std::to_string(40117 + i)) << out;
    EXPECT_EQ(staff.size(), 5u) << out;
    EXPECT_EQ(cell_value(out, "C" + r), std::to_string(2231 + i)) << out;
    EXPECT_EQ(cell_value(out, "D" + r), std::to_string(2017 + i)) << out;
  }
}

// In a key and value sheet a company named as a party keeps its phone; a
// person named as a party does not.
TEST(WorkbookColumns, ACompanyPartyKeepsItsDetails) {
  test::ListEngine engine({{U"+1 555 0100", "PHONE"}, {U"+1 555 0199", "PHONE"}, {U"Anna Berg", "PERSON"}});
  SharedEngine shared(engine);
  test::Scratch dir;
  test::write_file(dir / "in.xlsx", inline_book({{"Lender", "Northwind Supplies, LLC"},
                                                 {"Lender phone", "+1 555 0100"},
                                                 {"Borrower", "Anna Berg"},
                                                 {"Borrower phone", "+1 555 0199"}}));
  FileStats s = process_office(dir / "in.xlsx", dir / "out.xlsx", shared, nullptr);
  EXPECT_EQ(s.status, FileStatus::ok) << s.message.value_or("");
  std::string sheet = members(read_file(dir / "out.xlsx"))["xl/worksheets/sheet1.xml"];
  EXPECT_NE(sheet.find("+1 555 0100"), std::string::npos) << sheet;
  EXPECT_EQ(sheet.find("+1 555 0199"), std::string::npos) << sheet;
  EXPECT_EQ(sheet.find("Anna Berg"), std::string::npos) << sheet;
}

// A sheet laid out as an invoice: the firm's block at its top keeps its
// street, town and phone; the item rows end the block, so an address below
// them is replaced, and so is the same block under a person's name.
TEST(WorkbookColumns, ASheetLetterheadKeepsTheFirmsAddress) {
  test::ListEngine engine({{U"14 Quarry Road", "STREET_ADDRESS"}, {U"Marlow Ridge", "CITY"}, {U"97035", "ZIP"},
                           {U"(503) 555-0100", "PHONE"}, {U"41 Larkspur Lane", "STREET_ADDRESS"},
                           {U"12 Fern Road", "STREET_ADDRESS"}, {U"Dana Whitcombe", "PERSON"}});
  SharedEngine shared(engine);
  for (const char* top : {"Northwind Supplies LLC", "Dana Whitcombe"}) {
    SCOPED_TRACE(top);
    test::Scratch dir;
    test::write_file(dir / "in.xlsx", inline_book({{top},
                                                   {"14 Quarry Road"},
                                                   {"Marlow Ridge, OR 97035"},
                                                   {"Phone", "(503) 555-0100"},
                                                   {},
                                                   {"Item", "Hours", "Rate", "Site"},
                                                   {"Survey for Dana Whitcombe", "6", "80", "41 Larkspur Lane"},
                                                   {"12 Fern Road"}}));
    FileStats s = process_office(dir / "in.xlsx", dir / "out.xlsx", shared, nullptr);
    EXPECT_EQ(s.status, FileStatus::ok) << s.message.value_or("");
    std::string sheet = members(read_file(dir / "out.xlsx"))["xl/worksheets/sheet1.xml"];
    bool firm = std::string(top) != "Dana Whitcombe";
    for (const char* own : {"14 Quarry Road", "Marlow Ridge, OR 97035", "(503) 555-0100"})
      EXPECT_EQ(sheet.find(own) != std::string::npos, firm) << own << "\n" << sheet;
    for (const char* gone : {"41 Larkspur Lane", "12 Fern Road", "Dana Whitcombe"})
      EXPECT_EQ(sheet.find(gone), std::string::npos) << gone << "\n" << sheet;
  }
}

// Detection that reads a number as an account number only under an
// "Account" label, as the program's own does; elsewhere as an ID.
class AccountUnderItsLabel : public test::ListEngine {
 public:
  AccountUnderItsLabel() : ListEngine({{U"Dana Whitcombe", "PERSON"}}) {}
  std::vector<Span> detected(std::u32string_view text) override {
    std::vector<Span> out = ListEngine::detected(text);
    for (size_t at = text.find(U"40512377"); at != std::u32string_view::npos; at = text.find(U"40512377", at + 1))
      out.emplace_back(at, at + 8, text.find(U"Account: ") != std::u32string_view::npos ? "ACCOUNT_NUMBER" : "ID_NUMBER");
    std::sort(out.begin(), out.end(), [](const Span& a, const Span& b) { return a.start() < b.start(); });
    return out;
  }
};

// A pivot cache repeats its source column's values under the column's name:
// each is read under that name as the sheet's cell is under its header, so
// an account number gets one stand-in in both.
TEST(WorkbookColumns, PivotCacheValuesAreReadUnderTheirFieldsName) {
  AccountUnderItsLabel engine;
  SharedEngine shared(engine);
  test::Scratch dir;
  const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  std::map<std::string, std::string> parts = members(inline_book({{"Name", "Account"}, {"Dana Whitcombe", "40512377"}}));
  swap(parts["[Content_Types].xml"], "</Types>",
       "<Override PartName=\"/xl/pivotCache/pivotCacheDefinition1.xml\" ContentType=\"application/"
       "vnd.openxmlformats-officedocument.spreadsheetml.pivotCacheDefinition+xml\"/></Types>");
  swap(parts["xl/workbook.xml"], "</sheets>", "</sheets><pivotCaches><pivotCache cacheId=\"1\" r:id=\"rId9\"/></pivotCaches>");
  swap(parts["xl/_rels/workbook.xml.rels"], "</Relationships>",
       "<Relationship Id=\"rId9\" Type=\"" + rel + "/pivotCacheDefinition\" Target=\"pivotCache/pivotCacheDefinition1.xml\"/>"
       "</Relationships>");
  parts["xl/pivotCache/pivotCacheDefinition1.xml"] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<pivotCacheDefinition xmlns=\"" + main + "\" recordCount=\"1\">"
      "<cacheSource type=\"worksheet\"><worksheetSource ref=\"A1:B2\" sheet=\"List\"/></cacheSource><cacheFields count=\"2\">"
      "<cacheField name=\"Name\"><sharedItems><s v=\"Dana Whitcombe\"/></sharedItems></cacheField>"
      "<cacheField name=\"Account\"><sharedItems><s v=\"40512377\"/></sharedItems></cacheField>"
      "</cacheFields></pivotCacheDefinition>";
  test::write_file(dir / "in.xlsx", zip_of(parts));
  FileStats s = process_office(dir / "in.xlsx", dir / "out.xlsx", shared, nullptr);
  ASSERT_EQ(s.status, FileStatus::ok) << s.message.value_or("");
  auto after = members(read_file(dir / "out.xlsx"));
  const std::string stand_in = to_utf8(shared.replace_value(U"40512377", "ACCOUNT_NUMBER"));
  ASSERT_NE(stand_in, "40512377");
  EXPECT_NE(after["xl/worksheets/sheet1.xml"].find(">" + stand_in + "<"), std::string::npos) << after["xl/worksheets/sheet1.xml"];
  const std::string& cache = after["xl/pivotCache/pivotCacheDefinition1.xml"];
  EXPECT_NE(cache.find("<s v=\"" + stand_in + "\"/>"), std::string::npos) << cache;
  EXPECT_EQ(cache.find("Dana Whitcombe"), std::string::npos) << cache;
}

// A formula of 10,000 nested parentheses is rewritten in one pass.
TEST_F(WorkbookTest, DeeplyNestedFormulasAreRewritten) {
  auto book = members(read_file(fixture("staff.xlsx")));
  std::string deep = std::string(10000, '(') + "&apos;Anna Berg&apos;!A1" + std::string(10000, ')');
  swap(book["xl/worksheets/sheet2.xml"], "&apos;Anna Berg&apos;!A1*2", deep);
  test::write_file(dir / "deep.xlsx", zip_of(book));
  FileStats s = process_office(dir / "deep.xlsx", dir / "out" / "deep.xlsx", shared, nullptr);
  EXPECT_EQ(s.status, FileStatus::ok) << s.message.value_or("");
  std::string sheet = members(out("deep.xlsx"))["xl/worksheets/sheet2.xml"];
  std::string fake = to_utf8(quote_sheet(shared.replace_value(U"Anna Berg", "PERSON")));
  for (size_t at = 0; (at = sheet.find("&apos;", at)) != std::string::npos;) sheet.replace(at, 6, "'");
  EXPECT_NE(sheet.find(std::string(10000, '(') + fake + "!A1" + std::string(10000, ')')), std::string::npos);
}

// Header and footer codes keep their codes; a name between them is replaced,
// and an "&" of the text stays written as "&&".
TEST_F(WorkbookTest, HeaderAndFooterCodesKeepTheirCodes) {
  auto book = members(read_file(fixture("staff.xlsx")));
  swap(book["xl/worksheets/sheet2.xml"], "</worksheet>",
       "<headerFooter><oddHeader>&amp;L&amp;BAnna Berg&amp;B &amp;&amp; Co&amp;RPage &amp;P</oddHeader></headerFooter></worksheet>");
  test::write_file(dir / "hf.xlsx", zip_of(book));
  FileStats s = process_office(dir / "hf.xlsx", dir / "out" / "hf.xlsx", shared, nullptr);
  EXPECT_EQ(s.status, FileStatus::ok) << s.message.value_or("");
  std::string sheet = members(out("hf.xlsx"))["xl/worksheets/sheet2.xml"];
  std::string fake = to_utf8(shared.replace_value(U"Anna Berg", "PERSON"));
  EXPECT_NE(sheet.find("<oddHeader>&amp;L&amp;B" + fake + "&amp;B &amp;&amp; Co&amp;RPage &amp;P</oddHeader>"), std::string::npos)
      << sheet;
}

// A font is named inside the codes; the codes alone are never read as text,
// even where detection would take the font for something personal.
TEST_F(WorkbookTest, HeaderAndFooterCodesAloneStayAsWritten) {
  auto book = members(read_file(fixture("staff.xlsx")));
  const std::string hf = "<headerFooter><oddHeader>&amp;C&amp;&quot;DejaVu Serif,Book&quot;&amp;12&amp;A</oddHeader>"
                         "<oddFooter>&amp;C&amp;&quot;DejaVu Serif,Book&quot;&amp;12Page &amp;P</oddFooter></headerFooter>";
  swap(book["xl/worksheets/sheet2.xml"], "</worksheet>", hf + "</worksheet>");
  test::write_file(dir / "fonts.xlsx", zip_of(book));
  std::vector<std::pair<std::u32string, std::string>> values = VALUES;
  values.push_back({U"DejaVu Serif", "PERSON"});
  test::ListEngine fonts(values);
  SharedEngine fonts_shared(fonts);
  FileStats s = process_office(dir / "fonts.xlsx", dir / "out" / "fonts.xlsx", fonts_shared, nullptr);
  EXPECT_EQ(s.status, FileStatus::ok) << s.message.value_or("");
  std::string sheet = members(out("fonts.xlsx"))["xl/worksheets/sheet2.xml"];
  // A part written again writes quotation marks in text as they are.
  std::string plain = hf;
  for (size_t at; (at = plain.find("&quot;")) != std::string::npos;) plain.replace(at, 6, "\"");
  EXPECT_TRUE(sheet.find(hf) != std::string::npos || sheet.find(plain) != std::string::npos) << sheet;
}

// A chart part and a chart sheet print with header and footer codes of their
// own: the names between the codes are replaced, the codes stay.
TEST_F(WorkbookTest, ChartsKeepTheirHeaderAndFooterCodes) {
  auto book = members(read_file(fixture("staff.xlsx")));
  book["xl/charts/chart1.xml"] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\">"
      "<c:chart/><c:printSettings><c:headerFooter><c:oddHeader>&amp;C&amp;12Anna Berg&amp;R&amp;P</c:oddHeader>"
      "</c:headerFooter></c:printSettings></c:chartSpace>";
  book["xl/chartsheets/sheet1.xml"] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<chartsheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
      "<headerFooter><oddFooter>&amp;LTomas Lindqvist &amp;&amp; Co</oddFooter></headerFooter></chartsheet>";
  test::write_file(dir / "charts.xlsx", zip_of(book));
  FileStats s = process_office(dir / "charts.xlsx", dir / "out" / "charts.xlsx", shared, nullptr);
  EXPECT_EQ(s.status, FileStatus::ok) << s.message.value_or("");
  auto after = members(out("charts.xlsx"));
  std::string anna = to_utf8(shared.replace_value(U"Anna Berg", "PERSON"));
  std::string tomas = to_utf8(shared.replace_value(U"Tomas Lindqvist", "PERSON"));
  EXPECT_NE(after["xl/charts/chart1.xml"].find("<c:oddHeader>&amp;C&amp;12" + anna + "&amp;R&amp;P</c:oddHeader>"),
            std::string::npos)
      << after["xl/charts/chart1.xml"];
  EXPECT_NE(after["xl/chartsheets/sheet1.xml"].find("<oddFooter>&amp;L" + tomas + " &amp;&amp; Co</oddFooter>"),
            std::string::npos)
      << after["xl/chartsheets/sheet1.xml"];
}

// A workbook embedded in a document is redacted with it.
TEST_F(WorkbookTest, AnEmbeddedWorkbookIsRedactedInItsDocument) {
  auto doc = members(read_file(fixture("plain.docx")));
  zip::StringSink sink;
  {
    zip::Writer w(sink);
    for (const auto& [name, data] : doc) {
      zip::NewMember m;
      m.raw_name = name;
      w.add(m, data);
    }
    zip::NewMember m;
    m.raw_name = "word/embeddings/Microsoft_Excel_Worksheet.xlsx";
    w.add(m, read_file(fixture("staff.xlsx")));
    w.finish("");
  }
  test::write_file(dir / "in.docx", sink.bytes);
  FileStats s = process_office(dir / "in.docx", dir / "out" / "in.docx", shared, nullptr);
  EXPECT_EQ(s.status, FileStatus::ok) << s.message.value_or("");
  auto inner = members(members(out("in.docx"))["word/embeddings/Microsoft_Excel_Worksheet.xlsx"]);
  EXPECT_EQ(inner["xl/sharedStrings.xml"].find("Anna Berg"), std::string::npos);
  EXPECT_NE(inner["xl/sharedStrings.xml"].find("Finance"), std::string::npos);
}

// The texts of a workbook's shared strings, in order.
std::vector<std::string> shared_texts(const std::string& sst) {
  std::vector<std::string> out;
  for (size_t at = sst.find("<t"); at != std::string::npos; at = sst.find("<t", at + 1)) {
    if (sst[at + 2] != '>' && sst[at + 2] != ' ') continue;
    size_t open = sst.find('>', at) + 1;
    out.push_back(sst.substr(open, sst.find("</t>", open) - open));
  }
  return out;
}

// A staff list saved from delimited text by the office suite: surnames that
// detection reads as places ("England", "Wales") are still name parts under
// a Surname header, and every cell takes the stand-in the same cell takes in
// the delimited form.
TEST(NamePartColumns, WorkbookCellsTakeTheStandInsOfTheirCsvForm) {
  test::ListEngine engine({{U"Jack", "PERSON"},
                           {U"Paul", "PERSON"},
                           {U"Maria", "PERSON"},
                           {U"Hoffmann", "PERSON"},
                           {U"David", "PERSON"},
                           {U"Turner", "PERSON"},
                           {U"jack.england@example.com", "EMAIL_ADDRESS"},
                           {U"p.wales@example.com", "EMAIL_ADDRESS"},
                           {U"maria.hoffmann@example.com", "EMAIL_ADDRESS"},
                           {U"d.turner@example.com", "EMAIL_ADDRESS"}});
  SharedEngine shared(engine);
  Registry registry;
  install_format_handlers(registry);
  test::Scratch dir;
  for (const char* name : {"surnames.xlsx", "surnames.csv"}) {
    FileStats st = registry.process(*registry.handler_for(fs::path(name).extension().string()), fixture(name),
                                    dir / "out" / name, shared);
    ASSERT_EQ(st.status, FileStatus::ok) << name << " " << st.message.value_or("");
  }
  std::vector<std::string> csv_cells;
  std::string csv = read_file(dir / "out" / "surnames.csv");
  for (size_t at = 0; at < csv.size();) {
    size_t end = csv.find_first_of(",\n", at);
    if (end == std::string::npos) end = csv.size();
    std::string cell = csv.substr(at, end - at);
    if (std::find(csv_cells.begin(), csv_cells.end(), cell) == csv_cells.end()) csv_cells.push_back(cell);
    at = end + 1;
  }
  std::vector<std::string> book_cells = shared_texts(members(read_file(dir / "out" / "surnames.xlsx"))["xl/sharedStrings.xml"]);
  EXPECT_EQ(book_cells, csv_cells);
  for (const std::string& kept : {"England", "Wales"})
    EXPECT_EQ(std::find(book_cells.begin(), book_cells.end(), kept), book_cells.end()) << kept;
  EXPECT_NE(std::find(book_cells.begin(), book_cells.end(), "Surname"), book_cells.end());
}

std::string quote(const std::string& s) { return "'" + s + "'"; }

// The redacted workbook opens in the office suite: its first sheet as CSV
// shows the stand-ins, the kept values and none of the originals.
TEST_F(WorkbookTest, RedactedWorkbooksOpenInTheOfficeSuite) {
  if (std::system("command -v soffice >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "the office suite's core and Calc packages are needed";
  run("staff.xlsx");
  fs::path csv = dir / "csv";
  fs::create_directories(csv);
  std::string cmd = "cd " + quote((dir / "out").string()) + " && HOME=" + quote(dir.path().string()) +
                    " soffice --headless --convert-to csv --outdir " + quote(csv.string()) + " staff.xlsx >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  ASSERT_TRUE(fs::exists(csv / "staff.csv")) << "no Calc to open the workbook";
  std::string text = read_file(csv / "staff.csv");
  EXPECT_EQ(text.find("Anna Berg"), std::string::npos) << text;
  EXPECT_EQ(text.find("anna.berg@example.org"), std::string::npos) << text;
  EXPECT_NE(text.find(to_utf8(shared.replace_value(U"Anna Berg", "PERSON"))), std::string::npos) << text;
  // The suite writes dates in its own locale's order; the day is the stand-in's.
  std::u32string dob = shared.replace_value(U"12/03/1985", "DATE_OF_BIRTH");
  auto day = parse_date(*date_tokens(U"DD/MM/YYYY"), dob);
  ASSERT_TRUE(day);
  std::string us = to_utf8(render_date(*date_tokens(U"MM/DD/YYYY"), *day));
  EXPECT_TRUE(text.find(to_utf8(dob)) != std::string::npos || text.find(us) != std::string::npos) << text;
  EXPECT_NE(text.find("52000"), std::string::npos) << text;
  EXPECT_NE(text.find("Finance"), std::string::npos) << text;
}

}  // namespace
}  // namespace tw
