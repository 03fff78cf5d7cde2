// The folder run end to end, in process, with a plain-text handler.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "core/errors.h"
#include "formats/contract/liveness.h"
#include "formats/contract/tasks.h"
#include "run/name_plan.h"
#include "run/pipeline.h"
#include "run/source_walk.h"
#include "tests/run/helpers.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

std::string fake(std::u32string_view v, std::string_view t) { return to_utf8(Pseudonymizer(test::TEST_KEY).replace(v, t)); }

// The engine finds just the two listed names, so other words in a test file must come through
// unchanged. `settings.dst` stays unset here, which makes the run choose `Case (redacted)` beside
// `Case`.
struct FolderRun : ::testing::Test {
  test::Scratch dir;
  Registry registry;
  test::ListEngine engine{{{U"Maria Heskeland", "PERSON"}, {U"Boris", "PERSON"}}};
  RunSettings settings;
  fs::path src;

  void SetUp() override {
    // Plain text is the one kind with a handler. A `.pdf` therefore ends as an error and a `.bin`
    // as unsupported, and the tests below lean on that difference.
    registry.install("text", [] { return std::make_unique<test::PlainTextHandler>(); });
    // The settings hold a pointer, so the registry has to outlive the run; as members of one
    // fixture they do.
    settings.registry = &registry;
    src = dir / "Case";
    fs::create_directories(src);
  }
  Report run() { return run_folder(src, engine, settings); }
};

TEST_F(FolderRun, MainRoadMakesTheRedactedCopyBesideTheSource) {
  test::write_file(src / "Maria Heskeland/letter.txt", "Dear Boris,");
  test::write_file(src / "notes.txt", "nothing");
  // A file of unknown type is copied byte for byte and listed as unsupported, whereas the PDF, a
  // known type without a handler, is left out of the copy.
  test::write_file(src / "blob.bin", std::string("\x01\x02\x03", 3));
  test::write_file(src / "report.pdf", "%PDF-");
  test::write_file(src / ".DS_Store", "junk");
  test::write_file(src / "Maria Heskeland/Thumbs.db", "junk");
  // The link points at a real file and bears a listed name: its target must not be copied, and its
  // own name must still be replaced in the report.
  fs::create_symlink(src / "notes.txt", src / "Maria Heskeland/Boris.txt");
  Report r = run();

  fs::path out = dir / "Case (redacted)";
  EXPECT_EQ(fs::path(r.dst_dir), out);
  std::string folder = to_utf8(clean_fake(from_utf8(fake(U"Maria Heskeland", "PERSON")), U"Maria Heskeland"));
  EXPECT_EQ(test::read_file(out / folder / "letter.txt"), "Dear " + fake(U"Boris", "PERSON") + ",");
  EXPECT_EQ(test::read_file(out / "blob.bin"), std::string("\x01\x02\x03", 3));
  EXPECT_FALSE(fs::exists(out / "report.pdf"));
  EXPECT_FALSE(fs::exists(out / ".DS_Store"));
  EXPECT_FALSE(fs::exists(out / UNFINISHED_NOTE));
  std::string link = to_utf8(clean_fake(from_utf8(fake(U"Boris", "PERSON")), U"Boris")) + ".txt";
  EXPECT_FALSE(fs::exists(out / folder / link));

  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& f : r.files) got.emplace_back(f.dst, status_name(f.status));
  // Order matters, as entries 3 and 4 are picked by index below. `blob.bin` stands before the
  // Maria folder, so it is not the byte order of the source names, where a capital M would come
  // first; the link comes last.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"blob.bin", "unsupported"},
                                                                    {folder + "/letter.txt", "ok"},
                                                                    {"notes.txt", "ok"},
                                                                    {"report.pdf", "error"},
                                                                    {folder + "/" + link, "skipped"}}));
  EXPECT_EQ(r.files[3].error, "support for this file type failed to load");
  EXPECT_EQ(r.files[4].message, "shortcut/link, not followed and not copied");
  // `.DS_Store` and `Thumbs.db` are only counted; neither has an entry in `r.files`.
  EXPECT_EQ(r.skipped_junk, 2);
  // The source folder itself is not counted, only the one below it.
  EXPECT_EQ(r.dirs, 1);
  // One name in the folder's name, one in the letter; the link's name is not counted.
  EXPECT_EQ(r.replacements, 2);
  EXPECT_EQ(r.by_type, (TypeCounts{{"PERSON", 2}}));
  EXPECT_EQ(r.summary.substr(0, 14), "Not complete. ");
  // The report must not give away a real name either, not even through the skipped link or the
  // folder part of a path.
  for (const auto& f : r.files) EXPECT_EQ(f.dst.find("Maria"), std::string::npos);
}

