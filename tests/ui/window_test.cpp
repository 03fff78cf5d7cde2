// The real window under Xvfb: a test script injected into the page drives the
// page's own script in WebKit (renders, patches, clicks) against the real
// bridge and controller, tries to reach a local listener, and closes the
// window mid-run. Skipped only where no Xvfb binary exists.
#include "ui/window.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "core/errors.h"
#include "run/registry.h"
#include "run/source_walk.h"
#include "run/supervisor.h"
#include "tests/run/config_dir.h"
#include "tests/run/helpers.h"
#include "ui/handoff.h"

extern char** environ;

namespace fs = std::filesystem;
using tw::test::Scratch;
using tw::test::write_file;

namespace tw::ui {
namespace {

std::optional<std::string> find_xvfb() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    fs::path candidate = fs::path(dirs.substr(start, end - start)) / "Xvfb";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return std::nullopt;
}

// One Xvfb server for the whole test program.
class Display : public ::testing::Environment {
 public:
  void SetUp() override {
    auto xvfb = find_xvfb();
    if (!xvfb) return;
    for (int n = 90 + ::getpid() % 50; n < 200 && !pid_; ++n) {
      const std::string name = ":" + std::to_string(n);
      if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) || fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
        continue;
      std::vector<std::string> args{*xvfb, name, "-nolisten", "tcp", "-screen", "0", "1024x768x24"};
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      // The server writes nowhere the test runner reads: if this program
      // dies without its tear-down, an orphaned server holding the runner's
      // output pipe would keep the runner waiting for the test's end.
      posix_spawn_file_actions_t quiet;
      ::posix_spawn_file_actions_init(&quiet);
      ::posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
      ::posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
      pid_t pid = 0;
      const int spawned = ::posix_spawn(&pid, xvfb->c_str(), &quiet, nullptr, argv.data(), environ);
      ::posix_spawn_file_actions_destroy(&quiet);
      if (spawned != 0) return;
      for (int i = 0; i < 100 && !fs::exists("/tmp/.X11-unix/X" + std::to_string(n)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      // A display another test took meanwhile makes this server give up.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) || ::waitpid(pid, nullptr, WNOHANG) != 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        continue;
      }
      pid_ = pid;
      ::setenv("DISPLAY", name.c_str(), 1);
      ::unsetenv("WAYLAND_DISPLAY");
      // The web view's sandbox cannot start as root inside a container; only
      // such a test machine turns it off.
      if (::geteuid() == 0) ::setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
    }
  }
  void TearDown() override {
    if (!pid_) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  static bool up() { return std::getenv("DISPLAY") && pid_; }

 private:
  static inline pid_t pid_ = 0;
};

const auto* const DISPLAY_ENV = ::testing::AddGlobalTestEnvironment(new Display);

// A test engine whose detection finds nothing: no model to load.
struct QuietEngine : WindowEngine {
  using WindowEngine::WindowEngine;
  std::vector<Span> detected(std::u32string_view) override { return {}; }
};
EngineFactory quiet_engine() {
  return [](KindCounter* counter, const std::atomic<bool>* cancel) -> std::unique_ptr<Engine> {
    return std::make_unique<QuietEngine>(tw::test::TEST_KEY, counter, cancel);
  };
}

// Writes the copy, reports its first file, then holds until the cancel flag.
RunnerFactory held_runner() {
  return [](const std::atomic<bool>* cancel, std::optional<RunOptions>) -> Runner {
    return [cancel](const fs::path&, const fs::path& dst, Engine&, const ProgressFn& progress) -> Report {
      fs::create_directories(dst);
      write_file(dst / "INCOMPLETE - redaction did not finish.txt", "");
      FileStats s;
      s.src = "a.txt";
      s.replacements = 2;
      s.by_type = {{"PERSON", 2}};
      progress(0, 2, "a.txt", nullptr);
      progress(1, 2, "a.txt", &s);
      progress(1, 2, "b <i>.txt", nullptr);
      while (!cancel->load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      throw Cancelled{};
    };
  };
}

// Writes the copy and holds until the cancel flag, reporting nothing.
RunnerFactory silent_runner() {
  return [](const std::atomic<bool>* cancel, std::optional<RunOptions>) -> Runner {
    return [cancel](const fs::path&, const fs::path& dst, Engine&, const ProgressFn&) -> Report {
      fs::create_directories(dst);
      write_file(dst / "INCOMPLETE - redaction did not finish.txt", "");
      while (!cancel->load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      throw Cancelled{};
    };
  };
}

// A local listener the page must never reach.
struct Listener {
  int fd = -1;
  int port = 0;
  Listener() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 8);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~Listener() { ::close(fd); }
  bool reached() const {
    int c = ::accept(fd, nullptr, nullptr);
    if (c >= 0) ::close(c);
    return c >= 0;
  }
};

// The page test: an async function body run in the page; it answers the list
// of failed checks as JSON text.
constexpr const char* PAGE_TEST = R"JS(
const fails = [];
const check = (ok, what) => { if (!ok) fails.push(what); };
const $ = (id) => document.getElementById(id);
const until = async (cond, what, ms = 15000) => {
  const end = Date.now() + ms;
  while (Date.now() < end) { if (cond()) return true; await new Promise(r => setTimeout(r, 20)); }
  fails.push("timed out: " + what);
  return false;
};
const rowTexts = (i) => {
  const li = $("rows").children[i];
  return li ? [li.className, li.querySelector(".file").textContent, li.querySelector(".dir").textContent,
               li.querySelector(".result").textContent, li.querySelector(".count").textContent] : null;
};

// The real run pushed by the host: working, rows, a name with markup as text.
await until(() => !$("working").hidden && $("rows").children.length === 2, "working screen with two rows");
await until(() => ($("progress-text").textContent || "").startsWith("Redacting 2 of 2"), "progress from patches");
check(rowTexts(0)[0] === "row s-done" && rowTexts(0)[3] === "Names", "first row done: " + rowTexts(0));
await until(() => rowTexts(1)[0] === "row s-busy", "second row busy");
check(rowTexts(1)[1] === "b <i>.txt" && !document.querySelector("#rows i"), "a name with markup stays text");
const calls = [];
for (const op of Object.keys(window.Api)) {
  const real = window.Api[op];
  window.Api[op] = (...args) => { calls.push(op); return real(...args); };
}
$("cancel").click();
await until(() => !$("ready").hidden && $("error").className === "error info", "ready with the after-cancel notice");
check($("error").textContent === "Stopped. The unfinished copy was removed; your original is untouched.",
      "notice words: " + $("error").textContent);
check(calls.join() === "cancel", "Api calls: " + calls.join());
const answer = await window.Api.check_updates();
check(answer && answer.ok === false, "check_updates answered through the bridge: " + JSON.stringify(answer));
let refused = false;
try { await window.webkit.messageHandlers.tw.postMessage("{}"); } catch (e) { refused = true; }
check(window.webkit === undefined || window.webkit.messageHandlers.tw === undefined || refused,
      "the page's own world has no direct bridge");

// Renders and patches from here on come from this script alone.
const labels = { reveal: "Show in Files", os: "computer", offline: "Works offline. Nothing leaves this computer." };
const hostile = ["<img src=x onerror=\"window.pwned=1\">", "line\nbreak", "para\u2028sep", "\u202Eexe.txt", "\uFFFD.txt"];
TW.render({ state: "working", labels, error: "", pro: {}, rows: hostile.map(n => ({ n, d: "<b>d</b>", s: "wait", r: "", c: null })),
            progress: { done: 0, total: 5, preparing: false, text: "Redacting 1 of 5 files…" } });
check(hostile.every((n, i) => rowTexts(i)[1] === n), "hostile names shown literally");
check(!document.querySelector("#rows img, #rows b") && window.pwned === undefined, "no markup from names");
TW.patch({ progress: { done: 1, total: 7, preparing: false, text: "Redacting 2 of 7 files…" },
           rows: { "1": { n: "x.docx", d: "", s: "error", r: "Couldn’t read it, left out", c: null },
                   "6": { n: "late.txt", d: "sub", s: "done", r: "Nothing found", c: "0" } } });
check($("rows").children.length === 7, "a patch appends rows at new positions");
check(rowTexts(1)[0] === "row s-error" && rowTexts(6).join("|") === "row s-done|late.txt|sub|Nothing found|0",
      "patched rows: " + rowTexts(6));
check(rowTexts(5)[0] === "row s-wait", "a gap row waits");
check($("bar-fill").style.width === "14.3%", "progress bar: " + $("bar-fill").style.width);
TW.render({ state: "ready", labels, error: "That’s a whole disk. Choose a folder instead.", pro: {}, rows: [] });
check($("error").className === "error" && !$("error").hidden, "an error without a tone is an error");
TW.render({ state: "done", labels, error: "", pro: {}, rows: [{ n: "a", d: "", s: "error", r: "x", c: null }],
            summary: { tone: "error", icon: "alert", title: "Not complete: 1 file couldn’t be redacted and is not in the copy.",
                       kinds: "", where_name: "<u>c</u> (redacted)", where_prefix: "Saved as ", where_suffix: " next to the original.",
                       notices: [{ kind: "error", text: "1 file couldn’t be read and was left out: <s>a</s>.", more: "" }], can_reveal: false } });
check($("summary-title").textContent.startsWith("Not complete") && $("summary-icon").className === "icon alert", "done summary");
check($("summary-where").textContent === "Saved as <u>c</u> (redacted) next to the original." && !document.querySelector("#summary u, #summary s"),
      "summary texts are text");
check($("reveal").hidden && $("reveal").textContent === "Show in Files", "reveal label and its absence");

// Nothing leaves the page: fetch, pictures, navigation, new windows, frames.
const target = "http://127.0.0.1:__PORT__/";
try { await fetch(target + "fetch"); } catch (e) {}
const img = new Image(); img.src = target + "img";
const frame = document.createElement("iframe"); frame.src = target + "frame"; document.body.appendChild(frame);
try { window.open(target + "open"); } catch (e) {}
try { location.href = target + "nav"; } catch (e) {}
await new Promise(r => setTimeout(r, 500));
check(document.getElementById("rows") !== null, "the page was not replaced");
return JSON.stringify(fails);
)JS";

TEST(Window, ThePageDrawsWhatItIsSentAndReachesOnlyTheHost) {
  if (!Display::up()) GTEST_SKIP() << "no Xvfb here";
  tw::test::ConfigDir config;
  Scratch dir;
  write_file(dir / "case/a.txt", "Ann");
  write_file(dir / "case/b <i>.txt", "Bo");
  Listener listener;
  std::string script = PAGE_TEST;
  script.replace(script.find("__PORT__"), 8, std::to_string(listener.port));
  std::string answer;
  WindowSetup setup;
  setup.folder = (dir / "case").string();
  setup.options.engine_factory = quiet_engine();
  setup.options.runner_factory = held_runner();
  setup.test_script = script;
  setup.test_answer = &answer;
  EXPECT_EQ(run_window(setup), 0);
  EXPECT_EQ(answer, "[]");
  EXPECT_FALSE(listener.reached()) << "the page reached a local listener";
  EXPECT_FALSE(fs::exists(dir / "case (redacted)"));
}

TEST(Window, ClosingMidRunEndsQuicklyAndRemovesTheCopy) {
  if (!Display::up()) GTEST_SKIP() << "no Xvfb here";
  tw::test::ConfigDir config;
  Scratch dir;
  write_file(dir / "case/a.txt", "Ann");
  write_file(dir / "case/b.txt", "Bo");
  std::string answer;
  WindowSetup setup;
  setup.folder = (dir / "case").string();
  setup.options.engine_factory = quiet_engine();
  setup.options.runner_factory = held_runner();
  setup.test_script = R"JS(
    const end = Date.now() + 15000;
    while (Date.now() < end && document.getElementById("working").hidden) await new Promise(r => setTimeout(r, 20));
    return document.getElementById("working").hidden ? "never working" : "closing";
  )JS";
  setup.test_answer = &answer;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(run_window(setup), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
  EXPECT_EQ(answer, "closing");
  EXPECT_FALSE(fs::exists(dir / "case (redacted)"));
  EXPECT_TRUE(fs::exists(dir / "case/a.txt"));
}

// This process's children started as workers of a run.
int worker_children() {
  int n = 0;
  std::error_code ec;
  auto read = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string pid = it->path().filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read(it->path() / "stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2 || ppid != ::getpid()) continue;
    if (read(it->path() / "cmdline").find("--worker") != std::string::npos) ++n;
  }
  return n;
}

// The same with the program's own workers: closing mid-run leaves none of
// them running and no copy behind.
TEST(Window, ClosingMidRunLeavesNoWorker) {
  if (!Display::up()) GTEST_SKIP() << "no Xvfb here";
  tw::test::ConfigDir config;
  Scratch dir;
  for (int i = 0; i < 400; ++i)
    write_file(dir / "case" / ("note" + std::to_string(i) + ".txt"),
               "Dear Ann Smith, call Robert Jones on 020 7946 0958 about case " + std::to_string(i) + ".\n");
  set_worker_command({TARNWICK_BIN, "--cli", "--worker"});
  std::string answer;
  WindowSetup setup;
  setup.folder = (dir / "case").string();
  setup.test_script = R"JS(
    const end = Date.now() + 120000;
    const done = () => document.querySelectorAll("#rows .s-done").length;
    while (Date.now() < end && done() === 0) await new Promise(r => setTimeout(r, 20));
    if (done() === 0) return "nothing done";
    return document.getElementById("done").hidden ? "closing" : "finished before closing";
  )JS";
  setup.test_answer = &answer;
  EXPECT_EQ(run_window(setup), 0);
  set_worker_command({});
  EXPECT_EQ(answer, "closing");
  EXPECT_EQ(worker_children(), 0);
  EXPECT_FALSE(fs::exists(dir / "case (redacted)"));
}

// Finds "Anna Berg" only: the run stays in this process, no model to load.
struct AnnaEngine : WindowEngine {
  using WindowEngine::WindowEngine;
  std::vector<Span> detected(std::u32string_view text) override {
    std::vector<Span> out;
    const std::u32string name = U"Anna Berg";
    for (size_t at = text.find(name); at != std::u32string_view::npos; at = text.find(name, at + 1))
      out.emplace_back(at, at + name.size(), std::string(PERSON));
    return out;
  }
};

// The sheet in the real page: projects made, renamed against a refusal and
// deleted, rules saved through a refusal, a text of the run's copy put back,
// and the feedback sheet's answer.
constexpr const char* SHEET_TEST = R"JS(
const fails = [];
const check = (ok, what) => { if (!ok) fails.push(what); };
const $ = (id) => document.getElementById(id);
const until = async (cond, what, ms = 20000) => {
  const end = Date.now() + ms;
  while (Date.now() < end) { if (cond()) return true; await new Promise(r => setTimeout(r, 20)); }
  fails.push("timed out: " + what);
  return false;
};
const calls = [];
for (const op of Object.keys(window.Api)) {
  const real = window.Api[op];
  window.Api[op] = (...args) => { calls.push(op); return real(...args); };
}
const names = () => Array.from($("project-select").options).map(o => o.textContent).join("|");
await until(() => !$("done").hidden, "the run finished");
$("open-settings").click();
await until(() => !$("sheet").hidden && names() === "General", "the sheet with the default project");

$("project-name").value = "  Smith v Jones  ";
$("create-project").click();
await until(() => names() === "General|Smith v Jones", "a project made: " + names());
check($("project-select").selectedOptions[0].textContent === "Smith v Jones", "the new project is current");
await until(() => $("project-label").textContent === "Project: Smith v Jones", "the header names it");
$("project-name").value = "smith V JONES";
$("create-project").click();
await until(() => $("project-message").textContent === "There’s already a project called “smith V JONES”.",
            "a case-only duplicate refused: " + $("project-message").textContent);
check($("project-message").className === "message bad", "a refusal looks like one");
$("project-name").value = "Smith and Jones";
$("rename-project").click();
await until(() => names() === "General|Smith and Jones", "renamed: " + names());

$("add-rule").click();
const rule = $("rule-list").lastElementChild;
rule.querySelector(".rule-text").value = "Acme Ltd";
$("save-settings").click();
await until(() => $("settings-message").textContent === "Rule 1: type what to put instead of “Acme Ltd”.",
            "a rule without its replacement refused: " + $("settings-message").textContent);
rule.querySelector(".rule-to").value = "The Firm";
$("save-settings").click();
await until(() => $("settings-message").textContent === "Saved. The next folder uses these settings.", "saved");

$("delete-project").click();
await until(() => names() === "General" && $("project-select").value === "default", "deleted, General current");
check($("delete-project").disabled, "General cannot be deleted");

$("restore-in").value = "Re: your letter to __STANDIN__.";
$("restore").click();
await until(() => $("restore-message").textContent === "Put back 1 real detail.",
            "put back: " + $("restore-message").textContent);
check($("restore-out").value === "Re: your letter to Anna Berg.", "the real name back: " + $("restore-out").value);
$("copy-restored").click();
await until(() => $("restore-message").textContent === "The text is selected: copy it with your keyboard.", "copy answer");
$("close-settings").click();

$("open-feedback").click();
document.querySelector("input[name=feedback-kind][value=problem]").checked = true;
$("feedback-text").value = "The sheet works.";
$("send-feedback").click();
await until(() => $("feedback-message").textContent === "This copy of Tarnwick was built without a feedback address.",
            "feedback answer: " + $("feedback-message").textContent);
check(calls.indexOf("debug_log") < 0, "no user text went to the debug log");
return JSON.stringify(fails);
)JS";

