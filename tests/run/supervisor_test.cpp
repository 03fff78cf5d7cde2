// The supervised run: limits, leftovers and resume duties, the program run
// through real workers with the fault markers, and the supervisor's judging
// driven by a scripted stand-in worker. Timing tests use short limits from the
// environment, wide margins, and poll rather than sleep.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/errors.h"
#include "run/resume.h"
#include "run/sandbox.h"
#include "run/second_reading.h"
#include "run/shared_engine.h"
#include "run/source_walk.h"
#include "run/supervisor.h"
#include "tests/run/helpers.h"

extern char** environ;

namespace fs = std::filesystem;

namespace tw {
namespace {

using namespace std::chrono_literals;

// ---------------------------------------------------------------- limits

TEST(Limits, GrowWithSizeAndFollowTheEnvironment) {
  ::unsetenv("TW_FILE_TIMEOUT");
  ::unsetenv("TW_STALL_TIMEOUT");
  EXPECT_DOUBLE_EQ(file_limit(0), 900.0);
  EXPECT_DOUBLE_EQ(file_limit(10'000'000), 1'500.0);
  EXPECT_DOUBLE_EQ(file_limit(300'000'000), 14'400.0);
  EXPECT_DOUBLE_EQ(stall_limit(10'000'000), 300.0);
  EXPECT_DOUBLE_EQ(stall_limit(), 240.0);
  ::setenv("TW_FILE_TIMEOUT", " 30 ", 1);
  ::setenv("TW_STALL_TIMEOUT", "8", 1);
  EXPECT_DOUBLE_EQ(file_limit(300'000'000), 30.0);
  EXPECT_DOUBLE_EQ(stall_limit(10'000'000), 8.0);
  ::setenv("TW_FILE_TIMEOUT", "soon", 1);  // not a number: as if unset
  EXPECT_DOUBLE_EQ(file_limit(0), 900.0);
  ::unsetenv("TW_FILE_TIMEOUT");
  ::unsetenv("TW_STALL_TIMEOUT");
}

// ------------------------------------------------------ leftovers, resume

TEST(Leftovers, CandidatesInOrderSparingOtherPlannedOutputs) {
  fs::path out = "/o/Report.doc";
  auto got = leftovers(out, "/s/Report.DOC", {"/o/Report.pdf"});
  std::vector<fs::path> want{"/o/Report.doc", "/o/Report.doc.tw-tmp", "/o/Report.docx", "/o/Report (doc).docx",
                             "/o/Report.xlsx", "/o/Report (doc).xlsx"};
  ASSERT_GE(got.size(), want.size());
  EXPECT_EQ(std::vector<fs::path>(got.begin(), got.begin() + 6), want);
  EXPECT_EQ(std::count(got.begin(), got.end(), fs::path("/o/Report.pdf")), 0);
  EXPECT_EQ(std::count(got.begin(), got.end(), fs::path("/o/Report (doc).pdf")), 1);
  // A source without an extension adds no "(ext)" names; the output is never spared.
  auto plain = leftovers("/o/notes.txt", "/s/notes", {"/o/notes.txt"});
  EXPECT_EQ(plain.front(), fs::path("/o/notes.txt"));
  for (const auto& p : plain) EXPECT_EQ(p.string().find('('), std::string::npos);
}

TEST(ResumedJobs, DoneKeptFailedRecordedSuspectsFirstLeftoversRemoved) {
  test::Scratch dir;
  fs::path out = dir / "out";
  std::vector<Job> jobs;
  for (const char* n : {"a.txt", "b.txt", "c.txt", "d.txt"})
    jobs.push_back(Job{dir / "src" / n, n, out / n, std::string("x-") + n});
  for (const char* n : {"b.txt", "b.txt.tw-tmp", "c.txt", "d.txt"}) test::write_file(out / n, "partial");
  FileStats a;
  a.src = "a.txt";
  a.dst = "x-a.txt";
  a.replacements = 3;
  Json resume = {{"dst", out.string()},
                 {"done", {{"a.txt", a.to_dict()}}},
                 {"failed", {{"b.txt", CRASH_REASON}}},
                 {"noscan", Json::array()},
                 {"first", {"c.txt"}},
                 {"seen", Json::array()},
                 {"learned", nullptr}};
  ResumedJobs r = resumed_jobs(jobs, resume);
  ASSERT_TRUE(r.given[0]);
  EXPECT_EQ(r.given[0]->replacements, 3);
  ASSERT_TRUE(r.given[1]);
  EXPECT_EQ(r.given[1]->status, FileStatus::error);
  EXPECT_EQ(r.given[1]->error, CRASH_REASON);
  EXPECT_EQ(r.given[1]->dst, "x-b.txt");
  EXPECT_FALSE(r.given[2]);
  EXPECT_FALSE(r.given[3]);
  EXPECT_EQ(r.first, std::vector<size_t>{2});
  EXPECT_FALSE(fs::exists(out / "b.txt"));
  EXPECT_FALSE(fs::exists(out / "b.txt.tw-tmp"));
  EXPECT_FALSE(fs::exists(out / "c.txt"));
  EXPECT_TRUE(fs::exists(out / "d.txt"));  // an ordinary file to read is left alone
}

// The values a "done" event carries are those added since the last one,
// even when a handler withdrew an earlier value in between.
TEST(SeenDelta, AddedSinceSurvivesRemovals) {
  SeenMap seen;
  seen.add(U"Anna", "PERSON");
  seen.add(U"Bern", "LOCATION");
  auto mark = seen.mark();
  seen.add(U"Carl", "PERSON");
  seen.add(U"Dora", "PERSON");
  EXPECT_TRUE(seen.erase(U"Anna"));
  EXPECT_TRUE(seen.erase(U"Carl"));
  auto delta = seen.added_since(mark);
  ASSERT_EQ(delta.size(), 1u);
  EXPECT_EQ(delta[0].first, U"Dora");
  EXPECT_EQ(seen.find(U"Bern") ? *seen.find(U"Bern") : "", "LOCATION");
  EXPECT_TRUE(seen.added_since(seen.mark()).empty());
  EXPECT_TRUE(seen.add(U"Anna", "PERSON"));  // a removed value can come back, and is new again
  EXPECT_EQ(seen.added_since(mark).size(), 2u);
}

// ------------------------------------------------- the program, for real

struct Proc {
  pid_t pid = -1;
  // Polls for the exit; the code (negative: signal), or none after `limit`.
  std::optional<int> wait(std::chrono::seconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }
};

// Starts the program in its own process group, as a terminal would, with
// extra environment, its output in files of `dir`.
Proc start(const fs::path& dir, const std::vector<std::string>& args, const std::vector<std::string>& env_extra) {
  std::vector<std::string> argv_s{TARNWICK_BIN};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_s;
  for (char** e = environ; *e; ++e) env_s.emplace_back(*e);
  env_s.push_back("TW_CONFIG_DIR=" + (dir / "cfg").string());
  env_s.push_back("TMPDIR=" + (dir / "tmp").string());
  env_s.insert(env_s.end(), env_extra.begin(), env_extra.end());
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);
  fs::create_directories(dir / "tmp");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, (dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, (dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  Proc p;
  int rc = ::posix_spawn(&p.pid, argv[0], &fa, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) throw std::runtime_error("spawn failed");
  return p;
}

std::map<std::string, Json> files_by_src(const Json& report) {
  std::map<std::string, Json> m;
  for (const auto& f : report["files"]) m[f.value("src", "")] = f;
  return m;
}

bool no_temporary_left(const fs::path& tmp) {
  return fs::is_empty(tmp);
}

// A crashing file, a hanging file and several slow files in one folder: only
// the first two fail, with their reasons; every other file is in the copy once.
TEST(SupervisedProgram, CrashAndHangFailOnlyTheirFiles) {
  test::Scratch dir;
  fs::path src = dir / "Client files";
  for (int i = 1; i <= 4; ++i)
    test::write_file(src / ("plain " + std::to_string(i) + ".txt"),
                     "Write to ann" + std::to_string(i) + "@example.org please.\n");
  for (int i = 1; i <= 3; ++i) test::write_file(src / "slow" / ("SLOWFILE " + std::to_string(i) + ".txt"), "slow\n");
  test::write_file(src / "CRASHFILE.txt", "crash\n");
  test::write_file(src / "slow" / "HANGFILE.txt", "hang\n");
  Proc p = start(dir.path(),
                 {"--cli", "--workers", "3", "--json", (dir / "report.json").string(), "--with-originals", src.string(),
                  (dir / "Copy").string()},
                 {"TW_TEST_CRASH_MARKER=CRASHFILE", "TW_TEST_HANG_MARKER=HANGFILE", "TW_TEST_SLOW_MARKER=SLOWFILE",
                  "TW_TEST_SLOW_SECONDS=7", "TW_STALL_TIMEOUT=6"});
  auto code = p.wait(120s);
  ASSERT_TRUE(code) << test::read_file(dir / "stderr");
  EXPECT_EQ(*code, 1);
  Json report = Json::parse(test::read_file(dir / "report.json"));
  auto files = files_by_src(report);
  ASSERT_EQ(files.size(), 9u) << report.dump(1);
  for (const auto& [rel, f] : files) {
    if (rel == "CRASHFILE.txt") {
      EXPECT_EQ(f["status"], "error");
      EXPECT_EQ(f["error"], CRASH_REASON);
    } else if (rel == "slow/HANGFILE.txt") {
      EXPECT_EQ(f["status"], "error");
      EXPECT_EQ(f["error"], TIMEOUT_REASON);
    } else {
      EXPECT_EQ(f["status"], "ok") << rel;  // redacted
      std::string copy = test::read_file(dir / "Copy" / f["dst"].get<std::string>());
      if (rel.rfind("plain", 0) == 0) {
        // The address keeps its domain; its local part is replaced.
        const std::string original = test::read_file(src / rel);
        const std::string address = original.substr(9, original.find(' ', 9) - 9);
        EXPECT_EQ(copy.find(address), std::string::npos) << copy;
        EXPECT_NE(copy.find("@example.org please."), std::string::npos) << copy;
        EXPECT_EQ(copy.rfind("Write to ", 0), 0u) << copy;
      } else {
        EXPECT_EQ(copy, test::read_file(src / rel));
      }
    }
  }
  EXPECT_FALSE(fs::exists(dir / "Copy" / "CRASHFILE.txt"));
  EXPECT_FALSE(fs::exists(dir / "Copy" / "slow" / "HANGFILE.txt"));
  EXPECT_FALSE(fs::exists(dir / "Copy" / UNFINISHED_NOTE));
  EXPECT_FALSE(report["cancelled"].get<bool>());
  std::string out = test::read_file(dir / "stdout");
  EXPECT_NE(out.find("Not complete."), std::string::npos) << out;
  EXPECT_NE(out.find(CRASH_REASON), std::string::npos);
  EXPECT_NE(out.find(TIMEOUT_REASON), std::string::npos);
  // Every file is reported once on the progress lines.
  std::string err = test::read_file(dir / "stderr");
  EXPECT_NE(err.find("[9/9]"), std::string::npos) << err;
  EXPECT_EQ(err.find("[10/"), std::string::npos) << err;
  EXPECT_TRUE(no_temporary_left(dir / "tmp"));
}

// Ctrl-C reaches the whole process group: the worker ignores it, the
// supervisor ends it, and the copy keeps its unfinished marker.
TEST(SupervisedProgram, InterruptStopsAndKeepsTheMarker) {
  test::Scratch dir;
  fs::path src = dir / "Src";
  test::write_file(src / "a.dat", "a\n");
  test::write_file(src / "b.dat", "b\n");
  test::write_file(src / "HANGFILE.dat", "h\n");
  Proc p = start(dir.path(), {"--cli", src.string(), (dir / "Copy").string()},
                 {"TW_TEST_HANG_MARKER=HANGFILE", "TW_STALL_TIMEOUT=600"});
  // Wait until the hanging file holds the run up.
  auto until = std::chrono::steady_clock::now() + 60s;
  while (test::read_file(dir / "stderr").find("[2/3]") == std::string::npos && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(50ms);
  ASSERT_NE(test::read_file(dir / "stderr").find("[2/3]"), std::string::npos);
  ASSERT_EQ(::kill(-p.pid, SIGINT), 0);
  auto code = p.wait(60s);
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 1);
  EXPECT_NE(test::read_file(dir / "stderr").find("Stopped."), std::string::npos);
  EXPECT_TRUE(fs::exists(dir / "Copy" / UNFINISHED_NOTE));
  EXPECT_EQ(::kill(-p.pid, 0), -1);  // no worker left behind in the group
  EXPECT_TRUE(no_temporary_left(dir / "tmp"));
}

TEST(WorkerProcess, BadJobLineOrClosedInputEndsWithOne) {
  test::Scratch dir;
  std::string cmd = std::string("echo 'not json' | TMPDIR=") + dir.path().string() + " '" + TARNWICK_BIN +
                    "' --cli --worker >" + (dir / "events").string() + " 2>/dev/null";
  int status = std::system(cmd.c_str());
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(test::read_file(dir / "events"), "");
  // A job line, then the end of input: the worker ends at once, whatever it was doing.
  fs::path src = dir / "Src";
  test::write_file(src / "HANGFILE.dat", "h\n");
  Json job = {{"src", src.string()}, {"dst", (dir / "Copy").string()}, {"key", std::string(64, 'a')},
              {"workers", nullptr}, {"resume", nullptr}};
  test::write_file(dir / "job", job.dump() + "\n");
  auto t0 = std::chrono::steady_clock::now();
  cmd = "TW_TEST_HANG_MARKER=HANGFILE '" + std::string(TARNWICK_BIN) + "' --cli --worker <" + (dir / "job").string() +
        " >" + (dir / "events").string() + " 2>/dev/null";
  status = std::system(cmd.c_str());
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 30s);
  std::string events = test::read_file(dir / "events");
  EXPECT_EQ(events.find("\"ev\":\"report\""), std::string::npos);
  for (size_t at = 0, nl; (nl = events.find('\n', at)) != std::string::npos; at = nl + 1)
    EXPECT_TRUE(Json::parse(events.substr(at, nl - at), nullptr, false).is_object());
}

// With the fake bookmark layer a sandboxed run hands its folders to the
// worker, which opens one bookmark per folder.
TEST(Sandbox, FakeBookmarksReachTheWorker) {
  test::Scratch dir;
  fs::path src = dir / "Src";
  test::write_file(src / "a.dat", "a\n");
  fs::create_directories(dir / "Copy");
  Proc p = start(dir.path(), {"--cli", "-q", src.string(), (dir / "Copy").string()},
                 {"TW_SANDBOX=1", "TW_BOOKMARKS=fake", "TW_BOOKMARKS_LOG=" + (dir / "bookmarks.log").string()});
  auto code = p.wait(60s);
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 0) << test::read_file(dir / "stderr");
  std::string log = test::read_file(dir / "bookmarks.log");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
  EXPECT_NE(log.find("\t" + src.string() + "\n"), std::string::npos);
  EXPECT_NE(log.find("\t" + (dir / "Copy").string() + "\n"), std::string::npos);
  EXPECT_EQ(log.find(std::to_string(p.pid) + "\t"), std::string::npos);  // opened by the worker, not the caller
}

TEST(Sandbox, MakeGivesNoneForAMissingPath) {
  ::setenv("TW_BOOKMARKS", "fake", 1);
  sandbox::set_backend(nullptr);
  test::Scratch dir;
  auto made = sandbox::make({{"src", dir.path()}});
  ASSERT_TRUE(made);
  EXPECT_EQ(sandbox::backend().open(std::string("fake:") + dir.path().string()).first, dir.path());
  EXPECT_FALSE(sandbox::make({{"src", dir.path()}, {"dst", dir / "missing"}}));
  ::unsetenv("TW_BOOKMARKS");
  sandbox::set_backend(nullptr);
}

// ------------------------------------ the supervisor, with a scripted worker

std::string say(const Json& j) { return "echo '" + j.dump() + "'"; }

// Runs run_isolated against a shell script standing in for the worker. The
// script reads the job line into $JOB and can write its findings into $OUT.
struct Scripted : ::testing::Test {
  test::Scratch dir;
  fs::path src = dir / "Src";
  void SetUp() override {
    test::write_file(src / "a.dat", "a\n");
    ::setenv("OUT", dir.path().c_str(), 1);
  }
  void TearDown() override {
    set_worker_command({});
    for (const char* v : {"OUT", "TW_FILE_TIMEOUT", "TW_STALL_TIMEOUT"}) ::unsetenv(v);
  }
  Report run(const std::string& body, std::vector<std::string>* progress = nullptr) {
    fs::path script = dir / "worker.sh";
    test::write_file(script, "read -r JOB\n" + body + "\n");
    set_worker_command({"/bin/sh", script.string()});
    test::ListEngine engine({});
    RunSettings settings;
    settings.dst = dir / "Copy";
    if (progress)
      settings.on_progress = [progress](long long d, long long t, const std::string& rel, const FileStats* s) {
        progress->push_back(std::to_string(d) + "/" + std::to_string(t) + " " + rel + (s ? " " + std::string(status_name(s->status)) : ""));
      };
    return run_isolated(src, engine, settings);
  }
  std::string dst() const { return (dir / "Copy").string(); }
  std::string plan(const std::vector<std::string>& rels) const {
    Json jobs = Json::array();
    for (const auto& r : rels) jobs.push_back({{"rel", r}, {"out_rel", r}, {"size", 2}});
    return say(Json{{"ev", "plan"}, {"jobs", jobs}});
  }
};

TEST_F(Scripted, KeyTravelsOnStandardInputOnlyAndTemporariesGo) {
  fs::create_directories(dir / "Copy");
  Report r = run("printf '%s' \"$JOB\" > \"$OUT/job\"; tr '\\0' '\\n' < /proc/$$/cmdline > \"$OUT/argv\"; env > \"$OUT/env\"\n"
                 "touch \"$TMPDIR/plaintext\"; stat -c %a \"$TMPDIR\" > \"$OUT/mode\"; echo \"$TMPDIR\" > \"$OUT/tmpdir\"\n" +
                 say({{"ev", "dst"}, {"dst", dst()}}) + "\n" + plan({}) + "\n" +
                 say({{"ev", "report"}, {"report", {{"dst_dir", dst()}, {"files", Json::array()}}}}));
  Json job = Json::parse(test::read_file(dir / "job"));
  std::string hex = job["key"];
  EXPECT_EQ(hex.size(), 64u);
  std::string want;
  for (int i = 0; i < 32; ++i) want += "07";
  EXPECT_EQ(hex, want);
  EXPECT_EQ(std::vector<std::string>({"src", "dst", "key", "workers", "resume"}),
            [&] {
              std::vector<std::string> keys;
              for (const auto& [k, v] : job.items()) keys.push_back(k);
              return keys;
            }());
  EXPECT_EQ(test::read_file(dir / "argv").find(hex), std::string::npos);
  EXPECT_EQ(test::read_file(dir / "env").find(hex), std::string::npos);
  EXPECT_EQ(test::read_file(dir / "mode"), "700\n");
  std::string tmp = test::read_file(dir / "tmpdir");
  tmp.pop_back();
  EXPECT_FALSE(fs::exists(tmp));  // the run's private folder went with the run
  EXPECT_EQ(r.dst_dir, dst());
}

// The second reading and anything else after the last file is bounded: a
// worker that goes quiet after its files is ended and the copy stands.
TEST_F(Scripted, HangAfterTheLastFileIsBounded) {
  ::setenv("TW_FILE_TIMEOUT", "1", 1);
  FileStats a;
  a.src = "a.dat";
  a.dst = "a.dat";
  a.status = FileStatus::unsupported;
  auto t0 = std::chrono::steady_clock::now();
  Report r = run(say({{"ev", "dst"}, {"dst", dst()}}) + "\n" + plan({"a.dat"}) + "\n" +
                 say({{"ev", "start"}, {"rel", "a.dat"}}) + "\n" +
                 say({{"ev", "done"}, {"rel", "a.dat"}, {"stats", a.to_dict()}, {"seen", Json::array()}}) +
                 "\nexec sleep 600");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 60s);
  ASSERT_EQ(r.files.size(), 1u);
  EXPECT_EQ(r.files[0].status, FileStatus::unsupported);
  EXPECT_FALSE(r.cancelled);
}

// A run error's text may quote paths or document text: only the run's own
// reasons pass as they stand.
TEST_F(Scripted, WorkerErrorTextIsNotPassedOn) {
  try {
    run(say({{"ev", "error"}, {"kind", "OSError"}, {"msg", "cannot open /home/anna/Divorce of Anna Berg.docx"}}));
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.tw_reason, "the run failed (OSError)");
  }
  try {
    run(say({{"ev", "error"}, {"kind", "Error"}, {"msg", "the output folder must not be inside the source folder"}}));
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.tw_reason, "the output folder must not be inside the source folder");
  }
}

