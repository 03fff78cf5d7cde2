// The hand-off of a later launch's folder: registrations, inboxes and
// requests between real processes (a helper that keeps an inbox, and the
// program itself as the sender), and the window's side in this process.
#include "ui/handoff.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "tests/run/helpers.h"

// Drives the hand-off through the file system and judges it by what is delivered, what stays on
// disk and how long a call takes. An inbox has a registration named for its process id and a
// folder of the same name; a sender puts a request file there and takes its disappearance to mean
// that it was claimed. Separate processes serve where an exit code, program output or several
// windows matter; elsewhere an Inbox and hand_off meet inside the test process. Each test gets a
// fresh Scratch, so its registrations are not mixed with those of another test.
extern char** environ;

namespace fs = std::filesystem;
using tw::test::read_file;
using tw::test::Scratch;
using tw::test::write_file;

namespace tw::ui {
namespace {

// Measured on the steady clock, so a change of the system time cannot stretch or shorten the
// limits checked below.
double since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Polls every 10 ms. The last call after the loop gives a condition that came true during the
// final sleep its chance, and makes a limit of 0 seconds still check once.
bool wait_for(const std::function<bool()>& done, double seconds = 20) {
  const auto start = std::chrono::steady_clock::now();
  while (since(start) < seconds) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// Keeps only the permission bits. A path that cannot be read gives -1, which equals no real mode,
// so a missing file fails the comparison instead of passing.
int mode_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

// A helper process keeping an inbox under `base`; ended by SIGTERM.
struct Helper {
  // 0 means there is no process to end; end() goes back to it, so the destructor does nothing
  // after an explicit end().
  pid_t pid = 0;
  fs::path out;
  // Returns only when the child's registration has appeared (or the wait ran out), so a launch
  // made after it can find this window.
  Helper(const fs::path& base, fs::path out_file) : out(std::move(out_file)) {
    std::vector<std::string> args{INBOX_HELPER, base.string(), out.string()};
    // posix_spawn wants writable char pointers ended by a null one. They point into the strings of
    // args, which must therefore stay alive and unchanged until the spawn.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(::posix_spawn(&pid, INBOX_HELPER, nullptr, nullptr, argv.data(), environ), 0);
    EXPECT_TRUE(wait_for([&] { return fs::exists(instances_dir(base) / (std::to_string(pid) + ".json")); }));
  }
  ~Helper() { end(); }
  // Waits for the helper to exit, and the helper stops its inbox before it exits. What the inbox
  // cleans up can therefore be checked as soon as this returns.
  void end() {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = 0;
  }
  // The helper creates its file with the first folder it receives, so no file at all means nothing
  // was delivered and reads as "".
  std::string got() const { return fs::exists(out) ? read_file(out) : ""; }
  // What the helper wrote once it has written a line: a launch ends as soon
  // as its request is claimed, a moment before the helper writes it down.
  std::string got_line() const {
    // Up to 100 tries 50 ms apart, about 5 seconds. The line break comes last in the helper's
    // write, so its presence shows the path is complete.
    for (int i = 0; i < 100; ++i) {
      std::string s = got();
      if (!s.empty() && s.back() == '\n') return s;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return got();
  }
};

// The program with these arguments and XDG_CONFIG_HOME, without a display;
// its exit code and what it wrote.
struct Launch {
  int code;
  std::string output;
  double seconds;
};
// Without a display a launch that opens its own window ends with an error instead of staying open.
// The arguments go through the shell as they are, so callers put paths in single quotes.
Launch launch(const fs::path& xdg, const std::string& args) {
  const std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME='" + xdg.string() + "' '" +
                          std::string(TARNWICK_BIN) + "' " + args + " 2>&1";
  const auto start = std::chrono::steady_clock::now();
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return {-1, "", 0};
  char buf[512];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  const int status = ::pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out, since(start)};
}

struct HandOff : ::testing::Test {
  Scratch dir;
  fs::path base() { return dir / "support"; }
  // Resolved, because the scratch folder may itself lie behind a link and the tests compare with
  // the resolved path the program hands over.
  fs::path folder() {
    fs::create_directories(dir / "case files");
    return fs::canonical(dir / "case files");
  }
};

TEST_F(HandOff, TheProgramHandsItsFolderToTheNewestWindowAndEndsWithZero) {
  const fs::path xdg = dir / "xdg";
  // The program looks for its windows in this folder under XDG_CONFIG_HOME, so the helpers must be
  // given the same one.
  const fs::path support = xdg / "Tarnwick";
  Helper older(support, dir / "older.txt");
  // Keeps the two start times apart, so that which window is the newest is not in doubt.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Helper newer(support, dir / "newer.txt");
  EXPECT_EQ(mode_of(instances_dir(support)), 0700);
  EXPECT_EQ(mode_of(instances_dir(support) / std::to_string(newer.pid)), 0700);

  // A relative folder with a link on its way is handed over resolved.
  fs::path target = folder();
  fs::create_directory_symlink(target, dir / "link");
  Launch l = launch(xdg, "'" + (dir / "link").string() + "'");
  EXPECT_EQ(l.code, 0) << l.output;
  EXPECT_EQ(newer.got_line(), target.string() + "\n");
  EXPECT_EQ(older.got(), "");

  // The newer one gone, the older takes the next folder.
  newer.end();
  EXPECT_FALSE(fs::exists(instances_dir(support) / (std::to_string(newer.pid) + ".json")));
  // Names the older window by its process id, so this launch asks that one instead of looking for
  // the newest.
  l = launch(xdg, "--instance-pid " + std::to_string(older.pid) + " '" + target.string() + "'");
  EXPECT_EQ(l.code, 0) << l.output;
  EXPECT_EQ(older.got_line(), target.string() + "\n");
}

TEST_F(HandOff, WithNoWindowTheLaunchOpensItsOwnAndAPidWithoutInboxFailsAtOnce) {
  const fs::path xdg = dir / "xdg";
  Launch own = launch(xdg, "'" + folder().string() + "'");
  EXPECT_EQ(own.code, 1);
  // The display message proves that the launch got past the hand-off and tried to open a window of
  // its own.
  EXPECT_NE(own.output.find("needs a desktop session"), std::string::npos) << own.output;

  const pid_t self = ::getpid();  // alive, but keeps no inbox there
  Launch pid = launch(xdg, "--instance-pid " + std::to_string(self) + " '" + folder().string() + "'");
  EXPECT_EQ(pid.code, 1);
  EXPECT_EQ(pid.output, "no Tarnwick window answered (pid " + std::to_string(self) + ")\n");
  EXPECT_LT(pid.seconds, 5.0) << "a process without an inbox is not waited for";
  EXPECT_FALSE(hand_off(folder().string(), self, 30, base()));
  EXPECT_FALSE(hand_off(folder().string(), std::nullopt, 30, base()));
}

TEST_F(HandOff, ADeadWindowIsPassedOverAndPrunedByTheNextWindow) {
  // A child that has ended and been reaped supplies a process id that was real and is now dead.
  // _exit leaves out the exit handlers and buffered output inherited from the test process.
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ::waitpid(child, nullptr, 0);
  const fs::path root = instances_dir(base());
  fs::create_directories(root / std::to_string(child));
  // The huge start time makes the dead window look like the newest, so a sender that went by time
  // alone would choose it.
  write_file(root / (std::to_string(child) + ".json"), R"({"pid": )" + std::to_string(child) + R"(, "started": 9e12})");
  // A leftover in the folder means that pruning has to remove a folder that is not empty.
  write_file(root / std::to_string(child) / ".old.json.tmp", "{}");
  EXPECT_EQ(pid_alive(child), Liveness::dead);
  EXPECT_EQ(pid_alive(::getpid()), Liveness::alive);
  // Asked about 0, kill would address the caller's own process group and succeed, so 0 needs an
  // answer of its own.
  EXPECT_EQ(pid_alive(0), Liveness::dead);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(hand_off(folder().string(), std::nullopt, 30, base()));
  EXPECT_LT(since(start), 5.0) << "a dead window's registration is not waited for";

  std::vector<std::string> got;
  Inbox inbox([&](const std::string& f) { got.push_back(f); }, base());
  ASSERT_TRUE(inbox.start());
  EXPECT_FALSE(fs::exists(root / (std::to_string(child) + ".json")));
  EXPECT_FALSE(fs::exists(root / std::to_string(child)));
  EXPECT_TRUE(fs::exists(inbox.registration()));
  inbox.stop();
  EXPECT_FALSE(fs::exists(inbox.registration()));
  EXPECT_FALSE(fs::exists(inbox.box()));
}

TEST_F(HandOff, OnlyWellFormedRequestsAreDeliveredAndEveryClaimedOneIsDeleted) {
  std::vector<std::string> got;
  Inbox inbox([&](const std::string& f) { got.push_back(f); }, base());
  // start() is left out so that the single poll_once below is the only reader and its count can be
  // checked exactly.
  fs::create_directories(inbox.box());  // polled by hand, never started
  // "0-ffffffff.json" is written last but delivered first, so requests go by name. The four
  // malformed ones are deleted without being delivered or counted; names that begin with a dot or
  // lack the .json ending are not touched.
  const struct {
    std::string name, body;
  } FILES[] = {
      {"1-aaaaaaaa.json", "not json"},
      {"2-bbbbbbbb.json", R"({"nofolder": 1})"},
      {"3-cccccccc.json", R"(["/x"])"},
      {"4-dddddddd.json", R"({"folder": ""})"},
      {"5-eeeeeeee.json", R"({"folder": "/second"})"},
      {"0-ffffffff.json", R"({"folder": "/first"})"},
      {".6-gggggggg.json.tmp", R"({"folder": "/half written"})"},
      {".7-hhhhhhhh.json", R"({"folder": "/hidden"})"},
      {"8-iiiiiiii.txt", R"({"folder": "/not a request"})"},
  };
  for (const auto& f : FILES) write_file(inbox.box() / f.name, f.body);
  EXPECT_EQ(inbox.poll_once(), 2);
  EXPECT_EQ(got, (std::vector<std::string>{"/first", "/second"}));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(inbox.box())) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".6-gggggggg.json.tmp", ".7-hhhhhhhh.json", "8-iiiiiiii.txt"}));
}