TEST(Window, TheSettingsSheetManagesProjectsAndPutsBackARunsText) {
  if (!Display::up()) GTEST_SKIP() << "no Xvfb here";
  tw::test::ConfigDir config;
  Scratch dir;
  write_file(dir / "case/letter.txt", "Dear Anna Berg,\n");
  RunOptions::Fields f;
  const std::string stand_in = to_utf8(Engine(std::nullopt, RunOptions(f)).stand_in(U"Anna Berg", PERSON));
  std::string script = SHEET_TEST;
  script.replace(script.find("__STANDIN__"), 11, stand_in);

  ::setenv("TW_ISOLATE", "0", 1);
  Registry registry;
  registry.install("text", [] { return std::make_unique<tw::test::PlainTextHandler>(); });
  std::string answer;
  WindowSetup setup;
  setup.folder = (dir / "case").string();
  setup.options.engine_factory = [](KindCounter* counter, const std::atomic<bool>* cancel) -> std::unique_ptr<Engine> {
    return std::make_unique<AnnaEngine>(std::nullopt, counter, cancel);
  };
  setup.options.runner_factory = [&registry](const std::atomic<bool>* cancel, std::optional<RunOptions> o) {
    return resolve_runner(cancel, std::move(o), &registry);
  };
  setup.test_script = script;
  setup.test_answer = &answer;
  EXPECT_EQ(run_window(setup), 0);
  ::unsetenv("TW_ISOLATE");
  EXPECT_EQ(answer, "[]");
  EXPECT_EQ(tw::test::read_file(dir / "case (redacted)/letter.txt"), "Dear " + stand_in + ",\n");
}

