// The hand-over of folder access to a worker inside the macOS App Sandbox: the
// calling process makes a bookmark of each folder, the worker opens them
// before it reads anything. Also the program's one system-log line writer.
// Only the stand-in layer that holds the path itself exists on this platform
// (selected with TW_BOOKMARKS=fake; TW_SANDBOX=1 makes a process act sandboxed).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tw::sandbox {

// A bookmark layer. Both operations throw std::system_error on failure.
class Bookmarks {
 public:
  virtual ~Bookmarks() = default;
  virtual std::string create(const std::filesystem::path& path) = 0;
  // The resolved path and the operation that ends the access.
  virtual std::pair<std::filesystem::path, std::function<void()>> open(const std::string& data) = 0;
};

// A bookmark that holds the path itself, for tests without a sandbox.
class FakeBookmarks : public Bookmarks {
 public:
  std::string create(const std::filesystem::path& path) override;
  std::pair<std::filesystem::path, std::function<void()>> open(const std::string& data) override;
};

// True inside the App Sandbox (TW_SANDBOX "1", or macOS with APP_SANDBOX_CONTAINER_ID).
bool active();
// name -> Base64 bookmark of each path in order; none when any cannot be made.
std::optional<nlohmann::ordered_json> make(const std::vector<std::pair<std::string, std::filesystem::path>>& paths);
// Opens each bookmark (a failure is logged and skipped); the paths opened.
// Access lasts until the process ends.
std::vector<std::filesystem::path> open_all(const nlohmann::ordered_json& bookmarks);
// One line in the system log, only inside the sandbox on macOS.
void log(const std::string& msg);

// The layer in use, chosen once from TW_BOOKMARKS; set_backend(nullptr) makes
// the next use choose again.
Bookmarks& backend();
void set_backend(std::unique_ptr<Bookmarks> layer);

}  // namespace tw::sandbox
