// Pictures, thumbnails and macro projects inside packages: stripped of their
// hidden details, read through the picture seam (a scripted one here), the
// thumbnail turned white, macro projects probed and never changed, and every
// member that cannot be checked reported by folder and extension only.
#include <gtest/gtest.h>

#include "core/errors.h"
#include "formats/contract/pictures.h"
#include "formats/office/handler.h"
#include "formats/zip/zip.h"
#include "tests/formats/zip/zip_members.h"
#include "tests/formats/office/vba_fixtures.h"
#include "tests/formats/office/zip_fixtures.h"
#include "tests/run/helpers.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

using test::read_file;
using test::write_file;
using test::zip_of;

// Two bytes, high one first, as JPEG lengths are stored: 300 gives 0x01 0x2C. Values above 65535
// lose their upper bits.
std::string be16(uint32_t v) { return {char(v >> 8 & 0xFF), char(v & 0xFF)}; }
// Writes a marker, a length and the body. The length counts its own two bytes, so the seven
// letters of "encoder" are stored as 9; a body may therefore have at most 65533 bytes.
std::string segment(uint8_t marker, const std::string& body) {
  return std::string{'\xFF', char(marker)} + be16(uint32_t(body.size() + 2)) + body;
}
// A JPEG's blocks; `tables` marks its picture data.
std::string jpeg(const std::string& tables, const std::string& extra = "") {
  // Start mark, extra segments, quantisation table, scan header, scan data, end mark. Since extra
  // stands alone between the start and the table, removing those segments gives exactly
  // jpeg(tables), and the tests can compare whole files.
  return "\xFF\xD8" + extra + segment(0xDB, tables) + segment(0xDA, std::string(6, '\x01')) + "scan" + "\xFF\xD9";
}
// The two segments stripping has to remove: 0xFE is a JPEG comment, and 0xE1 is the application
// block in which cameras and editors keep Exif or XMP details.
const std::string SIGNED = segment(0xFE, "signed by Anna Berg") + segment(0xE1, "http://ns.adobe.com/xap/1.0/\0<x>Anna</x>");

// The seam scripted: a picture "read" covers boxes and says what it found.
class ScriptedPictures : public Pictures {
 public:
  // How many boxes a read reports. With 0 the script still returns the COVERED picture, so a
  // caller must go by the count to know that the picture needs no change.
  int boxes = 1;
  bool available = true;
  bool too_large = false;
  // Copies of the pictures handed to redact, recorded before it can throw or give up, so failed
  // reads count too. It is not cleared between runs.
  std::vector<std::string> seen;
  PictureRedaction redact(std::string_view bytes, const std::string&, HandlerEngine&) override {
    seen.emplace_back(bytes);
    if (too_large) throw Error("picture too large");
    PictureRedaction r;
    if (!available) return r;
    r.status = PictureStatus::redacted;
    // The encoder's own comment must not survive the second strip.
    r.bytes = jpeg("COVERED", segment(0xFE, "encoder"));
    r.stats.ocr = true;
    r.stats.boxes = boxes;
    if (boxes) r.stats.count("PERSON", 2);
    return r;
  }
  PixelRedaction redact_pixels(const Pixels&, HandlerEngine&) override { return {}; }
  // No value means the picture is already plain and needs no blanking. The word PLAIN in the table
  // data stands for that state.
  std::optional<std::string> blank(std::string_view bytes) override {
    if (bytes.find("PLAIN") != std::string_view::npos) return std::nullopt;
    return jpeg("WHITE");
  }
};

const std::string REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const std::string PKG_REL = "http://schemas.openxmlformats.org/package/2006/relationships";

std::map<std::string, std::string> docx(std::map<std::string, std::string> extra) {
  std::map<std::string, std::string> parts = {
      {"[Content_Types].xml", "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                              "content-types\"><Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>"},
      {"_rels/.rels", "<?xml version=\"1.0\"?><Relationships xmlns=\"" + PKG_REL + "\"><Relationship Id=\"rId1\" Type=\"" +
                          REL + "/officeDocument\" Target=\"word/document.xml\"/><Relationship Id=\"rId2\" Type=\"" +
                          PKG_REL + "/metadata/thumbnail\" Target=\"docProps/thumbnail.jpeg\"/></Relationships>"},
      {"word/document.xml", "<?xml version=\"1.0\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/"
                            "wordprocessingml/2006/main\"><w:body><w:p><w:r><w:t>Quarterly figures</w:t></w:r></w:p>"
                            "</w:body></w:document>"},
  };
  // merge does not overwrite: a key that already exists stays as it is, so extra can add members
  // but not replace the three above. The thumbnail relationship is there even when a test adds no
  // thumbnail.
  parts.merge(extra);
  return parts;
}

