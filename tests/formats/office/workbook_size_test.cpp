// Workbooks too large to read: their cells are counted in the sheets' bytes
// as they are unpacked, before any sheet is held or parsed, and a workbook of
// a million-row sheet is refused with its reason instead of exhausting memory.
#include <gtest/gtest.h>

#include <fstream>

#include "formats/office/handler.h"
#include "formats/office/package.h"
#include "formats/office/sheet_reading.h"
#include "formats/zip/zip.h"
#include "tests/formats/office/zip_fixtures.h"
#include "tests/run/helpers.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

TEST(WorkbookSize, CellsAreCountedInTheSheetsBytes) {
  struct Case {
    std::string xml;
    size_t cells;
  } cases[] = {
      {"<row><c r=\"A1\"><v>1</v></c><c r=\"B1\" t=\"s\"><v>0</v></c></row>", 2},
      {"<x:row><x:c r=\"A1\"/><x:c\nr=\"B1\"></x:c><x:c>1</x:c></x:row>", 3},
      {"<cols><col min=\"1\"/></cols><conditionalFormatting/><cfRule/><c:chart/>", 0},
      {"</c><c", 0},
      {"<c:x/><cx/><a:cc/>", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(office::count_cells(c.xml), c.cells) << c.xml;
    // Unpacked in blocks, a tag split between two blocks still counts once.
    for (size_t cut = 0; cut <= c.xml.size(); ++cut) {
      office::CellCounter counter;
      counter.feed(std::string_view(c.xml).substr(0, cut));
      counter.feed(std::string_view(c.xml).substr(cut));
      EXPECT_EQ(counter.cells(), c.cells) << c.xml << " cut at " << cut;
    }
  }
  // A text longer than a block between two cells.
  office::CellCounter counter;
  counter.feed("<c r=\"A1\"><v>" + std::string(100000, 'x'));
  counter.feed(std::string(100000, 'y') + "</v></c><c r=\"B1\"/>");
  EXPECT_EQ(counter.cells(), 2u);
}

// A workbook whose one sheet has 1,000,000 rows of two cells, made in blocks
// on disk so that the test holds neither the sheet nor the package whole.
fs::path million_row_book(const test::Scratch& dir) {
  fs::path sheet = dir / "sheet1.xml";
  {
    std::ofstream out(sheet, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<worksheet "
           "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    std::string block;
    for (size_t r = 1; r <= 1'000'000; ++r) {
      std::string n = std::to_string(r);
      block += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"inlineStr\"><is><t>Anna Berg</t></is></c><c r=\"B" + n +
               "\"><v>" + n + "</v></c></row>";
      if (block.size() > (1 << 20)) {
        out << block;
        block.clear();
      }
    }
    out << block << "</sheetData></worksheet>";
  }
  const std::map<std::string, std::string> small = test::one_sheet_book_parts();

  fs::path book = dir / "big.xlsx";
  zip::FileSink sink(book);
  zip::Writer w(sink);
  for (const auto& [name, data] : small) {
    zip::NewMember m;
    m.raw_name = name;
    w.add(m, data);
  }
  zip::NewMember m;
  m.raw_name = "xl/worksheets/sheet1.xml";
  w.add_file(m, sheet);
  w.finish("");
  sink.close();
  fs::remove(sheet);
  return book;
}

TEST(WorkbookSize, AMillionRowSheetIsRefusedWithItsReasonAndWritesNothing) {
  test::Scratch dir;
  test::ListEngine engine({{U"Anna Berg", "PERSON"}});
  SharedEngine shared(engine);
  fs::path src = million_row_book(dir);
  try {
    process_office(src, dir / "out" / "big.xlsx", shared, nullptr);
    ADD_FAILURE() << "a workbook of 2,000,000 cells was read";
  } catch (const office::OfficeFileError& e) {
    EXPECT_EQ(e.tw_reason, "the workbook holds more than 1,000,000 cells, too many to read; split it into smaller workbooks");
  }
  EXPECT_FALSE(fs::exists(dir / "out" / "big.xlsx"));
}

// The peak memory of this process so far, in kilobytes.
long peak_kb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  return 0;
}

// One long string shown in every cell of a sheet, its first row included (a
// published file of 110 KB once took gigabytes, a copy of the string kept for
// every cell under that "header"): the workbook is read in bounded memory and,
// holding nothing personal, comes back byte for byte.
TEST(WorkbookSize, OneLongStringShownInEveryCellIsHeldOnce) {
  test::Scratch dir;
  test::ListEngine engine({{U"Anna Berg", "PERSON"}});
  SharedEngine shared(engine);
  auto parts = test::one_sheet_book_parts();
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  parts["xl/_rels/workbook.xml.rels"] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Relationships "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"" +
      rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" + rel +
      "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>";
  std::string text;
  while (text.size() < 100'000) text += "fIdrLGOpeoNL";
  parts["xl/sharedStrings.xml"] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "count=\"1\" uniqueCount=\"1\"><si><t>" + text + "</t></si></sst>";
  std::string rows;
  for (int r = 1; r <= 1000; ++r)
    for (const char* col : {"A", "B", "C"})
      rows += (col[0] == 'A' ? "<row r=\"" + std::to_string(r) + "\">" : std::string()) + "<c r=\"" + col +
              std::to_string(r) + "\" t=\"s\"><v>0</v></c>" + (col[0] == 'C' ? "</row>" : "");
  parts["xl/worksheets/sheet1.xml"] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
      "<sheetData>" + rows + "</sheetData></worksheet>";
  const std::string book = test::zip_of(parts);
  test::write_file(dir / "long.xlsx", book);
  const long before = peak_kb();
  FileStats s = process_office(dir / "long.xlsx", dir / "out" / "long.xlsx", shared, nullptr);
  EXPECT_EQ(s.status, FileStatus::ok) << s.message.value_or("");
  EXPECT_TRUE(test::read_file(dir / "out" / "long.xlsx") == book);
  // 3,000 copies of the string would take 1.2 GB.
  EXPECT_LT(peak_kb() - before, 400'000);
}

}  // namespace
}  // namespace tw