TEST_F(Scripted, NoWorkerHereRunsInThisProcess) {
  Report r = run("exit 3");
  ASSERT_EQ(r.files.size(), 1u);  // the run in this process copied the file
  EXPECT_TRUE(fs::exists(fs::path(r.dst_dir) / "a.dat"));
}

TEST_F(Scripted, TwoDeathsBeforeAPlanGiveUp) {
  try {
    run(say({{"ev", "dst"}, {"dst", dst()}}) + "\nkill -9 $$");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.tw_reason, ENGINE_STOPPED);
  }
}

// A file queued behind another file's lock is neither stuck nor late while it
// waits: its time limit counts from its start less its waits. The file
// holding the lock beats. Neither is given up.
TEST_F(Scripted, WaitingBehindALockIsNotAHang) {
  ::setenv("TW_FILE_TIMEOUT", "4", 1);
  ::setenv("TW_STALL_TIMEOUT", "1", 1);
  test::write_file(src / "b.dat", "b\n");
  FileStats s;
  s.status = FileStatus::unsupported;
  auto done = [&](const char* rel) {
    s.src = s.dst = rel;
    return say({{"ev", "done"}, {"rel", rel}, {"stats", s.to_dict()}, {"seen", Json::array()}}) + "\n";
  };
  std::string body = say({{"ev", "dst"}, {"dst", dst()}}) + "\n" + plan({"a.dat", "b.dat"}) + "\n" +
                     say({{"ev", "start"}, {"rel", "a.dat"}}) + "\n" + say({{"ev", "start"}, {"rel", "b.dat"}}) + "\n";
  // 3 s: a works, b waits for a's lock.
  for (int i = 1; i <= 30; ++i)
    body += say({{"ev", "alive"}, {"ages", {{"a.dat", 0.0}, {"b.dat", 0.0}}}, {"waited", {{"b.dat", i / 10.0}}},
                 {"waiting", {"b.dat"}}}) + "\nsleep 0.1\n";
  body += done("a.dat");
  // 2 s more: b works; 5 s since its start, 2 s of them its own.
  for (int i = 1; i <= 20; ++i)
    body += say({{"ev", "alive"}, {"ages", {{"b.dat", 0.0}}}, {"waited", {{"b.dat", 3.0}}}, {"waiting", Json::array()}}) +
            "\nsleep 0.1\n";
  body += done("b.dat");
  body += say({{"ev", "report"}, {"report", {{"dst_dir", dst()}, {"files", {s.to_dict()}}}}});
  std::vector<std::string> progress;
  run(body, &progress);
  for (const auto& line : progress) EXPECT_EQ(line.find("error"), std::string::npos) << line;
  EXPECT_EQ(progress.size(), 4u);
}

