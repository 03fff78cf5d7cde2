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
#include "formats/legacy/xls_formulas.h"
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

// Low byte first, the order record headers and fields use. The braces build a string of exactly
// two characters, so a zero byte is kept as data.
std::string le16(uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
// The low half goes first, so 0x00010002 becomes the bytes 02 00 01 00.
std::string le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }
// Copies the host's own bytes of the double, so the result has the file's order only on a
// little-endian machine.
std::string f64(double v) {
  std::string out(8, '\0');
  std::memcpy(out.data(), &v, 8);
  return out;
}
// A record is a four-byte header, type then body length, followed by the body. The length is
// narrowed to 16 bits, so a body must stay under 65536 bytes or the header would no longer match
// it.
std::string rec(uint16_t type, const std::string& body) { return le16(type) + le16(body.size()) + body; }
// The body is 16 bytes and the whole record 20. Kind 5 opens the globals and 0x10 a worksheet. The
// version also decides how sheet names and labels are laid out further on.
std::string bof(uint16_t kind, uint16_t version = 0x0600) {
  return rec(0x0809, le16(version) + le16(kind) + std::string(12, '\0'));
}
std::string eof() { return rec(0x000A, ""); }
// A compressed string with a 1- or 2-byte count.
std::string str8(const std::string& s, int count_bytes = 2) {
  // The zero byte between count and text is the flags byte: one byte per character, no runs. With
  // a one-byte count the text must not pass 255 characters.
  return (count_bytes == 1 ? std::string(1, static_cast<char>(s.size())) : le16(s.size())) + '\0' + s;
}
// The six bytes that open each single-cell record here: row and column, both counted from zero,
// and the index of the cell's format.
std::string cell(uint16_t row, uint16_t col, uint16_t xf = 0) { return le16(row) + le16(col) + le16(xf); }

// A workbook stream: the globals, one BOUNDSHEET per sheet body, the sheets.
std::string stream(const std::string& globals, const std::vector<std::pair<std::string, std::string>>& sheets,
                   uint16_t version = 0x0600) {
  // A BOUNDSHEET gives the sheet's offset from the start of the stream, two zero bytes for a
  // visible worksheet, and the name. Version 0x0600 puts a flags byte before the name's
  // characters; the older layout has just the count and the bytes.
  auto bound = [&](uint32_t pos, const std::string& name) {
    return rec(0x0085, le32(pos) + std::string(2, '\0') +
                           (version == 0x0600 ? str8(name, 1) : std::string(1, static_cast<char>(name.size())) + name));
  };
  // The offsets count the BOUNDSHEET records themselves, so the length of the globals is needed
  // before those are written. Position 0 serves for measuring because the field is always four
  // bytes. With empty globals and one sheet "S" that is 20 + 0 + 4 + 13 = 37, where the sheet's
  // BOF begins.
  size_t size = bof(5, version).size() + globals.size() + eof().size();
  for (const auto& [name, body] : sheets) size += bound(0, name).size();
  std::string head = bof(5, version) + globals, tail;
  for (const auto& [name, body] : sheets) {
    // The offset has to be taken before this sheet is appended, while the tail still ends where
    // the sheet will start.
    head += bound(static_cast<uint32_t>(size + tail.size()), name);
    tail += bof(0x10, version) + body + eof();
  }
  // The EOF of the globals comes after the last BOUNDSHEET and was already counted in the size
  // above.
  return head + eof() + tail;
}

// Returns the first match, or null when the sheet has no such cell. The pointer goes into the
// sheet's own list, so the workbook must outlive it and the list must not grow meanwhile.
const biff::Cell* cell_at(const biff::Sheet& s, uint16_t row, uint16_t col) {
  for (const auto& c : s.cells)
    if (c.row == row && c.col == col) return &c;
  return nullptr;
}

// Feeds one shared string table through two records and reads it back by index from label cells,
// then repeats it with a table that ends in the middle of a string.
TEST(BiffStrings, SharedStringsSurviveContinueRecordsAndLyingCounts) {
  // "Berg" starts compressed and goes on as UTF-16 after the CONTINUE's own
  // flag byte; a rich and a phonetic string carry runs that are skipped; the
  // unique count claims far more strings than the bytes hold.
  std::string first = le32(9) + le32(1000000) + str8("Anna") + le16(4) + '\0' + "Be";
  // The count and flags are followed by the sizes of the extras, then the text, then the extras.
  // Flag 0x08 announces one formatting run of four bytes after "Ann", and flag 0x04 three phonetic
  // bytes after "Bo". If either were not stepped over, the next string would start at the wrong
  // byte.
  std::string second = std::string("\x01r\0g\0", 5) + le16(3) + '\x08' + le16(1) + "Ann" + le32(0) +
                       le16(2) + '\x04' + le32(3) + "Bo" + "xyz";
  // The length 4 of "Berg" is given once, in the first record; two characters are left to take
  // from the second one after its flag byte switches to two bytes each.
  std::string sst = rec(0x00FC, first) + rec(0x003C, second);
  std::string sheet;
  // Five cells point at indexes 0 to 4, but the table yields four strings. The last index is past
  // its end and must give a cell with empty text, not a failure or a missing cell.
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
  // The second string claims 40 characters and has three. The cell asks for index 0, which was
  // complete before the cut.
  biff::Workbook wb2 = biff::read_stream(stream(cut, {{"S", rec(0x00FD, cell(0, 0) + le32(0))}}));
  EXPECT_EQ(cell_at(wb2.sheets[0], 0, 0)->text, U"Anna");
}

TEST(BiffCells, EveryCellRecordGivesItsValue) {
  // An RK number keeps two flags in its low bits: 2 means the upper 30 bits are an integer, 1
  // means divide by 100. So 3 is stored as 3 * 4 + 2 = 14, and 2.5 as 250 * 4 + 3 = 1003.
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
  // An error cell carries its code in the number field; 7 is #DIV/0!.
  EXPECT_EQ(cell_at(s, 0, 4)->number, 7);
  EXPECT_EQ(cell_at(s, 0, 5)->kind, biff::CellKind::blank);
  EXPECT_EQ(cell_at(s, 1, 0)->text, U"=x");
  // The entries of the MULRK fall on columns 254, 255, 256 and 257 with the values 1 to 4, so the
  // last valid column holds 2.
  EXPECT_EQ(cell_at(s, 2, 255)->number, 2);
  // Column 256 cut to eight bits would be 0. An empty A3 shows that the surplus entries were
  // dropped and did not wrap round.
  EXPECT_FALSE(cell_at(s, 2, 0));
  // In a formula's stored result, 0xFFFF in the last two bytes means it is not a number, and a
  // first byte of 0 means the text comes in a STRING record. That text has to reach the formula's
  // cell.
  EXPECT_EQ(cell_at(s, 3, 0)->text, U"Anna Berg");
  EXPECT_EQ(cell_at(s, 3, 1)->number, 7);
  // The second formula has no token bytes, yet it is listed beside the first, and its stored
  // result 7 is still the cell's value.
  EXPECT_EQ(s.formulas.size(), 2u);
  for (const auto& c : s.cells) EXPECT_LT(c.col, 256);
}

