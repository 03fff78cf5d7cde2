// The done screen's words: the job's summary, and the controller's honest
// correction of it against the rows shown, problems first.
#include <gtest/gtest.h>

#include "tests/run/helpers.h"
#include "ui/controller.h"
#include "ui/job.h"
#include "ui/run_summary.h"

namespace fs = std::filesystem;
using tw::test::Scratch;
using tw::test::write_file;

namespace tw::ui {
namespace {

// Kinds with wording of their own come out in a fixed order of names, email addresses, phone
// numbers and towns, whatever order they are given in, and the rest are lumped together at the
// end.
TEST(RunSummary, KindsSentences) {
  EXPECT_EQ(kinds_sentence({{"PERSON", 3}, {"EMAIL", 1}}), "Swapped 3 names and 1 email address.");
  // IBAN and ZIP have no wording here, so their counts are added, 1200 + 1 = 1,201, and written
  // last with a thousands separator, although IBAN is given first.
  EXPECT_EQ(kinds_sentence({{"IBAN", 1200}, {"PERSON", 3}, {"EMAIL", 1}, {"PHONE", 2}, {"CITY", 1}, {"ZIP", 1}}),
            "Swapped 3 names, 1 email address, 2 phone numbers, 1 town and 1,201 other personal details.");
  // An unknown kind is still counted, and its raw tag never reaches the sentence.
  EXPECT_EQ(kinds_sentence({{"MYSTERY", 2}, {"PERSON", 1}}), "Swapped 1 name and 2 other personal details.");
  EXPECT_EQ(kinds_sentence({}), "");
  // Folders are dropped from the names. Three of the five files are named and the other 5 - 3 = 2
  // are only counted.
  EXPECT_EQ(name_list({"a/x.txt", "y.txt", "z.txt", "w.txt", "v.txt"}), "x.txt, y.txt, z.txt and 2 more");
}

// A job over `files` whose rows get the given results, run by a runner that
// reports them and writes a finished copy.
Json summary_of(const Scratch& dir, const std::vector<std::pair<std::string, FileStats>>& results) {
  for (const auto& [rel, s] : results) write_file(dir / "src" / rel, "x");
  Job job(dir / "src");
  tw::test::ListEngine engine{{}};
  job.run(engine, [&](const fs::path&, const fs::path& dst, Engine&, const ProgressFn& progress) {
    fs::create_directories(dst);
    long long n = 0;
    // Each call carries a stats pointer, so every file is reported as finished. The pointers lead
    // into the caller's results, which outlive the run.
    for (const auto& [rel, s] : results) progress(++n, static_cast<long long>(results.size()), rel, &s);
    Report r;
    // The report gets no files or counts, so the totals the tests expect can only come from the
    // progress calls.
    r.dst_dir = dst.string();
    return r;
  });
  return job.summary(true);
}

FileStats with(FileStatus status, long long n = 0, bool link = false) {
  FileStats s;
  s.status = status;
  s.replacements = n;
  // A file with no replacements gets no PERSON entry at all, rather than one with a count of zero.
  if (n) s.by_type = {{"PERSON", n}};
  if (link) s.set(FileFlag::link);
  if (status == FileStatus::error) s.error = "damaged";
  return s;
}

TEST(RunSummary, TitlesTonesAndNotices) {
  {
    Scratch dir;
    Json s = summary_of(dir, {{"a.txt", with(FileStatus::ok, 2)}, {"b.txt", with(FileStatus::ok, 1)}});
    EXPECT_EQ(s["title"], "Done. 2 files redacted.");
    EXPECT_EQ(s["tone"], "ok");
    EXPECT_EQ(s["kinds"], "Swapped 3 names.");
    EXPECT_EQ(s["where_name"], "src (redacted)");
    EXPECT_EQ(s["where_suffix"], " next to the original.");
    EXPECT_TRUE(s["can_reveal"].get<bool>());
  }
  {
    Scratch dir;
    // The skipped link is left out of the file count and keeps the tone at ok. With no
    // replacements the title says "checked" instead of "redacted".
    Json s = summary_of(dir, {{"clean.txt", with(FileStatus::ok)}, {"link.lnk", with(FileStatus::skipped, 0, true)}});
    EXPECT_EQ(s["title"], "Done. 1 file checked.");
    EXPECT_EQ(s["tone"], "ok");
    EXPECT_EQ(s["kinds"], "No personal details were found, so the copy matches the original.");
    ASSERT_EQ(s["notices"].size(), 1u);
    EXPECT_EQ(s["notices"][0]["text"], "1 shortcut was left out: link.lnk.");
  }
  {
    Scratch dir;
    // The error and the unsupported file make the 2 to look at. The unsupported one's notice comes
    // first even though the error is reported before it.
    Json s = summary_of(dir, {{"a.txt", with(FileStatus::ok, 1)}, {"bad.docx", with(FileStatus::error)},
                              {"odd.bin", with(FileStatus::unsupported)}});
    EXPECT_EQ(s["title"], "Done. 1 file redacted, 2 to look at.");
    EXPECT_EQ(s["tone"], "warn");
    EXPECT_EQ(s["notices"][0]["kind"], "skip");
    EXPECT_EQ(s["notices"][1]["text"], "1 file couldn’t be read and was left out: bad.docx.");
  }
}

TEST(RunSummary, NoticesNameAFewFilesAndCountTheRest) {
  Scratch dir;
  std::vector<std::pair<std::string, FileStats>> results;
  // Nine files against a limit of eight names: u0.bin to u7.bin are listed and 9 - 8 = 1 is
  // counted.
  for (int i = 0; i < 9; ++i) results.push_back({"u" + std::to_string(i) + ".bin", with(FileStatus::unsupported)});
  for (int i = 0; i < 7; ++i) {
    FileStats partial = with(FileStatus::ok, 1);
    partial.extra["left_out"] = Json::array({"x.png"});
    results.push_back({"p" + std::to_string(i) + ".docx", partial});
  }
  for (int i = 0; i < 4; ++i) {
    FileStats noted = with(FileStatus::ok, 1);
    noted.message = "kept a comment";
    results.push_back({"n" + std::to_string(i) + ".txt", noted});
  }
  Json s = summary_of(dir, results);
  // This has to stop the test on a wrong count, because the lines below index all three notices
  // and convert them to strings.
  ASSERT_EQ(s["notices"].size(), 3u);
  const std::string skipped = s["notices"][0]["text"], partial = s["notices"][1]["text"], noted = s["notices"][2]["text"];
  EXPECT_EQ(skipped.substr(0, 24), "9 files copied unchecked");
  EXPECT_NE(skipped.find("u7.bin and 1 more."), std::string::npos) << skipped;
  EXPECT_EQ(partial.substr(partial.size() - 12), " And 1 more.") << partial;
  EXPECT_EQ(s["notices"][1]["more"], " Look at these before sharing. Items left out are not in the copy.");
  EXPECT_EQ(noted.substr(0, 7), "Notes: ");
  EXPECT_EQ(noted.substr(noted.size() - 13), "; and 1 more.") << noted;
  // The 7 partial and 4 noted files were redacted, giving 11. The 9 unchecked and 7 partial ones
  // need a look, giving 16, so a partial file counts on both sides and a note alone asks for no
  // look.
  EXPECT_EQ(s["title"], "Done. 11 files redacted, 16 to look at.");
}

Json rows_of(std::initializer_list<const char*> statuses) {
  Json rows = Json::array();
  int i = 0;
  // The row's name is its position in the input, so a test can read a new order back from the
  // names.
  for (const char* s : statuses) rows.push_back(Json{{"n", std::to_string(i++)}, {"s", s}});
  return rows;
}

TEST(HonestSummary, FailedRowsMakeTheCopyNotComplete) {
  struct Case {
    Json rows;
    const char* tone_in;
    const char* title;
    const char* tone;
    const char* icon;
  };
  // Both error and stop rows count as failed, so the first case has 2 failures beside 1 redacted
  // file. A skip row only lifts the tone from ok to warn and keeps the job's title, a scan row
  // changes nothing, and a job whose tone is already stop keeps its title and tone despite a
  // failed row.
  const Case cases[] = {
      {rows_of({"error", "stop", "done"}), "warn",
       "Not complete: 2 files couldn’t be redacted and are not in the copy. 1 file was redacted.", "error", "alert"},
      {rows_of({"error"}), "warn", "Not complete: 1 file couldn’t be redacted and is not in the copy.", "error",
       "alert"},
      {rows_of({"done", "skip"}), "ok", "job title", "warn", "alert"},
      {rows_of({"done", "scan"}), "ok", "job title", "ok", "check"},
      {rows_of({"error"}), "stop", "job title", "stop", "stop"},
  };
  for (const auto& c : cases) {
    // The summary passed in has no icon, so the icon expected below is set by honest_summary
    // itself.
    Json s = honest_summary(Json{{"tone", c.tone_in}, {"title", "job title"}}, c.rows.get<std::vector<Json>>());
    EXPECT_EQ(s["title"], c.title);
    EXPECT_EQ(s["tone"], c.tone);
    EXPECT_EQ(s["icon"], c.icon);
  }
}

// The groups run error, stop, skip, part, done. Rows of one group keep their input order: errors 3
// and 6 lead, and done rows 0 and 5 close the list.
TEST(HonestSummary, ProblemsComeFirstInTheJobsOrder) {
  auto rows = problems_first(rows_of({"done", "part", "skip", "error", "stop", "done", "error"}).get<std::vector<Json>>());
  std::vector<std::string> order;
  for (const auto& r : rows) order.push_back(r["n"]);
  EXPECT_EQ(order, (std::vector<std::string>{"3", "6", "4", "2", "1", "0", "5"}));
}

}  // namespace
}  // namespace tw::ui