TEST_F(FolderRun, AFolderNamedAfterAPersonAndTheLetterInsideAgree) {
  test::write_file(src / "Maria Heskeland/letter.txt", "Dear Maria Heskeland,\nyours, Boris");
  run();
  // The whole name is replaced word by word, so the folder and the letter agree.
  const std::string person = fake(U"Maria Heskeland", "PERSON");
  // Replacing the whole name must equal replacing its words one at a time and joining them with a
  // blank. Otherwise a text that mentions only the surname would get a different person.
  EXPECT_EQ(person, fake(U"Maria", "PERSON") + " " + fake(U"Heskeland", "PERSON"));
  EXPECT_EQ(person.find("Maria"), std::string::npos);
  const fs::path letter = dir / "Case (redacted)" / person / "letter.txt";
  ASSERT_TRUE(fs::exists(letter)) << person;
  EXPECT_EQ(test::read_file(letter), "Dear " + person + ",\nyours, " + fake(U"Boris", "PERSON"));
}

TEST_F(FolderRun, EmptySourceGivesAnEmptyCopyWithoutMarker) {
  // `SetUp` has already made the source folder, so this is an empty source and not a missing one.
  Report r = run();
  EXPECT_TRUE(r.files.empty());
  EXPECT_EQ(r.dirs, 0);
  EXPECT_TRUE(fs::is_empty(dir / "Case (redacted)"));
  EXPECT_EQ(r.summary.substr(0, 22), "Done. 0 files: 0 redac");
}

// The copy may land on a file system that ignores case, where these names would overwrite one
// another. The source needs one that tells case apart, or the three reports would be a single
// file.
TEST_F(FolderRun, NamesThatFoldAlikeAreToldApart) {
  test::write_file(src / "Report.txt", "1");
  test::write_file(src / "report.txt", "2");
  test::write_file(src / "REPORT.TXT", "3");
  fs::create_directories(src / "a/x");
  // Folder `x` and file `X` clash as well. The folder keeps its name and the file takes the
  // number, although `X` sorts first in byte order.
  test::write_file(src / "a/X", "file");
  Report r = run();
  std::set<std::string> names;
  for (const auto& f : r.files) names.insert(f.dst);
  // In byte order `REPORT.TXT` comes first and keeps its name, then `Report.txt` gets 2 and
  // `report.txt` gets 3. The number goes before the extension, or at the end when there is none.
  EXPECT_EQ(names, (std::set<std::string>{"REPORT.TXT", "Report (2).txt", "report (3).txt", "a/X (2)"}));
  EXPECT_TRUE(fs::is_directory(dir / "Case (redacted)/a/x"));
}

TEST_F(FolderRun, CancelFlagStopsHandingOutFilesAndRemovesTheMarker) {
  for (int i = 0; i < 6; ++i) test::write_file(src / ("f" + std::to_string(i) + ".txt"), "x");
  fs::create_symlink(src / "f0.txt", src / "link");
  std::atomic<bool> cancel{false};
  // With one worker no second file can be under way when the flag is set, which makes the count of
  // files below exact.
  settings.workers = 1;
  settings.cancel = &cancel;
  settings.on_progress = [&](long long done, long long, const std::string&, const FileStats* s) {
    // Calls without stats do not mark a finished entry. The link counts as done too: if it did
    // not, two files would be read before the count reached 2 and the report would hold three
    // entries.
    if (s && done == 2) cancel = true;
  };
  Report r = run();
  EXPECT_TRUE(r.cancelled);
  ASSERT_EQ(r.files.size(), 2u);  // one file read before the cancel, then the link
  EXPECT_EQ(r.files.back().status, FileStatus::skipped);
  // A stop asked for through the flag is an orderly end, so the marker goes; the exception in the
  // next test leaves it in place.
  EXPECT_FALSE(fs::exists(dir / "Case (redacted)" / UNFINISHED_NOTE));
  EXPECT_EQ(r.summary.substr(0, 23), "Stopped before the end.");
}