// Many page calls at once: each promise resolves with its own operation's
// value. Then calls left owed: the window closes while the host still
// computes them, so their answers come after its loop has ended.
constexpr const char* BURST_TEST = R"JS(
const fails = [];
const ops = Array.from({ length: 120 }, (_, i) => ["check_updates", "get_settings", "restore_text"][i % 3]);
const answers = await Promise.all(ops.map(op => op === "restore_text" ? window.Api.restore_text("default", "no stand-ins")
                                                                       : window.Api[op]()));
answers.forEach((a, i) => {
  const ok = ops[i] === "check_updates" ? a && a.ok === false
           : ops[i] === "get_settings" ? a && a.ok === true && a.current === "default"
           : a && a.text === "no stand-ins";
  if (!ok) fails.push(ops[i] + " answered " + JSON.stringify(a));
});
// Calls that each take a while (a slow clipboard) all answer, and never more
// of them run at once than the window's few call threads.
const copies = await Promise.all(Array.from({ length: 12 }, (_, i) => window.Api.copy_text("copy " + i)));
if (!copies.every(c => c === true)) fails.push("slow calls answered " + JSON.stringify(copies));
// Answers cross as text: quotes, a closing script tag, line and paragraph
// separators and astral letters come back as they went.
const hostile = "\"); window.leak = 1; (\" \\ </script> \u2028\u2029 \ud83d\ude00 é";
const back = await window.Api.restore_text("default", hostile);
if (!back || back.text !== hostile) fails.push("text came back as " + JSON.stringify(back));
if (window.leak) fails.push("an answer ran as script");
const long = "Re: Anna Berg. ".repeat(20000);
for (let i = 0; i < 4; ++i) { window.Api.restore_text("default", long); window.Api.get_settings(); }
return JSON.stringify(fails);
)JS";