// A crash while three files are in flight blames none at once; the next
// worker reads the three first, alone; the one that crashes again alone is
// failed, and the next worker is told so and finishes the rest.
TEST_F(Scripted, CrashWithSeveralInFlightBlamesOnlyTheRepeatOffender) {
  for (const char* n : {"b.dat", "c.dat"}) test::write_file(src / n, "x\n");
  FileStats s;
  s.status = FileStatus::unsupported;
  auto done = [&](const char* rel) {
    s.src = s.dst = rel;
    return say({{"ev", "done"}, {"rel", rel}, {"stats", s.to_dict()}, {"seen", Json::array({Json::array({"Anna", "PERSON"})})}}) + "\n";
  };
  auto start = [&](const char* rel) { return say({{"ev", "start"}, {"rel", rel}}) + "\n"; };
  std::string head = say({{"ev", "dst"}, {"dst", dst()}}) + "\n" + plan({"a.dat", "b.dat", "c.dat"}) + "\n";
  std::string body = "n=$(cat \"$OUT/count\" 2>/dev/null || echo 0); n=$((n+1)); echo $n > \"$OUT/count\"\n"
                     "printf '%s' \"$JOB\" > \"$OUT/job$n\"\n" + head +
                     "case $n in\n"
                     "1) " + start("a.dat") + start("b.dat") + start("c.dat") + "kill -9 $$ ;;\n"
                     "2) " + start("a.dat") + done("a.dat") + start("b.dat") + "kill -9 $$ ;;\n"
                     "*) " + start("c.dat") + done("c.dat") +
                     say({{"ev", "report"}, {"report", {{"dst_dir", dst()}, {"files", Json::array()}}}}) + " ;;\nesac";
  std::vector<std::string> progress;
  run(body, &progress);
  Json second = Json::parse(test::read_file(dir / "job2"))["resume"];
  EXPECT_EQ(second["first"], Json({"a.dat", "b.dat", "c.dat"}));
  EXPECT_EQ(second["failed"], Json::object());
  EXPECT_EQ(second["dst"], dst());
  Json third = Json::parse(test::read_file(dir / "job3"))["resume"];
  EXPECT_EQ(third["failed"], Json({{"b.dat", CRASH_REASON}}));
  EXPECT_EQ(third["first"], Json({"c.dat"}));
  EXPECT_TRUE(third["done"].contains("a.dat"));
  EXPECT_EQ(third["seen"], Json::array({Json::array({"Anna", "PERSON"})}));
  EXPECT_FALSE(fs::exists(dir / "job4"));
  std::vector<std::string> ended;
  for (const auto& line : progress)
    if (line.find(".dat ") != std::string::npos) ended.push_back(line);
  EXPECT_EQ(ended, (std::vector<std::string>{"1/3 a.dat unsupported", "2/3 b.dat error", "3/3 c.dat unsupported"}));
}