TEST_F(FolderRun, ACallerCancelExceptionEndsTheRunAndKeepsTheMarker) {
  test::write_file(src / "a.txt", "x");
  // Throwing on the first progress call ends the run from inside the callback. The exception must
  // reach the caller of `run_folder` with its type intact, not turn into an error of one file.
  settings.on_progress = [](long long, long long, const std::string&, const FileStats*) { throw Cancelled{}; };
  EXPECT_THROW(run(), Cancelled);
  EXPECT_TRUE(fs::exists(dir / "Case (redacted)" / UNFINISHED_NOTE));
}

TEST_F(FolderRun, ProgressCountsDoneAndTotal) {
  for (int i = 0; i < 5; ++i) test::write_file(src / ("f" + std::to_string(i) + ".txt"), "x");
  std::vector<std::pair<long long, long long>> ends;
  std::mutex m;
  settings.on_progress = [&](long long done, long long total, const std::string&, const FileStats* s) {
    // Files may finish on different threads, so the list is guarded here and sorted before it is
    // compared.
    std::lock_guard g(m);
    if (s) ends.emplace_back(done, total);
  };
  run();
  std::sort(ends.begin(), ends.end());
  // The pairs show that no count is skipped or given twice, and that the total is already 5 when
  // the first file is done.
  EXPECT_EQ(ends, (std::vector<std::pair<long long, long long>>{{1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}}));
}

TEST_F(FolderRun, DebugMappingFileInsideTheSourceOrCopyIsRefused) {
  // The second place lies in a folder that does not exist yet, so the check has to work on the
  // path alone.
  for (fs::path place : {src / "map.jsonl", dir / "Case (redacted)" / "map.jsonl"}) {
    ::setenv("TW_DEBUG_MAPPING", place.c_str(), 1);
    // The engine is built while the variable is set and used after it is cleared, so it must take
    // the path at construction.
    test::ListEngine logging({});
    ::unsetenv("TW_DEBUG_MAPPING");
    try {
      run_folder(src, logging, settings);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.tw_reason, "the debug-mapping file must not be inside the source or the output folder");
    }
    // The refusal has to come before the mapping file is opened, as an empty file would already
    // change the source.
    EXPECT_FALSE(fs::exists(place));
  }
  // Nor may the output folder be made first: a refused run leaves nothing behind.
  EXPECT_FALSE(fs::exists(dir / "Case (redacted)"));
}

TEST(PoolSize, ProcessorsAtMostFourUnlessGiven) {
  // A given number is taken as it is, even above four; only 0 lets the program choose, and then
  // the result lies from 1 to 4.
  EXPECT_EQ(pool_size(1), 1);
  EXPECT_EQ(pool_size(7), 7);
  EXPECT_GE(pool_size(0), 1);
  EXPECT_LE(pool_size(0), 4);
}

// What the tasks of a file saw: which threads ran them, as which file, and
// how many ran at once.
struct TaskLog {
  // Guards the fields below, which tasks on several threads change.
  std::mutex lock;
  std::set<std::thread::id> threads;
  std::set<std::string> files;
  // `running` goes up when a task starts and down when it ends; `most` keeps the highest value it
  // reached.
  int running = 0, most = 0;
};

