// The self-test folder: what it writes, that the office suite opens its Office
// files, that a failed write leaves nothing behind, and the whole
// `--cli --self-test` run as a user starts it, with the invented values each
// redacted output must no longer hold.
#include "app/selftest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

#include "core/errors.h"
#include "formats/contract/file_stats.h"
#include "formats/pdf/mupdf.h"
#include "formats/zip/zip.h"
#include "ocr/codecs.h"
#include "tests/run/helpers.h"

namespace fs = std::filesystem;

namespace tw {
namespace {


std::set<std::string> files_under(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) out.insert(fs::relative(e.path(), folder).string());
  return out;
}

const std::set<std::string> THIRTEEN = {
    "notes/договор.txt", "payroll.csv",  "contacts.json", "staff list.csv",     "contract.docx",
    "register.xlsx",     "board.pptx",   "invoice.pdf",   "scanned letter.pdf", "scan.png",
    "memo.rtf",          "blob.bin",     "damaged.docx"};

// The text of every member of an Office package, joined.
std::string package_text(const fs::path& file) {
  zip::Reader reader(zip::file_source(file));
  std::string all;
  for (const auto& e : reader.entries()) all += reader.read(e, 64 << 20) + "\n";
  return all;
}

std::string pdf_text(const fs::path& file) {
  pdf::Document doc = pdf::Document::open(file.string());
  std::u32string text;
  for (int p = 0; p < doc.page_count(); ++p)
    for (const auto& g : doc.trace(p)) text += g.ucs ? g.ucs : U' ';
  return to_utf8(text);
}

TEST(SelfTestFolder, WritesThirteenFilesOfInventedDocuments) {
  test::Scratch dir;
  fs::path folder = prepare_self_test(dir / "new/deeper");
  EXPECT_EQ(folder, dir / "new/deeper/Client pack");
  EXPECT_EQ(files_under(folder), THIRTEEN);

  EXPECT_EQ(test::read_file(folder / "blob.bin"), std::string("\0\1opaque", 8));
  EXPECT_EQ(test::read_file(folder / "damaged.docx"), "PK\x03\x04 this is not a real zip");
  EXPECT_EQ(test::read_file(folder / "memo.rtf").substr(0, 12), "{\\rtf1\\ansi ");

  // The staff table: 640 records, the Cyrillic person in records 3 and 636,
  // 63 distinct names repeating over the others.
  std::istringstream staff(test::read_file(folder / "staff list.csv"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(staff, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 641u);
  EXPECT_EQ(lines[0], "employee,email,company");
  std::set<std::string> names;
  for (size_t i = 1; i < lines.size(); ++i) {
    std::string name = lines[i].substr(0, lines[i].find(','));
    if (i - 1 == 3 || i - 1 == 636) EXPECT_EQ(name, "Светлана Горелова");
    else names.insert(name);
  }
  EXPECT_EQ(names.size(), 63u);
  EXPECT_EQ(lines[8].substr(lines[8].find(',') + 1), "staff0007@harrowgate-supplies.co.uk,Harrowgate Supplies Ltd");

  // The picture and the two PDFs: sizes as users see them, text only where
  // there should be text.
  std::string png = test::read_file(folder / "scan.png");
  ocr::Decoded scan = ocr::decode_picture({reinterpret_cast<const uint8_t*>(png.data()), png.size()});
  EXPECT_EQ(scan.format, "png");
  EXPECT_EQ(scan.picture.width, 1400);
  EXPECT_EQ(scan.picture.height, 360);
  size_t dark = 0;
  for (uint8_t v : scan.picture.pixels) dark += v < 128;
  EXPECT_GT(dark, 3000u) << "three lines of text are drawn";
  EXPECT_EQ(pdf_text(folder / "scanned letter.pdf"), "");
  std::string invoice = pdf_text(folder / "invoice.pdf");
  EXPECT_NE(invoice.find("Imogen Thwaite-Ashby"), std::string::npos);
  EXPECT_NE(invoice.find("536-22-8471"), std::string::npos);
  EXPECT_EQ(invoice.find("Подписант"), std::string::npos) << "only the four ASCII lines";
}

// Each Office file opens in the office suite: converted to PDF, its text reads back.
TEST(SelfTestFolder, OfficeFilesOpenInTheOfficeSuite) {
  if (std::system("command -v soffice >/dev/null 2>&1") != 0 || std::system("command -v gs >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "the office suite's core, Writer, Calc and Impress packages and ghostscript are needed";
  test::Scratch dir;
  fs::path folder = prepare_self_test(dir.path());
  fs::path pdf = dir / "pdf";
  std::string cmd = "cd " + test::shell_quote(folder.string()) + " && HOME=" + test::shell_quote(dir.path().string()) +
                    " soffice --headless --convert-to pdf --outdir " + test::shell_quote(pdf.string()) +
                    " contract.docx register.xlsx board.pptx >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::map<std::string, std::vector<std::string>> shown = {
      {"contract", {"Imogen Thwaite-Ashby", "Finance Director", "Подписант"}},
      {"register", {"IBAN", "GB21 HBUK 4012 7658 3160 42", "Harrowgate Supplies Ltd"}},
      {"board", {"Board update", "Presented by Rupert Calloway for Harrowgate Supplies Ltd"}}};
  for (const auto& [stem, texts] : shown) {
    fs::path file = pdf / (stem + ".pdf"), txt = dir / (stem + ".txt");
    ASSERT_TRUE(fs::exists(file)) << stem;
    std::string gs = "gs -q -dNOPAUSE -dBATCH -sDEVICE=txtwrite -sOutputFile=" + test::shell_quote(txt.string()) + " " +
                     test::shell_quote(file.string()) + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(gs.c_str()), 0) << stem;
    std::string text = test::read_file(txt);
    for (const auto& t : texts) EXPECT_NE(text.find(t), std::string::npos) << stem << ": " << t;
  }
}

TEST(SelfTestFolder, AFailedWriteLeavesNothingAndAnExistingFolderIsLeftAlone) {
  test::Scratch dir;
  try {
    prepare_self_test(dir.path(), [](const fs::path& folder) {
      test::write_file(folder / "notes/half.txt", "x");
      throw std::system_error(ENOSPC, std::generic_category());
    });
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.tw_reason, "the disk is full");
  }
  EXPECT_FALSE(fs::exists(dir / "Client pack")) << "a second try must not be refused";
  EXPECT_EQ(files_under(prepare_self_test(dir.path())).size(), 13u);

  // Someone's own "Client pack" is never written into or removed.
  test::write_file(dir / "mine/Client pack/keep.txt", "mine");
  EXPECT_THROW(prepare_self_test(dir / "mine"), Error);
  EXPECT_EQ(files_under(dir / "mine"), std::set<std::string>{"Client pack/keep.txt"});

  test::write_file(dir / "a file", "x");
  try {
    prepare_self_test(dir / "a file");
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.tw_reason, "a file stands where a folder is needed");
  }
}

using Result = test::ProgramResult;

struct SelfTestProgram : ::testing::Test {
  test::Scratch dir;

