// The platform touches for a Linux desktop, with the other platforms' words.
#include "ui/platform.h"

#include <gio/gio.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>

#include "run/environment.h"

extern char** environ;

namespace tw::ui {

PlatformFlags& platform_flags() {
  static PlatformFlags flags;
  return flags;
}

std::string device_word() {
  const auto& f = platform_flags();
  return f.mac ? "Mac" : f.win ? "PC" : "computer";
}

std::string platform_name() {
  const auto& f = platform_flags();
  return f.mac ? "mac" : f.win ? "win" : "linux";
}

Json labels() {
  const auto& f = platform_flags();
  Json l = Json::object();
  l["reveal"] = f.mac ? "Show in Finder" : f.win ? "Show in Explorer" : "Show in Files";
  l["os"] = device_word() == "computer" ? "computer" : device_word();
  l["offline"] = "Works offline. Nothing leaves this " + device_word() + ".";
  return l;
}

std::optional<std::string> requested_appearance() {
  std::string a = env::appearance();
  if (a == "light" || a == "dark") return a;
  return std::nullopt;
}

bool os_is_dark() { return false; }

std::string background_hex(bool dark) { return dark ? "#1E1E1F" : "#F6F6F7"; }

bool can_write_in(const std::filesystem::path& folder) { return ::access(folder.c_str(), W_OK | X_OK) == 0; }

bool reveal(const std::filesystem::path& path) {
  std::string parent = path.parent_path().string();
  char* argv[] = {const_cast<char*>("xdg-open"), parent.data(), nullptr};
  // The browser is started from a short-lived child, so no zombie waits for
  // this process to reap it and the window never waits for the browser.
  pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    pid_t opener = 0;
    int rc = ::posix_spawnp(&opener, "xdg-open", nullptr, nullptr, argv, environ);
    ::_exit(rc == 0 ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool open_url(const std::string& url) {
  GError* error = nullptr;
  const bool ok = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
  if (error) {
    if (env::ui_debug()) std::cerr << "[tw-ui] no program took the link: " << error->message << std::endl;
    g_error_free(error);
  }
  return ok;
}

bool copy_to_clipboard(const std::string&) {
  if (env::ui_debug()) std::cerr << "[tw-ui] copy: this desktop's clipboard is left to the page" << std::endl;
  return false;
}

}  // namespace tw::ui