// A handler whose file hands out twelve short tasks before it is read.
struct TaskingHandler : test::PlainTextHandler {
  // The log is held by reference because the handler is made inside the run, while the test reads
  // the log afterwards.
  explicit TaskingHandler(TaskLog& log) : log(log) {}
  TaskLog& log;
  FileStats process(const std::filesystem::path& src, const std::filesystem::path& dst, HandlerEngine& engine) override {
    std::vector<Task> tasks;
    for (int i = 0; i < 12; ++i)
      tasks.push_back([this] {
        {
          std::lock_guard g(log.lock);
          log.threads.insert(std::this_thread::get_id());
          log.files.insert(live_file());
          // Counting up and comparing happen under one lock. Three overlapping tasks give 1, 2 and
          // 3, so `most` becomes 3.
          log.most = std::max(log.most, ++log.running);
        }
        // The sleep is outside the lock; held through it, the lock would force the tasks into
        // single file. It also keeps the first thread busy long enough for idle ones to pick up a
        // task.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::lock_guard g(log.lock);
        --log.running;
      });
    // The tasks use this handler through `this`, so `run_tasks` must not return while one is still
    // running.
    run_tasks(std::move(tasks));
    return PlainTextHandler::process(src, dst, engine);
  }
};

TEST(FileTasks, IdleFileThreadsHelpAndCountAsTheCallersFile) {
  test::Scratch dir;
  test::write_file(dir / "Case/big.txt", "Maria Heskeland");
  test::ListEngine engine{{{U"Maria Heskeland", "PERSON"}}};
  // One worker is the plain case without helpers; with three, the single file leaves two threads
  // idle and free to help.
  for (int workers : {1, 3}) {
    // Registry and log are new in each round, so the threads of the first do not count in the
    // second.
    Registry registry;
    TaskLog log;
    registry.install("text", [&log] { return std::make_unique<TaskingHandler>(log); });
    RunSettings settings;
    settings.registry = &registry;
    settings.workers = workers;
    settings.dst = dir / ("out" + std::to_string(workers));
    Report report = run_folder(dir / "Case", engine, settings);
    ASSERT_EQ(report.files.size(), 1u);
    EXPECT_EQ(report.files[0].status, FileStatus::ok);
    // A helping thread has to report the file it works for, not an empty name or one of its own.
    EXPECT_EQ(log.files, std::set<std::string>{"big.txt"});
    // The thread that reads the file is one of the workers, so tasks never overlap beyond the
    // number asked for.
    EXPECT_LE(log.most, workers);
    if (workers > 1) EXPECT_GT(log.threads.size(), 1u);
    else EXPECT_EQ(log.threads.size(), 1u);
  }

  // Outside a run the caller runs them alone; a failure comes once all ended.
  int ran = 0;
  // The second task throws, yet the third must still run, which makes `ran` 2. A plain int is
  // enough because the caller's thread runs all three.
  std::vector<Task> tasks = {[&] { ++ran; }, [&] { throw std::runtime_error("x"); }, [&] { ++ran; }};
  EXPECT_THROW(run_tasks(std::move(tasks)), std::runtime_error);
  EXPECT_EQ(ran, 2);
  EXPECT_EQ(task_threads(), 1);
  EXPECT_EQ(table_split_setting(), std::nullopt);
}