// The worker sends a file's replaced values as the text of their JSON pairs;
// a fresh worker gets them back as pairs, and text that is no list of JSON
// values is left out, not passed on.
TEST_F(Scripted, ValuesSentAsTextReachTheNextWorkerAsPairs) {
  for (const char* n : {"b.dat", "c.dat"}) test::write_file(src / n, "x\n");
  FileStats s;
  s.status = FileStatus::unsupported;
  auto done = [&](const char* rel, const std::string& seen) {
    s.src = s.dst = rel;
    return say({{"ev", "done"}, {"rel", rel}, {"stats", s.to_dict()}, {"seen", seen}}) + "\n";
  };
  auto start = [&](const char* rel) { return say({{"ev", "start"}, {"rel", rel}}) + "\n"; };
  std::string head = say({{"ev", "dst"}, {"dst", dst()}}) + "\n" + plan({"a.dat", "b.dat", "c.dat"}) + "\n";
  std::string body = "n=$(cat \"$OUT/count\" 2>/dev/null || echo 0); n=$((n+1)); echo $n > \"$OUT/count\"\n"
                     "printf '%s' \"$JOB\" > \"$OUT/job$n\"\n" + head +
                     "case $n in\n"
                     "1) " + start("a.dat") + done("a.dat", R"(["Anna Berg","PERSON"],["zoë@x.org","EMAIL"])") +
                     start("b.dat") + done("b.dat", R"(["Ingrid Halvik","PERSON"],)") + "kill -9 $$ ;;\n"
                     "*) " + start("c.dat") + done("c.dat", "") +
                     say({{"ev", "report"}, {"report", {{"dst_dir", dst()}, {"files", Json::array()}}}}) + " ;;\nesac";
  run(body);
  Json second = Json::parse(test::read_file(dir / "job2"))["resume"];
  EXPECT_EQ(second["seen"], Json::array({Json::array({"Anna Berg", "PERSON"}), Json::array({"zoë@x.org", "EMAIL"})}));
  EXPECT_EQ(second["done"].size(), 2u);
}