// How many of this process's threads bear `name` right now.
size_t threads_named(const std::string& name) {
  size_t n = 0;
  std::error_code ec;
  for (fs::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) {
    std::ifstream comm(it->path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) ++n;
  }
  return n;
}

// The bridge answers many calls with the right values on a few threads, and
// a window closing with answers still owed ends cleanly, its threads joined,
// several times in one process.
TEST(Window, BurstsOfCallsAndAnswersOwedAtCloseAreSafe) {
  if (!Display::up()) GTEST_SKIP() << "no Xvfb here";
  tw::test::ConfigDir config;
  std::atomic<bool> open{true};
  std::atomic<size_t> most{0};
  std::thread watcher([&] {
    while (open) {
      most = std::max(most.load(), threads_named("tw-api"));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  for (int round = 0; round < 2; ++round) {
    std::string answer;
    WindowSetup setup;
    setup.options.engine_factory = quiet_engine();
    setup.options.runner_factory = silent_runner();
    setup.options.copy_to_clipboard = [](const std::string&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      return true;
    };
    setup.test_script = BURST_TEST;
    setup.test_answer = &answer;
    EXPECT_EQ(run_window(setup), 0) << "round " << round;
    EXPECT_EQ(answer, "[]") << "round " << round;
    EXPECT_EQ(threads_named("tw-api"), 0u) << "round " << round;
  }
  open = false;
  watcher.join();
  EXPECT_GT(most, 0u);
  EXPECT_LE(most, PAGE_CALL_THREADS);
}

// A folder of 200,000 empty files in the build tree, made once and kept.
constexpr int MANY = 200'000;
void make_many_files(const fs::path& root, const fs::path& stamp) {
  fs::remove_all(root);
  // One system call per empty file, relative to its folder: a fresh build
  // tree makes them all, and opening and closing each took most of the test.
  for (int matter = 0; matter < MANY / 1000; ++matter) {
    const fs::path folder = root / ("Matter " + std::to_string(matter));
    fs::create_directories(folder);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0) << folder;
    for (int i = matter * 1000; i < (matter + 1) * 1000; ++i)
      ASSERT_EQ(::mknodat(dir, ("note " + std::to_string(i) + ".txt").c_str(), S_IFREG | 0644, 0), 0) << i;
    ::close(dir);
  }
  std::ofstream(stamp) << MANY << "\n";
}
fs::path many_files() {
  const fs::path root = fs::path(TW_MANY_FILES_DIR) / "Many files";
  const fs::path stamp = fs::path(TW_MANY_FILES_DIR) / "complete";
  if (!fs::exists(stamp)) make_many_files(root, stamp);
  return root;
}

// Every row of a very large folder can be reached while the page holds only
// the rows in sight, and the window still answers its Cancel button (which
// marks every row left as stopped at once). Its render and that stop once
// took minutes: rows sent as a script literal, and a patch's rows looked up
// key by key.
TEST(Window, TwoHundredThousandFilesStayResponsive) {
  if (!Display::up()) GTEST_SKIP() << "no Xvfb here";
  tw::test::ConfigDir config;
  const fs::path root = many_files();
  const auto listed = list_files(root);
  ASSERT_EQ(listed.size(), static_cast<size_t>(MANY));
  std::string script = R"JS(
    const fails = [];
    const $ = (id) => document.getElementById(id);
    const frames = () => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));
    const end = Date.now() + 120000;
    while (Date.now() < end && $("rows").style.height !== (__MANY__ * 30) + "px") await new Promise(r => setTimeout(r, 50));
    if ($("rows").style.height !== (__MANY__ * 30) + "px")
      return JSON.stringify(["never drew the whole list: " + $("rows").style.height + ", working " + !$("working").hidden +
                             ", error " + $("error").textContent + ", after " + (Date.now() - end + 120000) + " ms"]);
    if ($("rows").children.length > 200) fails.push("elements for rows out of sight: " + $("rows").children.length);
    const first = $("rows").children[0];
    if (first.querySelector(".file").textContent !== __FIRST__) fails.push("first row: " + first.textContent);
    $("rows-view").scrollTop = 1e9;
    const bottom = () => Array.from($("rows").children).find(li => li.style.top === ((__MANY__ - 1) * 30) + "px");
    const shown = Date.now() + 10000;
    while (Date.now() < shown && !bottom()) await frames();
    const drawn = Array.from($("rows").children);
    const last = bottom();
    if (!last || last.querySelector(".file").textContent !== __LAST__) fails.push("last row not drawn at the bottom");
    if (drawn.length > 200) fails.push("elements after scrolling: " + drawn.length);
    $("cancel").click();
    const stop = Date.now() + 60000;
    while (Date.now() < stop && $("ready").hidden) await new Promise(r => setTimeout(r, 50));
    if ($("ready").hidden) fails.push("Cancel was not answered");
    return JSON.stringify(fails);
  )JS";
  auto put = [&](const std::string& key, const std::string& value) {
    for (size_t at = script.find(key); at != std::string::npos; at = script.find(key)) script.replace(at, key.size(), value);
  };
  put("__MANY__", std::to_string(MANY));
  put("__FIRST__", Json(fs::path(listed.front()).filename().string()).dump());
  put("__LAST__", Json(fs::path(listed.back()).filename().string()).dump());
  std::string answer;
  WindowSetup setup;
  setup.folder = root.string();
  setup.options.engine_factory = quiet_engine();
  setup.options.runner_factory = silent_runner();
  setup.test_script = script;
  setup.test_answer = &answer;
  EXPECT_EQ(run_window(setup), 0);
  EXPECT_EQ(answer, "[]");
  EXPECT_FALSE(fs::exists(root.parent_path() / "Many files (redacted)"));
}