TEST(BiffStreams, DamagedAndProtectedWorkbooksGiveTheirReason) {
  struct Case {
    const char* what;
    std::string bytes, reason;
  };
  // The BIFF4 case takes a normal BOF and overwrites its first two bytes, the record type, so that
  // the type as well as the version belongs to the older format.
  std::vector<Case> cases = {
      {"password", stream(rec(0x002F, le16(1) + std::string(52, '\0')), {}), biff::PASSWORD_REASON},
      {"no BOF", rec(0x00FC, le32(0) + le32(0)), biff::UNREADABLE_REASON},
      {"BIFF4", bof(5, 0x0400).replace(0, 2, le16(0x0409)), biff::UNREADABLE_REASON},
      {"empty", "", biff::UNREADABLE_REASON},
  };
  for (const Case& c : cases) {
    try {
      biff::read_stream(c.bytes);
      // A read that returns normally would otherwise skip the catch block and let the case pass
      // unnoticed.
      ADD_FAILURE() << c.what << " was read";
    } catch (const Error& e) {
      EXPECT_EQ(e.tw_reason, c.reason) << c.what;
    }
  }
  // A record that claims more bytes than remain ends the sheet; what came
  // before it stays, and a CONTINUE that lies does the same to the SST.
  std::string sheet = rec(0x027E, cell(0, 0) + le32(3u << 2 | 2)) + le16(0x0203) + le16(500) + "short";
  // The last record in the sheet claims 500 bytes, while "short" and the sheet's EOF leave nine.
  // The cell before it must survive.
  biff::Workbook wb = biff::read_stream(stream("", {{"S", sheet}}));
  EXPECT_EQ(wb.sheets[0].cells.size(), 1u);
  // Ten thousand sheets that all start at one long run of records: each is
  // not walked to its end again, which would read gigabytes.
  std::string bound = rec(0x0085, le32(0) + std::string(2, '\0') + str8("S", 1));
  std::string head = bof(5);
  // Each BOUNDSHEET takes 13 bytes, so the shared sheet starts at 20 + 10000 * 13 + 4 = 130024.
  // The stream is put together by hand because the helper gives each sheet a body of its own.
  size_t sheet_at = head.size() + 10000 * bound.size() + eof().size();
  for (int i = 0; i < 10000; ++i) head += rec(0x0085, le32(static_cast<uint32_t>(sheet_at)) + std::string(2, '\0') + str8("S", 1));
  std::string filler;
  // 200000 empty records of four bytes make 800 KB. Walking them once for each of the 10000 sheets
  // would come to about 8 GB.
  for (int i = 0; i < 200000; ++i) filler += rec(0x0999, "");
  biff::Workbook crowded = biff::read_stream(head + eof() + bof(0x10) + filler + rec(0x027E, cell(0, 0) + le32(2)) + eof());
  // The repeated sheets stay in the list, so later sheet indexes still agree with the file, and
  // the first of them has the cell that follows the filler.
  EXPECT_EQ(crowded.sheets.size(), 10000u);
  EXPECT_EQ(crowded.sheets[0].cells.size(), 1u);
  // The string needs four characters and gets two before the record ends. The CONTINUE claims 900
  // bytes that are not there; the read must end without an exception, and nothing is asked of the
  // text.
  std::string lying = rec(0x00FC, le32(1) + le32(1) + le16(4) + '\0' + "An") + le16(0x003C) + le16(900) + "na";
  EXPECT_NO_THROW(biff::read_stream(stream(lying, {})));
}

TEST(BiffStreams, OldWorkbooksAreReadInTheirCodePage) {
  // The older layout has a two-byte count and then one byte per character with no flags byte, so
  // these bytes mean nothing until a code page is applied.
  std::string label = std::string("\x04\x00", 2) + "\xC8\xE2\xE0\xED";  // "Иван" in windows-1251
  std::string globals = rec(0x0042, le16(1251));
  // The version argument changes the BOFs and the BOUNDSHEET layout together. The code page record
  // sits in the globals, while the label it governs is in the sheet.
  biff::Workbook wb = biff::read_stream(stream(globals, {{"Staff", rec(0x0204, cell(0, 0) + label)}}, 0x0500));
  EXPECT_EQ(wb.version, 5);
  ASSERT_EQ(wb.sheets.size(), 1u);
  EXPECT_EQ(wb.sheets[0].name, U"Staff");
  EXPECT_EQ(cell_at(wb.sheets[0], 0, 0)->text, U"Иван");
}

// A link record: cell, class id, version, flags, then the flagged parts.
std::string hlink(uint16_t row, uint16_t col, uint32_t flags, const std::string& parts) {
  // Row and column are written twice because the record holds a range: first and last row, then
  // first and last column. The flags tell the reader which parts follow, so the caller must pass
  // parts that match them.
  return rec(0x01B8, le16(row) + le16(row) + le16(col) + le16(col) + std::string(16, '\0') + le32(2) + le32(flags) + parts);
}
std::string link_string(const std::u16string& s) {
  // The count is in characters and includes the closing zero, so "x" is stored with count 2.
  std::string out = le32(static_cast<uint32_t>(s.size() + 1));
  for (char16_t c : s) out += le16(c);
  return out + le16(0);
}

