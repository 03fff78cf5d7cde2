// Bookmarks for the worker inside the App Sandbox and the system-log writer.
// The system's security-scoped bookmarks are a macOS facility; elsewhere only
// the fake layer can open anything, and the system layer reports that it is
// not available.
#include "run/sandbox.h"

#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <system_error>

#include "run/dispatch.h"
#include "run/environment.h"

namespace fs = std::filesystem;

namespace tw::sandbox {
namespace {

// Where security-scoped bookmarks do not exist.
class SystemBookmarks : public Bookmarks {
 public:
  std::string create(const fs::path&) override { throw std::system_error(ENOTSUP, std::generic_category(), "bookmark not created"); }
  std::pair<fs::path, std::function<void()>> open(const std::string&) override {
    throw std::system_error(ENOTSUP, std::generic_category(), "bookmark not resolved");
  }
};

std::mutex LOCK;
std::unique_ptr<Bookmarks> LAYER;
std::vector<std::function<void()>> OPENED;  // kept until the process ends

std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.find('\0'));
  return out;
}

std::optional<std::string> unbase64(const std::string& text) {
  std::string out(text.size(), '\0');
  size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(len);
  return out;
}

}  // namespace

std::string FakeBookmarks::create(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) throw std::system_error(ENOENT, std::generic_category(), "no such path");
  return "fake:" + path.string();
}

std::pair<fs::path, std::function<void()>> FakeBookmarks::open(const std::string& data) {
  if (data.rfind("fake:", 0) != 0) throw std::system_error(EINVAL, std::generic_category(), "not a fake bookmark");
  fs::path path = data.substr(5);
  std::string log_file = env::bookmarks_log();
  if (!log_file.empty()) {
    std::ofstream out(log_file, std::ios::binary | std::ios::app);
    out << ::getpid() << "\t" << path.string() << "\n";
  }
  return {path, [] {}};
}

bool active() { return env::sandboxed(); }

Bookmarks& backend() {
  std::lock_guard g(LOCK);
  if (!LAYER) {
    if (env::bookmarks_layer() == "fake") LAYER = std::make_unique<FakeBookmarks>();
    else LAYER = std::make_unique<SystemBookmarks>();
  }
  return *LAYER;
}

void set_backend(std::unique_ptr<Bookmarks> layer) {
  std::lock_guard g(LOCK);
  LAYER = std::move(layer);
}

std::optional<nlohmann::ordered_json> make(const std::vector<std::pair<std::string, fs::path>>& paths) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const auto& [name, path] : paths) {
    try {
      out[name] = base64(backend().create(path));
    } catch (const std::exception& e) {
      log("bookmarks: not made (" + error_kind(e) + ")");
      return std::nullopt;
    }
  }
  return out;
}

std::vector<fs::path> open_all(const nlohmann::ordered_json& bookmarks) {
  std::vector<fs::path> opened;
  if (!bookmarks.is_object()) return opened;
  for (const auto& [name, text] : bookmarks.items()) {
    try {
      auto bytes = text.is_string() ? unbase64(text.get<std::string>()) : std::nullopt;
      if (!bytes) throw std::invalid_argument("not Base64");
      auto [path, stop] = backend().open(*bytes);
      {
        std::lock_guard g(LOCK);
        OPENED.push_back(std::move(stop));
      }
      opened.push_back(path);
    } catch (const std::exception& e) {
      std::cerr << "worker: bookmark '" << name << "' not opened (" << error_kind(e) << ")\n";
    }
  }
  if (!bookmarks.empty())
    std::cerr << "worker " << ::getpid() << ": " << opened.size() << " of " << bookmarks.size()
              << " folder bookmarks opened\n";
  return opened;
}

void log(const std::string& msg) {
  // Only macOS has the system log meant here, and this build has no macOS
  // platform layer: nothing is written anywhere else.
  (void)msg;
}

}  // namespace tw::sandbox
