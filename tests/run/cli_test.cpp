// The program and its command line, run as the user runs them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <sstream>

#include "formats/pdf/text_layer.h"
#include "formats/zip/zip.h"
#include "run/cli.h"
#include "run/registry.h"
#include "run/source_walk.h"
#include "tests/formats/office/zip_fixtures.h"
#include "tests/formats/pdf/pdf_builder.h"
#include "tests/run/helpers.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

using Result = test::ProgramResult;

// Each test gets its own scratch folder. Relative arguments such as "Src" are found in it, and the
// key file is kept under its cfg folder, so no test sees another's copies or key.
struct Program : ::testing::Test {
  test::Scratch dir;

  Result run(const std::vector<std::string>& args) { return test::run_program(TARNWICK_BIN, dir, args); }
};

TEST_F(Program, WindowFormArguments) {
  Result help = run({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.out, program_usage());
  // The first blank line ends the opening of the usage text; the 44 characters after it are the
  // first option line with its newline.
  EXPECT_EQ(help.out.substr(help.out.find("\n\n") + 2, 44), "  (no arguments)            open the window\n");

  Result unknown = run({"--frobnicate"});
  EXPECT_EQ(unknown.code, 2);
  EXPECT_EQ(unknown.err, "unknown option --frobnicate\n\n" + program_usage());

  // The first case lacks the id, the second has one that is not a number. Both must give the same
  // message and exit 2.
  for (auto args : {std::vector<std::string>{"--instance-pid"}, {"--instance-pid", "abc", "x"}}) {
    Result r = run(args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "--instance-pid needs a process id\n");
  }
  // The command line is valid here, so the code is 1 and not 2: the request was understood, but no
  // window replied.
  Result pid = run({"--instance-pid", "4242"});
  EXPECT_EQ(pid.code, 1);
  EXPECT_EQ(pid.err, "no Tarnwick window answered (pid 4242)\n");
}

TEST_F(Program, HeadlessArgumentErrors) {
  Result missing = run({"--cli"});
  EXPECT_EQ(missing.code, 2);
  // The message is searched for rather than compared whole, since other text may stand around it.
  EXPECT_NE(missing.err.find("tarnwick.cli: error: the following arguments are required: src"), std::string::npos);
  EXPECT_EQ(run({"--cli", "--workers", "two", "x"}).code, 2);
  EXPECT_EQ(run({"--cli", "--nope", "x"}).code, 2);
  Result help = run({"--cli", "--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("Make a redacted copy of a folder: same files, personal data replaced by consistent stand-ins."),
            std::string::npos);

  test::write_file(dir / "file.txt", "x");
  // The name is echoed as it was typed, not as a full path.
  Result not_folder = run({"--cli", "file.txt"});
  EXPECT_EQ(not_folder.code, 1);
  EXPECT_EQ(not_folder.err, "Not a folder: file.txt\n");

  fs::create_directories(dir / "t/Client pack");
  EXPECT_EQ(run({"--cli", "--self-test", "t", "out"}).code, 2);
  // The folder "Client pack" made above is already in t, so the self-test refuses t instead of
  // writing into it.
  Result exists = run({"--cli", "--self-test", "t"});
  EXPECT_EQ(exists.code, 2);
  EXPECT_EQ(exists.err, "t/Client pack already exists: give --self-test a new or empty folder\n");
}

TEST_F(Program, CopiedUnreadIsExitZeroButNotComplete) {
  // The length is given because the data starts with a zero byte, where a plain C string would
  // end: two control bytes and four letters make 6.
  test::write_file(dir / "Src/blob.bin", std::string("\0\1data", 6));
  test::write_file(dir / "Src/Thumbs.db", "junk");
  Result r = run({"--cli", "Src"});
  // Exit 0 says that no file failed, not that each was checked. A script that needs to know must
  // read the summary, which opens with "Not complete."
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out.substr(0, 14), "Not complete. ");
  EXPECT_NE(r.out.find("\nOutput: " + (dir / "Src (redacted)").string() + "\n"), std::string::npos);
  // The count is 1 of 1 because Thumbs.db is left out before files are numbered.
  EXPECT_EQ(r.err, "[1/1] blob.bin: COPIED UNCHECKED (file type not supported)\n");
  // The quiet option silences the progress lines. This second run finds the first copy in place,
  // so its own goes to "Src (redacted 2)".
  EXPECT_EQ(run({"--cli", "-q", "Src"}).err, "");
  EXPECT_TRUE(fs::exists(dir / "Src (redacted 2)/blob.bin"));
  // Mode starts at 0 so that a missing key file fails the check below. The mask drops the file
  // type bits, leaving the permissions: read and write for the owner alone.
  mode_t mode = 0;
  struct stat st {};
  if (::stat((dir / "cfg/key.bin").c_str(), &st) == 0) mode = st.st_mode & 0777;
  EXPECT_EQ(mode, 0600u);
}

TEST_F(Program, FailedFilesGiveExitOneAndNameOnlyTheCopy) {
  // The bare header is no readable PDF. Such a file is reported and left out of the copy, never
  // passed on unread, and it turns the exit code to 1.
  test::write_file(dir / "Src/secret-name.pdf", "%PDF-");
  Result r = run({"--cli", "Src"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "[1/1] secret-name.pdf: ERROR: the PDF is damaged and cannot be opened\n");
  EXPECT_FALSE(fs::exists(dir / "Src (redacted)/secret-name.pdf"));
}

TEST_F(Program, BadDestinationsFailAndLeaveTheSourceAlone) {
  test::write_file(dir / "Src/a.bin", "x");
  // A copy inside the source would become part of the folder being read. The run must stop before
  // it creates the folder or prints a summary.
  Result inside = run({"--cli", "Src", "Src/out"});
  EXPECT_EQ(inside.code, 1);
  EXPECT_EQ(inside.err, "Failed: the output folder must not be inside the source folder\n");
  EXPECT_FALSE(fs::exists(dir / "Src/out"));
  EXPECT_EQ(inside.out, "");

  // A destination already in use is no error: the copy moves to "Busy (2)", a note says so, and
  // the file already there keeps its content.
  test::write_file(dir / "Busy/keep.txt", "mine");
  Result busy = run({"--cli", "Src", "Busy"});
  EXPECT_EQ(busy.code, 0);
  EXPECT_NE(busy.err.find("Note: Busy already existed and was left alone; the copy went to " + (dir / "Busy (2)").string()),
            std::string::npos);
  EXPECT_EQ(test::read_file(dir / "Busy/keep.txt"), "mine");
}

TEST_F(Program, JsonReportNeverInsideTheCopyOrTheSource) {
  test::write_file(dir / "Src/a.bin", "x");
  Result r = run({"--cli", "-q", "Src", "--json", "Src/report.json"});
  EXPECT_EQ(r.code, 0);
  // The report was asked for inside the source, so it lands beside the copy instead, named after
  // the copy's folder followed by the requested file name.
  fs::path placed = dir / "Src (redacted) report.json";
  EXPECT_EQ(r.err, "Note: the JSON report was written to " + placed.string() + " (not inside the shared copy or the source)\n");
  EXPECT_FALSE(fs::exists(dir / "Src/report.json"));
  Json doc = Json::parse(test::read_file(placed));
  // Source paths can hold personal data themselves, so the plain report has neither the source
  // folder nor a file's source name, just its name in the copy.
  EXPECT_FALSE(doc.contains("src_dir"));
  EXPECT_FALSE(doc["files"][0].contains("src"));
  EXPECT_EQ(doc["files"][0]["dst"], "a.bin");

  // This path lies outside both the source and the copy, so it is used as given. With originals
  // included, the report carries source names and must be readable by its owner alone.
  Result originals = run({"--cli", "-q", "Src", "--json", "own.json", "--with-originals"});
  EXPECT_EQ(originals.code, 0);
  Json own = Json::parse(test::read_file(dir / "own.json"));
  EXPECT_EQ(own["files"][0]["src"], "a.bin");
  struct stat st {};
  ::stat((dir / "own.json").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The report fails once the copy has been made, so the output folder is still printed although
  // the exit code is 1.
  Result unwritable = run({"--cli", "-q", "Src", "--json", "no/such/folder/r.json"});
  EXPECT_EQ(unwritable.code, 1);
  EXPECT_NE(unwritable.err.find("Failed: the JSON report could not be written: "), std::string::npos);
  EXPECT_NE(unwritable.out.find("Output: "), std::string::npos);
}

TEST_F(Program, AKeyFileOfTheWrongSizeIsNeverReplaced) {
  test::write_file(dir / "Src/a.bin", "x");
  // One byte short of 32. The run must stop rather than write a new key over the file, so the same
  // 31 bytes are expected afterwards.
  test::write_file(dir / "cfg/key.bin", std::string(31, 'k'));
  Result r = run({"--cli", "Src"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err.substr(0, 20), "Failed: the key file");
  EXPECT_EQ(test::read_file(dir / "cfg/key.bin"), std::string(31, 'k'));
}

// The four counted files are letter.txt, notes.md, list.pdf and data.bin. The link and the two
// system files have summary lines of their own and do not enter that total.
TEST_F(Program, MainRoadSummaryAndCopy) {
  test::write_file(dir / "Src/Clients/2024/letter.txt", "Dear client");
  test::write_file(dir / "Src/Clients/notes.md", "# notes");
  test::write_file(dir / "Src/Clients/list.pdf", "%PDF-1.4\n");
  test::write_file(dir / "Src/data.bin", "\x01\x02");
  test::write_file(dir / "Src/.DS_Store", "junk");
  test::write_file(dir / "Src/Clients/Thumbs.db", "junk");
  // The link's target is relative to Src and does exist, so it is left out for being a link and
  // not for being broken.
  fs::create_symlink("data.bin", dir / "Src/shortcut");
  // An earlier copy under the default name pushes this run to "Src (redacted 2)" and must itself
  // stay as it was.
  fs::create_directories(dir / "Src (redacted)");
  test::write_file(dir / "Src (redacted)/old.txt", "an earlier copy");
  Result r = run({"--cli", "Src"});
  EXPECT_EQ(r.code, 1);
  fs::path out = dir / "Src (redacted 2)";
  // The text is cut before "Took" because the running time differs from run to run; everything
  // before it is compared word for word.
  std::string summary = r.out.substr(0, r.out.find("Took "));
  EXPECT_EQ(summary,
            "Not complete. 4 files: 2 redacted, 1 copied unchecked, 1 could not be read.\n"
            "No personal details were found.\n"
            "Copied unchecked: not checked, copied unchanged because the file type is not supported (check or remove "
            "these yourself before sharing):\n"
            "  - data.bin\n"
            "Could not be read, left out of the copy:\n"
            "  - Clients/list.pdf: the PDF is damaged and cannot be opened\n"
            "1 shortcut/link not followed.\n"
            "2 system or temporary files left out (Finder/Windows thumbnails, Office lock files like ~$...).\n");
  EXPECT_NE(r.out.find(" s.\nOutput: " + out.string() + "\n"), std::string::npos);
  EXPECT_EQ(test::read_file(out / "data.bin"), "\x01\x02");
  EXPECT_TRUE(fs::is_directory(out / "Clients/2024"));
  EXPECT_EQ(test::read_file(out / "Clients/2024/letter.txt"), "Dear client");
  EXPECT_FALSE(fs::exists(out / "Clients/list.pdf"));
  EXPECT_FALSE(fs::exists(out / "shortcut"));
  // The note that marks an unfinished copy must be gone at the end, even though one file could not
  // be read.
  EXPECT_FALSE(fs::exists(out / UNFINISHED_NOTE));
  EXPECT_EQ(test::read_file(dir / "Src (redacted)/old.txt"), "an earlier copy");
}

// Every member of a package's output, joined, for looking words up in.
std::string package_text(const fs::path& file) {
  zip::Reader r(zip::file_source(file));
  std::string all;
  // Members are read through the zip reader because words in a compressed member cannot be found
  // in the raw bytes. The newline keeps the end of one member from joining the start of the next
  // into a false match.
  for (const zip::Entry& e : r.entries()) all += r.read(e, 1 << 20) + "\n";
  return all;
}

// Builds the smallest package needed for one table, with as many rows as are passed in. Cell text
// goes into the XML unescaped, so it must not contain & or <.
std::string one_row_docx(const std::vector<std::vector<std::string>>& rows) {
  std::string body;
  for (const auto& row : rows) {
    body += "<w:tr>";
    for (const auto& cell : row) body += "<w:tc><w:p><w:r><w:t>" + cell + "</w:t></w:r></w:p></w:tc>";
    body += "</w:tr>";
  }
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  return test::zip_in_order({
      {"[Content_Types].xml",
       "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
      {"_rels/.rels", "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                      "relationships\"><Relationship Id=\"rId1\" Type=\"" + rel +
                          "/officeDocument\" Target=\"word/document.xml\"/></Relationships>"},
      {"word/document.xml", "<?xml version=\"1.0\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/"
                            "wordprocessingml/2006/main\"><w:body><w:tbl>" + body + "</w:tbl><w:p/></w:body></w:document>"},
  });
}

// Builds a workbook with one sheet. The text is stored inline in the cells, which saves a shared
// strings part. As in the Word builder, cell text is not escaped.
std::string one_row_xlsx(const std::vector<std::vector<std::string>>& rows) {
  std::string data;
  for (size_t r = 0; r < rows.size(); ++r) {
    data += "<row r=\"" + std::to_string(r + 1) + "\">";
    // Cell names count rows from 1 and columns from A: r = 1, c = 2 gives C2. One letter is used
    // per column, so a row may have at most 26 cells.
    for (size_t c = 0; c < rows[r].size(); ++c)
      data += "<c r=\"" + std::string(1, static_cast<char>('A' + c)) + std::to_string(r + 1) +
              "\" t=\"inlineStr\"><is><t>" + rows[r][c] + "</t></is></c>";
    data += "</row>";
  }
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const std::string rels = "http://schemas.openxmlformats.org/package/2006/relationships";
  // The parts find each other by relationships: the root one leads to the workbook, and rId1 in
  // the workbook leads to the sheet. An id or path changed in one place must be changed in the
  // other.
  return test::zip_in_order({
      {"[Content_Types].xml",
       "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Override PartName=\"/xl/workbook.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/><Override "
       "PartName=\"/xl/worksheets/sheet1.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/></Types>"},
      {"_rels/.rels", "<?xml version=\"1.0\"?><Relationships xmlns=\"" + rels + "\"><Relationship Id=\"rId1\" Type=\"" +
                          rel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
      {"xl/workbook.xml", "<?xml version=\"1.0\"?><workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/"
                          "2006/main\" xmlns:r=\"" + rel + "\"><sheets><sheet name=\"Sheet1\" sheetId=\"1\" "
                          "r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels", "<?xml version=\"1.0\"?><Relationships xmlns=\"" + rels +
                                         "\"><Relationship Id=\"rId1\" Type=\"" + rel +
                                         "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
      {"xl/worksheets/sheet1.xml", "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/"
                                   "spreadsheetml/2006/main\"><sheetData>" + data + "</sheetData></worksheet>"},
  });
}

// One person's form in each shape a user's files take: the person goes, the
// department and the labels stay.
TEST_F(Program, OnePersonFormsLoseThePersonAndKeepTheDepartment) {
  // The same person in two layouts: here the labels head the columns, in the vertical form each
  // label stands to the left of its value.
  const std::vector<std::vector<std::string>> form = {{"Last name", "First name", "Department"},
                                                      {"HALVIK", "INGRID", "Finance"}};
  const std::vector<std::vector<std::string>> vertical = {{"Last name", "HALVIK"}, {"First name", "INGRID"},
                                                          {"Department", "Finance"}};
  // The plain text files have no firm cell borders. In aligned.txt the columns are held by runs of
  // spaces; in tabbed.txt the values are two tabs apart but the labels one, so counting tabs does
  // not pair them.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"form.csv", "Last name,First name,Department\nHALVIK,INGRID,Finance\n"},
      {"form.tsv", "Last name\tFirst name\tDepartment\nHALVIK\tINGRID\tFinance\n"},
      {"vertical.tsv", "Last name\tHALVIK\nFirst name\tINGRID\nDepartment\tFinance\n"},
      {"vertical.csv", "Last name,HALVIK\nFirst name,INGRID\nDepartment,Finance\n"},
      {"aligned.txt", "Last name    First name    Department\nHALVIK       INGRID        Finance\n"},
      {"tabbed.txt", "Last name\tFirst name\tDepartment\nHALVIK\t\tINGRID\t\tFinance\n"},
      {"form.docx", one_row_docx(form)},
      {"vertical.docx", one_row_docx(vertical)},
      {"form.xlsx", one_row_xlsx(form)},
  };
  for (const auto& [name, bytes] : files) test::write_file(dir / ("Forms/" + name), bytes);
  Result r = run({"--cli", "-q", "Forms", "Out"});
  // Stops here if the run failed, since the loop below would read copies that may not exist. Both
  // output streams are shown to explain the failure.
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  for (const auto& [name, bytes] : files) {
    const fs::path out = dir / ("Out/" + name);
    // Of the names used here, just those ending in docx and xlsx end with x, so the last letter
    // tells packages from plain text.
    const std::string text = name.ends_with("x") ? package_text(out) : test::read_file(out);
    for (const char* gone : {"HALVIK", "INGRID"}) EXPECT_EQ(text.find(gone), std::string::npos) << name << ": " << text;
    for (const char* kept : {"Finance", "Department", "Last name", "First name"})
      EXPECT_NE(text.find(kept), std::string::npos) << name << ": " << kept << " in " << text;
  }
}

// A staff roster's numbered addresses ("staff148@") are the staff's own, in a
// delimited table and in a workbook alike; the departments stay.
TEST_F(Program, NumberedStaffAddressesInARosterAreReplaced) {
  // The local parts are a common word with a number, which could pass for shared mailboxes. The
  // header and the neighbouring names show that each belongs to one person.
  const std::vector<std::vector<std::string>> roster = {
      {"name", "email", "phone", "department"},
      {"Anna Berg", "staff148@nordvik-bygg.se", "+46 70 123 45 67", "Finance"},
      {"Erik Lund", "staff2041@nordvik-bygg.se", "+46 70 234 56 78", "Logistics"},
      {"Maria Holm", "user123@nordvik-bygg.se", "+46 70 345 67 89", "Finance"},
      {"Lars Nyberg", "staff7@nordvik-bygg.se", "+46 70 456 78 90", "Logistics"}};
  std::string csv;
  // Cells are joined without quoting, which works because none of them holds a comma, quote or
  // line break.
  for (const auto& row : roster)
    csv += row[0] + "," + row[1] + "," + row[2] + "," + row[3] + "\n";
  test::write_file(dir / "Staff/roster.csv", csv);
  test::write_file(dir / "Staff/roster.xlsx", one_row_xlsx(roster));
  Result r = run({"--cli", "-q", "Staff", "Out"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  for (const char* name : {"roster.csv", "roster.xlsx"}) {
    const fs::path out = dir / "Out" / name;
    const std::string text = std::string(name).ends_with("x") ? package_text(out) : test::read_file(out);
    // The @ in each search ties it to the address, so the same digits elsewhere in the package
    // cannot fail the test.
    for (const char* gone : {"staff148@", "staff2041@", "user123@", "staff7@", "Anna Berg"})
      EXPECT_EQ(text.find(gone), std::string::npos) << name << ": " << gone << " in " << text;
    for (const char* kept : {"Finance", "Logistics", "department"})
      EXPECT_NE(text.find(kept), std::string::npos) << name << ": " << kept << " in " << text;
  }
}

// A complaints log names its staff in lower case under "handler": the names
// go like the one in the notes, the team and the placeholders stay.
TEST_F(Program, StaffNamedUnderAHandlerColumnAreReplaced) {
  // The handler column mixes people (jasmine, tom w) with a team (ops) and a placeholder
  // (unassigned), all in lower case, so capitals give no help. karen appears in the notes alone.
  test::write_file(dir / "Log/complaints.csv",
                   "ref,summary,handler,notes\n"
                   "C-1,Boiler not fixed,jasmine,rang again\n"
                   "C-2,Missed appointment,tom w,rebooked\n"
                   "C-3,Billing error,jasmine,refund approved by karen\n"
                   "C-4,Heating off,ops,chased\n"
                   "C-5,Hotel costs,unassigned,n/a\n");
  Result r = run({"--cli", "-q", "Log", "Out"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  const std::string text = test::read_file(dir / "Out/complaints.csv");
  // The commas make the search match a whole cell. karen stands inside a sentence and is looked
  // for without them.
  for (const char* gone : {",jasmine,", ",tom w,", "karen"}) EXPECT_EQ(text.find(gone), std::string::npos) << gone << " in " << text;
  for (const char* kept : {",handler,", ",ops,", ",unassigned,", "n/a"})
    EXPECT_NE(text.find(kept), std::string::npos) << kept << " in " << text;
}

// A PDF page has no blank lines of its own: a company named in a sentence
// paragraphs above must not claim the account number of a later paragraph,
// and a table row's year must not run on into the phone number before it.
TEST_F(Program, PdfParagraphsAndTableCellsAreReadApart) {
  pdf::testing::Builder b;
  // The object number goes into the page's resources as F1, the font name that the text operators
  // below select.
  int helv = b.object("<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>");
  // Baselines at 720, 690 and 650 set the paragraphs apart by position alone. The last three
  // pieces share the baseline 650 at x 72, 180 and 274, which makes them cells of one row: name,
  // phone and year.
  b.page("<</Font<</F1 " + std::to_string(helv) + " 0 R>>>>",
         "BT /F1 12 Tf 72 720 Td (We work with Acme Ltd on this.) Tj ET "
         "BT /F1 12 Tf 72 690 Td (Rent: payable to the account 45128866.) Tj ET "
         "BT /F1 12 Tf 72 650 Td (Ewa Kowalczyk) Tj ET "
         "BT /F1 12 Tf 180 650 Td (07700 900 111) Tj ET BT /F1 12 Tf 274 650 Td (2019) Tj ET");
  fs::create_directories(dir / "Letters");
  b.save((dir / "Letters/rent.pdf").string());
  Result r = run({"--cli", "-q", "Letters", "Out"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  // The copy is opened again and its text rebuilt from the positioned pieces, because words in a
  // PDF need not stand as plain bytes in the file.
  pdf::Document out = pdf::Document::open((dir / "Out/rent.pdf").string());
  const std::string text = to_utf8(pdf::build_text(pdf::page_segments(out, 0)).text);
  for (const char* gone : {"45128866", "Kowalczyk", "900 111"})
    EXPECT_EQ(text.find(gone), std::string::npos) << gone << " in " << text;
  // The year must survive right beside the replaced phone number, which shows that the two cells
  // were not read as one number.
  for (const char* kept : {"Acme Ltd", "2019"}) EXPECT_NE(text.find(kept), std::string::npos) << kept << " in " << text;
}

// Calls cli_main directly instead of starting the program, so that the test can hand in a registry
// with its own plain text handler. The config folder is set to the scratch folder so that the run
// stays out of the user's own.
TEST(CliInProcess, ProgressLineOfARedactedFile) {
  test::Scratch dir;
  ::setenv("TW_CONFIG_DIR", (dir / "cfg").c_str(), 1);
  test::write_file(dir / "Src/a.txt", "nothing personal");
  Registry registry;
  registry.install("text", [] { return std::make_unique<test::PlainTextHandler>(); });
  std::stringstream err, out;
  // rdbuf swaps the stream's buffer and returns the old one. The old buffers must go back before
  // err and out are destroyed, or later output would write into dead objects.
  auto* old_err = std::cerr.rdbuf(err.rdbuf());
  auto* old_out = std::cout.rdbuf(out.rdbuf());
  int code = cli_main({(dir / "Src").string()}, &registry);
  std::cerr.rdbuf(old_err);
  std::cout.rdbuf(old_out);
  ::unsetenv("TW_CONFIG_DIR");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(err.str(), "[1/1] a.txt: 0 replaced\n");
  // The comparison stops after the counts, 66 characters in, because the rest of the output
  // differs between runs.
  EXPECT_EQ(out.str().substr(0, 66), "Done. 1 file: 1 redacted, 0 copied unchecked, 0 could not be read.");
}

}  // namespace
}  // namespace tw