// A second reading is judged by the file's limits but counts the file once.
// When it stops the worker or takes far too long, the file's first result
// stands, marked to check, and no fresh worker reads it again; a fresh
// worker gets the open words of the files still waiting for theirs.
TEST_F(Scripted, ASecondReadingThatCrashesOrHangsKeepsTheFirstResult) {
  for (const char* n : {"b.dat", "c.dat"}) test::write_file(src / n, "x\n");
  const Json open_b = {{"open", {"Tregarrow"}}, {"wrote", Json::array()}};
  const Json open_c = {{"open", {"Halvik", "TREGARROW"}}, {"wrote", {"Ingrid Halvik"}}};
  auto start = [&](const char* rel, bool again) {
    Json e = {{"ev", "start"}, {"rel", rel}};
    if (again) e["again"] = true;
    return say(e) + "\n";
  };
  auto done = [&](const char* rel, const Json& open) {
    FileStats s;
    s.src = s.dst = rel;
    s.status = FileStatus::ok;
    Json e = {{"ev", "done"}, {"rel", rel}, {"stats", s.to_dict()}, {"seen", Json::array()}};
    if (!open.is_null()) e["open"] = open;
    return say(e) + "\n";
  };
  struct Case {
    const char* name;
    const char* end;  // how the first worker ends in b's second reading
    const char* reason;
  };
  for (const Case& c : {Case{"crash", "kill -9 $$", AGAIN_CRASH_REASON},
                        Case{"hang", "exec sleep 600", AGAIN_TIMEOUT_REASON}}) {
    SCOPED_TRACE(c.name);
    ::setenv("TW_STALL_TIMEOUT", "1", 1);
    fs::remove(dir / "count");
    fs::remove(dir / "job2");
    std::string body = "n=$(cat \"$OUT/count\" 2>/dev/null || echo 0); n=$((n+1)); echo $n > \"$OUT/count\"\n"
                       "printf '%s' \"$JOB\" > \"$OUT/job$n\"\n" + say({{"ev", "dst"}, {"dst", dst()}}) + "\n" +
                       plan({"a.dat", "b.dat", "c.dat"}) + "\ncase $n in\n1) " + start("a.dat", false) +
                       done("a.dat", nullptr) + start("b.dat", false) + done("b.dat", open_b) + start("c.dat", false) +
                       done("c.dat", open_c) + start("b.dat", true) + c.end + " ;;\n*) " +
                       say({{"ev", "report"}, {"report", {{"dst_dir", dst()}, {"files", Json::array()}}}}) +
                       " ;;\nesac";
    std::vector<std::string> progress;
    run(body, &progress);
    ASSERT_TRUE(fs::exists(dir / "job2"));
    Json second = Json::parse(test::read_file(dir / "job2"))["resume"];
    EXPECT_EQ(second["open"], Json({{"c.dat", open_c}}));
    Json b = second["done"]["b.dat"];
    EXPECT_EQ(b["status"], "unsupported");
    EXPECT_EQ(b["message"], c.reason);
    EXPECT_EQ(second["done"]["c.dat"]["status"], "ok");
    EXPECT_EQ(second["failed"], Json::object());
    EXPECT_EQ(second["first"], Json::array());
    EXPECT_FALSE(fs::exists(dir / "job3"));
    // Three files started and ended once each.
    EXPECT_EQ(progress.size(), 6u);
  }
}

