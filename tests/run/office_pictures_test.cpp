// Pictures inside Word, Excel and PowerPoint files saved by the office suite
// (tests/run/office_suite/make_picture_fixtures.sh), through the program with
// its own recogniser: the copies' pictures, read back by an independent
// recogniser (tesseract) both as members and as the office suite renders
// the copies, no longer show the planted name, phone number or address; the
// pen stroke over a signature line is covered; the pictures lose their
// artist, GPS position, EXIF thumbnail and text chunks; the deck's document
// thumbnail turns white; a macro-enabled document whose module names a
// person (its project written through libgsf by make_macro_fixture.sh) is
// reported for a look with its project kept byte for byte; a picture
// declaring a huge size is reported and the file still written.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <cstdlib>

#include "formats/zip/zip.h"
#include "tests/formats/office/zip_fixtures.h"
#include "tests/formats/zip/zip_members.h"
#include "tests/run/helpers.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

using test::have;
using test::output_of;

const fs::path FIXTURES = fs::path(OFFICE_SUITE_FIXTURES);
const std::vector<std::string> FILES = {"scan.docx", "board.pptx", "chart.xlsx"};

using test::members;

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string digits(const std::string& s) {
  std::string out;
  for (char c : s)
    if (std::isdigit(static_cast<unsigned char>(c))) out += c;
  return out;
}

std::string quote(const std::string& s) { return test::shell_quote(s); }

// The planted values a reading shows, by the names the failures print.
std::vector<std::string> planted_in(const std::string& reading) {
  std::vector<std::string> found;
  const std::string l = lower(reading);
  if (l.find("whitcombe") != std::string::npos) found.push_back("the surname");
  if (l.find("dana") != std::string::npos) found.push_back("the first name");
  const std::string d = digits(reading);
  if (d.find("0161") != std::string::npos || d.find("4960734") != std::string::npos) found.push_back("the phone number");
  if (l.find("example.org") != std::string::npos) found.push_back("the e-mail domain");
  return found;
}

// Whether a file's report notes hold a sentence.
bool noted(const nlohmann::json& file, const std::string& sentence) {
  if (!file.contains("notes") || !file["notes"].is_array()) return false;
  for (const auto& n : file["notes"])
    if (n.is_string() && n.get<std::string>() == sentence) return true;
  return false;
}

bool is_picture(const std::string& member) {
  return member.find("/media/") != std::string::npos || member.starts_with("docProps/thumbnail");
}

// The plain document holding a PNG that declares 30,000 × 30,000 pixels.
std::string huge_picture_docx() {
  auto parts = members(test::read_file(FIXTURES / "plain.docx"));
  std::string png = members(test::read_file(FIXTURES / "chart.xlsx")).at("xl/media/image1.png");
  png.replace(16, 8, std::string("\x00\x00\x75\x30\x00\x00\x75\x30", 8));
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17);
  for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<char>(crc >> (24 - 8 * i) & 0xFF);
  parts["word/media/image1.png"] = png;
  return test::zip_of(parts);
}

class OfficePictures : public ::testing::Test {
 protected:
  // The folder is redacted once for all the cases below.
  static void SetUpTestSuite() {
    dir = new test::Scratch;
    if (!fs::exists(RECOGNITION_MODEL)) return;
    fs::create_directories(*dir / "Files");
    for (const std::string& f : FILES) fs::copy_file(FIXTURES / f, *dir / "Files" / f, fs::copy_options::none);
    fs::copy_file(FIXTURES / "macro.docm", *dir / "Files" / "macro.docm");
    test::write_file(*dir / "Files" / "huge.docx", huge_picture_docx());
    std::string cmd = "cd " + quote(dir->path().string()) + " && TW_CONFIG_DIR=" + quote((*dir / "cfg").string()) +
                      " " + quote(TARNWICK_BIN) + " --cli -q --json report.json Files >/dev/null 2>&1 </dev/null";
    status = std::system(cmd.c_str());
    if (!fs::exists(*dir / "report.json")) return;
    const nlohmann::json all = nlohmann::json::parse(test::read_file(*dir / "report.json"));
    for (const auto& f : all["files"]) report[fs::path(f.value("dst", "")).filename().string()] = f;
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
    report.clear();
  }
  void SetUp() override {
    if (!fs::exists(RECOGNITION_MODEL)) GTEST_SKIP() << "the recognition model is missing";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the program failed";
  }
  static fs::path copy(const std::string& name) { return *dir / "Files (redacted)" / name; }
  static std::map<std::string, std::string> out(const std::string& name) { return members(test::read_file(copy(name))); }
  static std::map<std::string, std::string> in(const std::string& name) {
    return members(test::read_file(FIXTURES / name));
  }
  // Tesseract's reading of picture bytes.
  static std::string read_back(const std::string& bytes, const std::string& ext) {
    const fs::path file = *dir / ("read" + ext);
    test::write_file(file, bytes);
    return output_of("OMP_THREAD_LIMIT=1 tesseract " + quote(file.string()) + " stdout 2>/dev/null");
  }
  // ImageMagick's mean of a picture's grey levels (0 black, 1 white) in a
  // region "WxH+X+Y", or of the whole picture.
  static double mean_grey(const std::string& bytes, const std::string& ext, const std::string& region = "") {
    const fs::path file = *dir / ("grey" + ext);
    test::write_file(file, bytes);
    const std::string crop = region.empty() ? "" : " -crop " + region + " +repage";
    const std::string got =
        output_of("convert " + quote(file.string()) + crop + " -colorspace gray -format '%[fx:mean]' info: 2>/dev/null");
    return got.empty() ? -1 : std::stod(got);
  }

