// The window's job: rows from results, listing, progress, busy minutes and
// what a cancelled or failed run leaves behind.
#include "ui/job.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "run/source_walk.h"
#include "tests/run/helpers.h"

namespace fs = std::filesystem;
using tw::test::Scratch;
using tw::test::write_file;

namespace tw::ui {
namespace {

// Sets only the status and the count; everything else keeps its default, so each test adds just
// the fields its wording depends on.
FileStats stats_of(FileStatus status, long long replacements = 0) {
  FileStats s;
  s.status = status;
  s.replacements = replacements;
  return s;
}

struct ViewCase {
  const char* what;
  FileStats stats;
  const char* s;
  const char* r;
  // Json and not text, because a case expects either a string such as "10" or null, which the
  // table writes as nullptr.
  Json c;
};

TEST(JobRows, ResultsBecomeTheWordsOfTheirRow) {
  FileStats names = stats_of(FileStatus::ok, 10);
  // 5 + 3 + 1 + 1 make the 10 replacements of the row. The two largest kinds are named, and the
  // remaining two, with one each, become "+2 more".
  names.by_type = {{"PERSON", 5}, {"EMAIL", 3}, {"PHONE", 1}, {"CITY", 1}};
  FileStats scan0 = stats_of(FileStatus::ok, 0);
  // Read as a scan although no box was drawn: the ocr mark alone is enough, and the words say
  // there was nothing to cover instead of "Nothing found".
  scan0.ocr = true, scan0.boxes = 0;
  FileStats scan12 = stats_of(FileStatus::ok, 3);
  // The boxes win over the replacements: with 3 replacements and 12 boxes the row shows "12" in
  // both its words and its count.
  scan12.boxes = 12;
  FileStats converted = stats_of(FileStatus::ok, 2);
  converted.converted_to = "docx";
  FileStats link = stats_of(FileStatus::skipped);
  link.set(FileFlag::link);
  FileStats unsupported = stats_of(FileStatus::unsupported);
  // The flag decides the words: an unsupported file that was copied as it is must tell the user
  // that nobody checked it.
  unsupported.set(FileFlag::copied_unchanged);
  FileStats full_disk = stats_of(FileStatus::error);
  full_disk.error = "No space left on device";
  FileStats password = stats_of(FileStatus::error);
  password.error = "the file is encrypted with a password";
  FileStats crashed = stats_of(FileStatus::error);
  crashed.error = "reading it stopped the program, so it was left out";
  FileStats left_out = stats_of(FileStatus::unsupported, 4);
  // Two names in this list turn into "2 items inside left out". Together with the 4 replacements
  // they make the row "part", although the status is unsupported.
  left_out.extra["left_out"] = Json::array({"a.png", "b.png"});
  const ViewCase cases[] = {
      {"nothing found", stats_of(FileStatus::ok, 0), "done", "Nothing found", "0"},
      {"kinds", names, "done", "Names, emails +2 more", "10"},
      {"scan without boxes", scan0, "scan", "Scan, nothing to cover", "0"},
      {"scan with boxes", scan12, "scan", "Scan, 12 areas covered", "12"},
      {"converted", converted, "done", "Done, saved as .docx", "2"},
      {"link", link, "skip", "Shortcut, left out (not followed)", nullptr},
      {"copied unchanged", unsupported, "skip", "Copied unchecked", nullptr},
      {"full disk", full_disk, "error", "Disk is full", nullptr},
      {"password", password, "error", "Password-protected, left out", nullptr},
      {"crash", crashed, "error", "Couldn’t read it, left out", nullptr},
  };
  for (const auto& c : cases) {
    Row row;
    row.rel = "dir/f.txt";
    apply_stats(row, c.stats);
    Json v = view(row, 0);
    // The relative path "dir/f.txt" is split into the name and the folder it lies in.
    EXPECT_EQ(v["n"], "f.txt") << c.what;
    EXPECT_EQ(v["d"], "dir") << c.what;
    EXPECT_EQ(v["s"], c.s) << c.what;
    EXPECT_EQ(v["r"], c.r) << c.what;
    EXPECT_EQ(v["c"], c.c) << c.what;
  }
  Row partial;
  partial.rel = "p.docx";
  apply_stats(partial, left_out);
  Json v = view(partial, 0);
  EXPECT_EQ(v["s"], "part");
  EXPECT_EQ(v["r"], "Redacted, 2 items inside left out");
  EXPECT_EQ(v["c"], "4");
}

TEST(JobRows, FriendlyErrorsFollowTheReasonsTheRunWrites) {
  // Texts are matched by the words they contain, not as a whole. A reason without a sentence of
  // its own, such as the time limit, and an empty one both fall back to the general "Couldn’t read
  // it".
  const std::pair<const char*, const char*> cases[] = {
      {"encrypted file", "Password-protected, left out"},
      {"no permission to read the file", "No permission to read it, left out"},
      {"the archive is damaged", "File looks damaged, left out"},
      {"BadZipFile: not a zip file", "File looks damaged, left out"},
      {"disk is full", "Disk is full"},
      {"reading it took far too long, so it was left out", "Couldn’t read it, left out"},
      {"", "Couldn’t read it, left out"},
  };
  for (const auto& [text, words] : cases) EXPECT_EQ(friendly_error(text), words) << text;
}

TEST(JobRows, KindsInShortWordsStayWithinTheirRoom) {
  EXPECT_EQ(kinds_short({{"PERSON", 5}, {"EMAIL", 3}, {"PHONE", 1}, {"CITY", 1}}), "Names, emails +2 more");
  // EMAIL comes first in the input with the same count, yet names lead, so the order of the input
  // does not decide.
  EXPECT_EQ(kinds_short({{"EMAIL", 2}, {"PERSON", 2}}), "Names, emails");
  // With only two kinds there would be room for both, but ORG is still left to the "+1 more".
  EXPECT_EQ(kinds_short({{"ORG", 1}, {"PERSON", 1}}), "Names +1 more");
  // A type without words of its own still has to be mentioned, or the row would look as if nothing
  // was found.
  EXPECT_EQ(kinds_short({{"MYSTERY", 4}}), "Other details");
  // A kind with a count of 0 is not named at all.
  EXPECT_EQ(kinds_short({{"PERSON", 0}}), "");
}

TEST(JobListing, SkipsHiddenEntriesAndWhatTheRunSkipsAsJunk) {
  Scratch dir;
  for (const char* rel : {"b.txt", "A.txt", "~$a.docx", "Thumbs.db", ".hidden", "sub/z.txt", "Sub2/a.txt",
                          ".git/config", "__MACOSX/x.txt", "sub/~lock.tmp"})
    write_file(dir / rel, "x");
  // Case is ignored in the order: by plain bytes "Sub2/a.txt" would come before "b.txt". "sub/"
  // precedes "Sub2" because the slash sorts before the digit.
  EXPECT_EQ(list_files(dir.path()), (std::vector<std::string>{"A.txt", "b.txt", "sub/z.txt", "Sub2/a.txt"}));
}

TEST(JobListing, ANameThatIsNotUtf8IsShownReplacedAndMatchedByItsBytes) {
  Scratch dir;
  // The byte e9 followed by a space is not valid UTF-8. The space also ends the hex escape, which
  // would otherwise swallow following hex digits.
  const std::string name = "caf\xe9 <b>.txt";
  write_file(dir / "src" / name, "x");
  Job job(dir / "src");
  FileStats ok = stats_of(FileStatus::ok, 0);
  // The report carries the raw bytes. Had the row been matched by its replaced name, this would
  // have added a second row and the size check below would fail.
  job.on_progress(1, 1, name, &ok);
  auto rows = job.views();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["n"], "caf\uFFFD <b>.txt");
  EXPECT_EQ(rows[0]["s"], "done");
}

TEST(JobListing, CopyFolderNamesTakeTheFirstFreeNumber) {
  Scratch dir;
  fs::create_directories(dir / "case");
  EXPECT_EQ(output_dir_for(dir / "case"), dir / "case (redacted)");
  fs::create_directories(dir / "case (redacted)");
  // A plain file takes the name just as a folder does, so number 2 is skipped and 3 is the first
  // free one.
  write_file(dir / "case (redacted 2)", "");
  EXPECT_EQ(output_dir_for(dir / "case"), dir / "case (redacted 3)");
}

// The returned clock reads `now` through this object, so it must outlive the job that uses it; the
// test moves time by changing the field.
struct Clocked {
  double now = 1000;
  Clock clock() {
    return [this] { return now; };
  }
};

TEST(JobProgress, RowsFollowStartsEndsAndLateReports) {
  Scratch dir;
  write_file(dir / "src/a.txt", "x");
  write_file(dir / "src/.hidden.txt", "x");
  Job job(dir / "src");
  // The hidden file is not listed, so there is one row at first. The run's report of it below adds
  // the second.
  ASSERT_EQ(job.rows().size(), 1u);
  job.on_progress(0, 2, "a.txt", nullptr);
  job.on_progress(0, 2, ".hidden.txt", nullptr);
  // Done and total come from the run's last report, not from the number of rows listed.
  EXPECT_EQ(job.counts(), (std::pair<long long, long long>{0, 2}));
  auto dirty = job.take_dirty();
  ASSERT_EQ(dirty.size(), 2u);
  EXPECT_EQ(dirty[1]["n"], ".hidden.txt");
  // take_dirty hands out the changed rows once and forgets them, so a second call without news is
  // empty.
  EXPECT_TRUE(job.take_dirty().empty());

  // A file first given up on and then finished shows the later result only.
  FileStats timed_out = stats_of(FileStatus::error);
  timed_out.error = "reading it took far too long, so it was left out";
  job.on_progress(1, 2, "a.txt", &timed_out);
  FileStats ok = stats_of(FileStatus::ok, 0);
  job.on_progress(1, 2, "a.txt", &ok);
  EXPECT_EQ(job.views()[0]["r"], "Nothing found");
  // An absolute path under neither folder finds no row.
  job.on_progress(1, 2, "/elsewhere/x.txt", nullptr);
  // Still the two rows from before: the unknown path was ignored, not added.
  EXPECT_EQ(job.rows().size(), 2u);
}

TEST(JobProgress, BusyRowsSayLargeFileOncePerMinute) {
  Scratch dir;
  write_file(dir / "src/big.xlsx", "x");
  Clocked t;
  Job job(dir / "src", std::nullopt, t.clock());
  // The row starts at clock 1000. The checks fall at 1059 (nothing yet), 1060 (1 min), 1090 (still
  // the first minute) and 1120 (2 min), so the row is sent again only when its minute changes.
  job.on_progress(0, 1, "big.xlsx", nullptr);
  // Takes the change made by the start itself, so that whatever appears later comes from the clock
  // alone.
  job.take_dirty();
  t.now += 59;
  EXPECT_TRUE(job.take_dirty().empty());
  EXPECT_EQ(job.views()[0]["r"], "Checking…");
  t.now += 1;
  auto dirty = job.take_dirty();
  ASSERT_EQ(dirty.size(), 1u);
  EXPECT_EQ(dirty[0]["r"], "Checking… 1 min, large file");
  t.now += 30;
  EXPECT_TRUE(job.take_dirty().empty());
  t.now += 30;
  EXPECT_EQ(job.take_dirty()[0]["r"], "Checking… 2 min, large file");
}

// A runner that writes the copy with its marker, reports `files`, then ends
// as told: normally, on the cancel flag, or with a failure.
enum class Ending { normal, cancel, fail };

// The runner copies the list, the ending and the pointer, so only the flag behind `cancel` has to
// outlive it.
Runner scripted(std::vector<std::string> files, Ending ending, std::atomic<bool>* cancel) {
  return [=](const fs::path& src, const fs::path& dst, Engine&, const ProgressFn& progress) {
    fs::path out = unique_dst(dst);
    create_output(out);
    long long done = 0;
    for (const auto& f : files) {
      // Null results mark the start of a file and the call after the write marks its end, so a job
      // sees both reports for each file.
      progress(done, static_cast<long long>(files.size()), f, nullptr);
      write_file(out / f, "copy");
      FileStats s = stats_of(FileStatus::ok, 1);
      s.src = f;
      s.by_type = {{"PERSON", 1}};
      progress(++done, static_cast<long long>(files.size()), f, &s);
      // The runner sets the flag after its first file but never reads it, so stopping is up to the
      // job that runs it.
      if (ending == Ending::cancel) cancel->store(true);
    }
    // Thrown before clear_unfinished, which is why a failed run leaves its marker in the copy.
    if (ending == Ending::fail) throw std::runtime_error("worker gone");
    clear_unfinished(out);
    Report r;
    r.dst_dir = out.string();
    return r;
  };
}

// The flag belongs to the fixture, so it outlives the jobs and runners that keep a pointer to it.
// Three source files leave rows over when a runner reports fewer.
struct EngineFixture : ::testing::Test {
  tw::test::ListEngine engine{{}};
  std::atomic<bool> cancel{false};
  Scratch dir;
  void SetUp() override {
    for (const char* f : {"a.txt", "b.txt", "c.txt"}) write_file(dir / "case" / f, "x");
  }
};

TEST_F(EngineFixture, CancelStopsRowsAndRemovesTheCopy) {
  Job job(dir / "case");
  // The same flag the runner sets; without this link the job would not learn that it was
  // cancelled.
  job.cancel = &cancel;
  job.run(engine, scripted({"a.txt", "b.txt", "c.txt"}, Ending::cancel, &cancel));
  EXPECT_TRUE(job.cancelled);
  EXPECT_TRUE(job.finished);
  EXPECT_FALSE(fs::exists(dir / "case (redacted)"));
  auto rows = job.views();
  // The first file was reported as finished before the flag was set, so its result stays; the
  // other two rows become "Stopped".
  EXPECT_EQ(rows[0]["s"], "done");
  EXPECT_EQ(rows[1]["r"], "Stopped");
  EXPECT_EQ(rows[2]["r"], "Stopped");
}

TEST_F(EngineFixture, CancelEmptiesAChosenEmptyFolderButKeepsIt) {
  fs::create_directories(dir / "chosen");
  Job job(dir / "case", dir / "chosen");
  // Set by hand here: the folder was the user's choice and was empty before the run. Everything in
  // it therefore comes from the run and may go, but the folder itself is the user's and stays.
  job.chosen_dst = job.empty_before = true;
  job.cancel = &cancel;
  job.run(engine, scripted({"a.txt", "b.txt"}, Ending::cancel, &cancel));
  EXPECT_TRUE(fs::is_directory(dir / "chosen"));
  EXPECT_TRUE(fs::is_empty(dir / "chosen"));
}

TEST_F(EngineFixture, AFailedRunKeepsCopyAndMarkerFoundByTheNextRun) {
  Job failed(dir / "case");
  failed.cancel = &cancel;
  failed.run(engine, scripted({"a.txt"}, Ending::fail, &cancel));
  ASSERT_TRUE(failed.fatal.has_value());
  EXPECT_TRUE(fs::exists(dir / "case (redacted)" / UNFINISHED_NOTE));
  // Only a.txt was reported, so the row of b.txt was still open when the run failed.
  EXPECT_EQ(failed.views()[1]["r"], "Stopped");
  EXPECT_EQ(failed.summary(true)["title"], "Stopped early.");

  Job next(dir / "case");
  next.cancel = &cancel;
  next.run(engine, scripted({"a.txt", "b.txt", "c.txt"}, Ending::normal, &cancel));
  // The unfinished copy still holds the plain name, so the next run takes number 2 and reports the
  // first by its marker.
  EXPECT_EQ(next.dst(), dir / "case (redacted 2)");
  ASSERT_EQ(next.unfinished_copies(), std::vector<fs::path>{dir / "case (redacted)"});
  auto notices = next.summary(true)["notices"];
  EXPECT_EQ(notices.back()["text"], "An earlier copy didn’t finish: “case (redacted)”.");
}

TEST_F(EngineFixture, RowsTheRunNeverReportedAreSettledByWhatTheCopyHolds) {
  Job job(dir / "case");
  job.cancel = &cancel;
  // The runner reports a.txt only; b.txt lies in the copy unreported.
  job.run(engine, [&](const fs::path&, const fs::path& dst, Engine&, const ProgressFn& progress) {
    // The job passes a free name, so it is used as given. b.txt is then written without any
    // progress call, and c.txt is neither written nor reported.
    create_output(dst);
    write_file(dst / "b.txt", "x");
    FileStats s = stats_of(FileStatus::ok);
    progress(1, 3, "a.txt", &s);
    clear_unfinished(dst);
    Report r;
    r.dst_dir = dst.string();
    return r;
  });
  auto rows = job.views();
  // The three outcomes for a row: a report is believed, a file found only in the copy is called
  // unchecked, and one found nowhere is said to be missing.
  EXPECT_EQ(rows[1]["r"], "Copied, not reported as checked");
  EXPECT_EQ(rows[2]["r"], "Not in the copy");
}

TEST_F(EngineFixture, OnlyACopyNamedForTheSourceIsEverRemoved) {
  fs::create_directories(dir / "precious");
  write_file(dir / "precious/keep.txt", "mine");
  Job job(dir / "case", dir / "precious");
  // "precious" does not follow the "case (redacted)" pattern, so the call leaves it alone even
  // though it is this job's destination.
  job.remove_partial_output();
  EXPECT_TRUE(fs::exists(dir / "precious/keep.txt"));
  fs::create_directories(dir / "case (redacted 4)");
  // The name fits the source with a number added, so the folder may be removed.
  Job ours(dir / "case", dir / "case (redacted 4)");
  ours.remove_partial_output();
  EXPECT_FALSE(fs::exists(dir / "case (redacted 4)"));
}

TEST(WindowEngine, CountsWhatItPlansAndStopsOnCancel) {
  struct Found : WindowEngine {
    using WindowEngine::WindowEngine;
    std::vector<Span> detected(std::u32string_view text) override {
      // The end is exclusive: 0 to 3 covers "Ann", which makes the one PERSON counted below.
      return {Span(0, 3, "PERSON")};
    }
  };
  KindCounter counter;
  std::atomic<bool> cancel{false};
  Found engine(tw::test::TEST_KEY, &counter, &cancel);
  engine.plan(U"Ann wrote");
  EXPECT_EQ(counter.counts(), (TypeCounts{{"PERSON", 1}}));
  // The same text planned a moment ago now throws, so the flag is looked at on every plan and not
  // just once when the engine is made.
  cancel = true;
  EXPECT_THROW(engine.plan(U"Ann wrote"), Cancelled);
}

}  // namespace
}  // namespace tw::ui
