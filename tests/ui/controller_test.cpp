// The controller over a fake window: states, what reaches the page and when,
// folder refusals, drops, the engine's warm-up, and the page text.
#include "ui/controller.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "core/errors.h"
#include "tests/run/config_dir.h"
#include "tests/run/helpers.h"
#include "ui/folder_checks.h"
#include "ui/page.h"
#include "ui/platform.h"

namespace fs = std::filesystem;
using tw::test::Scratch;
using tw::test::write_file;

namespace tw::ui {
namespace {

// Stands in for the native window: the folder dialog answers at once with whatever the test put in
// `chosen`, which starts empty, as if no folder was picked.
class FakeHost : public WindowHost {
 public:
  void page_waiting() override { ++waiting; }
  std::optional<std::string> choose_folder() override { return chosen; }
  std::atomic<int> waiting{0};
  std::optional<std::string> chosen;
};

struct Sent {
  std::string op;
  Json payload;
};

// "window.TW && TW.<op>(JSON.parse(<string literal>))" read back.
Sent decoded(const std::string& script) {
  const std::string head = "window.TW && TW.", call = "(JSON.parse(", tail = "))";
  const size_t open = script.find(call);
  EXPECT_EQ(script.rfind(head, 0), 0u) << script;
  EXPECT_NE(open, std::string::npos) << script;
  EXPECT_EQ(script.substr(script.size() - tail.size()), tail) << script;
  const std::string literal = script.substr(open + call.size(), script.size() - open - call.size() - tail.size());
  // Two parses undo two layers: the inner one turns the string literal into JSON text, the outer
  // one reads that text. The op is what stands between the head and the call.
  return {script.substr(head.size(), open - head.size()), Json::parse(Json::parse(literal).get<std::string>())};
}

// take() empties the outbox, so each call returns only the scripts queued since the one before. A
// test that wants a clean slate has to drain it first.
std::vector<Sent> sent(Controller& c) {
  std::vector<Sent> out;
  for (const auto& script : c.outbox().take()) out.push_back(decoded(script));
  return out;
}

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

// A run that writes the copy, reports its first file, then waits for the
// cancel flag (or returns at once when `block` is false).
RunnerFactory held_runner(bool block) {
  return [block](const std::atomic<bool>* cancel, std::optional<RunOptions>) -> Runner {
    // The destination is made before the first progress report, so a cancelled run leaves
    // something behind for the controller to remove. A null stats pointer announces a file as
    // started; a filled one reports it as finished.
    return [cancel, block](const fs::path& src, const fs::path& dst, Engine&, const ProgressFn& progress) {
      fs::create_directories(dst);
      FileStats s;
      s.src = "a.txt";
      progress(0, 2, "a.txt", nullptr);
      progress(1, 2, "a.txt", &s);
      if (block)
        while (!cancel->load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      // Checked outside the wait as well, so a run that does not block still ends as cancelled if
      // the flag was set in time.
      if (cancel->load()) throw Cancelled{};
      FileStats b;
      b.src = "b.txt";
      progress(2, 2, "b.txt", &b);
      Report r;
      r.dst_dir = dst.string();
      return r;
    };
  };
}

struct ControllerTest : ::testing::Test {
  tw::test::ConfigDir config;
  Scratch dir;
  FakeHost host;
  ControllerOptions opts() {
    ControllerOptions o;
    // With no pusher thread, scripts are queued for the page only when a test calls push_cycle(),
    // so the tests can count them exactly.
    o.pusher_thread = false;
    o.engine_factory = quiet_engine();
    o.runner_factory = held_runner(true);
    o.drop_wait = 0.05;
    return o;
  }
  // The two file names match the ones held_runner() reports; rows and progress then speak of the
  // same files.
  fs::path folder() {
    write_file(dir / "case/a.txt", "Ann");
    write_file(dir / "case/b.txt", "Bo");
    return dir / "case";
  }
  // Runs one push cycle and expects exactly one script from it, a render. Anything still queued
  // from earlier would break the count. at(0) throws when nothing was sent, which ends the test
  // instead of reading past the end.
  Json render_of(Controller& c) {
    c.push_cycle();
    auto out = sent(c);
    EXPECT_EQ(out.size(), 1u);
    EXPECT_EQ(out.at(0).op, "render");
    return out.at(0).payload;
  }
};

TEST_F(ControllerTest, ACancelledRunReturnsToReadyWithTheNoticeOnce) {
  Controller c(host, std::nullopt, opts());
  c.start();
  c.push_cycle();
  EXPECT_TRUE(sent(c).empty()) << "nothing reaches the page before it is ready";
  c.page_loaded();
  EXPECT_EQ(render_of(c)["state"], "ready");

  // std::filesystem gives a path ending in a slash an empty filename(), so the name of the copy
  // has to come from the component before it.
  c.open_folder(folder().string() + "/");
  EXPECT_EQ(c.state(), "working");
  Json working = render_of(c);
  EXPECT_EQ(working["rows"].size(), 2u);
  c.start_over();  // nothing while working
  EXPECT_EQ(c.state(), "working");

  c.cancel();
  // The runner sees the flag on its next 2 ms poll and throws Cancelled. Only once the controller
  // is idle are the removal of the copy and the return to ready settled, so everything below
  // depends on this wait.
  ASSERT_TRUE(c.wait_idle(5));
  EXPECT_FALSE(fs::exists(dir / "case (redacted)"));
  Json ready = render_of(c);
  EXPECT_EQ(ready["state"], "ready");
  EXPECT_EQ(ready["error"], NOTICE_AFTER_CANCEL);
  EXPECT_EQ(ready["error_tone"], "info");
  EXPECT_TRUE(ready["rows"].empty());
  EXPECT_TRUE(ready["pro"]["has_run"].get<bool>() == false);

  c.start_over();
  Json again = render_of(c);
  EXPECT_EQ(again["error"], "");
  // A cleared notice takes its tone with it: the key is absent, not merely empty.
  EXPECT_FALSE(again.contains("error_tone"));
  c.cancel();  // nothing while ready
  EXPECT_EQ(c.state(), "ready");
}

TEST_F(ControllerTest, AnErrorBeforeTheRenderHidesTheNoticeForGood) {
  Controller c(host, std::nullopt, opts());
  c.start();
  c.page_loaded();
  c.open_folder(folder().string());
  c.cancel();
  ASSERT_TRUE(c.wait_idle(5));
  // No render has happened since the cancel, so the notice is still unseen when this refusal
  // arrives. The refusal replaces it, and clearing the refusal with start_over() below must not
  // bring the notice back.
  c.open_folder((dir / "missing").string());
  Json r = render_of(c);
  EXPECT_EQ(r["error"], "That folder can’t be found. It may have been moved or renamed.");
  EXPECT_FALSE(r.contains("error_tone"));
  c.start_over();
  EXPECT_EQ(render_of(c)["error"], "");
}

TEST(PageOutbox, APatchWaitingBehindAPatchIsMergedAndARenderSupersedes) {
  PageOutbox box;
  box.patch({{"done", 1}}, {{0, "a"}, {1, "b"}, {10, "j"}});
  box.patch({{"done", 2}}, {{1, "B"}, {7, "h"}});
  box.patch({{"done", 3}}, {});
  auto scripts = box.take();
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(decoded(scripts[0]).op, "patch");
  // Merging keeps the latest progress (3) and the union of the rows, with the later value winning:
  // row 1 goes from b to B. The keys stand in numeric order, 7 before 10, where sorting them as
  // text would put 10 first.
  EXPECT_EQ(decoded(scripts[0]).payload.dump(), R"({"progress":{"done":3},"rows":{"0":"a","1":"B","7":"h","10":"j"}})");
  box.patch({{"done", 4}}, {});
  // A render carries the whole state, so the waiting patch with done 4 is dropped. The patch with
  // done 5 comes after the render and must follow it as a script of its own.
  box.render({{"state", "ready"}});
  box.patch({{"done", 5}}, {});
  scripts = box.take();
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_EQ(decoded(scripts[0]).op, "render");
  EXPECT_EQ(decoded(scripts[0]).payload, Json({{"state", "ready"}}));
  EXPECT_EQ(decoded(scripts[1]).payload.dump(), R"({"progress":{"done":5}})");
  EXPECT_TRUE(box.take().empty());
}

// A payload reaches the page as one ASCII string literal: quotes, line and
// paragraph separators and markup in a file name cannot end it early.
TEST(PageOutbox, APayloadIsOneStringLiteralWhateverItHolds) {
  const Json payload = {{"n", "\u2028\u2029<b>\"));window.x=1;//\\\n\u00e9\U0001F600"}};
  const std::string script = page_script("render", payload.dump());
  // Only printable ASCII passes, so the accented letter, the emoji, the line break and U+2028 and
  // U+2029 must all arrive as escapes. Bytes of a raw UTF-8 character fail whether char is signed
  // or not.
  EXPECT_TRUE(std::all_of(script.begin(), script.end(), [](char c) { return c >= 0x20 && c < 0x7f; })) << script;
  EXPECT_EQ(decoded(script).payload, payload);
}

TEST_F(ControllerTest, WhileWorkingEachCycleSendsAPatch) {
  Controller c(host, std::nullopt, opts());
  c.start();
  c.page_loaded();
  c.open_folder(folder().string());
  // The run reports its first file and holds; renders it asks for go first.
  bool first_done = false;
  // The run reports from its own thread, so the test polls, 500 rounds of 10 ms or about five
  // seconds at most. The finished row may arrive in a render or in a patch, depending on how far
  // the run is at the first cycle.
  for (int i = 0; i < 500 && !first_done; ++i) {
    c.push_cycle();
    for (const auto& s : sent(c)) {
      // A patch may carry progress alone: a missing key is read as null, never
      // through a const operator[], whose lookup of a missing key is undefined.
      const Json rows = s.payload.value("rows", Json());
      Json first;
      // A render lists its rows as an array, a patch as an object keyed by row number. Both forms
      // are brought down to row 0 here, and the test on `op` below checks that each script used
      // its own form.
      if (rows.is_array() && !rows.empty()) first = rows[0];
      if (rows.is_object()) first = rows.value("0", Json());
      const bool done = first.is_object() && first.value("s", "") == "done";
      if ((s.op == "patch" && rows.is_object()) || (s.op == "render" && rows.is_array())) first_done |= done;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(first_done);
  // Nothing has changed since the last cycle, yet a patch still goes out. One file is finished and
  // the run holds, so the text counts the file in hand: 1 done reads as 2 of 2.
  c.push_cycle();
  auto out = sent(c);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].op, "patch");
  EXPECT_EQ(out[0].payload["progress"]["text"], "Redacting 2 of 2 files…");
  // The expected object is built from the payload's own progress, so the comparison holds only if
  // there is no other key beside it.
  EXPECT_EQ(out[0].payload, Json({{"progress", out[0].payload["progress"]}})) << "no changed row: progress alone";
  c.cancel();
  c.push_cycle();
  EXPECT_EQ(sent(c).at(0).payload["progress"]["text"], "Stopping…");
  EXPECT_TRUE(c.wait_idle(5));
}

TEST_F(ControllerTest, AFinishedRunShowsTheDoneScreenAndARefusalLeavesIt) {
  auto o = opts();
  // This runner does not wait for a cancel, so the run reaches its end and returns a Report.
  o.runner_factory = held_runner(false);
  Controller c(host, std::nullopt, o);
  c.start();
  c.page_loaded();
  c.open_folder(folder().string());
  ASSERT_TRUE(c.wait_idle(5));
  Json done = render_of(c);
  EXPECT_EQ(done["state"], "done");
  EXPECT_EQ(done["summary"]["icon"], "check");
  EXPECT_EQ(done["summary"]["title"], "Done. 2 files checked.");
  EXPECT_TRUE(done["pro"]["has_run"].get<bool>());
  write_file(dir / "file.txt", "x");
  // The refusal leaves the done screen: the state goes back to ready so that its sentence can be
  // shown there.
  c.open_folder((dir / "file.txt").string());
  EXPECT_EQ(c.state(), "ready");
  EXPECT_EQ(c.error(), "That’s a file, not a folder. Drop the folder it’s in, or put it in a folder first.");
}

TEST_F(ControllerTest, AKeyOfTheWrongLengthFailsTheWarmUpAndIsLeftAlone) {
  // The engine cannot be built from these 31 bytes. The run waiting for it must end in ready with
  // a sentence, with no copy made, and the key file must keep its bytes instead of being replaced
  // by a new key.
  const std::string short_key(31, 'k');
  write_file(config.path() / "key.bin", short_key);
  auto o = opts();
  o.engine_factory = nullptr;  // the window's own engine of the default project
  Controller c(host, std::nullopt, o);
  c.start();
  c.page_loaded();
  c.open_folder(folder().string());
  ASSERT_TRUE(c.wait_idle(30));
  EXPECT_EQ(c.state(), "ready");
  EXPECT_EQ(c.error(), ENGINE_FAILED);
  EXPECT_EQ(tw::test::read_file(config.path() / "key.bin"), short_key);
  EXPECT_FALSE(fs::exists(dir / "case (redacted)"));
}

TEST_F(ControllerTest, FolderRefusals) {
  Controller c(host, std::nullopt, opts());
  // This folder is empty too, yet the cases below expect the home sentence for it, so the home
  // check has to come before the empty one.
  fs::create_directories(dir / "home");
  fs::create_directories(dir / "empty");
  // The links must be refused with the same sentences as their targets, which needs the path
  // resolved before it is compared.
  fs::create_symlink("/", dir / "to-root");
  fs::create_symlink(dir / "home", dir / "to-home");
  const char* old_home = std::getenv("HOME");
  // Copied into a string because setenv may invalidate the pointer that getenv returned.
  std::string saved = old_home ? old_home : "";
  ::setenv("HOME", (dir / "home").c_str(), 1);
  const std::pair<fs::path, const char*> cases[] = {
      {"/", "That’s a whole disk. Choose a folder instead."},
      {dir / "to-root", "That’s a whole disk. Choose a folder instead."},
      {dir / "home", "That’s your whole home folder. Choose a smaller folder."},
      {dir / "to-home", "That’s your whole home folder. Choose a smaller folder."},
      {dir / "empty", "That folder is empty. Choose a folder with files in it."},
  };
  for (const auto& [path, sentence] : cases) {
    c.open_folder(path.string());
    EXPECT_EQ(c.error(), sentence) << path;
    EXPECT_EQ(c.state(), "ready");
  }
  ::setenv("HOME", saved.c_str(), 1);
}

TEST_F(ControllerTest, FreeSpaceSentences) {
  // Units are powers of 1024: 1,309,715,200 / 2^30 is about 1.22, shown as 1.2 GB. One byte under
  // 2^30 still counts in megabytes and rounds up to 1024, and 10 bytes are raised to the smallest
  // figure, 1 MB.
  EXPECT_EQ(size_words(1'309'715'200), "1.2 GB");
  EXPECT_EQ(size_words(1'073'741'823), "1024 MB");
  EXPECT_EQ(size_words(524'288'000), "500 MB");
  EXPECT_EQ(size_words(10), "1 MB");
  // Free space equal to the need is enough, and an unknown amount does not refuse the folder.
  EXPECT_EQ(space_problem(SPACE_MARGIN, SPACE_MARGIN), "");
  EXPECT_EQ(space_problem(SPACE_MARGIN, std::nullopt), "");
  auto o = opts();
  // One byte under the margin already refuses. Need and free space differ by only a few bytes
  // here, so both round to 200 MB in the sentence.
  o.free_space = [](const fs::path&) { return std::optional<long long>(SPACE_MARGIN - 1); };
  Controller c(host, std::nullopt, o);
  c.open_folder(folder().string());
  EXPECT_EQ(c.error(),
            "There isn’t enough free space for the copy: it needs about 200 MB, and 200 MB is free on that disk. "
            "Free up some space, or choose a smaller folder.");
  EXPECT_EQ(c.state(), "ready");
  EXPECT_FALSE(fs::exists(dir / "case (redacted)"));
}

TEST_F(ControllerTest, Drops) {
  Controller c(host, std::nullopt, opts());
  c.start();
  fs::create_directories(dir / "other");
  // Two folders are ambiguous and neither is opened. An empty list is a drop whose paths never
  // came, which has a sentence of its own.
  c.on_dom_drop({folder().string(), (dir / "other").string()});
  EXPECT_EQ(c.error(), "Drop one folder at a time.");
  c.on_dom_drop({});
  EXPECT_EQ(c.error(), DROP_LOST);
  // The page saw a drop and no path came: the sentence follows in ready.
  c.start_over();
  c.dropped_in_page(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_EQ(c.error(), DROP_LOST);
  // A folder dropped with files opens the folder.
  write_file(dir / "loose.txt", "x");
  c.on_dom_drop({(dir / "loose.txt").string(), folder().string()});
  EXPECT_EQ(c.state(), "working");
  EXPECT_EQ(c.error(), "");
  // While working a lost drop says nothing.
  c.dropped_in_page(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_EQ(c.error(), "");
  c.cancel();
  EXPECT_TRUE(c.wait_idle(5));
}

// This process's threads, as the kernel lists them.
size_t live_threads() {
  // Linux keeps one directory entry per thread under /proc/self/task, so counting entries counts
  // threads, the calling one included.
  size_t n = 0;
  for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// This process's address space in bytes: a thread ended but never joined
// still holds its whole stack there.
long long address_space() {
  std::ifstream status("/proc/self/status");
  // The line reads like "VmSize:   12345 kB". stoll skips the blanks after the colon and stops at
  // the unit, and the factor 1024 turns the figure into bytes. Without such a line the result is
  // -1.
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmSize:", 0) == 0) return std::stoll(line.substr(7)) * 1024;
  return -1;
}

TEST_F(ControllerTest, ALongSessionOfDropsAndRunsHoldsFewThreads) {
  ControllerOptions o = opts();
  o.runner_factory = held_runner(false);
  // Long enough for the forty drops below to fall within one wait, so that they compete for the
  // same watcher.
  o.drop_wait = 0.3;
  Controller c(host, std::nullopt, o);
  c.start();
  const fs::path src = folder();
  // An ASSERT inside the lambda leaves only the lambda, so a failed run is recorded and the test
  // goes on. Removing the copy lets each run start from the same folder contents.
  auto one_run = [&] {
    c.open_folder(src.string());
    const std::string state = c.state();  // this runner does not wait: it may be done already
    ASSERT_TRUE(state == "working" || state == "done") << state << " " << c.error();
    ASSERT_TRUE(c.wait_idle(10));
    ASSERT_EQ(c.state(), "done");
    fs::remove_all(dir / "case (redacted)");
  };
  one_run();  // the warm-up has ended: only the controller's own threads are left
  const size_t before = live_threads();

  // Drops the page reports faster than their paths could come: one watcher
  // waits for the latest, and only its sentence follows.
  c.start_over();
  size_t most = 0;
  for (int i = 0; i < 40; ++i) {
    c.dropped_in_page(1);
    most = std::max(most, live_threads());
  }
  EXPECT_LE(most, before + 1);
  // Polls for up to two seconds, well past the 0.3 s the watcher waits after the latest drop.
  for (int i = 0; i < 200 && c.error().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(c.error(), DROP_LOST);

  pthread_attr_t attr;
  size_t stack = 0;
  // Reads glibc's default stack size for new threads, the unit in which the growth of the address
  // space is judged below.
  ASSERT_EQ(pthread_getattr_default_np(&attr), 0);
  pthread_attr_getstacksize(&attr, &stack);
  pthread_attr_destroy(&attr);
  const long long space = address_space();
  for (int i = 0; i < 40; ++i) {
    one_run();
    most = std::max(most, live_threads());
  }
  // The drop watcher, this run's thread and the last run's while it ends.
  EXPECT_LE(most, before + 3);
  EXPECT_LE(live_threads(), before + 2);
  // Forty runs' threads joined as they went, not forty stacks kept.
  EXPECT_LT(address_space() - space, static_cast<long long>(10 * stack));
}

TEST_F(ControllerTest, ClosingMidRunRemovesTheCopy) {
  {
    Controller c(host, std::nullopt, opts());
    c.start();
    c.open_folder(folder().string());
    // Waits up to five seconds for the copy to appear, so that shutdown() meets a run that has
    // already written something.
    for (int i = 0; i < 500 && !fs::exists(dir / "case (redacted)"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(dir / "case (redacted)"));
    // The held runner ends only through its cancel flag, so shutdown() must set it, wait for the
    // run and remove the copy before it returns.
    c.shutdown(5);
    EXPECT_FALSE(fs::exists(dir / "case (redacted)"));
  }
  EXPECT_TRUE(fs::exists(dir / "case/a.txt"));
}

TEST_F(ControllerTest, ThePageCallsOnlyItsOperations) {
  Controller c(host, std::nullopt, opts());
  c.start();
  EXPECT_EQ(c.call("page_ready", Json::array()), Json(true));
  EXPECT_EQ(c.call("check_updates", Json::array()), Json({{"ok", false}}));
  // An empty result means that the page may not call this name. Both refused names are methods the
  // tests call directly on the controller; the page can open a folder only through choose_folder,
  // where the path comes from the host and not from the page's arguments.
  EXPECT_FALSE(c.call("open_folder", Json::array({"/"})).has_value());
  EXPECT_FALSE(c.call("shutdown", Json::array()).has_value());
  host.chosen = folder().string();
  c.call("choose_folder", Json::array());
  EXPECT_EQ(c.state(), "working");
  c.call("cancel", Json::array());
  EXPECT_TRUE(c.wait_idle(5));
}

TEST(PageText, WordsForThePlatformAndAPolicyForItsOwnScriptOnly) {
  std::string linux_page = build_html(std::nullopt);
  // No opening placeholder braces may be left once the page text is filled in.
  EXPECT_EQ(linux_page.find("{{"), std::string::npos);
  EXPECT_NE(linux_page.find("Nothing leaves this computer."), std::string::npos);
  EXPECT_NE(linux_page.find(">Show in Files<"), std::string::npos);
  EXPECT_NE(linux_page.find("class=\"os-word\">computer<"), std::string::npos);
  EXPECT_EQ(linux_page.find("Mac"), std::string::npos);
  EXPECT_NE(linux_page.find("data-theme=\"auto\" data-platform=\"linux\""), std::string::npos);
  EXPECT_NE(linux_page.find("script-src 'sha256-"), std::string::npos);
  EXPECT_EQ(linux_page.find("unsafe-inline"), std::string::npos);

  // The flags are shared by the whole process, so each is reset right after the text is built;
  // otherwise later tests would get the wrong platform's words.
  platform_flags().mac = true;
  std::string mac_page = build_html("dark");
  platform_flags().mac = false;
  EXPECT_NE(mac_page.find("Nothing leaves this Mac."), std::string::npos);
  EXPECT_NE(mac_page.find("data-theme=\"dark\" data-platform=\"mac\""), std::string::npos);
  platform_flags().win = true;
  Json words = labels();
  platform_flags().win = false;
  EXPECT_EQ(words, Json({{"reveal", "Show in Explorer"}, {"os", "PC"}, {"offline", "Works offline. Nothing leaves this PC."}}));
}

}  // namespace
}  // namespace tw::ui