using test::members;

class PackagePictures : public ::testing::Test {
 protected:
  PackagePictures() : engine({{U"Anna Berg", "PERSON"}}), shared(engine) {}
  // A null seam stands for a program without picture reading. The name sets the extension the
  // handler sees, such as in.docm for macros, and the copy gets the same name in the out folder.
  FileStats run(const std::map<std::string, std::string>& parts, Pictures* seam, const std::string& name = "in.docx") {
    write_file(dir / name, zip_of(parts));
    return process_office(dir / name, dir / "out" / name, shared, nullptr, seam);
  }
  std::map<std::string, std::string> out(const std::string& name = "in.docx") {
    return members(read_file(dir / "out" / name));
  }
  bool noted(const FileStats& s, const std::string& note) {
    return std::find(s.notes.begin(), s.notes.end(), note) != s.notes.end();
  }

  test::Scratch dir;
  test::ListEngine engine;
  SharedEngine shared;
  ScriptedPictures seam;
};

TEST_F(PackagePictures, PicturesAreStrippedThenCoveredThroughTheSeam) {
  FileStats s = run(docx({{"word/media/image1.jpeg", jpeg("tables", SIGNED)}}), &seam);
  EXPECT_EQ(s.status, FileStatus::ok) << s.message.value_or("");
  ASSERT_EQ(seam.seen.size(), 1u);
  // Equality with the bare picture shows the order of the work: hidden segments go first, then the
  // seam reads. The next check shows a second strip, since the script's result carries an
  // "encoder" comment that must be gone.
  EXPECT_EQ(seam.seen[0], jpeg("tables")) << "the seam reads the stripped picture";
  EXPECT_EQ(out()["word/media/image1.jpeg"], jpeg("COVERED"));
  EXPECT_TRUE(noted(s, "word/media/image1.jpeg: hidden picture details (author, comments, location) removed"));
  EXPECT_TRUE(s.ocr);
  EXPECT_EQ(s.boxes, 1);
  EXPECT_EQ(s.by_type_of("PERSON"), 2);
}

TEST_F(PackagePictures, PicturesThatCannotBeReadAreReportedAndKeptStripped) {
  // Begins with the PNG signature, so it is recognised as that format, but no chunk follows and
  // there is nothing to strip or read.
  const std::string bad_png = std::string("\x89PNG\r\n\x1a\n", 8) + "not chunks";
  const std::string picture_note = "a picture could not be checked (word/media/*.jpeg)";
  // kept is what the copy must hold and note what must be reported; an empty note means the file
  // counts as fully checked. Even where reading fails, the JPEG cases expect the stripped picture,
  // not the original.
  struct Case {
    const char* what;
    bool seam, available, too_large;
    std::string member, kept;
    std::string note;
  } cases[] = {
      {"recognition unavailable", true, false, false, jpeg("tables", SIGNED), jpeg("tables"), picture_note},
      {"no seam at all", false, true, false, jpeg("tables", SIGNED), jpeg("tables"), picture_note},
      {"nothing covered", true, true, false, jpeg("tables", SIGNED), jpeg("tables"), ""},
      {"too large to read", true, true, true, jpeg("tables", SIGNED), jpeg("tables"), picture_note},
      {"damaged container", true, false, false, bad_png, bad_png, "a picture could not be checked (word/media/*.png)"},
  };
  for (const Case& c : cases) {
    // The seam is shared by the cases, so each one sets its switches again. Zero boxes throughout
    // means that no case here may end with the COVERED picture.
    seam.available = c.available;
    seam.too_large = c.too_large;
    seam.boxes = 0;
    const std::string name = std::string(c.what == std::string("damaged container") ? "word/media/image1.png"
                                                                                      : "word/media/image1.jpeg");
    FileStats s = run(docx({{name, c.member}}), c.seam ? &seam : nullptr);
    EXPECT_EQ(out()[name], c.kept) << c.what;
    if (c.note.empty()) {
      EXPECT_EQ(s.status, FileStatus::ok) << c.what;
    } else {
      EXPECT_EQ(s.status, FileStatus::unsupported) << c.what;
      EXPECT_TRUE(noted(s, c.note)) << c.what;
      EXPECT_EQ(std::count(s.notes.begin(), s.notes.end(), c.note), 1) << c.what << ": reported once";
    }
    // Notes on a failed check give folder and extension, because a member's name may itself be
    // personal. The note on removed details starts with the member's full name and is not meant by
    // this loop.
    for (const std::string& n : s.notes)
      if (n.starts_with("a picture")) {
        EXPECT_EQ(n.find("image1"), std::string::npos) << n;
      }
  }
}

