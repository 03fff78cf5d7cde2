// The audit rows of a file and the CSV table beside the copy.
#include <gtest/gtest.h>

#include "run/audit_report.h"
#include "run/pipeline.h"
#include "tests/run/helpers.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

TEST(AuditRows, SortedByTypeAndStandInWithCoveredAreasLast) {
  StandinTally tally = {{"PERSON", U"nora", 2}, {"EMAIL", U"z@x.org", 1}, {"PERSON", U"Anton", 3}};
  FileStats stats;
  stats.boxes = 2;
  EXPECT_EQ(standin_rows(tally, stats),
            Json::parse(R"([["EMAIL", "z@x.org", 1], ["PERSON", "Anton", 3], ["PERSON", "nora", 2], ["COVERED", "[box]", 2]])"));
  // The true flag blanks the count, 4 here, and with no boxes there is no COVERED row.
  EXPECT_EQ(standin_rows({{"PERSON", U"x", 4}}, FileStats{}, true), Json::parse(R"([["PERSON", "x", ""]])"));
  // With ocr set, the tally's rows are left out and just the covered areas are listed.
  stats.ocr = true;
  EXPECT_EQ(standin_rows(tally, stats), Json::parse(R"([["COVERED", "[box]", 2]])"));
}

TEST(AuditCsv, FormulaGuardQuotingAndNeverReplacingAFile) {
  // A spreadsheet may run a cell that starts with = or - as a formula; the leading apostrophe
  // turns it into text.
  EXPECT_EQ(csv_cell("=SUM(A1)"), "'=SUM(A1)");
  EXPECT_EQ(csv_cell("-5"), "'-5");
  EXPECT_EQ(csv_cell("Anna"), "Anna");
  test::Scratch dir;
  test::write_file(dir / "redaction-report.csv", "old");
  test::write_file(dir / "redaction-report 2.csv", "old");
  Report report;
  // The table goes into the parent of the copy's folder, where the first two names are taken, so
  // the third is used.
  report.dst_dir = (dir / "Case (redacted)").string();
  FileStats f;
  f.dst = "b, \"c\".txt";
  f.extra["standins"] = Json::parse(R"([["PERSON", "=Nora", 2]])");
  report.files.push_back(f);
  auto path = write_report_csv(report);
  ASSERT_TRUE(path);
  EXPECT_EQ(path->filename(), "redaction-report 3.csv");
  // The byte order mark is a literal of its own because a hex escape takes in every hex digit that
  // follows: joined up, \xBF would swallow the f of "file".
  EXPECT_EQ(test::read_file(*path),
            "\xEF\xBB\xBF" "file,type,stand-in,count\r\n\"b, \"\"c\"\".txt\",PERSON,'=Nora,2\r\n");
  EXPECT_EQ(test::read_file(dir / "redaction-report.csv"), "old");
}

// A handler that reports each stand-in it writes, as the run options' stand-in maker will.
struct TallyingHandler : test::PlainTextHandler {
  // Plans the source text a second time just to report each replacement, so "Anna and Anna" counts
  // 2. The cast throws if the engine is not a SharedEngine.
  FileStats process(const fs::path& src, const fs::path& dst, HandlerEngine& engine) override {
    FileStats s = PlainTextHandler::process(src, dst, engine);
    auto& shared = dynamic_cast<SharedEngine&>(engine);
    for (const auto& r : shared.plan(from_utf8(test::read_file(src)))) shared.on_standin(r.etype(), r.replacement());
    return s;
  }
};

TEST(AuditCsv, ARunThatAsksForItWritesItBesideTheCopy) {
  test::Scratch dir;
  test::write_file(dir / "Case/a.txt", "Anna and Anna");
  Registry registry;
  registry.install("text", [] { return std::make_unique<TallyingHandler>(); });
  test::ListEngine engine({{U"Anna", "PERSON"}});
  RunSettings settings;
  settings.registry = &registry;
  settings.audit_report = true;
  Report r = run_folder(dir / "Case", engine, settings);
  ASSERT_TRUE(r.report_csv);
  EXPECT_EQ(fs::path(*r.report_csv), dir / "redaction-report.csv");
  std::string fake = to_utf8(Pseudonymizer(test::TEST_KEY).replace(U"Anna", "PERSON"));
  EXPECT_EQ(test::read_file(dir / "redaction-report.csv"),
            "\xEF\xBB\xBF" "file,type,stand-in,count\r\na.txt,PERSON," + fake + ",2\r\n");
}

}  // namespace
}  // namespace tw