  static inline test::Scratch* dir = nullptr;
  static inline int status = -1;
  static inline std::map<std::string, nlohmann::json> report;
};

TEST_F(OfficePictures, EachFileIsReadWholeAndItsPicturesBoxed) {
  for (const std::string& f : FILES) {
    ASSERT_TRUE(report.count(f)) << f;
    const nlohmann::json& r = report[f];
    EXPECT_EQ(r.value("message", "").find("could not be checked"), std::string::npos) << f << " " << r;
    EXPECT_TRUE(r.contains("boxes") && r["boxes"].is_number() && r["boxes"].get<int>() > 0) << f << " " << r;
  }
}

TEST_F(OfficePictures, CopiedPicturesNoLongerShowThePlantedValues) {
  if (!have("tesseract")) GTEST_SKIP() << "tesseract is needed";
  for (const std::string& f : FILES) {
    const auto before = in(f), after = out(f);
    size_t read = 0;
    for (const auto& [member, bytes] : after) {
      if (!is_picture(member) || member.starts_with("docProps/")) continue;
      const std::string ext = member.substr(member.rfind('.'));
      // The source picture shows them: the reading is not blind.
      ASSERT_FALSE(planted_in(read_back(before.at(member), ext)).empty()) << f << " " << member;
      const std::string reading = read_back(bytes, ext);
      EXPECT_TRUE(planted_in(reading).empty()) << f << " " << member << " still shows: " << reading;
      ++read;
    }
    EXPECT_GT(read, 0u) << f;
  }
}

TEST_F(OfficePictures, ThePenStrokeOverTheSignatureLineIsCovered) {
  const std::string member = "word/media/image2.png";
  const std::string before = in("scan.docx").at(member), after = out("scan.docx").at(member);
  // The stroke lies between x 55 and 455, y 110 and 230 of the 900 × 360 picture.
  const double was = mean_grey(before, ".png", "400x120+55+110"), now = mean_grey(after, ".png", "400x120+55+110");
  ASSERT_GT(was, 0.6) << "mostly paper before";
  EXPECT_LT(now, 0.2) << "mostly box after";
}

