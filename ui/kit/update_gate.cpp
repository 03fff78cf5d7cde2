// The self-update logic over injected facts: reasons to stay off, the
// relaunch gate, the menu item and checks.
#include "ui/kit/update_gate.h"

#include <sodium.h>

#include <chrono>
#include <stdexcept>

namespace tw::ui::kit {

namespace {

constexpr const char* PLIST_KEYS[] = {"SUFeedURL", "SUPublicEDKey"};

bool is_ed25519_key(const std::string& text) {
  unsigned char key[64];
  size_t len = 0;
  if (sodium_init() < 0) return false;
  if (sodium_base642bin(key, sizeof key, text.data(), text.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return false;
  return len == 32;
}

}  // namespace

std::string why_off(const UpdateFacts& f, std::string_view no_updates_env) {
  if (!f.mac) return "not macOS";
  if (!f.packaged) return "not a packaged app";
  const std::string var(no_updates_env);
  if (f.getenv && !f.getenv(var).empty()) return var + " is set";
  if (!f.framework_present || !f.framework_present()) return std::string(FRAMEWORK) + " is not in the app";
  for (const char* key : PLIST_KEYS)
    if (!f.bundle_value || f.bundle_value(key).empty()) return std::string("Info.plist has no ") + key;
  // Updates are checked against this key; one that is not a key would leave
  // the framework nothing to check them with.
  if (!is_ed25519_key(f.bundle_value("SUPublicEDKey"))) return "SUPublicEDKey is not a 32-byte key";
  return "";
}

RelaunchGate::RelaunchGate(std::function<bool()> busy, MainQueue call_on_main, double poll)
    : busy_(std::move(busy)), call_on_main_(std::move(call_on_main)), poll_(poll) {}

RelaunchGate::~RelaunchGate() {
  if (waiter_.joinable()) waiter_.join();
}

bool RelaunchGate::busy_now() {
  try {
    return busy_ && busy_();
  } catch (...) {
    return false;
  }
}

bool RelaunchGate::postpone(Block block) {
  if (!block || !busy_now()) return false;
  std::lock_guard g(mutex_);
  if (held_) {
    held_ = std::move(block);  // the framework's newer ask replaces the older
    return true;
  }
  held_ = std::move(block);
  if (waiter_.joinable()) waiter_.join();  // the last waiter has handed its block over
  waiter_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "sparkle-relaunch-wait");
    wait_then_release();
  });
  return true;
}

void RelaunchGate::wait_then_release() {
  while (busy_now()) std::this_thread::sleep_for(std::chrono::duration<double>(poll_));
  std::optional<Block> block;
  {
    std::lock_guard g(mutex_);
    block.swap(held_);
  }
  if (block) call_on_main_(std::move(*block));
}

bool RelaunchGate::waiting() {
  std::lock_guard g(mutex_);
  return held_.has_value();
}

Updater::Updater(UpdateFacts facts, MainQueue call_on_main, std::function<bool()> on_main_thread,
                 StartFramework framework, AppMenu menu, std::function<void()> check)
    : facts_(std::move(facts)),
      call_on_main_(std::move(call_on_main)),
      on_main_thread_(std::move(on_main_thread)),
      framework_(std::move(framework)),
      menu_(std::move(menu)),
      check_(std::move(check)) {}

bool Updater::start(std::function<bool()> busy, std::string_view no_updates_env) {
  if (gate_) return true;
  if (!why_off(facts_, no_updates_env).empty()) return false;
  if (!on_main_thread_()) throw std::logic_error("the updater must start on the main thread");
  auto gate = std::make_unique<RelaunchGate>(std::move(busy), call_on_main_);
  bool started = false;
  try {
    started = framework_ && framework_(*gate);
  } catch (...) {
    started = false;
  }
  if (started) gate_ = std::move(gate);
  return started;
}

bool Updater::add_menu_item() {
  auto titles = menu_.titles ? menu_.titles() : std::nullopt;
  if (!titles) return false;
  for (const auto& t : *titles)
    if (t == MENU_TITLE) return true;
  menu_.insert(titles->empty() ? 0 : 1, MENU_TITLE);
  return true;
}

bool Updater::install_menu() {
  if (!gate_) return false;
  if (on_main_thread_()) return add_menu_item();
  call_on_main_([this] { add_menu_item(); });
  return true;
}

bool Updater::check_now() {
  if (!gate_) return false;
  if (on_main_thread_()) check_();
  else call_on_main_(check_);
  return true;
}

}  // namespace tw::ui::kit