// Every file below `root` with its bytes, by relative path; links as links.
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = fs::relative(it->path(), root).generic_string();
    if (it->is_symlink()) out[rel] = "link to " + fs::read_symlink(it->path()).string();
    else if (it->is_directory()) out[rel + "/"] = "";
    else out[rel] = tw::test::read_file(it->path());
  }
  return out;
}

// A run started in the window on a mixed folder writes the same tree and bytes
// as the command line with the same configuration folder, and each row shows
// what the command line's report says of its file.
TEST(Window, ARunMatchesTheCommandLine) {
  if (!Display::up()) GTEST_SKIP() << "no Xvfb here";
  tw::test::ConfigDir config;
  Scratch dir;
  const fs::path src = dir / "Mixed";
  write_file(src / "letter.txt",
             "Dear Ann Smith,\nplease call Robert Jones on 020 7946 0958 or write to robert.jones@example.com.\n");
  write_file(src / "staff/people.csv",
             "name,email,phone\nAnn Smith,ann.smith@example.com,020 7946 0123\nRobert Jones,rj@example.org,020 7946 0456\n");
  write_file(src / "mail/meeting.eml",
             "From: Ann Smith <ann.smith@example.com>\r\nTo: Robert Jones <robert.jones@example.com>\r\n"
             "Subject: Monday\r\nDate: Mon, 2 Mar 2026 09:00:00 +0000\r\n\r\nHi Robert,\r\nsee you Monday.\r\nAnn\r\n");
  fs::create_directories(src / "office");
  fs::copy_file(OFFICE_FIXTURES "/letter.docx", src / "office/letter.docx");
  fs::copy_file(OFFICE_FIXTURES "/staff.xlsx", src / "office/staff.xlsx");
  fs::copy_file(ZIP_FIXTURES "/methods.zip", src / "bundle.zip");
  fs::create_symlink("letter.txt", src / "shortcut.txt");
  write_file(src / "office/~$letter.docx", "lock");
  write_file(src / "data.bin", std::string("\x00\x01\x02\xff\xfe", 5));
  // Real-world files (public test suites, not kept here) can be added for a
  // one-off check: TW_WINDOW_TEST_EXTRA=<folder>.
  if (const char* extra = std::getenv("TW_WINDOW_TEST_EXTRA"))
    fs::copy(extra, src / "public", fs::copy_options::recursive);

  set_worker_command({TARNWICK_BIN, "--cli", "--worker"});
  std::string answer;
  WindowSetup setup;
  setup.folder = src.string();
  setup.test_script = R"JS(
    const $ = (id) => document.getElementById(id);
    const end = Date.now() + 400000;
    while (Date.now() < end && $("done").hidden) await new Promise(r => setTimeout(r, 50));
    if ($("done").hidden) return "never done: " + $("progress-text").textContent + " " + $("error").textContent;
    // Only the rows in sight are drawn: scroll through the list to see them all.
    const view = $("rows-view"), seen = new Map();
    const frames = () => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));
    for (let top = 0; ; top += Math.max(30, view.clientHeight / 2)) {
      view.scrollTop = top;
      await frames();
      for (const li of $("rows").children)
        seen.set(li.style.top, [li.querySelector(".dir").textContent, li.querySelector(".file").textContent, li.className]);
      if (top >= view.scrollHeight) break;
    }
    return JSON.stringify(Array.from(seen.values()));
  )JS";
  setup.test_answer = &answer;
  EXPECT_EQ(run_window(setup), 0);
  set_worker_command({});
  const Json rows = Json::parse(answer, nullptr, false);
  ASSERT_TRUE(rows.is_array()) << answer;

  const std::string cmd = "'" + std::string(TARNWICK_BIN) + "' --cli '" + src.string() + "' '" + (dir / "cli").string() +
                          "' --json '" + (dir / "report.json").string() + "' >/dev/null 2>&1 </dev/null";
  std::system(cmd.c_str());
  const Json report = Json::parse(tw::test::read_file(dir / "report.json"), nullptr, false);
  ASSERT_TRUE(report.is_object());

  const auto window_copy = tree(dir / "Mixed (redacted)"), cli_copy = tree(dir / "cli");
  EXPECT_EQ(window_copy, cli_copy);
  EXPECT_TRUE(window_copy.count("office/letter.docx") && !window_copy.count("office/~$letter.docx"));

  // Each reported file has its row, shown as the report's status says.
  std::map<std::string, std::string> shown;
  for (const auto& r : rows) {
    const std::string d = r[0], n = r[1];
    shown[d.empty() ? n : d + "/" + n] = r[2];
  }
  std::map<std::string, std::string> expected;
  for (const auto& f : report["files"]) expected[f["dst"]] = f["status"];
  ASSERT_EQ(shown.size(), expected.size()) << answer << "\n" << report["files"].dump();
  // A row shows the file's own name; the report names the copy, which a
  // found name in the file name changes. Only real-world extras have those.
  size_t renamed = 0;
  for (const auto& [rel, status] : expected) {
    if (!shown.count(rel) && std::getenv("TW_WINDOW_TEST_EXTRA") && rel.rfind("public/", 0) == 0) {
      ++renamed;
      continue;
    }
    ASSERT_TRUE(shown.count(rel)) << rel;
    const std::string& cls = shown[rel];
    if (status == "ok") EXPECT_TRUE(cls == "row s-done" || cls == "row s-scan") << rel << " " << cls;
    else if (status == "skipped" || status == "unsupported") EXPECT_EQ(cls, "row s-skip") << rel;
    else if (status == "error") EXPECT_EQ(cls, "row s-error") << rel;
    else ADD_FAILURE() << rel << ": " << status << " shown as " << cls;
  }
  const size_t unreported = std::count_if(shown.begin(), shown.end(), [&](const auto& row) { return !expected.count(row.first); });
  EXPECT_EQ(renamed, unreported);
}