TEST_F(Scripted, IsolateZeroStartsNoWorker) {
  ::setenv("TW_ISOLATE", " 0 ", 1);
  Report r = run("touch \"$OUT/worker-ran\"");
  ::unsetenv("TW_ISOLATE");
  EXPECT_FALSE(fs::exists(dir / "worker-ran"));
  ASSERT_EQ(r.files.size(), 1u);
  EXPECT_FALSE(fs::exists(fs::path(r.dst_dir) / UNFINISHED_NOTE));
}

// Runs a real worker on a job, feeding it `input_after` (shell commands that
// write to descriptor 3) once the job is in; its events, one JSON object each.
std::vector<Json> worker_events(const fs::path& dir, const Json& job, const std::string& env,
                                const std::string& input_after) {
  test::write_file(dir / "job", job.dump() + "\n");
  ::mkfifo((dir / "fifo").c_str(), 0600);
  fs::path events = dir / "events";
  std::string script = env + " TMPDIR='" + dir.string() + "' '" + TARNWICK_BIN + "' --cli --worker <'" +
                       (dir / "fifo").string() + "' >'" + events.string() + "' 2>/dev/null &\n" +
                       "exec 3>'" + (dir / "fifo").string() + "'; cat '" + (dir / "job").string() + "' >&3\n" +
                       input_after + "\n" + "i=0; while [ $i -lt 600 ] && ! grep -q '\"ev\":\"report\"' '" +
                       events.string() + "'; do sleep 0.05; i=$((i+1)); done; exec 3>&-; wait\n";
  test::write_file(dir / "drive.sh", script);
  EXPECT_EQ(std::system(("sh '" + (dir / "drive.sh").string() + "'").c_str()), 0);
  std::vector<Json> out;
  std::string text = test::read_file(events);
  for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
    out.push_back(Json::parse(text.substr(at, nl - at), nullptr, false));
    EXPECT_TRUE(out.back().is_object()) << text.substr(at, nl - at);
  }
  return out;
}