TEST_F(PackagePictures, TheThumbnailIsBlankedUnlessAlreadyPlain) {
  FileStats s = run(docx({{"docProps/thumbnail.jpeg", jpeg("page", SIGNED)}}), &seam);
  EXPECT_EQ(out()["docProps/thumbnail.jpeg"], jpeg("WHITE"));
  EXPECT_TRUE(noted(s, "docProps/thumbnail.jpeg: document thumbnail blanked"));
  EXPECT_TRUE(seam.seen.empty()) << "a thumbnail is never read";

  // Being plain does not spare a thumbnail from stripping: the signed segments still go, but no
  // note may claim it was blanked. Without a seam, in the last run, it cannot be judged at all and
  // is reported.
  s = run(docx({{"docProps/thumbnail.jpeg", jpeg("PLAIN", SIGNED)}}), &seam);
  EXPECT_EQ(out()["docProps/thumbnail.jpeg"], jpeg("PLAIN"));
  EXPECT_FALSE(noted(s, "docProps/thumbnail.jpeg: document thumbnail blanked"));

  s = run(docx({{"docProps/thumbnail.jpeg", jpeg("page")}}), nullptr);
  EXPECT_TRUE(noted(s, "a picture could not be checked (docProps/*.jpeg)"));
}

TEST_F(PackagePictures, AnUntouchedPackageStaysByteForByte) {
  seam.boxes = 0;
  const auto parts = docx({{"word/media/image1.jpeg", jpeg("tables")}, {"docProps/thumbnail.jpeg", jpeg("PLAIN")}});
  FileStats s = run(parts, &seam);
  EXPECT_EQ(s.status, FileStatus::ok) << s.message.value_or("");
  // Neither picture has hidden segments and the seam finds nothing to cover, so the copy must
  // equal the input archive itself, not just its members. Comparing inside EXPECT_TRUE keeps a
  // failure from printing binary data.
  EXPECT_TRUE(read_file(dir / "out" / "in.docx") == zip_of(parts));
}

TEST_F(PackagePictures, MacroProjectsAreProbedAndNeverChanged) {
  test::VbaProject named, clean;
  named.modules = {{"Module1", "Attribute VB_Name = \"Module1\"\r\nSub A()\r\n  who = \"Anna Berg\"\r\nEnd Sub\r\n"}};
  clean.modules = {{"Module1", "Sub A()\r\n  total = total + 1 ' running sum\r\nEnd Sub\r\n"}};
  // The module stream's directory entry declaring 2 GB.
  std::string huge = test::vba_project(named);
  // Directory names are stored as UTF-16 with the low byte first, so Module1 and its terminator
  // take 16 bytes. The literal is split before the 1 because \01 would be read as a single octal
  // escape, and the explicit length keeps the zero bytes.
  const size_t entry = huge.find(std::string("M\0o\0d\0u\0l\0e\0" "1\0\0\0", 16));
  ASSERT_NE(entry, std::string::npos);
  // The stream size is the eight-byte field at offset 120 of a directory entry, low byte first: 00
  // 00 00 80 is 0x80000000, or 2 GB, far more than the file holds.
  huge.replace(entry + 120, 8, std::string("\0\0\0\x80\0\0\0\0", 8));
  struct Case {
    const char* what;
    std::string project;
    const char* note;
  } cases[] = {
      {"a stream of 2 GB", huge, "macro code could not be read (word/*.bin)"},
      {"a full name", test::vba_project(named), "macro code contains personal data and was kept unchanged (word/*.bin)"},
      {"nothing personal", test::vba_project(clean), nullptr},
      {"damaged", "\xD0\xCF\x11\xE0 cut short", "macro code could not be read (word/*.bin)"},
  };
  for (const Case& c : cases) {
    const auto parts = docx({{"word/vbaProject.bin", c.project}});
    FileStats s = run(parts, &seam, "in.docm");
    // The project must come back byte for byte in each case, whether it was readable or not; the
    // cases differ in status and note. A null note also demands that the whole archive is
    // unchanged.
    EXPECT_EQ(out("in.docm")["word/vbaProject.bin"], c.project) << c.what;
    if (!c.note) {
      EXPECT_EQ(s.status, FileStatus::ok) << c.what << s.message.value_or("");
      EXPECT_TRUE(read_file(dir / "out" / "in.docm") == zip_of(parts)) << c.what;
      continue;
    }
    EXPECT_EQ(s.status, FileStatus::unsupported) << c.what;
    EXPECT_TRUE(noted(s, c.note)) << c.what;
  }
}

}  // namespace
}  // namespace tw
