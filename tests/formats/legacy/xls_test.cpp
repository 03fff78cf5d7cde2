// Excel 97-2003 workbooks: records read from crafted streams (strings that
// cross CONTINUE records, cut and lying records, cells past the last column),
// the package model the conversion makes, and office-suite workbooks
// converted and redacted end to end with no planted value left.
#include <gtest/gtest.h>

#include <cstring>

#include "app/format_handlers.h"
#include "core/errors.h"
#include "core/text.h"
#include "formats/cfb/cfb.h"
#include "formats/legacy/biff.h"
#include "formats/legacy/xls.h"
#include "formats/legacy/xlsx_writer.h"
#include "formats/zip/zip.h"
#include "run/registry.h"
#include "tests/run/helpers.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

using test::read_file;
using test::write_file;
namespace biff = legacy::biff;
namespace xlsx = legacy::xlsx;

std::string le16(uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }
std::string f64(double v) {
  std::string out(8, '\0');
  std::memcpy(out.data(), &v, 8);
  return out;
}
std::string rec(uint16_t type, const std::string& body) { return le16(type) + le16(body.size()) + body; }
std::string bof(uint16_t kind, uint16_t version = 0x0600) {
  return rec(0x0809, le16(version) + le16(kind) + std::string(12, '\0'));
}
std::string eof() { return rec(0x000A, ""); }
// A compressed string with a 1- or 2-byte count.
std::string str8(const std::string& s, int count_bytes = 2) {
  return (count_bytes == 1 ? std::string(1, static_cast<char>(s.size())) : le16(s.size())) + '\0' + s;
}
std::string cell(uint16_t row, uint16_t col, uint16_t xf = 0) { return le16(row) + le16(col) + le16(xf); }

// A workbook stream: the globals, one BOUNDSHEET per sheet body, the sheets.
std::string stream(const std::string& globals, const std::vector<std::pair<std::string, std::string>>& sheets,
                   uint16_t version = 0x0600) {
  auto bound = [&](uint32_t pos, const std::string& name) {
    return rec(0x0085, le32(pos) + std::string(2, '\0') +
                           (version == 0x0600 ? str8(name, 1) : std::string(1, static_cast<char>(name.size())) + name));
  };
  size_t size = bof(5, version).size() + globals.size() + eof().size();
  for (const auto& [name, body] : sheets) size += bound(0, name).size();
  std::string head = bof(5, version) + globals, tail;
  for (const auto& [name, body] : sheets) {
    head += bound(static_cast<uint32_t>(size + tail.size()), name);
    tail += bof(0x10, version) + body + eof();
  }
  return head + eof() + tail;
}

const biff::Cell* cell_at(const biff::Sheet& s, uint16_t row, uint16_t col) {
  for (const auto& c : s.cells)
    if (c.row == row && c.col == col) return &c;
  return nullptr;
}

TEST(BiffStrings, SharedStringsSurviveContinueRecordsAndLyingCounts) {
  // "Berg" starts compressed and goes on as UTF-16 after the CONTINUE's own
  // flag byte; a rich and a phonetic string carry runs that are skipped; the
  // unique count claims far more strings than the bytes hold.
  std::string first = le32(9) + le32(1000000) + str8("Anna") + le16(4) + '\0' + "Be";
  std::string second = std::string("\x01r\0g\0", 5) + le16(3) + '\x08' + le16(1) + "Ann" + le32(0) +
                       le16(2) + '\x04' + le32(3) + "Bo" + "xyz";
  std::string sst = rec(0x00FC, first) + rec(0x003C, second);
  std::string sheet;
  for (uint16_t i = 0; i < 5; ++i) sheet += rec(0x00FD, cell(i, 0) + le32(i));
  biff::Workbook wb = biff::read_stream(stream(sst, {{"Staff", sheet}}));
  ASSERT_EQ(wb.sheets.size(), 1u);
  const auto& s = wb.sheets[0];
  std::vector<std::u32string> want = {U"Anna", U"Berg", U"Ann", U"Bo", U""};
  for (uint16_t i = 0; i < want.size(); ++i) {
    const biff::Cell* c = cell_at(s, i, 0);
    ASSERT_TRUE(c) << i;
    EXPECT_EQ(c->text, want[i]) << i;
  }
  // A cut table keeps the strings read before the cut.
  std::string cut = rec(0x00FC, le32(2) + le32(2) + str8("Anna") + le16(40) + '\0' + "Ber");
  biff::Workbook wb2 = biff::read_stream(stream(cut, {{"S", rec(0x00FD, cell(0, 0) + le32(0))}}));
  EXPECT_EQ(cell_at(wb2.sheets[0], 0, 0)->text, U"Anna");
}