TEST(BiffSheets, PanesNotesLinksAndSizesAreCarried) {
  // The length is given because the bytes include zeros, at which a plain C string would end.
  std::string url_moniker("\xE0\xC9\xEA\x79\xF9\xBA\xCE\x11\x8C\x82\x00\xAA\x00\x4B\xA9\x0B", 16);
  std::string url = "https://example.org/a";
  std::string url_bytes;
  for (char c : url) url_bytes += le16(static_cast<uint8_t>(c));
  // The closing zero is counted too. Unlike the strings of link_string, this part is preceded by a
  // length in bytes: 21 characters and the zero make 44.
  url_bytes += le16(0);
  // One sheet carries each feature once, so the checks below can tell which record a value came
  // from. The object, its text and the note are linked by the object id 7, and the text record
  // announces the 15 characters that the CONTINUE holds.
  std::string sheet =
      rec(0x0225, le16(0x0001) + le16(400)) +                                   // default rows 20 pt, unsynced
      rec(0x0099, le16(3000)) +                                                  // standard width
      rec(0x007D, le16(1) + le16(300) + le16(2560) + le16(0) + le16(1) + le16(0)) +  // B to past the last column, hidden
      rec(0x0208, le16(3) + le16(0) + le16(1) + le16(600) + le16(0) + le16(0) + le32(0x40 | 0x20)) +
      rec(0x027E, cell(0, 0) + le32(1u << 2 | 2)) +
      // The note's text comes from its drawing object's text record.
      rec(0x005D, le16(0x15) + le16(0x12) + le16(0x19) + le16(7) + std::string(14, '\0')) +
      rec(0x01B6, std::string(10, '\0') + le16(15) + le16(0) + std::string(4, '\0')) +
      rec(0x003C, std::string("\0", 1) + "Ask Anna first.") + rec(0x003C, std::string(16, '\0')) +
      rec(0x001C, le16(0) + le16(0) + le16(0) + le16(7) + str8("Tomas")) +
      hlink(1, 0, 0x03, url_moniker + le32(static_cast<uint32_t>(url_bytes.size())) + url_bytes) +
      hlink(2, 0, 0x08, link_string(u"Sales!A1")) +
      hlink(3, 0, 0x08 | 0x01 | 0x100, link_string(u"\\\\server\\share") + link_string(u"x")) +
      rec(0x023E, le16(0x0008) + std::string(16, '\0')) + rec(0x0041, le16(1) + le16(2) + std::string(6, '\0'));
  biff::Workbook wb = biff::read_stream(stream("", {{"S", sheet}}));
  std::vector<std::string> warnings;
  xlsx::Book book = legacy::xls_book(wb, warnings);
  const xlsx::Sheet& s = book.sheets.at(0);
  // Row heights are stored in twentieths of a point: 400 / 20 = 20, and the 600 of the single row
  // gives 30.
  EXPECT_EQ(s.default_row_height, 20.0);
  EXPECT_TRUE(s.custom_height);
  // Column widths are stored in 1/256 of a character.
  EXPECT_EQ(s.default_col_width, 3000 / 256.0);
  ASSERT_EQ(s.columns.size(), 1u);
  // The record runs to column 2560. It is clipped to 255, the last column of the old format, and
  // not dropped.
  EXPECT_EQ(s.columns[0].last, 255);
  EXPECT_TRUE(s.columns[0].hidden);
  ASSERT_EQ(s.rows.size(), 1u);
  EXPECT_EQ(s.rows[0].height, 30.0);
  // Bit 0x20 of the row's flags hides it; 0x40 marks its height as set by hand.
  EXPECT_TRUE(s.rows[0].hidden);
  ASSERT_EQ(s.comments.size(), 1u);
  EXPECT_EQ(s.comments[0].text, "Ask Anna first.");
  EXPECT_EQ(s.comments[0].author, "Tomas");
  ASSERT_EQ(s.links.size(), 3u);
  EXPECT_EQ(s.links[0].target, url);
  // A link with only a location, flag 0x08, points inside the workbook, which the leading "#"
  // expresses.
  EXPECT_EQ(s.links[1].target, "#Sales!A1");
  // Flag 0x100 says the target is a plain string and not a moniker. The location "x" after it is
  // not part of the expected target.
  EXPECT_EQ(s.links[2].target, "\\\\server\\share");
  ASSERT_TRUE(s.freeze);
  // The pair is rows first, then columns, while the pane record stores the column split first: 1,
  // then 2. Bit 0x0008 in the window record is what makes the split a frozen one.
  EXPECT_EQ(*s.freeze, (std::pair<uint32_t, uint16_t>{2, 1}));
  // The package shows the pane from the first unfrozen cell and keeps the comment's drawing.
  std::string bytes = xlsx::write(book);
  zip::Reader z(zip::memory_source(bytes));
  std::map<std::string, std::string> parts;
  for (const auto& e : z.entries()) parts[e.name] = z.read(e, 1 << 20);
  // With one column and two rows frozen, the first cell that scrolls is column B, row 3.
  EXPECT_NE(parts["xl/worksheets/sheet1.xml"].find("xSplit=\"1\" ySplit=\"2\" topLeftCell=\"B3\""), std::string::npos);
  EXPECT_TRUE(parts.count("xl/drawings/vmlDrawing1.vml"));
}

// Builds four formats whose positions in the list are what the test's cells refer to: 0 black
// text, 1 red text with an accounting underline, 2 a patterned fill, 3 a solid fill with two
// borders.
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
  // The order fixes the format numbers 0 to 3; a new format belongs at the end.
  wb.xfs = {black, red, pattern, solid};
  return wb;
}

TEST(XlsBook, StylesCarryOnlyWhatTheFormatCanHold) {
  biff::Workbook wb = styled_book();
  biff::Sheet s;
  s.name = U"S";
  // The loop value is both the column and the format index, so cell i of the result shows format
  // i.
  for (uint16_t xf = 0; xf < 4; ++xf) s.cells.push_back({0, xf, biff::CellKind::number, xf, 1.0, {}});
  s.cells.push_back({1, 1, biff::CellKind::blank, 9, 0, {}});   // a format index past the list: nothing to write
  s.cells.push_back({1, 2, biff::CellKind::blank, 3, 0, {}});   // a filled blank stays
  wb.sheets.push_back(s);
  std::vector<std::string> warnings;
  xlsx::Book book = legacy::xls_book(wb, warnings);
  const auto& cells = book.sheets[0].cells;
  // Six cells go in and five come out: the blank whose format index 9 is past the four formats has
  // neither value nor style to keep.
  ASSERT_EQ(cells.size(), 5u);
  auto style_of = [&](size_t i) { return book.styles.at(cells[i].style); };
  // Black from the palette is written as no colour at all, so the text keeps the default.
  EXPECT_EQ(style_of(0).font->color, "");
  EXPECT_EQ(style_of(1).font->color, "FFFF0000");
  EXPECT_EQ(style_of(1).font->underline, "singleAccounting");
  // A pattern that is not solid gives no fill, because its colour alone would paint the cell
  // solid. Pattern 1 with palette entry 13 becomes yellow below.
  EXPECT_EQ(style_of(2).fill, "");
  EXPECT_EQ(style_of(3).fill, "FFFFFF00");
  EXPECT_EQ(style_of(3).border->style[0], "thin");
  EXPECT_EQ(style_of(3).border->style[3], "double");
  EXPECT_EQ(style_of(3).border->color[3], "FF0000FF");
  // Column 2 proves that the filled blank was kept and the one in column 1 was the cell left out.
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
  // The slash becomes an underscore, and names are compared without regard to case, so the second
  // and third clash and get the next free number. The empty name takes its position, 4. The fifth
  // is cut to 31 characters; the last is cut further to leave room for its " 2", and as the cut
  // falls after a space, two spaces remain.
  EXPECT_EQ(titles, (std::vector<std::string>{"Q1_Q2", "q1_q2 2", "Q1_Q2 3", "Sheet4",
                                              "A very long sheet name that goe", "a very long sheet name that  2"}));
  // A workbook with no sheets still gets one, since a spreadsheet package has to hold at least
  // one.
  EXPECT_EQ(legacy::xls_book(biff::Workbook{}, warnings).sheets.at(0).title, "Sheet1");
}