TEST_F(OfficePictures, PicturesLoseTheirHiddenDetailsAndTheThumbnailTurnsWhite) {
  for (const std::string& f : FILES)
    for (const auto& [member, bytes] : out(f)) EXPECT_EQ(lower(bytes).find("whitcombe"), std::string::npos) << f << " " << member;
  // The letter's GPS latitude (51/1 28/1 4012/100) and its EXIF thumbnail.
  const std::string letter = out("scan.docx").at("word/media/image1.jpeg");
  const std::string latitude("\x33\0\0\0\x01\0\0\0\x1c\0\0\0\x01\0\0\0\xac\x0f\0\0\x64\0\0\0", 24);
  ASSERT_NE(in("scan.docx").at("word/media/image1.jpeg").find(latitude), std::string::npos);
  EXPECT_EQ(letter.find(latitude), std::string::npos);
  EXPECT_NE(letter.find(std::string("Exif\0\0", 6)), std::string::npos) << "the EXIF block stays, scrubbed";
  const std::string source = in("scan.docx").at("word/media/image1.jpeg");
  const size_t thumb_at = source.find("\xFF\xD8\xFF", 2);  // the EXIF thumbnail, inside the block
  ASSERT_LT(thumb_at, source.find("\xFF\xDB"));
  EXPECT_EQ(letter.find(source.substr(thumb_at, 200)), std::string::npos) << "the EXIF thumbnail is zeroed";
  // The chart picture's text chunks.
  EXPECT_EQ(out("chart.xlsx").at("xl/media/image1.png").find("tEXt"), std::string::npos);
  // The document thumbnail: white, at its size, in its format.
  const std::string thumb = out("board.pptx").at("docProps/thumbnail.jpeg");
  ASSERT_LT(mean_grey(in("board.pptx").at("docProps/thumbnail.jpeg"), ".jpeg"), 0.99);
  EXPECT_EQ(thumb.substr(0, 3), "\xFF\xD8\xFF");
  EXPECT_GT(mean_grey(thumb, ".jpeg"), 0.99);
  const fs::path file = *dir / "thumb.jpeg";
  test::write_file(file, thumb);
  test::write_file(*dir / "thumb-in.jpeg", in("board.pptx").at("docProps/thumbnail.jpeg"));
  EXPECT_EQ(output_of("identify -format '%wx%h' " + quote(file.string())),
            output_of("identify -format '%wx%h' " + quote((*dir / "thumb-in.jpeg").string())));
}

TEST_F(OfficePictures, CopiesOpenInTheOfficeSuiteShowingNoneOfThePlantedValues) {
  if (!have("soffice") || !have("pdftoppm") || !have("tesseract"))
    GTEST_SKIP() << "the office suite, pdftoppm and tesseract are needed";
  const fs::path pdf = *dir / "pdf";
  std::string all;
  for (const std::string& f : FILES) all += " " + quote(f);
  const std::string cmd = "cd " + quote(copy("").string()) + " && HOME=" + quote(dir->path().string()) +
                          " soffice --headless --convert-to pdf --outdir " + quote(pdf.string()) + all + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // Each page read as sparse text, with a word the page shows in plain text,
  // so that a reading that sees nothing does not pass.
  const std::pair<std::string, std::string> pages[] = {{"scan", "Scanned"}, {"board", "Phone"}, {"chart", "Pallets"}};
  for (const auto& [stem, shown] : pages) {
    const fs::path file = pdf / (stem + ".pdf");
    ASSERT_TRUE(fs::exists(file)) << stem;
    ASSERT_EQ(std::system(("pdftoppm -r 150 -png " + quote(file.string()) + " " + quote((pdf / stem).string())).c_str()), 0);
    std::string reading;
    for (const auto& e : fs::directory_iterator(pdf))
      if (e.path().filename().string().starts_with(stem + "-"))
        reading += output_of("OMP_THREAD_LIMIT=1 tesseract " + quote(e.path().string()) + " stdout --psm 11 2>/dev/null");
    EXPECT_NE(reading.find(shown), std::string::npos) << stem << " reads: " << reading;
    EXPECT_TRUE(planted_in(reading).empty()) << stem << " shows: " << reading;
  }
}

TEST_F(OfficePictures, AMacroNamingAPersonIsReportedAndKeptByteForByte) {
  const nlohmann::json& r = report["macro.docm"];
  EXPECT_EQ(r.value("status", ""), "unsupported") << r;
  EXPECT_TRUE(noted(r, "macro code contains personal data and was kept unchanged (word/*.bin)")) << r;
  EXPECT_TRUE(out("macro.docm").at("word/vbaProject.bin") == in("macro.docm").at("word/vbaProject.bin"));
}

TEST_F(OfficePictures, APictureDeclaringAHugeSizeIsReportedAndTheFileStillWritten) {
  const nlohmann::json& r = report["huge.docx"];
  EXPECT_EQ(r.value("status", ""), "unsupported") << r;
  EXPECT_TRUE(noted(r, "a picture could not be checked (word/media/*.png)")) << r;
  const auto parts = out("huge.docx");
  ASSERT_TRUE(parts.count("word/media/image1.png"));
  EXPECT_EQ(parts.at("word/media/image1.png").find("tEXt"), std::string::npos) << "kept stripped";
}

}  // namespace
}  // namespace tw