  Result run(const std::vector<std::string>& args) { return test::run_program(TARNWICK_BIN, dir, args); }
};

// The whole self-test as a user runs it: the folder, its copy beside it, the
// summary and exit code, the refused second try, and per output the invented
// values that must be gone.
TEST_F(SelfTestProgram, RedactsItsFolderAndRefusesASecondTry) {
  Result r = run({"--cli", "--self-test", "--json", "report.json", "--with-originals", "try"});
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_EQ(r.out.substr(0, 14), "Not complete. ") << r.out;
  EXPECT_NE(r.err.find("] damaged.docx: ERROR: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("] blob.bin: COPIED UNCHECKED (file type not supported)\n"), std::string::npos) << r.err;
  EXPECT_EQ(files_under(dir / "try/Client pack"), THIRTEEN);
  const fs::path copy = dir / "try/Client pack (redacted)";
  ASSERT_TRUE(fs::is_directory(copy));
  std::set<std::string> beside;
  for (const auto& e : fs::directory_iterator(dir / "try")) beside.insert(e.path().filename().string());
  EXPECT_EQ(beside, (std::set<std::string>{"Client pack", "Client pack (redacted)"}));

  std::map<std::string, Json> by_src;
  const Json report = Json::parse(test::read_file(dir / "report.json"));
  for (const auto& f : report["files"]) by_src[f["src"]] = f;
  EXPECT_EQ(by_src.size(), 13u);
  EXPECT_EQ(by_src["damaged.docx"]["status"], "error");

  // What each output must no longer hold, for the types this build reads.
  const std::vector<std::string> person_1 = {"Imogen", "Thwaite", "imogen.thwaiteashby@gmail.com"};
  const std::vector<std::string> money = {"GB21 HBUK 4012 7658 3160 42", "4539 1726 0384 7152", "536-22-8471"};
  const std::vector<std::string> person_2 = {"Rupert", "Calloway"};
  const std::vector<std::string> person_3 = {"Светлана", "Горелова"};
  auto all = [](std::initializer_list<std::vector<std::string>> groups) {
    std::vector<std::string> out;
    for (const auto& g : groups) out.insert(out.end(), g.begin(), g.end());
    return out;
  };
  struct Output {
    std::string src;
    std::vector<std::string> gone;
    std::string (*text)(const fs::path&);
  };
  auto plain = [](const fs::path& p) { return test::read_file(p); };
  // An IBAN keeps its country and bank code (a bank's data), and its new check
  // digits match the old ones now and then: its account digits must go.
  const std::vector<Output> outputs = {
      {"notes/договор.txt", all({person_1, money, person_2, person_3, {"Larkspur"}}), plain},
      {"payroll.csv", all({person_1, person_2, {"4012 7658 3160"}}), plain},
      {"contacts.json", all({person_2, {"imogen.thwaiteashby@gmail.com"}}), plain},
      {"staff list.csv", all({person_3, {"Whitlock", "Pemberton", "Merriweather"}}), plain},
      {"contract.docx", all({person_1, money, person_2, person_3, {"Larkspur"}}), package_text},
      {"register.xlsx", all({person_1, {"4012 7658 3160"}}), package_text},
      {"board.pptx", person_2, package_text},
      {"invoice.pdf", all({person_1, money, person_2, {"Larkspur"}}), pdf_text},
      {"memo.rtf", all({person_1, money, person_2, {"Larkspur"}}), plain},
  };
  for (const auto& o : outputs) {
    SCOPED_TRACE(o.src);
    const Json& f = by_src[o.src];
    ASSERT_TRUE(f.is_object());
    EXPECT_EQ(f["status"], "ok");
    std::string text = o.text(copy / f["dst"].get<std::string>());
    ASSERT_FALSE(text.empty());
    for (const auto& v : o.gone) EXPECT_EQ(text.find(v), std::string::npos) << v;
  }
  // The company is an organisation's data and stays.
  EXPECT_NE(test::read_file(copy / by_src["payroll.csv"]["dst"].get<std::string>()).find("Harrowgate Supplies Ltd"),
            std::string::npos);
  // The pictures are read by text recognition: the name and the address lines are covered.
  for (const char* picture : {"scan.png", "scanned letter.pdf"}) {
    SCOPED_TRACE(picture);
    EXPECT_EQ(by_src[picture]["status"], "ok");
    EXPECT_GE(by_src[picture]["boxes"].get<long long>(), 2);
  }

  // A second try is refused and writes nothing.
  auto before = files_under(dir / "try");
  Result again = run({"--cli", "--self-test", "try"});
  EXPECT_EQ(again.code, 2);
  EXPECT_EQ(again.err, "try/Client pack already exists: give --self-test a new or empty folder\n");
  EXPECT_EQ(files_under(dir / "try"), before);
}

TEST_F(SelfTestProgram, AFolderThatCannotBeWrittenFailsWithItsReason) {
  test::write_file(dir / "occupied", "a file, not a folder");
  Result r = run({"--cli", "--self-test", "occupied"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Failed: the self-test folder could not be written (a file stands where a folder is needed)\n");
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace tw