TEST(XlsxWriter, NumbersAndTextAreWrittenAsTheyRead) {
  xlsx::Book book;
  xlsx::Sheet s{"S"};
  // Each call puts its value in the next free column of row 1, so the calls below fill A1 to E1 in
  // order.
  auto add = [&](xlsx::Kind kind, double n, std::string text = {}) {
    s.cells.push_back({0, static_cast<uint16_t>(s.cells.size()), kind, std::move(text), n});
  };
  add(xlsx::Kind::number, 3);
  add(xlsx::Kind::number, 2.5);
  add(xlsx::Kind::number, 1e15);
  // The length 8 takes in the literal's closing zero, so the text holds two characters that XML
  // 1.0 forbids, 0x01 and 0x00. Both must be gone from the shared string, while the angle brackets
  // are escaped.
  add(xlsx::Kind::text, 0, std::string("=x \x01<b>", 8));
  add(xlsx::Kind::error, 0, "#DIV/0!");
  book.sheets.push_back(s);
  std::string bytes = xlsx::write(book);
  zip::Reader z(zip::memory_source(bytes));
  std::map<std::string, std::string> parts;
  for (const auto& e : z.entries()) parts[e.name] = z.read(e, 1 << 20);
  const std::string& sheet = parts["xl/worksheets/sheet1.xml"];
  // A text cell has type "s" and refers to the shared strings, an error has type "e" and its text
  // in place, and a number has no type. "=x" must stay text and not turn into a formula.
  for (const char* want : {"<c r=\"A1\"><v>3</v>", "<c r=\"B1\"><v>2.5</v>", "<c r=\"C1\"><v>1e+15</v>",
                           "<c r=\"D1\" t=\"s\">", "<c r=\"E1\" t=\"e\"><v>#DIV/0!</v>"})
    EXPECT_NE(sheet.find(want), std::string::npos) << want << "\n" << sheet;
  EXPECT_NE(parts["xl/sharedStrings.xml"].find(">=x &lt;b&gt;<"), std::string::npos) << parts["xl/sharedStrings.xml"];
  // Columns count from zero and the letters have no digit for zero, so 25 is Z and 26 is AA. The
  // old format's last column, 255, is IV.
  EXPECT_EQ(xlsx::column_letters(0), "A");
  EXPECT_EQ(xlsx::column_letters(26), "AA");
  EXPECT_EQ(xlsx::column_letters(255), "IV");
}

// Gives each test its own scratch folder, a list engine that knows three planted values, and a
// registry with the real format handlers. The tests then run the same path as the program: look up
// the handler by extension, process, read the package back.
class XlsFixtureTest : public ::testing::Test {
 protected:
  XlsFixtureTest()
      : engine({{U"Anna Berg", "PERSON"}, {U"Tomas Lindqvist", "PERSON"}, {U"anna.berg@example.org", "EMAIL"}}),
        shared(engine) {
    install_format_handlers(registry);
  }

  // Unpacks a package into a map from member name to content. Searching the file's raw bytes would
  // miss text inside compressed members.
  static std::map<std::string, std::string> members(const std::string& bytes) {
    zip::Reader z(zip::memory_source(bytes));
    std::map<std::string, std::string> out;
    for (const auto& e : z.entries()) out[e.name] = z.read(e, 1 << 24);
    return out;
  }

  // Members are built in the order declared here: the engine must come before the shared wrapper,
  // whose constructor receives it.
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
    // The requested output still ends in .xls. The path actually written is the one in the result,
    // with .xlsx, so the checks below go by that.
    FileStats r = registry.process(*h, dir / "in" / name, dir / "out" / name, shared);
    EXPECT_EQ(r.converted_to, ".xlsx") << name;
    ASSERT_TRUE(r.output) << name;
    EXPECT_EQ(fs::path(*r.output).filename(), fs::path(name).replace_extension(".xlsx")) << name;
    EXPECT_GE(r.replacements, 1) << name;
    // Each member is searched, not just the sheets, because names can also sit in shared strings,
    // comments, link targets and properties.
    for (const auto& [member, data] : members(read_file(*r.output)))
      for (const char* planted : {"Anna Berg", "Tomas Lindqvist", "anna.berg@example.org"})
        EXPECT_EQ(data.find(planted), std::string::npos) << name << " " << member << " holds " << planted;
  }
}

// Keeps spaces in a path from splitting it in the shell. The text itself must contain no single
// quote, which would end the quoting early.
std::string quote(const std::string& s) { return "'" + s + "'"; }

// The first sheet of each workbook as CSV, computed by the office suite.
std::map<std::string, std::string> suite_csv(const fs::path& folder, const std::vector<std::string>& files,
                                             const fs::path& home) {
  // File names are given relative to the folder, which the command enters first, so the "csv"
  // output folder also ends up there.
  std::string all;
  for (const auto& f : files) all += " " + quote(f);
  // HOME points into the scratch folder, so the office suite writes its profile there and does not
  // depend on the user's own.
  std::string cmd = "cd " + quote(folder.string()) + " && HOME=" + quote(home.string()) +
                    " soffice --headless --convert-to csv --outdir csv" + all + " >/dev/null 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  std::map<std::string, std::string> out;
  // The CSV takes the file's stem, so two inputs that differ only in extension would write the
  // same file. A missing CSV gives an empty string, which callers must check for.
  for (const auto& f : files) {
    fs::path csv = folder / "csv" / fs::path(f).replace_extension(".csv");
    out[f] = fs::exists(csv) ? read_file(csv) : "";
  }
  return out;
}

