// The maker's self-update glue as plain logic: whether a process may run the
// update framework at all (and the first reason it may not), the gate that
// holds the framework's relaunch while a run goes, and the menu item and
// checks, all over injected facts (platform, bundle, environment, the main
// thread's queue and the framework itself). Only a packaged macOS program has
// the framework; everywhere else the updater stays off with its reason. The
// program never fetches, unpacks or runs an update itself: the framework
// does, and only against the bundle's public key and the code signature.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tw::ui::kit {

inline constexpr const char* FRAMEWORK = "Sparkle.framework";
inline constexpr const char* MENU_TITLE = "Check for Updates…";
inline constexpr double WAIT_POLL = 0.5;

// What the process is and holds, asked when needed.
struct UpdateFacts {
  bool mac = false;
  bool packaged = false;
  std::function<std::string(const std::string&)> getenv;  // "" when unset
  std::function<bool()> framework_present;
  std::function<std::string(const std::string&)> bundle_value;  // trimmed, "" when missing
};

// "" when the updater may run, else the first reason: "not macOS", "not a
// packaged app", "{variable} is set", "Sparkle.framework is not in the app",
// "Info.plist has no {key}", "SUPublicEDKey is not a 32-byte key".
std::string why_off(const UpdateFacts& facts, std::string_view no_updates_env = "NO_UPDATES");

using Block = std::function<void()>;
using MainQueue = std::function<void(Block)>;

// Holds the framework's relaunch while `busy` answers true (a failing busy
// counts as false, so a broken test never holds an update for ever); the
// block then runs on the main thread. A second ask replaces the held block.
class RelaunchGate {
 public:
  RelaunchGate(std::function<bool()> busy, MainQueue call_on_main, double poll = WAIT_POLL);
  ~RelaunchGate();
  // True when the relaunch waits; false: relaunch now.
  bool postpone(Block block);
  bool waiting();

 private:
  bool busy_now();
  void wait_then_release();

  std::function<bool()> busy_;
  MainQueue call_on_main_;
  double poll_;
  std::mutex mutex_;
  std::optional<Block> held_;
  std::thread waiter_;
};

// The application menu as the menu logic sees it: its items' titles, or none
// when there is no main menu or application menu.
struct AppMenu {
  std::function<std::optional<std::vector<std::string>>()> titles;
  std::function<void(size_t index, const std::string& title)> insert;
};

// The framework: starts with the gate as its relaunch delegate; false on a
// failure (the window then runs without updates).
using StartFramework = std::function<bool(RelaunchGate& gate)>;

class Updater {
 public:
  Updater(UpdateFacts facts, MainQueue call_on_main, std::function<bool()> on_main_thread, StartFramework framework,
          AppMenu menu, std::function<void()> check);
  // Main thread only, before the GUI loop; false while off.
  bool start(std::function<bool()> busy, std::string_view no_updates_env = "NO_UPDATES");
  bool running() const { return gate_ != nullptr; }
  // "Check for Updates…" once, right after the about item.
  bool install_menu();
  // A check the user asked for, with the framework's own windows.
  bool check_now();
  RelaunchGate* gate() { return gate_.get(); }

 private:
  bool add_menu_item();

  UpdateFacts facts_;
  MainQueue call_on_main_;
  std::function<bool()> on_main_thread_;
  StartFramework framework_;
  AppMenu menu_;
  std::function<void()> check_;
  std::unique_ptr<RelaunchGate> gate_;
};

}  // namespace tw::ui::kit