// Screens are compared with committed pictures, which change only through
// tests/ui/update_shots.sh (it runs these tests with TW_UPDATE_SHOTS=1). Two
// pictures match when they have the same size and at most 0.5% of their
// pixels differ by more than 40 in any channel: enough for a font's
// anti-aliasing to vary, never for a missing line, button or colour.
constexpr double SHOT_SHARE = 0.005;
constexpr int SHOT_CHANNEL = 40;

std::string shot_difference(const fs::path& taken, const fs::path& reference) {
  cairo_surface_t* a = cairo_image_surface_create_from_png(taken.c_str());
  cairo_surface_t* b = cairo_image_surface_create_from_png(reference.c_str());
  std::string problem;
  if (cairo_surface_status(a) != CAIRO_STATUS_SUCCESS) problem = "no picture taken";
  else if (cairo_surface_status(b) != CAIRO_STATUS_SUCCESS) problem = "no reference picture";
  else if (cairo_image_surface_get_width(a) != cairo_image_surface_get_width(b) ||
           cairo_image_surface_get_height(a) != cairo_image_surface_get_height(b))
    problem = "sizes differ";
  if (problem.empty()) {
    cairo_surface_flush(a);
    cairo_surface_flush(b);
    const int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
    const unsigned char* pa = cairo_image_surface_get_data(a);
    const unsigned char* pb = cairo_image_surface_get_data(b);
    const int sa = cairo_image_surface_get_stride(a), sb = cairo_image_surface_get_stride(b);
    long differ = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c)
          if (std::abs(pa[y * sa + 4 * x + c] - pb[y * sb + 4 * x + c]) > SHOT_CHANNEL) {
            ++differ;
            break;
          }
    if (differ > static_cast<long>(SHOT_SHARE * w * h))
      problem = std::to_string(differ) + " of " + std::to_string(w * h) + " pixels differ";
  }
  cairo_surface_destroy(a);
  cairo_surface_destroy(b);
  return problem;
}

// Checks each picture taken against its reference, or makes it the reference.
void compare_shots(const fs::path& taken, const std::vector<std::string>& names) {
  const bool update = std::getenv("TW_UPDATE_SHOTS") != nullptr;
  for (const auto& name : names) {
    const fs::path shot = taken / (name + ".png"), reference = fs::path(TW_SHOTS_DIR) / (name + ".png");
    if (update) {
      ASSERT_TRUE(fs::exists(shot)) << name;
      fs::copy_file(shot, reference, fs::copy_options::overwrite_existing);
      continue;
    }
    const std::string problem = shot_difference(shot, reference);
    EXPECT_EQ(problem, "") << name << " (taken: " << shot << ")";
  }
}

// The test script's helpers for pictures: `shot(name)` once the page has
// settled, `resize(w, h)` until the page has that size.
constexpr const char* SHOT_HELPERS = R"JS(
const $ = (id) => document.getElementById(id);
const fails = [];
const until = async (cond, what, ms = 30000) => {
  const end = Date.now() + ms;
  while (Date.now() < end) { if (cond()) return true; await new Promise(r => setTimeout(r, 20)); }
  fails.push("timed out: " + what);
  return false;
};
const shot = async (name) => {
  await new Promise(r => setTimeout(r, 400));
  await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));
  try { await window.webkit.messageHandlers.twtest.postMessage("shot " + name); } catch (e) { fails.push(name + ": " + e); }
};
const resize = async (w, h) => {
  await window.webkit.messageHandlers.twtest.postMessage("size " + w + " " + h);
  await until(() => window.innerWidth === w && window.innerHeight === h, "window at " + w + "x" + h);
};
)JS";

// One window with its appearance, start folder, runner and script.
std::string shoot(const fs::path& shots, const char* appearance, std::optional<fs::path> folder, RunnerFactory runner,
                  const std::string& body) {
  ::setenv("TW_APPEARANCE", appearance, 1);
  std::string answer;
  WindowSetup setup;
  if (folder) setup.folder = folder->string();
  setup.options.engine_factory = quiet_engine();
  setup.options.runner_factory = std::move(runner);
  setup.test_script = std::string(SHOT_HELPERS) + body + "\nreturn JSON.stringify(fails);";
  setup.test_answer = &answer;
  setup.test_shots = shots.string();
  EXPECT_EQ(run_window(setup), 0);
  ::unsetenv("TW_APPEARANCE");
  return answer;
}

// Finishes with one file redacted and one that could not be read.
RunnerFactory finishing_runner() {
  return [](const std::atomic<bool>*, std::optional<RunOptions>) -> Runner {
    return [](const fs::path& src, const fs::path& dst, Engine&, const ProgressFn& progress) -> Report {
      fs::create_directories(dst);
      write_file(dst / "a.txt", "Dear [name]");
      FileStats a;
      a.src = "a.txt";
      a.replacements = 2;
      a.by_type = {{"PERSON", 2}};
      FileStats b;
      b.src = "b.txt";
      b.status = FileStatus::error;
      b.error = "the file is damaged";
      progress(0, 2, "a.txt", nullptr);
      progress(1, 2, "a.txt", &a);
      progress(1, 2, "b.txt", nullptr);
      progress(2, 2, "b.txt", &b);
      Report r;
      r.src_dir = src.string();
      r.dst_dir = dst.string();
      r.files = {a, b};
      r.replacements = 2;
      r.by_type = {{"PERSON", 2}};
      return r;
    };
  };
}