// The converted workbook, recalculated by the office suite, shows what the
// old workbook shows; the redacted one opens with none of the planted values.
TEST_F(XlsFixtureTest, ConvertedWorkbooksRecalculateToTheOldResultsInTheOfficeSuite) {
  // Without the office suite the test is skipped, not failed, as nothing else can recalculate the
  // workbooks.
  if (std::system("command -v soffice >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "the office suite's core and Calc packages are needed";
  fs::path work = dir / "suite";
  fs::create_directories(work);
  fs::copy_file(fs::path(LEGACY_FIXTURES) / "staff.xls", work / "old.xls");
  std::vector<std::string> warnings;
  legacy::xls_to_xlsx(work / "old.xls", work / "new.xlsx", warnings);
  EXPECT_TRUE(warnings.empty());
  FormatHandler* h = registry.handler_for(".xls");
  ASSERT_TRUE(h);
  FileStats r = registry.process(*h, work / "old.xls", work / "redacted.xls", shared);
  ASSERT_TRUE(r.output);
  // The handler settles the output's extension itself, so the file is moved to the fixed name that
  // the conversion below is given.
  fs::rename(*r.output, work / "redacted.xlsx");
  auto csv = suite_csv(work, {"old.xls", "new.xlsx", "redacted.xlsx"}, dir.path());
  // The suite shows an old workbook's truth values as numbers.
  std::string old = csv["old.xls"];
  // Turns the 1 before an error value into TRUE, the form the new workbook shows. The loop ends
  // because the replacement no longer contains the text searched for.
  for (size_t at; (at = old.find(",1,#DIV")) != std::string::npos;) old.replace(at, 7, ",TRUE,#DIV");
  // Two missing CSV files would compare as equal empty strings; this check rules that out before
  // or after the comparison matters.
  ASSERT_FALSE(old.empty());
  EXPECT_EQ(csv["new.xlsx"], old);
  const std::string& redacted = csv["redacted.xlsx"];
  ASSERT_FALSE(redacted.empty());
  for (const char* planted : {"Anna Berg", "Tomas Lindqvist", "anna.berg@example.org"})
    EXPECT_EQ(redacted.find(planted), std::string::npos) << planted << "\n" << redacted;
  // A figure and a text with quotation marks must still be there, so a redacted workbook that
  // opens empty would not pass. CSV doubles the quotation marks inside a field.
  EXPECT_NE(redacted.find("200001"), std::string::npos) << redacted;
  EXPECT_NE(redacted.find("high \"\"pay\"\""), std::string::npos) << redacted;
}

// A summary-information stream of text properties (8-bit when the text is
// ASCII, else UTF-16) and FILETIME properties, by id.
std::string summary_stream(const std::vector<std::pair<uint32_t, std::string>>& texts,
                           const std::vector<std::pair<uint32_t, uint64_t>>& times) {
  std::vector<std::pair<uint32_t, std::string>> values;
  for (const auto& [pid, text] : texts) {
    std::u32string u = from_utf8(text);  // the tests' texts stay within 16 bits
    bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return c > 0 && c < 0x7F; });
    // Type 30 is 8-bit text, counted in bytes with its closing zero. Type 31 is UTF-16, counted in
    // characters and written here without one.
    std::string v = ascii ? le32(30) + le32(text.size() + 1) + text + '\0' : le32(31) + le32(u.size());
    if (!ascii)
      for (char32_t c : u) v += le16(static_cast<uint16_t>(c));
    // Values start on four-byte boundaries. "Rota of Anna Berg" takes 4 + 4 + 18 = 26 bytes, so
    // two zeros are added; a length that already fits gets none thanks to the outer remainder.
    values.emplace_back(pid, v + std::string((4 - v.size() % 4) % 4, '\0'));
  }
  // Type 64 is a FILETIME, counted in 100-nanosecond steps from 1601 and stored with its low half
  // first.
  for (const auto& [pid, ft] : times) values.emplace_back(pid, le32(64) + le32(ft & 0xFFFFFFFF) + le32(ft >> 32));
  std::string index, data;
  // Offsets count from the start of the section: eight bytes for its size and count, then eight
  // per index entry. With five properties the first value is at 8 + 40 = 48.
  size_t at = 8 + 8 * values.size();
  // The index entry is written before the value is appended, so the data's size at that moment is
  // the value's own offset.
  for (const auto& [pid, v] : values) index += le32(pid) + le32(at + data.size()), data += v;
  // The section's size includes its own eight leading bytes.
  std::string section = le32(8 + index.size() + data.size()) + le32(values.size()) + index + data;
  // The 48 is the length of what precedes the section: 28 bytes of header and 20 for the single
  // section's format id and offset.
  return le16(0xFFFE) + le16(0) + le32(0) + std::string(16, '\0') + le32(1) + std::string(16, '\0') + le32(48) + section;
}

// Wraps a one-cell workbook in a compound file. An empty summary leaves the stream out altogether,
// which is a different case from a summary without properties.
std::string workbook_file(const std::string& summary) {
  cfb::Node root{"Root Entry", false, {}, "", {}};
  root.kids.push_back({"Workbook", true, {}, stream("", {{"Staff", rec(0x0204, cell(0, 0) + str8("Rota"))}}), {}});
  if (!summary.empty()) root.kids.push_back({"\x05SummaryInformation", true, {}, summary, {}});
  return cfb::write(root);
}

// The old workbook's summary properties become the copy's own, where the
// Office handler then redacts the names in them.
TEST_F(XlsFixtureTest, SummaryPropertiesAreCarriedAndRedacted) {
  constexpr uint64_t APRIL_2003 = 126939964280000000;  // 2003-04-05 06:07:08 UTC
  constexpr uint64_t LATE_1980 = 119916252000000000;   // 1980-12-31 23:00 UTC: too early to carry
  // Property ids 2, 4 and 8 are title, author and last author; 12 and 13 are the times created and
  // last saved. The last author's first letter is not ASCII, which takes the UTF-16 branch. The
  // 1980 time must leave no modified date at all.
  struct Case {
    std::string summary;
    std::vector<std::string> present, absent;
  } cases[] = {
      {summary_stream({{2, "Rota of Anna Berg"}, {4, "Tomas Lindqvist"}, {8, "\u00c5sa Nilsson"}},
                      {{12, APRIL_2003}, {13, LATE_1980}}),
       {"<dc:title>Rota of Anna Berg</dc:title>", "<dc:creator>Tomas Lindqvist</dc:creator>",
        "<cp:lastModifiedBy>\u00c5sa Nilsson</cp:lastModifiedBy>",
        "<dcterms:created xsi:type=\"dcterms:W3CDTF\">2003-04-05T06:07:08Z</dcterms:created>"},
       {"dcterms:modified", "dc:subject"}},
      // Without a summary the copy still has its properties part, with an
      // empty author and nothing else.
      {"", {"<dc:creator/>"}, {"dc:title", "dcterms:created", "cp:lastModifiedBy"}},
  };
  for (const Case& c : cases) {
    write_file(dir / "in" / "rota.xls", workbook_file(c.summary));
    std::vector<std::string> warnings;
    legacy::xls_to_xlsx(dir / "in" / "rota.xls", dir / "rota.xlsx", warnings);
    auto parts = members(read_file(dir / "rota.xlsx"));
    const std::string& core = parts["docProps/core.xml"];
    for (const auto& want : c.present) EXPECT_NE(core.find(want), std::string::npos) << want << "\n" << core;
    for (const auto& not_there : c.absent) EXPECT_EQ(core.find(not_there), std::string::npos) << not_there << "\n" << core;
    // The properties part is found only through the package's relationships and needs its content
    // type declared, so both entries are checked beside the part itself.
    EXPECT_NE(parts["_rels/.rels"].find("Target=\"docProps/core.xml\""), std::string::npos);
    EXPECT_NE(parts["[Content_Types].xml"].find("/docProps/core.xml"), std::string::npos);
  }

  // The conversion alone keeps the names, as the first loop shows. The full handler is now run on
  // the same file and must remove them.
  write_file(dir / "in" / "rota.xls", workbook_file(cases[0].summary));
  fs::create_directories(dir / "out");
  FileStats r = registry.process(*registry.handler_for(".xls"), dir / "in" / "rota.xls", dir / "out" / "rota.xls", shared);
  ASSERT_TRUE(r.output);
  auto parts = members(read_file(*r.output));
  for (const auto& [member, data] : parts)
    for (const char* planted : {"Anna Berg", "Tomas Lindqvist"})
      EXPECT_EQ(data.find(planted), std::string::npos) << member << " holds " << planted;
  // The words around the name stay, so the title was redacted in place and not emptied.
  EXPECT_NE(parts["docProps/core.xml"].find("<dc:title>Rota of "), std::string::npos) << parts["docProps/core.xml"];
}