TEST_F(HandOff, TwoSendersAtOnceAreBothDelivered) {
  std::mutex m;
  std::vector<std::string> got;
  Inbox inbox(
      [&](const std::string& f) {
        // The callback runs on the inbox's side while the test's own threads are busy, so the list
        // is guarded.
        std::lock_guard g(m);
        got.push_back(f);
      },
      base());
  ASSERT_TRUE(inbox.start());
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  // Each flag is written by one thread and read only after both are joined, so neither needs a
  // lock.
  bool a = false, b = false;
  std::thread ta([&] { a = hand_off((dir / "a").string(), std::nullopt, 20, base()); });
  std::thread tb([&] { b = hand_off((dir / "b").string(), std::nullopt, 20, base()); });
  ta.join();
  tb.join();
  EXPECT_TRUE(a && b);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{fs::canonical(dir / "a").string(), fs::canonical(dir / "b").string()}));
}

TEST_F(HandOff, ARequestArrivingWhileTheWindowClosesStaysForItsSender) {
  std::atomic<int> opened{0};
  Inbox inbox(
      [&](const std::string&) {
        ++opened;
        // Holds the callback long enough for the second request and stop() to arrive while the
        // first folder is still being handled.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
      },
      base());
  ASSERT_TRUE(inbox.start());
  write_file(inbox.box() / "1-aaaaaaaa.json", R"({"folder": "/first"})");
  ASSERT_TRUE(wait_for([&] { return opened == 1; }));
  // The window is busy with the first folder and then closes: the second
  // request arrives in between.
  write_file(inbox.box() / "2-bbbbbbbb.json", R"({"folder": "/second"})");
  inbox.stop();
  EXPECT_EQ(opened, 1);
  EXPECT_FALSE(fs::exists(inbox.registration()));
  EXPECT_TRUE(fs::exists(inbox.box() / "2-bbbbbbbb.json")) << "a vanished request reads to its sender as claimed";

  // A sender waiting on the closed window withdraws its request and is told
  // no window took it, so the launch opens its own.
  EXPECT_FALSE(hand_off(folder().string(), ::getpid(), 0.5, base()));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(inbox.box())) left.push_back(e.path().filename().string());
  // Only the request written by hand remains, so the sender removed its own file and nothing else.
  EXPECT_EQ(left, std::vector<std::string>{"2-bbbbbbbb.json"});
}