// The output of a shell command, trailing line break dropped.
std::string command_output(const std::string& cmd) {
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[256];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

bool have_xdotool() { return std::system("command -v xdotool >/dev/null 2>&1") == 0; }

// The real GTK folder dialog opens from the page's button, and closing the
// window while it is open ends both (the dialog's own loop runs inside the
// window's and once kept the window from ever returning).
TEST(Window, ClosingWithTheFolderDialogOpenEnds) {
  if (!Display::up()) GTEST_SKIP() << "no Xvfb here";
  if (!have_xdotool()) GTEST_SKIP() << "no xdotool here";
  tw::test::ConfigDir config;
  std::atomic<bool> done{false}, seen{false};
  std::thread watcher([&] {
    for (int i = 0; i < 600 && !done && !seen; ++i) {
      seen = !command_output("xdotool search --name '^Choose a Folder$' 2>/dev/null | head -n 1").empty();
      if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  std::string answer;
  WindowSetup setup;
  setup.options.engine_factory = quiet_engine();
  setup.options.runner_factory = held_runner();
  setup.test_script = R"JS(
    const end = Date.now() + 30000;
    while (Date.now() < end && document.getElementById("ready").hidden) await new Promise(r => setTimeout(r, 20));
    document.getElementById("choose").click();
    await new Promise(r => setTimeout(r, 3000));
    return "closing";
  )JS";
  setup.test_answer = &answer;
  EXPECT_EQ(run_window(setup), 0);
  done = true;
  watcher.join();
  EXPECT_EQ(answer, "closing");
  EXPECT_TRUE(seen) << "no folder dialog appeared";
}

// Whether `done` came true within `seconds`, asked every 50 ms.
bool wait_for(const std::function<bool()>& done, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

// Chooses `folder` in the real GTK folder dialog as a user would, `after`
// seconds after the dialog appeared; gives up when `closed` comes true.
// Returns whether a dialog appeared.
bool choose_in_dialog(const fs::path& folder, double after, const std::atomic<bool>& closed) {
  std::string dialog;
  wait_for(
      [&] {
        // Only a mapped dialog can take the focus: one found before it is
        // shown makes the focus request fail and no key reaches it.
        dialog = command_output("xdotool search --onlyvisible --name '^Choose a Folder$' 2>/dev/null | head -n 1");
        return closed || !dialog.empty();
      },
      60);
  if (dialog.empty()) return false;
  if (wait_for([&] { return closed.load(); }, after)) return true;
  // The dialog opens on recent files, where a typed location is not taken:
  // the user goes to the home folder first, then types the folder's path.
  std::system(("xdotool windowfocus --sync " + dialog + " key alt+Home sleep 0.5 key ctrl+l sleep 0.3 type --delay 10 '" +
               folder.string() + "' && xdotool sleep 0.7 key Return")
                  .c_str());
  // A dialog that did not take the folder is cancelled (the first Escape
  // closes the location bar), so the call still answers and the test fails
  // on what the page saw instead of hanging.
  if (!wait_for([&] { return closed || command_output("xdotool search --name '^Choose a Folder$'").empty(); }, 10))
    std::system(("xdotool windowfocus --sync " + dialog + " key Escape sleep 0.5 key Escape").c_str());
  return true;
}

TEST(Window, ScreensMatchTheirPictures) {
  if (!Display::up()) GTEST_SKIP() << "no Xvfb here";
  tw::test::ConfigDir config;
  Scratch dir;
  const fs::path shots = dir / "shots";
  fs::create_directories(shots);
  fs::create_directories(dir / "Empty");
  write_file(dir / "Case/a.txt", "Dear Ann");
  write_file(dir / "Case/b.txt", "Bo");
  write_file(dir / "Busy/a.txt", "Ann");
  write_file(dir / "Busy/b <i>.txt", "Bo");

  EXPECT_EQ(shoot(shots, "light", std::nullopt, held_runner(), R"JS(
    await until(() => !$("ready").hidden, "ready screen");
    await shot("ready-light");
    await resize(620, 440);
    await shot("minimum-size");
  )JS"), "[]");
  EXPECT_EQ(shoot(shots, "dark", std::nullopt, held_runner(), R"JS(
    await until(() => !$("ready").hidden, "ready screen");
    await shot("ready-dark");
  )JS"), "[]");
  EXPECT_EQ(shoot(shots, "light", dir / "Empty", held_runner(), R"JS(
    await until(() => !$("error").hidden, "the refusal");
    await shot("refusal");
  )JS"), "[]");
  EXPECT_EQ(shoot(shots, "light", dir / "Busy", held_runner(), R"JS(
    await until(() => $("rows").children.length === 2 && $("rows").children[1].className === "row s-busy", "a busy row");
    await shot("working");
    $("cancel").click();
    await until(() => !$("ready").hidden && !$("error").hidden, "the after-cancel notice");
    await shot("after-cancel");
  )JS"), "[]");
  EXPECT_EQ(shoot(shots, "light", dir / "Case", finishing_runner(), R"JS(
    await until(() => !$("done").hidden, "the done screen");
    if ($("rows").children[0].className !== "row s-error") fails.push("problems are not first");
    await shot("done");
    $("open-settings").click();
    await until(() => !$("sheet").hidden && $("project-select").options.length === 1, "the settings sheet");
    await shot("settings");
    $("close-settings").click();
    $("open-feedback").click();
    $("feedback-text").value = "The summary is clear.";
    $("send-feedback").click();
    await until(() => $("feedback-message").textContent !== "", "the feedback answer");
    await shot("feedback-answer");
  )JS"), "[]");
  std::vector<std::string> names{"ready-light", "minimum-size", "ready-dark", "refusal", "working", "after-cancel",
                                 "done", "settings", "feedback-answer"};
  if (have_xdotool()) {
    write_file(dir / "Chosen/a.txt", "Ann");
    write_file(dir / "Chosen/b <i>.txt", "Bo");
    std::atomic<bool> closed{false};
    std::thread user([&] { choose_in_dialog(dir / "Chosen", 0, closed); });
    EXPECT_EQ(shoot(shots, "light", std::nullopt, held_runner(), R"JS(
      await until(() => !$("ready").hidden, "ready screen");
      $("choose").click();
      await until(() => $("rows").children.length === 2 && $("rows").children[1].className === "row s-busy",
                  "the chosen folder at work");
      await shot("chosen-folder");
    )JS"), "[]");
    closed = true;
    user.join();
    names.push_back("chosen-folder");
  }
  compare_shots(shots, names);
}



// A page call answered long after it was made still resolves: the folder
// dialog stays open for more than twelve seconds with no other call in
// between, then a folder is typed into it and chosen as a user would, and the
// window runs that folder.
TEST(Window, AFolderChosenLongAfterTheDialogOpenedIsRun) {
  if (!Display::up()) GTEST_SKIP() << "no Xvfb here";
  if (!have_xdotool()) GTEST_SKIP() << "no xdotool here";
  tw::test::ConfigDir config;
  Scratch dir;
  const fs::path folder = dir / "Chosen case";
  write_file(folder / "a.txt", "Ann");
  std::atomic<bool> closed{false};
  bool appeared = false;
  std::thread user([&] { appeared = choose_in_dialog(folder, 12.5, closed); });
  std::string answer;
  WindowSetup setup;
  setup.options.engine_factory = quiet_engine();
  setup.options.runner_factory = held_runner();
  setup.test_script = R"JS(
    const $ = (id) => document.getElementById(id);
    const until = async (cond, ms) => {
      const end = Date.now() + ms;
      while (Date.now() < end && !cond()) await new Promise(r => setTimeout(r, 20));
      return cond();
    };
    if (!await until(() => !$("ready").hidden, 30000)) return "never ready";
    const asked = Date.now();
    const chosen = await Promise.race([window.Api.choose_folder(),
                                       new Promise(r => setTimeout(() => r("no answer"), 60000))]);
    const waited = Date.now() - asked;
    const working = await until(() => !$("working").hidden && $("rows").children.length > 0, 15000);
    const first = $("rows").children[0];
    return JSON.stringify({ waited: waited >= 12000, chosen: chosen, working: working,
                            file: first ? first.querySelector(".file").textContent : "" });
  )JS";
  setup.test_answer = &answer;
  EXPECT_EQ(run_window(setup), 0);
  closed = true;
  user.join();
  EXPECT_TRUE(appeared) << "no folder dialog appeared";
  EXPECT_EQ(answer, R"({"waited":true,"chosen":null,"working":true,"file":"a.txt"})");
}

// The program itself started under this test's display with `env` added to
// the environment, everything it writes going to `log`. It leads a process
// group of its own, so the web view's helpers and the run's workers end with
// it, whatever the test's outcome.
class Launched {
 public:
  Launched(const std::vector<std::string>& args, const std::vector<std::string>& env, fs::path log)
      : log_(std::move(log)) {
    std::vector<std::string> words{TARNWICK_BIN};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<std::string> vars = env;
    for (char** e = environ; *e; ++e) {
      const std::string var = *e;
      const auto given = [&](const std::string& v) { return v.substr(0, v.find('=')) == var.substr(0, var.find('=')); };
      if (std::none_of(env.begin(), env.end(), given)) vars.push_back(var);
    }
    std::vector<char*> argv, envp;
    for (auto& w : words) argv.push_back(w.data());
    for (auto& v : vars) envp.push_back(v.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t files;
    ::posix_spawn_file_actions_init(&files);
    ::posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&files, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::posix_spawn_file_actions_adddup2(&files, 1, 2);
    posix_spawnattr_t attr;
    ::posix_spawnattr_init(&attr);
    ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    ::posix_spawnattr_setpgroup(&attr, 0);
    if (::posix_spawn(&pid_, TARNWICK_BIN, &files, &attr, argv.data(), envp.data()) != 0) pid_ = 0;
    ::posix_spawnattr_destroy(&attr);
    ::posix_spawn_file_actions_destroy(&files);
  }
  ~Launched() { end(); }
  Launched(const Launched&) = delete;
  Launched& operator=(const Launched&) = delete;

  pid_t pid() const { return pid_; }
  std::string log() const { return fs::exists(log_) ? tw::test::read_file(log_) : ""; }

  // Its exit code once it has ended within `seconds` (-1 for a signal). The
  // ended process is left unreaped, so its group's id cannot pass to
  // another process before end() has swept the group.
  std::optional<int> exit_code(double seconds) const {
    siginfo_t info{};
    const bool ended = pid_ > 0 && wait_for(
                                       [&] {
                                         info = {};
                                         return ::waitid(P_PID, pid_, &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                                                info.si_pid == pid_;
                                       },
                                       seconds);
    if (!ended) return std::nullopt;
    return info.si_code == CLD_EXITED ? info.si_status : -1;
  }

  // Asks the whole group to end, forces what is left after a while, reaps.
  void end() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    exit_code(20);
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  fs::path log_;
  pid_t pid_ = 0;
};

// `tarnwick FOLDER` with no window running becomes a window on its folder;
// beside two windows it hands its folder to the newer one and ends with 0.
// Each window writes its debug lines to a log of its own, and both share the
// test's application-support folder.
TEST(Window, ALaunchWithAFolderOpensItsOwnWindowOrHandsItToTheNewest) {
  if (!Display::up()) GTEST_SKIP() << "no Xvfb here";
  tw::test::ConfigDir config;
  Scratch dir;
  const std::vector<std::string> env{"XDG_CONFIG_HOME=" + (dir / "xdg").string(), "TW_UI_DEBUG=1"};
  const fs::path instances = instances_dir(dir / "xdg" / "Tarnwick");
  const auto registered = [&](const Launched& p) {
    return fs::exists(instances / (std::to_string(p.pid()) + ".json"));
  };
  const auto redacted = [&](const std::string& name) {
    const fs::path copy = dir / (name + " (redacted)");
    return fs::exists(copy / "letter.txt") && !fs::exists(copy / UNFINISHED_NOTE);
  };
  for (const char* name : {"First", "Second"})
    write_file(dir / name / "letter.txt", "Please write to anna.berg@example.com about the lease.\n");
  const std::string HANDED = "[tw-ui] a folder from another launch";

  // No window yet: the launch opens its own on the folder and runs it.
  Launched older({(dir / "First").string()}, env, dir / "older.log");
  ASSERT_TRUE(wait_for([&] { return registered(older); }, 120)) << older.log();
  EXPECT_TRUE(wait_for([&] { return redacted("First"); }, 400)) << older.log();

  Launched newer({}, env, dir / "newer.log");
  ASSERT_TRUE(wait_for([&] { return registered(newer); }, 120)) << newer.log();
  Launched launch({(dir / "Second").string()}, env, dir / "launch.log");
  EXPECT_EQ(launch.exit_code(60), 0) << launch.log();
  EXPECT_TRUE(wait_for([&] { return redacted("Second"); }, 400)) << newer.log();
  EXPECT_NE(newer.log().find(HANDED), std::string::npos) << newer.log();
  EXPECT_EQ(older.log().find(HANDED), std::string::npos) << older.log();
  const std::string copy = tw::test::read_file(dir / "Second (redacted)" / "letter.txt");
  EXPECT_EQ(copy.find("anna.berg"), std::string::npos) << copy;
  EXPECT_NE(copy.find("about the lease."), std::string::npos) << copy;
}

TEST(Window, WithoutADisplayOneSentenceAndExitOne) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_window({}), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(NO_DISPLAY) + "\n");
    return;
  }
  // Under a display the program itself is asked, with none in its environment.
  std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY '" + std::string(TARNWICK_BIN) + "' 2>&1; echo \"exit $?\"";
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  ::pclose(p);
  EXPECT_EQ(out, std::string(NO_DISPLAY) + "\nexit 1\n");
}

}  // namespace
}  // namespace tw::ui