TEST(BiffCells, EveryCellRecordGivesItsValue) {
  std::string sheet = rec(0x027E, cell(0, 0) + le32(3u << 2 | 2)) +             // integer 3
                      rec(0x027E, cell(0, 1) + le32(250u << 2 | 3)) +           // 250 / 100
                      rec(0x0203, cell(0, 2) + f64(1e15)) +                     // NUMBER
                      rec(0x0205, cell(0, 3) + '\x01' + '\x00') +               // TRUE
                      rec(0x0205, cell(0, 4) + '\x07' + '\x01') +               // #DIV/0!
                      rec(0x0201, cell(0, 5, 3)) +                              // blank with a format
                      rec(0x0204, cell(1, 0) + str8("=x")) +                    // LABEL
                      // MULRK from column 254: the entries past column 255 are dropped.
                      rec(0x00BD, le16(2) + le16(254) + le16(0) + le32(1u << 2 | 2) + le16(0) + le32(2u << 2 | 2) +
                                      le16(0) + le32(3u << 2 | 2) + le16(0) + le32(4u << 2 | 2) + le16(257)) +
                      // A formula with a text result answered by the STRING record after it.
                      rec(0x0006, cell(3, 0) + std::string("\0\0\0\0\0\0\xFF\xFF", 8) + le16(0) + le32(0) + le16(3) +
                                      std::string("\x1E\x05\x00", 3)) +
                      rec(0x0207, str8("Anna Berg")) + rec(0x0006, cell(3, 1) + f64(7) + le16(0) + le32(0) + le16(0));
  biff::Workbook wb = biff::read_stream(stream("", {{"S", sheet}}));
  const auto& s = wb.sheets[0];
  EXPECT_EQ(cell_at(s, 0, 0)->number, 3);
  EXPECT_EQ(cell_at(s, 0, 1)->number, 2.5);
  EXPECT_EQ(cell_at(s, 0, 2)->number, 1e15);
  EXPECT_EQ(cell_at(s, 0, 3)->kind, biff::CellKind::boolean);
  EXPECT_EQ(cell_at(s, 0, 4)->kind, biff::CellKind::error);
  EXPECT_EQ(cell_at(s, 0, 4)->number, 7);
  EXPECT_EQ(cell_at(s, 0, 5)->kind, biff::CellKind::blank);
  EXPECT_EQ(cell_at(s, 1, 0)->text, U"=x");
  EXPECT_EQ(cell_at(s, 2, 255)->number, 2);
  EXPECT_FALSE(cell_at(s, 2, 0));
  EXPECT_EQ(cell_at(s, 3, 0)->text, U"Anna Berg");
  EXPECT_EQ(cell_at(s, 3, 1)->number, 7);
  EXPECT_EQ(s.formulas.size(), 2u);
  for (const auto& c : s.cells) EXPECT_LT(c.col, 256);
}

TEST(BiffStreams, DamagedAndProtectedWorkbooksGiveTheirReason) {
  struct Case {
    const char* what;
    std::string bytes, reason;
  };
  std::vector<Case> cases = {
      {"password", stream(rec(0x002F, le16(1) + std::string(52, '\0')), {}), biff::PASSWORD_REASON},
      {"no BOF", rec(0x00FC, le32(0) + le32(0)), biff::UNREADABLE_REASON},
      {"BIFF4", bof(5, 0x0400).replace(0, 2, le16(0x0409)), biff::UNREADABLE_REASON},
      {"empty", "", biff::UNREADABLE_REASON},
  };
  for (const Case& c : cases) {
    try {
      biff::read_stream(c.bytes);
      ADD_FAILURE() << c.what << " was read";
    } catch (const Error& e) {
      EXPECT_EQ(e.tw_reason, c.reason) << c.what;
    }
  }
  // A record that claims more bytes than remain ends the sheet; what came
  // before it stays, and a CONTINUE that lies does the same to the SST.
  std::string sheet = rec(0x027E, cell(0, 0) + le32(3u << 2 | 2)) + le16(0x0203) + le16(500) + "short";
  biff::Workbook wb = biff::read_stream(stream("", {{"S", sheet}}));
  EXPECT_EQ(wb.sheets[0].cells.size(), 1u);
  std::string lying = rec(0x00FC, le32(1) + le32(1) + le16(4) + '\0' + "An") + le16(0x003C) + le16(900) + "na";
  EXPECT_NO_THROW(biff::read_stream(stream(lying, {})));
}