TEST_F(HandOff, FoldersArePrivateAndAPathThatIsNotUtf8IsKept) {
  // The folder exists beforehand with a mode open to everyone, so start() has to tighten it;
  // creating it privately would not be enough.
  fs::create_directories(instances_dir(base()));
  ::chmod(instances_dir(base()).c_str(), 0777);
  std::vector<std::string> got;
  Inbox inbox([&](const std::string& f) { got.push_back(f); }, base());
  ASSERT_TRUE(inbox.start());
  EXPECT_EQ(mode_of(instances_dir(base())), 0700);
  EXPECT_EQ(mode_of(inbox.box()), 0700);
  EXPECT_EQ(mode_of(inbox.registration()), 0600);

  const fs::path odd = dir / std::string("caf\xe9");  // Latin-1, not UTF-8
  fs::create_directories(odd);
  const auto start = std::chrono::steady_clock::now();
  // JSON text is UTF-8 and cannot carry this path unchanged. The answer is therefore a prompt
  // false, with no altered path delivered and no file left in the box.
  EXPECT_FALSE(hand_off(odd.string(), std::nullopt, 30, base()));
  EXPECT_LT(since(start), 5.0);
  EXPECT_TRUE(got.empty());
  EXPECT_TRUE(fs::is_empty(inbox.box()));
}

}  // namespace
}  // namespace tw::ui
