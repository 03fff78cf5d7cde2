// The run's pre-scan of organisation names: what it reads of names, text
// files and Office packages, the two learners, and that every handler of the
// run sees what it learned.
#include <gtest/gtest.h>

#include <mutex>

#include "formats/zip/zip.h"
#include "run/org_scan.h"
#include "run/pipeline.h"
#include "tests/run/helpers.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

using Words = std::set<std::u32string>;

TEST(OrgScan, NamesAreReadAsText) {
  const std::pair<const char32_t*, const char32_t*> cases[] = {
      {U"quarterly-review_halvard-freight-llc-q3.pdf", U"Quarterly Review Halvard Freight Llc Q3"},
      {U"Brightwater+Energy.v2.docx", U"Brightwater Energy V2"},
      {U".profile", U"Profile"},
      {U"--", U""},
  };
  for (const auto& [name, text] : cases) EXPECT_EQ(slug_text(name), text) << to_utf8(name);
}

TEST(OrgScan, BrandLabelsOfWebHostsAndRoleMailboxes) {
  const std::pair<const char32_t*, Words> cases[] = {
      {U"see https://www.brightwater.co.uk/tariffs", {U"brightwater"}},
      {U"www.halvard.com and http://shop.norvale.de", {U"halvard", U"norvale"}},
      {U"write to support@kestrelworks.io", {U"kestrelworks"}},
      {U"INFO@Kestrel.CO.UK", {U"kestrel"}},
      // A person's own address, a webmail host, a short or hyphenated label,
      // a host of one label: no brand.
      {U"anna.berg@kestrel.com", {}},
      {U"support@gmail.com", {}},
      {U"www.ab.com", {}},
      {U"support@brightwater-energy.co.uk", {}},
      {U"http://localhost/admin", {}},
      {U"no dot here", {}},
  };
  for (const auto& [text, brands] : cases) EXPECT_EQ(brand_words_of({text}), brands) << to_utf8(text);
}

TEST(OrgScan, CompanyNamesAfterAGivenName) {
  EXPECT_EQ(org_words_of({U"Invoices from Ingrid Ltd arrive monthly."}), Words{U"ingrid"});
  // A person's full name before a legal form is no organisation word.
  EXPECT_EQ(org_words_of({U"Signed by Ingrid Johansson Ltd."}), Words{});
  EXPECT_EQ(org_words_of({U"no company here"}), Words{});
}

void write_docx(const fs::path& path, const std::string& body_xml) {
  zip::StringSink sink;
  zip::Writer writer(sink);
  zip::NewMember member;
  member.raw_name = "word/document.xml";
  writer.add(member, "<w:document><w:body>" + body_xml + "</w:body></w:document>");
  member.raw_name = "word/styles.xml";
  writer.add(member, "<w:styles><w:name w:val=\"www.stylesonly.com\"/></w:styles>");
  writer.finish("");
  test::write_file(path, sink.bytes);
}

// Records what the run's engine says of its organisations while a file is read.
class VocabularyProbe : public FormatHandler {
 public:
  explicit VocabularyProbe(std::pair<Words, Words>* seen) : seen_(seen) {}
  std::string name() const override { return "text"; }
  std::vector<std::string> extensions() const override { return {".txt"}; }
  FileStats process(const fs::path&, const fs::path& dst, HandlerEngine& engine) override {
    *seen_ = {engine.org_words(), engine.brand_words()};
    test::write_file(dst, "");
    return {};
  }

 private:
  std::pair<Words, Words>* seen_;
};

TEST(OrgScan, EveryHandlerSeesWhatTheRunLearned) {
  test::Scratch dir;
  fs::path src = dir / "Case";
  test::write_file(src / "notes.txt", "Our supplier Ingrid Ltd; questions to billing@norvale.co.uk.");
  write_docx(src / "Kestrelworks/letter.docx", "<w:p><w:r><w:t>www.kestrelworks.com</w:t></w:r></w:p>");
  std::pair<Words, Words> seen;
  Registry registry;
  registry.install("text", [&seen] { return std::make_unique<VocabularyProbe>(&seen); });
  RunSettings settings;
  settings.registry = &registry;
  settings.workers = 1;
  test::ListEngine engine{{}};
  run_folder(src, engine, settings);
  EXPECT_EQ(seen.first, Words{U"ingrid"});
  EXPECT_EQ(seen.second, (Words{U"kestrelworks", U"norvale"}));
}

// Before the plan each file read for the folder's organisations is announced,
// so a reader that crashes or hangs on it is blamed; a file the supervisor
// names in "noscan" is passed by and its words are not learned.
TEST(OrgScan, EachScannedFileIsAnnouncedAndNoscanFilesArePassedBy) {
  test::Scratch dir;
  fs::path src = dir / "Case";
  test::write_file(src / "a.txt", "Our supplier Ingrid Ltd.");
  test::write_file(src / "b.txt", "Questions to billing@norvale.co.uk.");
  std::pair<Words, Words> seen;
  Registry registry;
  registry.install("text", [&seen] { return std::make_unique<VocabularyProbe>(&seen); });
  RunSettings settings;
  settings.registry = &registry;
  settings.workers = 1;
  std::vector<std::string> announced;
  settings.on_scan = [&](const std::string& rel) { announced.push_back(rel); };
  settings.resume = Json::object({{"noscan", Json::array({"b.txt"})}});
  test::ListEngine engine{{}};
  run_folder(src, engine, settings);
  EXPECT_EQ(announced, std::vector<std::string>{"a.txt"});
  EXPECT_EQ(seen.first, Words{U"ingrid"});
  EXPECT_TRUE(seen.second.empty());
}

}  // namespace
}  // namespace tw