TEST(BiffStreams, OldWorkbooksAreReadInTheirCodePage) {
  std::string label = std::string("\x04\x00", 2) + "\xC8\xE2\xE0\xED";  // "Иван" in windows-1251
  std::string globals = rec(0x0042, le16(1251));
  biff::Workbook wb = biff::read_stream(stream(globals, {{"Staff", rec(0x0204, cell(0, 0) + label)}}, 0x0500));
  EXPECT_EQ(wb.version, 5);
  ASSERT_EQ(wb.sheets.size(), 1u);
  EXPECT_EQ(wb.sheets[0].name, U"Staff");
  EXPECT_EQ(cell_at(wb.sheets[0], 0, 0)->text, U"Иван");
}

biff::Workbook styled_book() {
  biff::Workbook wb;
  wb.fonts.resize(3);
  wb.fonts[0].name = U"Arial";
  wb.fonts[1].color = 8;       // palette black
  wb.fonts[2].color = 10;      // red
  wb.fonts[2].underline = 33;  // single accounting
  biff::Xf black, red, pattern, solid;
  black.font = 1;
  red.font = 2;
  pattern.pattern = 2;
  pattern.pattern_color = 10;
  solid.pattern = 1;
  solid.pattern_color = 13;
  solid.border_style = {1, 0, 0, 6};
  solid.border_color = {8, 0, 0, 12};
  wb.xfs = {black, red, pattern, solid};
  return wb;
}

TEST(XlsBook, StylesCarryOnlyWhatTheFormatCanHold) {
  biff::Workbook wb = styled_book();
  biff::Sheet s;
  s.name = U"S";
  for (uint16_t xf = 0; xf < 4; ++xf) s.cells.push_back({0, xf, biff::CellKind::number, xf, 1.0, {}});
  s.cells.push_back({1, 1, biff::CellKind::blank, 9, 0, {}});   // a format index past the list: nothing to write
  s.cells.push_back({1, 2, biff::CellKind::blank, 3, 0, {}});   // a filled blank stays
  wb.sheets.push_back(s);
  std::vector<std::string> warnings;
  xlsx::Book book = legacy::xls_book(wb, warnings);
  const auto& cells = book.sheets[0].cells;
  ASSERT_EQ(cells.size(), 5u);
  auto style_of = [&](size_t i) { return book.styles.at(cells[i].style); };
  EXPECT_EQ(style_of(0).font->color, "");
  EXPECT_EQ(style_of(1).font->color, "FFFF0000");
  EXPECT_EQ(style_of(1).font->underline, "singleAccounting");
  EXPECT_EQ(style_of(2).fill, "");
  EXPECT_EQ(style_of(3).fill, "FFFFFF00");
  EXPECT_EQ(style_of(3).border->style[0], "thin");
  EXPECT_EQ(style_of(3).border->style[3], "double");
  EXPECT_EQ(style_of(3).border->color[3], "FF0000FF");
  EXPECT_EQ(cells[4].col, 2);
  EXPECT_TRUE(warnings.empty());
}

TEST(XlsBook, SheetTitlesAreValidAndUnique) {
  biff::Workbook wb;
  for (const char* name : {"Q1/Q2", "q1_q2", "Q1_Q2", "", "A very long sheet name that goes past the limit",
                           "a very long sheet name that goes past the limit too"}) {
    biff::Sheet s;
    s.name = from_utf8(name);
    wb.sheets.push_back(s);
  }
  std::vector<std::string> warnings;
  xlsx::Book book = legacy::xls_book(wb, warnings);
  std::vector<std::string> titles;
  for (const auto& s : book.sheets) titles.push_back(s.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Q1_Q2", "q1_q2 2", "Q1_Q2 3", "Sheet4",
                                              "A very long sheet name that goe", "a very long sheet name that  2"}));
  EXPECT_EQ(legacy::xls_book(biff::Workbook{}, warnings).sheets.at(0).title, "Sheet1");
}