TEST_F(XlsFixtureTest, ConversionKeepsSheetsValuesAndStructure) {
  std::vector<std::string> warnings;
  legacy::xls_to_xlsx(fs::path(LEGACY_FIXTURES) / "staff.xls", dir / "staff.xlsx", warnings);
  auto parts = members(read_file(dir / "staff.xlsx"));
  const std::string& wb = parts["xl/workbook.xml"];
  // The hidden sheet has to stay hidden; shown, it would reveal what the old workbook kept out of
  // sight.
  for (const char* want : {"name=\"Staff\"", "name=\"Q1 2003\"", "name=\"Private\" sheetId=\"4\" state=\"hidden\""})
    EXPECT_NE(wb.find(want), std::string::npos) << want << "\n" << wb;
  const std::string& sheet = parts["xl/worksheets/sheet1.xml"];
  for (const char* want : {"<mergeCell ref=\"A5:B5\"/>", "<c r=\"B2\" s=\"3\"><v>52000.5</v>", "<hyperlink ref=\"E2\"",
                           "<legacyDrawing"})
    EXPECT_NE(sheet.find(want), std::string::npos) << want << "\n" << sheet;
  // Conversion on its own redacts nothing: the note and the mail address must arrive whole, so
  // that the later step can find them.
  EXPECT_NE(parts["xl/comments1.xml"].find("Ask Anna Berg first"), std::string::npos);
  EXPECT_NE(parts["xl/worksheets/_rels/sheet1.xml.rels"].find("mailto:anna.berg@example.org"), std::string::npos);
  // The comma runs the conversion first and then reads the file it wrote; the map is what remains
  // as the value.
  auto dates = (legacy::xls_to_xlsx(fs::path(LEGACY_FIXTURES) / "dates1904.xls", dir / "d.xlsx", warnings),
                members(read_file(dir / "d.xlsx")));
  // With the 1904 date system the same serial number means a day about four years later, so losing
  // this flag would shift each date in the workbook.
  EXPECT_NE(dates["xl/workbook.xml"].find("date1904=\"1\""), std::string::npos);
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

namespace biff = legacy::biff;

// Sheets Staff, Q1 2003, Sales, A1, It's; EXTERNSHEET entries 0-3 name one
// sheet each, 4 another workbook, 5 a deleted sheet, 6 the range Staff to
// Sales, 7 the add-in functions.
biff::Workbook formula_book() {
  biff::Workbook wb;
  // Here each sheet of the file maps to the same position in the result, so sheet numbers in the
  // tokens and indexes into the titles agree.
  wb.biff_sheet_position = {0, 1, 2, 3, 4};
  wb.books = {biff::BookKind::own, biff::BookKind::other, biff::BookKind::addin};
  // Each entry is a book index, then the first and last sheet. The book index picks from the list
  // above, so {1, 0, 0} lies in the other workbook; 0xFFFF marks a sheet that no longer exists.
  wb.externsheets = {{0, 1, 1}, {0, 2, 2}, {0, 3, 3}, {0, 4, 4}, {1, 0, 0}, {0, 0xFFFF, 0xFFFF}, {0, 0, 2}, {2, 0, 0}};
  wb.addin_names = {U"MYUDF"};
  wb.sheets.resize(5);
  return wb;
}
// Indexed like the sheets of the workbook. Apart from two plain names they need quoting for
// different reasons: a space, a likeness to a cell, and an apostrophe that must be doubled.
const std::vector<std::string> TITLES = {"Staff", "Q1 2003", "Sales", "A1", "It's"};
// Keys count from zero while tokens count from one: name(1) finds Rate under 0 and name(3) finds
// Local under 2. Key 1 is left out to stand for a dropped name. The number in each value is the
// sheet the name belongs to, or -1 for the whole workbook.
const std::map<size_t, legacy::CarriedName> NAMES = {{0, {"Rate", -1, "Sales!$A$1"}}, {2, {"Local", 1, "B1"}}};

std::string b(std::initializer_list<int> bytes) {
  std::string out;
  for (int x : bytes) out += static_cast<char>(x);
  return out;
}
// 0x24 is a plain reference and 0x44 the same in its value class. 0x2C is the form used in shared
// formulas, where relative parts are offsets from the cell and not positions.
std::string ref(uint16_t row, uint16_t col, uint8_t ptg = 0x24) { return char(ptg) + le16(row) + le16(col); }
// Both rows come before both columns, unlike the usual corner-by-corner way of writing an area.
std::string area(uint16_t r1, uint16_t r2, uint16_t c1, uint16_t c2) { return '\x25' + le16(r1) + le16(r2) + le16(c1) + le16(c2); }
std::string ref3d(uint16_t ixti, uint16_t row, uint16_t col) { return '\x3A' + le16(ixti) + le16(row) + le16(col); }
std::string int_(uint16_t v) { return '\x1E' + le16(v); }
std::string num(double v) { return '\x1F' + f64(v); }
// The argument count is stored with the function, as these functions accept a varying number.
// Index 255 means the function is named by the first operand, which the count then includes.
std::string func_var(uint8_t argc, uint16_t index) { return '\x22' + std::string(1, static_cast<char>(argc)) + le16(index); }
std::string name(uint16_t index) { return '\x23' + le16(index) + le16(0); }
// These are the top two bits of the column field, above the column number. A part without its bit
// is absolute and is printed with a "$".
constexpr uint16_t REL = 0xC000;  // row- and column-relative

// Tokens are in postfix order, operands before their operator. For "(A1+B1)/2" the stream is A1,
// B1, add, parentheses, 2, divide. The parentheses have a token of their own because the
// calculation does not need it but the text does.
TEST(XlsFormulas, TokenStreamsReadAsTheirFormulaText) {
  struct Case {
    const char* what;
    std::string tokens;
    std::string want;
    int row = 0, col = 0;
    // When set, relative parts of a 0x2C reference are added to the formula's cell. From row 0,
    // column 1, the offsets 0xFFFF and 0xFF both mean one back: the row wraps to 65535 and the
    // column becomes 0, giving A65536.
    bool shared = false;
    // The sheet the formula stands on. A sheet-level name is written bare on its own sheet and
    // with the sheet's title elsewhere.
    int sheet = 0;
  };
  std::string wide = std::string("\x17\x04\x01", 3) + std::string("\x18\x04\x32\x04\x30\x04\x3D\x04", 8);
  // Failures use the same column as results, with a prefix, so a case that should fail but yields
  // text is reported too. A stream must leave exactly one value on the stack; none to take or one
  // too many is a failure.
  std::vector<Case> cases = {
      {"sum attribute", area(0, 2, REL, REL) + b({0x19, 0x10, 0, 0}) + int_(2) + b({0x05}), "SUM(A1:A3)*2"},
      {"kept parentheses", ref(0, REL) + ref(0, REL | 1) + b({0x03, 0x15}) + int_(2) + b({0x06}), "(A1+B1)/2"},
      {"empty argument", ref(0, REL) + b({0x16}) + int_(2) + func_var(3, 1), "IF(A1,,2)"},
      {"doubled quotes", std::string("\x17\x08\x00", 3) + "say \"hi\"", "\"say \"\"hi\"\"\""},
      {"UTF-16 string", wide, "\"Иван\""},
      {"quoted sheet", ref3d(0, 1, 1 | REL), "'Q1 2003'!B2"},
      {"bare sheet", ref3d(1, 1, 1 | REL), "Sales!B2"},
      {"sheet named like a cell", ref3d(2, 1, 1 | REL), "'A1'!B2"},
      {"quote in a sheet name", ref3d(3, 1, 1 | REL), "'It''s'!B2"},
      {"sheet range", ref3d(6, 1, 1), "'Staff:Sales'!$B$2"},
      {"deleted sheet", ref3d(5, 1, 1), "#REF!"},
      {"filled down", ref(0, REL | 0xFF, 0x2C) + int_(2) + b({0x05}), "A2*2", 1, 1, true},
      {"filled further", ref(0, REL | 0xFF, 0x2C) + int_(2) + b({0x05}), "A3*2", 2, 1, true},
      {"wraps above row 1", ref(0xFFFF, REL | 0xFF, 0x2C) + int_(2) + b({0x05}), "A65536*2", 0, 1, true},
      {"3-D reference in a shared formula", ref3d(1, 1, 0 | REL), "Sales!A4", 2, 0, true},
      {"whole column", area(0, 65535, REL, REL), "A:A"},
      {"whole row", area(0, 0, 0, 255), "$1:$1"},
      {"one-cell area", area(1, 1, 1 | REL, 1 | REL), "B2"},
      {"value-class reference", ref(2, 2, 0x44), "$C$3"},
      {"whole number", num(3), "3"},
      {"10^15", num(1e15), "1000000000000000.0"},
      {"large", num(1e16), "1e+16"},
      {"small", num(1.5e-05), "1.5e-05"},
      {"fraction", num(0.1), "0.1"},
      {"fixed function", num(2.5) + int_(0) + b({0x21, 27, 0}), "ROUND(2.5,0)"},
      {"no arguments", b({0x21, 74, 0}), "NOW()"},
      {"choose", ref(0, REL) + b({0x19, 0x04, 2, 0}) + std::string(6, '\0') + int_(1) + b({0x19, 0x08, 0, 0}) +
                     int_(2) + b({0x19, 0x08, 0, 0}) + func_var(3, 100),
       "CHOOSE(A1,1,2)"},
      {"percent and signs", ref(0, REL) + b({0x14, 0x13}) + int_(1) + b({0x12, 0x0B}), "-A1%=+1"},
      {"workbook name", name(1) + int_(2) + b({0x05}), "Rate*2"},
      {"local name from another sheet", name(3), "'Q1 2003'!Local"},
      {"local name on its sheet", name(3), "Local", 0, 0, false, 1},
      {"add-in function", '\x39' + le16(7) + le32(1) + int_(5) + func_var(2, 255), "MYUDF(5)"},
      {"error constant", b({0x1C, 0x07}), "#DIV/0!"},
      // Failures: the cell keeps its value.
      {"other workbook", ref3d(4, 0, 0), "failure: external reference"},
      {"dropped name", name(2), "failure: name"},
      {"unknown function", int_(1) + func_var(1, 999), "failure: function"},
      {"variable function stored as fixed", int_(1) + b({0x21, 4, 0}), "failure: function"},
      {"missing operand", int_(1) + b({0x03}), "failure: stack"},
      {"two results", int_(1) + int_(2), "failure: stack"},
      {"array constant", b({0x60, 0, 0, 0, 0, 0, 0, 0}), "failure: array constant"},
      {"unknown token", b({0x00}), "failure: ptg 0x00"},
      {"cut reference", b({0x24, 1, 0}), "failure: ref"},
      {"udf without a name", func_var(0, 255), "failure: udf"},
  };
  biff::Workbook wb = formula_book();
  for (const Case& c : cases) {
    std::string got;
    try {
      // The call gives either the whole text or an exception with a short reason, and that reason
      // is part of what the table checks.
      got = legacy::decompile(wb, TITLES, NAMES, c.tokens, c.row, c.col, c.shared, c.sheet);
    } catch (const legacy::FormulaError& e) {
      got = "failure: " + e.reason;
    }
    EXPECT_EQ(got, c.want) << c.what;
  }
}

TEST(XlsFormulas, DeeplyNestedParenthesesFailQuickly) {
  // Each of the 60000 tokens would wrap the text in one more pair of parentheses, copying or
  // nesting it again. The stream has to be refused with the usual formula error, so that the cell
  // can keep its value.
  std::string tokens = int_(1) + std::string(60000, '\x15');
  EXPECT_THROW(legacy::decompile(formula_book(), TITLES, NAMES, tokens, 0, 0, false, 0), legacy::FormulaError);
}

TEST(XlsFormulas, CellsSharedAndArrayFormulasAndLostOnesAreCounted) {
  biff::Workbook wb = formula_book();
  biff::Sheet& s = wb.sheets[0];
  // Token 0x01 holds no formula, only the row and column of the cell under which a shared or array
  // formula is stored.
  std::string exp_b1 = b({0x01}) + le16(0) + le16(1);  // anchored at B1
  s.formulas = {{0, 1, exp_b1}, {1, 1, exp_b1}, {2, 1, exp_b1},
                {5, 0, ref3d(4, 0, 0)},                       // another workbook
                {6, 0, ref3d(4, 0, 0)},                       // another workbook
                {7, 0, b({0x01}) + le16(1) + le16(2)},        // array anchored at C2, top left
                {8, 3, b({0x01}) + le16(1) + le16(2)},        // inside the array: keeps its value
                {9, 0, b({0x01}) + le16(40) + le16(0)}};      // no such anchor
  // Entries 5 and 6 are moved from their listed places to C2 and D3, the first and last cell of
  // the array block set up below. The indexes depend on the order of the list above.
  s.formulas[5].row = 1, s.formulas[5].col = 2;
  s.formulas[6].row = 2, s.formulas[6].col = 3;
  // The key is the anchor, B1; the value is first and last row, first and last column, then the
  // tokens. The same tokens read as A1*2 in B1 and A3*2 in B3, since the reference is one column
  // to the left.
  s.shared[{0, 1}] = {0, 2, 1, 1, ref(0, REL | 0xFF, 0x2C) + int_(2) + b({0x05})};
  // The area has no relative bits, so its text has "$" signs and does not move with the cell.
  s.arrays[{1, 2}] = {1, 2, 2, 3, area(0, 1, 0, 0) + int_(2) + b({0x05})};
  legacy::FormulaMap map = legacy::xls_formulas(wb, TITLES);
  const auto& f = map.sheets[0];
  EXPECT_EQ(f.at({0, 1}).text, "A1*2");
  EXPECT_EQ(f.at({2, 1}).text, "A3*2");
  EXPECT_EQ(f.at({1, 2}).text, "$A$1:$A$2*2");
  EXPECT_EQ(f.at({1, 2}).range, "C2:D3");
  // An array formula is written once, at its top left cell with the range. The other cells have no
  // formula of their own and are not counted as lost.
  EXPECT_FALSE(f.count({2, 3}));
  EXPECT_EQ(map.lost, 3u);  // two external references and the missing anchor
  std::vector<std::string> warnings;
  biff::Workbook five = wb;
  five.version = 5;
  // For a version 5 workbook the count stays at zero even though the same formulas are present.
  EXPECT_EQ(legacy::xls_formulas(five, TITLES).lost, 0u);
}

TEST(XlsFormulas, SharedFormulasAnchoredInsideTheirBlockAreFound) {
  // The block spans columns A to C, but its first formula (and the anchor
  // every cell points at) is B1; its text result comes after the block.
  std::string exp_b1 = std::string("\x01", 1) + le16(0) + le16(1);
  // Each formula cell holds the same pointer to B1 and differs in its stored result: the marker
  // for a following text, or the number 1.
  auto formula = [&](uint16_t row, uint16_t col, bool text_result) {
    std::string value = text_result ? std::string("\0\0\0\0\0\0\xFF\xFF", 8) : f64(1);
    return rec(0x0006, cell(row, col) + value + le16(0) + le32(0) + le16(exp_b1.size()) + exp_b1);
  };
  std::string block = ref(0, REL | 0xFF, 0x2C) + int_(2) + b({0x05});
  // The block's rows take two bytes each and its columns one: rows 0 to 1, columns 0 to 2. The
  // record sits between the formula and its STRING record, so the reader must still know which
  // cell is waiting for the text.
  std::string sheet = formula(0, 1, true) +
                      rec(0x04BC, le16(0) + le16(1) + std::string("\x00\x02\x00\x03", 4) + le16(block.size()) + block) +
                      rec(0x0207, str8("Anna")) + formula(1, 0, false) + formula(1, 2, false);
  biff::Workbook wb = biff::read_stream(stream("", {{"S", sheet}}));
  EXPECT_EQ(cell_at(wb.sheets[0], 0, 1)->text, U"Anna");
  // The block has to be found under B1, which the cells name, and not under A1, its top left
  // corner. Looking it up by the corner would lose the three formulas.
  legacy::FormulaMap map = legacy::xls_formulas(wb, {"S"});
  EXPECT_EQ(map.lost, 0u);
  EXPECT_EQ(map.sheets[0].at({0, 1}).text, "A1*2");
  EXPECT_EQ(map.sheets[0].at({1, 0}).text, "IV2*2");  // left of column A wraps to the last column
  EXPECT_EQ(map.sheets[0].at({1, 2}).text, "B2*2");
}

TEST(XlsFormulas, NamesAreCarriedOrDroppedByTheirKind) {
  biff::Workbook wb = formula_book();
  // Names are numbered by the order of these calls, as the comments beside them show, so a new one
  // must go at the end. The sheet counts from one, and 0 means the whole workbook.
  auto add = [&](std::u32string n, std::string tokens, uint16_t sheet = 0, bool builtin = false) {
    biff::Name name;
    name.name = std::move(n);
    name.tokens = std::move(tokens);
    name.sheet = sheet;
    name.builtin = builtin;
    wb.names.push_back(name);
  };
  add(U"Rate", ref3d(1, 0, 0));                                                  // 0 carried
  add(U"B2", ref3d(1, 0, 0));                                                    // 1 reads as a cell
  add(U"true", ref3d(1, 0, 0));                                                  // 2 a truth value
  add(U"R1C1", ref3d(1, 0, 0));                                                  // 3 row-column
  add(U"Outside", ref3d(4, 0, 0));                                               // 4 another workbook
  add(U"Twice", name(1) + int_(2) + b({0x05}));                                  // 5 uses Rate
  add(U"\x07", ref3d(0, 0, 0) + ref3d(0, 1, 0) + b({0x10}) , 1, true);            // 6 Print_Titles, wrong sheet form
  add(U"\x07", '\x3B' + le16(0) + le16(0) + le16(1) + le16(0) + le16(255), 2, true);  // 7 rows 1:2 of Q1 2003
  add(U"\x0D", ref3d(0, 0, 0), 1, true);                                         // 8 another built-in
  add(U"Große", ref3d(1, 0, 0));                                                 // 9 any script
  legacy::FormulaMap map = legacy::xls_formulas(wb, TITLES);
  std::vector<size_t> kept;
  for (const auto& [k, n] : map.names) kept.push_back(k);
  // Names that would read as a cell, a truth value or a row-column reference are dropped, because
  // in a formula they would no longer mean the name. The one that points outside the workbook goes
  // as well.
  EXPECT_EQ(kept, (std::vector<size_t>{0, 5, 6, 7, 9}));
  // "Twice" refers to name 1, which is Rate under key 0; it can be written only because Rate
  // itself was kept.
  EXPECT_EQ(map.names.at(5).formula, "Rate*2");
  EXPECT_EQ(map.names.at(7).formula, "'Q1 2003'!$1:$2");
  xlsx::Book book;
  // The sheets have to exist first, in the order of the titles, since print titles are stored on
  // the sheet they belong to.
  for (const auto& t : TITLES) book.sheets.push_back(xlsx::Sheet{t});
  legacy::add_names(map, book);
  // Print titles become a property of their sheet, without "$" signs and sheet name. The name's
  // sheet number 2 is index 1 here.
  EXPECT_EQ(book.sheets[1].title_rows, "1:2");
  std::vector<std::string> names;
  for (const auto& n : book.names) names.push_back(n.name);
  // The built-in names under keys 6 and 7 are kept in the map but do not show up among the
  // workbook's ordinary names.
  EXPECT_EQ(names, (std::vector<std::string>{"Rate", "Twice", "Große"}));
}

}  // namespace
}  // namespace tw
