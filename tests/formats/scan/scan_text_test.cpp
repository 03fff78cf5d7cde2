// The scan's text of one file: text files to a byte limit, Office parts as
// lines, the first pages of PDFs, types read by their content; and a folder
// whose firm is named only inside a PDF teaching the run that firm.
#include "formats/scan/scan_text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "app/format_handlers.h"
#include "core/text.h"
#include "formats/zip/zip.h"
#include "run/org_scan.h"
#include "run/registry.h"
#include "tests/formats/office/zip_fixtures.h"
#include "tests/formats/pdf/pdf_builder.h"

namespace fs = std::filesystem;

namespace tw::scan {
namespace {

struct Scratch {
  fs::path dir = fs::temp_directory_path() / ("tw-scan-test-" + std::to_string(::getpid()) + "-" +
                                              std::to_string(counter()++));
  Scratch() { fs::create_directories(dir); }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path operator/(const std::string& name) const { return dir / name; }
  static int& counter() {
    static int n = 0;
    return n;
  }
};

void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

void write_package(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& members) {
  write_file(path, test::zip_of(members));
}

const std::string HELV = "<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>";

// A PDF with one line of text per page.
pdf::testing::Builder pdf_of(const std::vector<std::string>& lines) {
  pdf::testing::Builder b;
  const std::string res = "<</Font<</F1 " + std::to_string(b.object(HELV)) + " 0 R>>>>";
  for (const auto& line : lines) b.page(res, "BT /F1 12 Tf 72 720 Td (" + line + ") Tj ET");
  return b;
}

void save_with_password(pdf::testing::Builder& b, const fs::path& path, const char* user) {
  pdf_write_options opts = pdf_default_write_options;
  opts.do_encrypt = PDF_ENCRYPT_AES_256;
  std::snprintf(opts.opwd_utf8, sizeof opts.opwd_utf8, "owner-secret");
  std::snprintf(opts.upwd_utf8, sizeof opts.upwd_utf8, "%s", user);
  pdf::guarded(b.doc().ctx(), "test", [&] { pdf_save_document(b.doc().ctx(), b.doc().raw(), path.c_str(), &opts); });
}

bool holds(const std::u32string& text, const char32_t* part) { return text.find(part) != std::u32string::npos; }

TEST(ScanText, OfficePartsAreReadAsLines) {
  Scratch dir;
  write_package(dir / "letter.docx",
                {{"word/document.xml",
                  "<w:document><w:body><w:p><w:r><w:t>Ingrid</w:t></w:r></w:p><w:p><w:r><w:t>Tom &amp; Co</w:t>"
                  "<w:br/><w:t>&#72;i&hellip;&#0;&bogus;</w:t></w:r></w:p></w:body></w:document>"},
                 {"word/styles.xml", "<w:styles><w:name w:val=\"www.stylesonly.com\"/></w:styles>"}});
  // Paragraph ends and breaks are line breaks, other tags blanks; an HTML
  // name is resolved, a reference to no character is U+FFFD, an unknown
  // name stays; parts that hold no text (styles) are not read.
  EXPECT_EQ(scan_text(dir / "letter.docx"), U"     Ingrid  \n   Tom & Co \n Hi\u2026\uFFFD&bogus;  \n  ");
  write_file(dir / "broken.docx", "not a zip");
  EXPECT_EQ(scan_text(dir / "broken.docx"), U"");
}

TEST(ScanText, PdfPagesAreReadUpToTheLimit) {
  Scratch dir;
  std::vector<std::string> lines(SCAN_PAGES, "Halvard Freight Ltd");
  lines.back() = "LAST READ PAGE";
  lines.push_back("NEVER READ");
  pdf_of(lines).save((dir / "long.pdf").string());
  const std::u32string text = scan_text(dir / "long.pdf");
  EXPECT_TRUE(holds(text, U"Halvard Freight Ltd\n"));
  EXPECT_TRUE(holds(text, U"LAST READ PAGE"));
  EXPECT_FALSE(holds(text, U"NEVER READ"));

  // A password the empty one does not open: nothing; a lock that only an
  // owner password guards opens and is read.
  auto locked = pdf_of({"Halvard Freight Ltd"});
  save_with_password(locked, dir / "user.pdf", "open-me");
  EXPECT_EQ(scan_text(dir / "user.pdf"), U"");
  save_with_password(locked, dir / "owner.pdf", "");
  EXPECT_TRUE(holds(scan_text(dir / "owner.pdf"), U"Halvard Freight Ltd"));
  write_file(dir / "damaged.pdf", "%PDF-1.7\nnothing else");
  EXPECT_EQ(scan_text(dir / "damaged.pdf"), U"");
}

TEST(ScanText, HugeFilesCostOnlyTheLimit) {
  Scratch dir;
  // A 1 GB log (sparse, so the test writes nothing) is read to the limit.
  {
    std::ofstream(dir / "huge.log", std::ios::binary);
  }
  fs::resize_file(dir / "huge.log", uintmax_t{1} << 30);
  EXPECT_EQ(scan_text(dir / "huge.log").size(), SCAN_BYTES);
  // A part that alone inflates past the limit: the package gives nothing,
  // and a part after it is not read either.
  write_package(dir / "bomb.docx", {{"word/document.xml", std::string(SCAN_BYTES + 1, ' ')},
                                    {"word/footer1.xml", "<w:p>Ingrid Ltd</w:p>"}});
  EXPECT_LT(fs::file_size(dir / "bomb.docx"), 100'000u);
  EXPECT_EQ(scan_text(dir / "bomb.docx"), U"");
  // A part declaring 2^64 - 1 bytes (Zip64) is past the limit like any
  // other: reading stops before it and keeps the parts read so far.
  zip::StringSink sink;
  zip::Writer w(sink);
  zip::NewMember doc, foot;
  doc.raw_name = "word/document.xml";
  w.add(doc, "<w:p>Ingrid Ltd</w:p>");
  foot.raw_name = "word/footer1.xml";
  foot.method = zip::STORED;
  foot.central_extra = std::string("\x01\x00\x08\x00", 4) + std::string(8, '\xff');
  w.add(foot, "");
  w.finish("");
  size_t central = sink.bytes.rfind(std::string("PK\x01\x02", 4));
  for (int i = 0; i < 4; ++i) sink.bytes[central + 24 + i] = '\xff';
  write_file(dir / "declared.docx", sink.bytes);
  EXPECT_TRUE(holds(scan_text(dir / "declared.docx"), U"Ingrid Ltd"));
}

TEST(ScanText, UnclaimedTypesAreReadByTheirContent) {
  Scratch dir;
  Registry registry;
  install_format_handlers(registry);
  write_file(dir / "notes.dat", "name,company\nAnna Berg,Ingrid Ltd\nJonas Lund,Ingrid Ltd\n");
  pdf_of({"Halvard Freight Ltd"}).save((dir / "scan0001.bin").string());
  write_file(dir / "invite.ics", "BEGIN:VCALENDAR\nORGANIZER:Ingrid Ltd\nEND:VCALENDAR\n");
  write_file(dir / "settings.ini", "company=Ingrid Ltd\n");
  const std::pair<const char*, const char32_t*> cases[] = {
      {"notes.dat", U"Ingrid Ltd"},      // a delimited table read as text
      {"scan0001.bin", U"Halvard Freight"},  // a PDF by its signature
      {"invite.ics", nullptr},            // a calendar: its handler claims it, the scan skips it
      {"settings.ini", nullptr},
  };
  for (const auto& [name, part] : cases) {
    const std::u32string text = scan_text(dir / name, &registry);
    if (part) EXPECT_TRUE(holds(text, part)) << name;
    else EXPECT_EQ(text, U"") << name;
  }
  // Without a registry only the extension counts.
  EXPECT_EQ(scan_text(dir / "notes.dat"), U"");
}

TEST(ScanText, AFirmNamedOnlyInsideAPdfIsLearned) {
  Scratch dir;
  Registry registry;
  install_format_handlers(registry);
  install_program_scan(registry);
  fs::create_directories(dir / "Case");
  pdf_of({"Invoices from Ingrid Ltd arrive monthly."}).save((dir / "Case/statement.pdf").string());
  write_file(dir / "Case/notes.txt", "Nothing to learn here.");
  const OrgVocabulary learned =
      learn_vocabulary(dir / "Case", {}, {fs::path("notes.txt"), fs::path("statement.pdf")});
  install_scan_reader({});
  EXPECT_EQ(learned.org_words, std::set<std::u32string>{U"ingrid"});
}

TEST(ScanText, DocumentPropertiesDoNotRunIntoEachOther) {
  Scratch dir;
  Registry registry;
  install_format_handlers(registry);
  install_program_scan(registry);
  // Word and Excel write the titles of the parts right before the company:
  // read as one line, "Notes on Ingrid Halvard Freight Ltd" would teach the
  // run that the person's name is a firm's.
  write_package(dir / "Case/notes.docx",
                {{"docProps/app.xml",
                  "<Properties><TitlesOfParts><vt:vector><vt:lpstr>Notes on Ingrid</vt:lpstr></vt:vector>"
                  "</TitlesOfParts><Company>Halvard Freight Ltd</Company></Properties>"},
                 {"docProps/core.xml", "<cp:coreProperties><dc:title>Tom</dc:title><dc:subject>Co</dc:subject>"
                                       "</cp:coreProperties>"}});
  const std::u32string text = scan_text(dir / "Case/notes.docx");
  EXPECT_TRUE(holds(text, U"Notes on Ingrid\n")) << to_utf8(text);
  EXPECT_FALSE(holds(text, U"Tom Co")) << to_utf8(text);
  const OrgVocabulary learned = learn_vocabulary(dir / "Case", {}, {fs::path("notes.docx")});
  install_scan_reader({});
  EXPECT_EQ(learned.org_words, (std::set<std::u32string>{U"freight", U"halvard"}));
}

}  // namespace
}  // namespace tw::scan
