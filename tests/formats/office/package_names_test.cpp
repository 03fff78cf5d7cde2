// A whole package: a name detection finds once is replaced in every other
// place the package repeats it, a login in a path is replaced wherever it
// stands, and values no reader takes are swept.
#include <gtest/gtest.h>

#include <cstring>

#include "core/text.h"
#include "formats/office/handler.h"
#include "formats/zip/zip.h"
#include "tests/formats/office/zip_fixtures.h"
#include "tests/run/helpers.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

using test::read_file;
using test::write_file;
using test::zip_of;

const std::string W = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

std::string paras(std::initializer_list<const char*> texts, const std::string& root = "w:document",
                  const std::string& body = "w:body") {
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + " " + W + ">";
  if (!body.empty()) x += "<" + body + ">";
  for (const char* t : texts) x += std::string("<w:p><w:r><w:t>") + t + "</w:t></w:r></w:p>";
  if (!body.empty()) x += "</" + body + ">";
  return x + "</" + root + ">";
}

std::map<std::string, std::string> members(const std::string& bytes) {
  zip::Reader r(zip::memory_source(bytes));
  std::map<std::string, std::string> out;
  for (const auto& e : r.entries()) out[e.name] = r.read(e, 1 << 26);
  return out;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::map<std::string, std::string> letter(const char* body) {
  return {
      {"[Content_Types].xml",
       "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
      {"_rels/.rels",
       "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
       "officeDocument\" Target=\"word/document.xml\"/></Relationships>"},
      {"word/document.xml", paras({body, "The pallets arrive on Monday."})},
  };
}

class PackageNamesTest : public ::testing::Test {
 protected:
  PackageNamesTest() : engine({{U"Dana Whitcombe", "PERSON"}}), shared(engine) {}
  std::map<std::string, std::string> run(const std::map<std::string, std::string>& parts, FileStats* stats = nullptr) {
    write_file(dir / "in.docx", zip_of(parts));
    FileStats s = process_office(dir / "in.docx", dir / "out.docx", shared, nullptr);
    if (stats) *stats = s;
    return members(read_file(dir / "out.docx"));
  }
  test::Scratch dir;
  test::ListEngine engine;
  SharedEngine shared;
};

TEST_F(PackageNamesTest, ANameFoundOnceIsReplacedWhereverThePackageRepeatsIt) {
  auto parts = letter("Signed Dana Whitcombe");
  parts["word/header1.xml"] = paras({"Prepared for WHITCOMBE"}, "w:hdr", "");
  parts["word/footer1.xml"] = paras({"Whitcombe, page 1"}, "w:ftr", "");
  parts["word/comments.xml"] = "<?xml version=\"1.0\"?><w:comments " + W +
                               "><w:comment w:id=\"0\" w:author=\"Whitcombe\"><w:p><w:r><w:t>Whitcombe to review"
                               "</w:t></w:r></w:p></w:comment></w:comments>";
  parts["docProps/core.xml"] =
      "<?xml version=\"1.0\"?><cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/"
      "metadata/core-properties\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Whitcombe file</dc:title>"
      "</cp:coreProperties>";
  parts["docProps/app.xml"] =
      "<?xml version=\"1.0\"?><Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/"
      "extended-properties\"><Template>C:\\Users\\mlarsen\\AppData\\Roaming\\Microsoft\\Templates\\Normal.dotm"
      "</Template></Properties>";
  parts["customXml/item1.xml"] =
      "<?xml version=\"1.0\"?><root><!-- kept for dana whitcombe --><owner>Dana Whitcombe</owner>"
      "<x login=\"mlarsen\" note=\"Ask Whitcombe\" key=\"{3F2504E0-4F89-11D3-9A0C-0305E82C3301}\"/>"
      "<y>Filed for Dana Whitcombe by the team</y></root>";
  FileStats s;
  auto out = run(parts, &s);
  for (const auto& [name, data] : out) {
    EXPECT_EQ(lower(data).find("whitcombe"), std::string::npos) << name << ": " << data;
    EXPECT_EQ(data.find("mlarsen"), std::string::npos) << name << ": " << data;
  }
  EXPECT_NE(out["docProps/app.xml"].find("<Template>C:\\Users\\"), std::string::npos);
  EXPECT_NE(out["docProps/app.xml"].find("\\AppData\\Roaming\\Microsoft\\Templates\\Normal.dotm</Template>"),
            std::string::npos);
  EXPECT_NE(out["customXml/item1.xml"].find("{3F2504E0-4F89-11D3-9A0C-0305E82C3301}"), std::string::npos);
  EXPECT_EQ(s.status, FileStatus::ok) << s.message.value_or("");
}

TEST_F(PackageNamesTest, NestedPackagesFindTheNamesOfTheFileAroundThem) {
  auto inner = letter("Ask Whitcombe about it");
  auto parts = letter("Signed Dana Whitcombe");
  parts["word/embeddings/inner.docx"] = zip_of(inner);
  auto out = run(parts);
  auto nested = members(out["word/embeddings/inner.docx"]);
  EXPECT_EQ(nested["word/document.xml"].find("Whitcombe"), std::string::npos);
  EXPECT_NE(nested["word/document.xml"].find("Ask "), std::string::npos);
  // Alone, the inner letter keeps the word: nothing taught it.
  auto alone = run(inner);
  EXPECT_NE(alone["word/document.xml"].find("Whitcombe"), std::string::npos);
}

TEST_F(PackageNamesTest, HugeOrOddValuesGiveClearResults) {
  auto parts = letter("Signed Dana Whitcombe");
  std::string path = "C:\\Users\\mlarsen\\";
  while (path.size() < 1'000'000) path += "folder\\";
  // 100,000 attributes on 1,000 elements (the XML parser checks one
  // element's attributes against each other, so one element holding them all
  // costs it minutes).
  std::string attrs;
  for (int e = 0; e < 1'000; ++e) {
    attrs += "<z";
    for (int i = 0; i < 100; ++i) attrs += " a" + std::to_string(i) + "=\"v" + std::to_string(i % 7) + "x\"";
    attrs += "/>";
  }
  parts["docProps/app.xml"] =
      "<?xml version=\"1.0\"?><Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/"
      "extended-properties\"><Template>" + path + "</Template><HyperlinkBase>file:///srv/%G1%C3%/x</HyperlinkBase>"
      "</Properties>";
  parts["customXml/item2.xml"] = "<?xml version=\"1.0\"?><root>" + attrs + "</root>";
  FileStats s;
  auto out = run(parts, &s);
  EXPECT_EQ(out["docProps/app.xml"].find("mlarsen"), std::string::npos);
  EXPECT_NE(out["docProps/app.xml"].find("file:///srv/%G1%C3%/x"), std::string::npos);
  EXPECT_EQ(out["customXml/item2.xml"], parts["customXml/item2.xml"]);
  EXPECT_EQ(s.status, FileStatus::ok) << s.message.value_or("");
}

}  // namespace
}  // namespace tw
