// The self-update logic over injected facts: every reason to stay off, the
// relaunch gate during a run, the menu item and checks; and this build's
// platform pieces (the platforms' words, the write test, reveal).
#include "ui/updater.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <thread>

#include "tests/run/helpers.h"
#include "ui/platform.h"

namespace fs = std::filesystem;
using tw::test::Scratch;

namespace tw::ui::kit {
namespace {

std::string good_key() {
  unsigned char key[32] = {7};
  // The length macro counts the closing zero byte, so the buffer can be returned as a C string.
  // The 32 key bytes become 44 characters of base64.
  char b64[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, key, sizeof key, sodium_base64_VARIANT_ORIGINAL);
  return b64;
}

UpdateFacts facts(bool mac, bool packaged, std::map<std::string, std::string> env, bool framework,
                  std::map<std::string, std::string> plist) {
  UpdateFacts f;
  f.mac = mac;
  f.packaged = packaged;
  // The lambdas hold their own copies of the maps, since the facts outlive this function's
  // arguments. A name that is absent reads as an empty string, the same as one set to nothing.
  f.getenv = [env](const std::string& k) { return env.count(k) ? env.at(k) : ""; };
  f.framework_present = [framework] { return framework; };
  f.bundle_value = [plist](const std::string& k) { return plist.count(k) ? plist.at(k) : ""; };
  return f;
}

// Each case clears the hurdles before its own reason and, in the early rows, still fails later
// ones, so a changed order of checks shows up as a different reason.
TEST(Updater, EachReasonToStayOffInOrder) {
  const std::map<std::string, std::string> full = {{"SUFeedURL", "https://example.org/feed.xml"},
                                                   {"SUPublicEDKey", good_key()}};
  // A TW_NO_UPDATES of one space already counts as set. "AAAA" is valid base64 but decodes to only
  // 3 bytes, so it is refused with the same words as text that is not base64. An empty reason
  // means updates are on.
  const struct {
    UpdateFacts f;
    std::string reason;
  } CASES[] = {
      {facts(false, false, {{"TW_NO_UPDATES", "1"}}, false, {}), "not macOS"},
      {facts(true, false, {{"TW_NO_UPDATES", "1"}}, false, {}), "not a packaged app"},
      {facts(true, true, {{"TW_NO_UPDATES", " "}}, false, {}), "TW_NO_UPDATES is set"},
      {facts(true, true, {}, false, full), "Sparkle.framework is not in the app"},
      {facts(true, true, {}, true, {}), "Info.plist has no SUFeedURL"},
      {facts(true, true, {}, true, {{"SUFeedURL", "https://example.org/feed.xml"}}), "Info.plist has no SUPublicEDKey"},
      {facts(true, true, {}, true, {{"SUFeedURL", "https://x"}, {"SUPublicEDKey", "not base64!"}}),
       "SUPublicEDKey is not a 32-byte key"},
      {facts(true, true, {}, true, {{"SUFeedURL", "https://x"}, {"SUPublicEDKey", "AAAA"}}),
       "SUPublicEDKey is not a 32-byte key"},
      {facts(true, true, {}, true, full), ""},
  };
  for (const auto& c : CASES) EXPECT_EQ(why_off(c.f, "TW_NO_UPDATES"), c.reason);
  EXPECT_EQ(tw::ui::updates_why_off(), "not macOS");
}

// The main thread's queue, run by the test.
struct MainThread {
  // Blocks can be queued from another thread while the test drains the queue, so both sides take
  // this lock.
  std::mutex m;
  std::deque<Block> queued;
  MainQueue queue() {
    // The returned function keeps a pointer to this object, so a MainThread must outlive the gates
    // and updaters given its queue. The tests declare it first for that reason.
    return [this](Block b) {
      std::lock_guard g(m);
      queued.push_back(std::move(b));
    };
  }
  int run() {
    std::deque<Block> now;
    {
      std::lock_guard g(m);
      // The blocks are taken out under the lock and run after it is released. A block that queues
      // another therefore cannot deadlock, and the new one waits for the next run().
      now.swap(queued);
    }
    for (auto& b : now) b();
    return static_cast<int>(now.size());
  }
};

TEST(RelaunchGate, HoldsDuringARunAndReleasesOnTheMainThreadAfter) {
  MainThread main;
  std::atomic<bool> busy{false};
  RelaunchGate gate([&] { return busy.load(); }, main.queue(), 0.05);
  int relaunched = 0;
  // False tells the caller to go ahead itself, and the gate keeps nothing. True means the gate has
  // taken the block and will queue it later.
  EXPECT_FALSE(gate.postpone([&] { relaunched = 1; })) << "no run: relaunch now";
  EXPECT_FALSE(gate.postpone(nullptr));

  busy = true;
  EXPECT_TRUE(gate.postpone([&] { relaunched = 1; }));
  EXPECT_TRUE(gate.postpone([&] { relaunched = 2; })) << "a second ask replaces the held block";
  // This leaves the gate time to let go too early. It must still be waiting with nothing queued,
  // because busy has stayed true.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(gate.waiting());
  EXPECT_EQ(main.run(), 0);
  busy = false;
  // The gate notices the end of the run in its own time, so the test polls for up to 200 x 10 ms =
  // 2 seconds instead of expecting it at once.
  for (int i = 0; i < 200 && gate.waiting(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(gate.waiting());
  // The block runs only when the test drains the queue, which shows the gate does not call it from
  // its own thread. The loop allows for the block arriving a little after waiting() turns false.
  for (int i = 0; i < 200 && main.run() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(relaunched, 2);

  RelaunchGate broken([]() -> bool { throw std::runtime_error("x"); }, main.queue());
  EXPECT_FALSE(broken.postpone([] {})) << "a failing busy test never holds an update back";
}

TEST(Updater, StartMenuAndChecks) {
  MainThread main;
  // The updaters read this by reference, so flipping it makes the same thread pass for another
  // one.
  bool on_main = true;
  std::optional<std::vector<std::string>> menu = std::vector<std::string>{"About Tarnwick", "Quit Tarnwick"};
  int checks = 0, starts = 0;
  // All three updaters share the queue, menu and counters, so starts and checks add up across
  // them. framework_ok is captured by value because it is gone once make returns.
  auto make = [&](UpdateFacts f, bool framework_ok) {
    return Updater(
        std::move(f), main.queue(), [&] { return on_main; },
        [&, framework_ok](RelaunchGate&) {
          ++starts;
          return framework_ok;
        },
        AppMenu{[&] { return menu; }, [&](size_t i, const std::string& t) { menu->insert(menu->begin() + i, t); }},
        [&] { ++checks; });
  };
  const std::map<std::string, std::string> plist = {{"SUFeedURL", "https://x"}, {"SUPublicEDKey", good_key()}};

  // Only the platform is wrong here. With updates off, start() must return before it reaches the
  // framework callback, so starts stays 0.
  Updater off = make(facts(false, true, {}, true, plist), true);
  EXPECT_FALSE(off.start([] { return false; }));
  EXPECT_FALSE(off.install_menu());
  EXPECT_FALSE(off.check_now());
  EXPECT_EQ(starts, 0);

  Updater failing = make(facts(true, true, {}, true, plist), false);
  EXPECT_FALSE(failing.start([] { return false; }));
  EXPECT_FALSE(failing.running());

  Updater on = make(facts(true, true, {}, true, plist), true);
  on_main = false;
  // The thread check comes before the framework is started: the count of 2 below is one for the
  // failing updater and one for this one, with nothing added by this call or by the repeated
  // start.
  EXPECT_THROW(on.start([] { return false; }), std::logic_error);
  on_main = true;
  EXPECT_TRUE(on.start([] { return false; }));
  EXPECT_TRUE(on.start([] { return false; }));
  EXPECT_EQ(starts, 2) << "started once";
  EXPECT_TRUE(on.install_menu());
  // Installing twice succeeds but adds a single item, placed second, between About and Quit.
  EXPECT_TRUE(on.install_menu());
  EXPECT_EQ(*menu, (std::vector<std::string>{"About Tarnwick", MENU_TITLE, "Quit Tarnwick"}));
  on_main = false;
  // Off the main thread the check is only queued, so the counter moves when the queue is run and
  // not before.
  EXPECT_TRUE(on.check_now());
  EXPECT_EQ(checks, 0);
  EXPECT_EQ(main.run(), 1);
  EXPECT_EQ(checks, 1);
  // The menu is looked up again on each install, so an earlier success does not hide that it is
  // now gone.
  menu = std::nullopt;
  on_main = true;
  EXPECT_FALSE(on.install_menu()) << "no application menu";
}

}  // namespace
}  // namespace tw::ui::kit

namespace tw::ui {
namespace {

TEST(Platform, WordsOfEachPlatformAndTheLinuxAnswers) {
  const struct {
    bool mac, win;
    std::string reveal, os, offline;
  } CASES[] = {
      {true, false, "Show in Finder", "Mac", "Works offline. Nothing leaves this Mac."},
      {false, true, "Show in Explorer", "PC", "Works offline. Nothing leaves this PC."},
      {false, false, "Show in Files", "computer", "Works offline. Nothing leaves this computer."},
  };
  // The flags are shared by the whole process, so they are copied here and put back after the
  // loop. The loop uses EXPECT, which lets the restore happen even when a case fails.
  const PlatformFlags saved = platform_flags();
  for (const auto& c : CASES) {
    platform_flags() = {c.mac, c.win};
    EXPECT_EQ(labels(), (Json{{"reveal", c.reveal}, {"os", c.os}, {"offline", c.offline}}));
  }
  platform_flags() = saved;
  EXPECT_FALSE(copy_to_clipboard("text")) << "the page keeps the text selectable instead";
}

TEST(Platform, WriteTestAndRevealOfTheParentFolder) {
  Scratch dir;
  fs::create_directories(dir / "ro");
  fs::create_directories(dir / "rw");
  ::chmod((dir / "ro").c_str(), 0555);
  EXPECT_TRUE(can_write_in(dir / "rw"));
  if (::geteuid() != 0) EXPECT_FALSE(can_write_in(dir / "ro"));  // root may write anywhere

  // A recording xdg-open first on PATH. It writes beside the file and renames it, so the wait below never
  // reads a file the shell has created but not yet written.
  const fs::path bin = dir / "bin", got = dir / "got.txt";
  tw::test::write_file(bin / "xdg-open", "#!/bin/sh\nprintf %s \"$1\" > '" + got.string() + ".part' && mv '" +
                                             got.string() + ".part' '" + got.string() + "'\n");
  ::chmod((bin / "xdg-open").c_str(), 0755);
  // The old PATH is copied into a string first, because setenv may invalidate the pointer getenv
  // returned.
  const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin.string() + ":" + saved).c_str(), 1);
  // The target is never created, yet reveal succeeds, and the script must receive its parent
  // folder.
  EXPECT_TRUE(reveal(dir / "case (redacted)"));
  ::setenv("PATH", saved.c_str(), 1);
  // reveal may return before the script has written its file, so the test waits up to 500 x 10 ms
  // = 5 seconds for it.
  for (int i = 0; i < 500 && !fs::exists(got); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(tw::test::read_file(got), dir.path().string());
  ::chmod((dir / "ro").c_str(), 0755);
}

}  // namespace
}  // namespace tw::ui