Json job_for(const fs::path& dir) {
  return {{"src", (dir / "Src").string()}, {"dst", (dir / "Copy").string()}, {"key", std::string(64, 'a')},
          {"workers", 1}, {"resume", nullptr}};
}

// A "cancel" line stops the handing out of files; the report still comes,
// marked cancelled.
TEST(WorkerProcess, CancelLineStopsTheRunWithAReport) {
  test::Scratch dir;
  for (const char* n : {"SLOW 1.dat", "SLOW 2.dat", "SLOW 3.dat"}) test::write_file(dir / "Src" / n, "s\n");
  auto events = worker_events(dir.path(), job_for(dir.path()), "TW_TEST_SLOW_MARKER=SLOW TW_TEST_SLOW_SECONDS=1.5",
                              "i=0; while [ $i -lt 600 ] && ! grep -q '\"ev\":\"start\"' '" + (dir / "events").string() +
                                  "'; do sleep 0.05; i=$((i+1)); done; echo '  cancel ' >&3");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["ev"], "report");
  EXPECT_TRUE(events.back()["report"]["cancelled"].get<bool>());
  int started = 0;
  for (const auto& e : events) started += e["ev"] == "start";
  EXPECT_EQ(started, 1);
}

// A real worker on letters, a memo and a staff list: each first reading's end
// carries the file's open words; only the memo, whose "Tregarrow" stands
// alone, is read again, its events marked, after every file's first reading.
TEST(WorkerProcess, SecondReadingsAreMarkedAndCarryOpenWords) {
  test::Scratch dir;
  test::write_file(dir / "Src/staff.txt", "Staff list\n\nName: Orla Tregarrow\nRole: Finance Director\n");
  test::write_file(dir / "Src/memo.txt", "Memo\n\nTregarrow approved the budget for next year.\n");
  test::write_file(dir / "Src/letter.txt", "Dear Orla Tregarrow,\n\nThank you for your letter.\n");
  auto events = worker_events(dir.path(), job_for(dir.path()), "TW_CONFIG_DIR='" + (dir / "cfg").string() + "'", "");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["ev"], "report");
  std::vector<std::string> order;
  for (const auto& e : events) {
    const std::string ev = e["ev"];
    if (ev != "start" && ev != "done") continue;
    order.push_back(ev + (e.value("again", false) ? " again " : " ") + e.value("rel", ""));
    if (ev == "done" && e["rel"] == "memo.txt" && !e.value("again", false)) {
      ASSERT_TRUE(e.contains("open")) << e;
      EXPECT_NE(std::find(e["open"]["open"].begin(), e["open"]["open"].end(), "Tregarrow"), e["open"]["open"].end()) << e;
    }
    if (ev == "done" && e.value("again", false)) EXPECT_EQ(e["stats"]["status"], "ok") << e;
  }
  ASSERT_EQ(order.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(order.begin() + 6, order.end()),
            (std::vector<std::string>{"start again memo.txt", "done again memo.txt"}));
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(order[i].find("again"), std::string::npos) << order[i];
}