TEST(XlsxWriter, NumbersAndTextAreWrittenAsTheyRead) {
  xlsx::Book book;
  xlsx::Sheet s{"S"};
  auto add = [&](xlsx::Kind kind, double n, std::string text = {}) {
    s.cells.push_back({0, static_cast<uint16_t>(s.cells.size()), kind, std::move(text), n});
  };
  add(xlsx::Kind::number, 3);
  add(xlsx::Kind::number, 2.5);
  add(xlsx::Kind::number, 1e15);
  add(xlsx::Kind::text, 0, std::string("=x \x01<b>", 8));
  add(xlsx::Kind::error, 0, "#DIV/0!");
  book.sheets.push_back(s);
  zip::Reader z(zip::memory_source(xlsx::write(book)));
  std::map<std::string, std::string> parts;
  for (const auto& e : z.entries()) parts[e.name] = z.read(e, 1 << 20);
  const std::string& sheet = parts["xl/worksheets/sheet1.xml"];
  for (const char* want : {"<c r=\"A1\"><v>3</v>", "<c r=\"B1\"><v>2.5</v>", "<c r=\"C1\"><v>1e+15</v>",
                           "<c r=\"D1\" t=\"s\">", "<c r=\"E1\" t=\"e\"><v>#DIV/0!</v>"})
    EXPECT_NE(sheet.find(want), std::string::npos) << want << "\n" << sheet;
  EXPECT_NE(parts["xl/sharedStrings.xml"].find(">=x &lt;b&gt;<"), std::string::npos) << parts["xl/sharedStrings.xml"];
  EXPECT_EQ(xlsx::column_letters(0), "A");
  EXPECT_EQ(xlsx::column_letters(26), "AA");
  EXPECT_EQ(xlsx::column_letters(255), "IV");
}

class XlsFixtureTest : public ::testing::Test {
 protected:
  XlsFixtureTest()
      : engine({{U"Anna Berg", "PERSON"}, {U"Tomas Lindqvist", "PERSON"}, {U"anna.berg@example.org", "EMAIL"}}),
        shared(engine) {
    install_format_handlers(registry);
  }

  static std::map<std::string, std::string> members(const std::string& bytes) {
    zip::Reader z(zip::memory_source(bytes));
    std::map<std::string, std::string> out;
    for (const auto& e : z.entries()) out[e.name] = z.read(e, 1 << 24);
    return out;
  }

  test::Scratch dir;
  test::ListEngine engine;
  SharedEngine shared;
  Registry registry;
};

TEST_F(XlsFixtureTest, SuiteWorkbooksBecomeRedactedXlsxWithNoPlantedValueLeft) {
  for (const char* name : {"staff.xls", "dates1904.xls"}) {
    write_file(dir / "in" / name, read_file(fs::path(LEGACY_FIXTURES) / name));
    fs::create_directories(dir / "out");
    FormatHandler* h = registry.handler_for(".xls");
    ASSERT_TRUE(h);
    FileStats r = registry.process(*h, dir / "in" / name, dir / "out" / name, shared);
    EXPECT_EQ(r.converted_to, ".xlsx") << name;
    ASSERT_TRUE(r.output) << name;
    EXPECT_EQ(fs::path(*r.output).filename(), fs::path(name).replace_extension(".xlsx")) << name;
    EXPECT_GE(r.replacements, 1) << name;
    for (const auto& [member, data] : members(read_file(*r.output)))
      for (const char* planted : {"Anna Berg", "Tomas Lindqvist", "anna.berg@example.org"})
        EXPECT_EQ(data.find(planted), std::string::npos) << name << " " << member << " holds " << planted;
  }
}

TEST_F(XlsFixtureTest, ConversionKeepsSheetsValuesAndStructure) {
  std::vector<std::string> warnings;
  legacy::xls_to_xlsx(fs::path(LEGACY_FIXTURES) / "staff.xls", dir / "staff.xlsx", warnings);
  auto parts = members(read_file(dir / "staff.xlsx"));
  const std::string& wb = parts["xl/workbook.xml"];
  for (const char* want : {"name=\"Staff\"", "name=\"Q1 2003\"", "name=\"Private\" sheetId=\"4\" state=\"hidden\""})
    EXPECT_NE(wb.find(want), std::string::npos) << want << "\n" << wb;
  const std::string& sheet = parts["xl/worksheets/sheet1.xml"];
  for (const char* want : {"<mergeCell ref=\"A5:B5\"/>", "<c r=\"B2\" s=\"3\"><v>52000.5</v>", "<hyperlink ref=\"E2\"",
                           "<legacyDrawing"})
    EXPECT_NE(sheet.find(want), std::string::npos) << want << "\n" << sheet;
  EXPECT_NE(parts["xl/comments1.xml"].find("Ask Anna Berg first"), std::string::npos);
  EXPECT_NE(parts["xl/worksheets/_rels/sheet1.xml.rels"].find("mailto:anna.berg@example.org"), std::string::npos);
  auto dates = (legacy::xls_to_xlsx(fs::path(LEGACY_FIXTURES) / "dates1904.xls", dir / "d.xlsx", warnings),
                members(read_file(dir / "d.xlsx")));
  EXPECT_NE(dates["xl/workbook.xml"].find("date1904=\"1\""), std::string::npos);
}

}  // namespace
}  // namespace tw
