// A second launch hands its folder to the window already running. Each window
// registers itself ("{pid}.json") in a private instances folder and polls an
// inbox folder of its own; a launch drops a request file into the inbox of the
// newest live window and waits until the window claims it by renaming it.
// Only plain files: no socket, no network, and nothing heavy is loaded on this
// road, so a second launch ends quickly. The folders are private (0700):
// whoever can write there makes the window run a folder.
#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tw::ui {

inline constexpr double POLL_SECONDS = 0.25;
// How long a launch waits for a window, and with --instance-pid.
inline constexpr double HAND_OFF_WAIT = 3.0;
inline constexpr double INSTANCE_PID_WAIT = 10.0;

// "Tarnwick" in the XDG configuration home; unlike the configuration folder
// it never follows TW_CONFIG_DIR.
std::filesystem::path app_support_dir();
// "instances" in `base`, else in the application-support folder.
std::filesystem::path instances_dir(const std::optional<std::filesystem::path>& base = std::nullopt);

// Whether a process lives; asking never harms it.
enum class Liveness { dead, alive, unknown };
Liveness pid_alive(long long pid);

// The window's side: registers in start(), polls on "tw-inbox" every 0.25 s
// and hands each claimed folder to `on_open`.
class Inbox {
 public:
  using OnOpen = std::function<void(const std::string& folder)>;
  explicit Inbox(OnOpen on_open, std::optional<std::filesystem::path> base = std::nullopt);
  ~Inbox();
  Inbox(const Inbox&) = delete;
  Inbox& operator=(const Inbox&) = delete;

  // Registers this window and starts polling; false (and no polling) when a
  // folder or the registration cannot be made, or the instances folder is
  // not this user's own.
  bool start();
  // Ends polling and removes the registration first, so no new request
  // arrives; a request already waiting stays for its sender, which withdraws
  // it when its wait ends and opens a window of its own. The inbox goes once
  // it is empty.
  void stop();
  // Claims and delivers the waiting requests, oldest first; how many folders
  // were delivered.
  int poll_once();

  const std::filesystem::path& box() const { return box_; }
  const std::filesystem::path& registration() const { return reg_; }

 private:
  void prune();

  OnOpen on_open_;
  std::filesystem::path root_, box_, reg_;
  long long pid_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool running_ = false;
  std::thread poller_;
};

// Hands `folder` to the newest live window (or to the window of `pid`),
// waiting up to `timeout` seconds for each in turn; true when one claimed
// it. A folder whose path is not valid UTF-8 is never handed off.
bool hand_off(const std::string& folder, std::optional<long long> pid = std::nullopt, double timeout = 6.0,
              const std::optional<std::filesystem::path>& base = std::nullopt);

}  // namespace tw::ui