// Root reads every folder, so the unreadable folder is read by an ordinary
// user in a child process.
TEST(UnreadableSource, MissingFilesAreReportedAndTheRunIsNotDone) {
  char tmpl[] = "/tmp/tw-unreadable-XXXXXX";
  ASSERT_TRUE(::mkdtemp(tmpl));
  fs::path root(tmpl);
  fs::path src = root / "Case";
  test::write_file(src / "open.bin", "x");
  test::write_file(src / "locked/inside.bin", "y");
  test::write_file(src / "closed.bin", "z");
  ::chmod((src / "closed.bin").c_str(), 0);
  ::chmod(root.c_str(), 0777);
  ::chmod(src.c_str(), 0777);
  ::chmod((src / "open.bin").c_str(), 0644);
  ::chmod((src / "locked").c_str(), 0);
  // The user is changed in a child because a process that gives up root cannot take it back, and
  // the parent still has to clean up.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The group goes first: once the user is no longer root, the process may not change its group.
    // Exit code 3 tells a failed switch from a failed check, which gives 1.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    Registry registry;
    test::ListEngine engine({});
    RunSettings settings;
    settings.registry = &registry;
    Report r = run_folder(src, engine, settings);
    // Test assertions in the child would not reach the parent's result, so the checks are gathered
    // into flags and returned as the exit code.
    bool listed = false;
    for (const auto& f : r.files)
      listed = listed || (f.src == "locked" && f.status == FileStatus::error &&
                          f.error == "folder could not be read, its contents are left out: no permission to read it "
                                     "(PermissionError)");
    bool closed = false;
    for (const auto& f : r.files)
      closed = closed || (f.src == "closed.bin" && f.error == "no permission to read it (PermissionError)");
    // The file without read permission must be absent from the copy, and the summary has to name
    // both it and the folder, in this order.
    bool ok = listed && closed && !fs::exists(fs::path(r.dst_dir) / "closed.bin") && r.summary.rfind("Not complete.", 0) == 0 &&
              r.summary.find("Could not be read, left out of the copy:\n  - closed.bin: no permission to read it "
                               "(PermissionError)\n  - locked: folder could not be read") !=
                  std::string::npos;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::chmod((src / "locked").c_str(), 0755);
  // The tree is removed before the assertions, so a failed check leaves nothing in `/tmp`; the
  // error code keeps a failed removal from throwing.
  std::error_code ec;
  fs::remove_all(root, ec);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

// A source nested close to the path limit: the copy's longer root makes the
// deepest folder name too long, so it is shortened and flagged.
TEST_F(FolderRun, NamesNearThePathLimitAreShortenedAndFlagged) {
  fs::path deep = src;
  std::string level(250, 'd');
  while (deep.string().size() + 251 < 4000) deep /= level;
  // Brings the folder path to exactly 4000 bytes, one of them the slash. The loop stops at 3749
  // bytes or more, so this name has at most 250 bytes and stays within the usual limit of 255.
  deep /= std::string(4000 - deep.string().size() - 1, 'e');
  // Slash, 76 letters and `.bin` add 81 bytes, which gives 4081 in the source. The root of the
  // copy is 11 bytes longer, for ` (redacted)`, so the same names would need 4092 there.
  test::write_file(deep / (std::string(76, 'n') + ".bin"), "x");  // fits the source, not the copy
  Report r = run();
  ASSERT_EQ(r.files.size(), 1u);
  EXPECT_EQ(r.files[0].status, FileStatus::unsupported);
  EXPECT_TRUE(r.files[0].extra.value("name_shortened", false)) << r.files[0].dst;
  EXPECT_NE(r.summary.find("Names shortened to stay within the file system's length limit"), std::string::npos);
  // The report must give the shortened path that is really on disk, not the one first planned.
  EXPECT_TRUE(fs::exists(fs::path(r.dst_dir) / r.files[0].dst));
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

// The copy's root is longer than the source's, so a folder that fits in the
// source can leave too little room in the copy even for a shortened name.
TEST_F(FolderRun, AFolderTooDeepForTheCopyIsReportedWithItsFiles) {
  fs::path deep = src;
  while (deep.string().size() + 101 < 3990) deep /= std::string(100, 'd');
  // Makes the path 4025 bytes long, or 4036 under the longer root of the copy.
  deep /= std::string(4025 - deep.string().size() - 1, 'f');  // still fits in the copy
  // Slash and name bring the source path to 4050 bytes, and the copy's to 4061 if the name were
  // kept.
  deep /= std::string(24, 'e');                               // leaves less than 24 bytes of room
  test::write_file(deep / (std::string(16, 'n') + ".bin"), "x");
  Report r = run();
  // The folder has an entry of its own ahead of its file, so the reader sees the cause as well as
  // what is missing.
  ASSERT_EQ(r.files.size(), 2u);
  EXPECT_EQ(r.files[0].error, "folder could not be created: name or folder path too long (OSError)");
  EXPECT_TRUE(r.files[0].extra.value("folder", false));
  EXPECT_EQ(r.files[1].error, "not written: its folder could not be created");
  EXPECT_NE(r.summary.find("Folders that could not be created"), std::string::npos);
  EXPECT_NE(r.summary.find("Not written, left out of the copy"), std::string::npos);
}

}  // namespace
}  // namespace tw