// The worker's signs of life: every alive period while a file is in flight,
// the period a quarter of the stall limit, never below 0.2 s.
TEST(WorkerProcess, AliveEventsWhileAFileIsInFlight) {
  test::Scratch dir;
  test::write_file(dir / "Src" / "SLOWFILE.dat", "s\n");
  auto events = worker_events(dir.path(), job_for(dir.path()),
                              "TW_STALL_TIMEOUT=0.4 TW_TEST_SLOW_MARKER=SLOWFILE TW_TEST_SLOW_SECONDS=2", "");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["ev"], "report");
  std::vector<std::string> order;
  int alive = 0;
  for (const auto& e : events) {
    if (e["ev"] == "alive") {
      ++alive;
      EXPECT_TRUE(e["ages"].contains("SLOWFILE.dat"));
      EXPECT_LT(e["ages"]["SLOWFILE.dat"].get<double>(), 1.0);  // it beats
    } else {
      order.push_back(e["ev"]);
    }
  }
  // Every file is announced before the folder scan reads it, whatever its type.
  EXPECT_EQ(order, (std::vector<std::string>{"dst", "scan", "learned", "plan", "start", "done", "report"}));
  // 2 s at one event per 0.2 s: about ten; a loaded machine may skip some,
  // or keep the file in flight a little past its 2 s.
  EXPECT_GE(alive, 4);
  EXPECT_LE(alive, 13);
}

}  // namespace
}  // namespace tw
