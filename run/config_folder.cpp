// The configuration folder, the key files and the project folders.
#include "run/config_folder.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/errors.h"
#include "run/environment.h"

namespace fs = std::filesystem;

namespace tw {

// Works out where the program's settings live and builds the key file and project paths on top of
// that place. The environment's override wins over the platform's folder. A key is either read
// back at its exact length or generated, written to a temporary sibling and renamed into place.
// Project ids pass a strict character check before project_dir turns them into a folder name.
fs::path app_config_dir() {
  std::string dir = env::config_dir();
  if (!dir.empty()) return fs::path(dir);
#if defined(__APPLE__)
  return env::home() / "Library" / "Application Support" / APP_NAME;
#elif defined(_WIN32)
  std::string app = env::app_data();
  return (app.empty() ? env::home() / "AppData" / "Roaming" : fs::path(app)) / APP_NAME;
#else
  std::string xdg = env::xdg_config_home();
  return (xdg.empty() ? env::home() / ".config" : fs::path(xdg)) / APP_NAME;
#endif
}

std::string load_or_create_key(const fs::path& given) {
  fs::path path = given.empty() ? app_config_dir() / "key.bin" : given;
  std::error_code ec;
  // symlink_status looks at the entry itself, so a dangling link counts as present: it then fails
  // to open and raises, where a following check would start a new key and rename it over the link.
  if (fs::exists(fs::symlink_status(path, ec))) {
    if (fs::is_directory(path, ec)) throw Error("the key file " + path.string() + " is a folder");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw fs::filesystem_error("cannot read the key file", path, std::error_code(errno, std::generic_category()));
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() == KEY_BYTES) return bytes;
    throw Error("the key file " + path.string() + " is not " + std::to_string(KEY_BYTES) +
                " bytes long; it was left as it is (a new key would change every stand-in: move the file away "
                "yourself to start a new key)");
  }
  if (sodium_init() < 0) throw Error("the secure random source is not available");
  std::string key(KEY_BYTES, '\0');
  randombytes_buf(key.data(), key.size());
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  // The sibling shares the key's folder, so the rename stays on one file system and swaps the name
  // in one step.
  fs::path tmp = path;
  tmp += ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw fs::filesystem_error("cannot write the key file", tmp, std::error_code(errno, std::generic_category()));
  ::fchmod(fd, 0600);  // a leftover .tmp of another mode must not widen the key's
  ssize_t n = ::write(fd, key.data(), key.size());
  int werr = errno;
  // Only a full-length write that also reached the disk counts. The rename waits for it, because a
  // short key.bin would be refused by later runs.
  bool ok = n == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok) {
    ::unlink(tmp.c_str());
    throw fs::filesystem_error("cannot write the key file", tmp, std::error_code(werr ? werr : EIO, std::generic_category()));
  }
  fs::rename(tmp, path);
  return key;
}

bool is_project_id(std::string_view id) {
  if (id.empty() || id.size() > 64 || id[0] == '-') return false;
  // Capitals, dots, slashes and underscores all fail, so an id is a single path component:
  // "client-1" passes, "Client-1" and "../x" do not.
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

std::string project_id(std::optional<std::string_view> id) {
  if (!id || id->empty()) return DEFAULT_PROJECT;
  if (!is_project_id(*id)) throw std::invalid_argument("not a project id");
  return std::string(*id);
}

fs::path project_dir(std::optional<std::string_view> id) { return app_config_dir() / "projects" / project_id(id); }

void make_private_dir(const fs::path& dir) {
  fs::create_directories(dir);
  ::chmod(dir.c_str(), 0700);
}

}  // namespace tw
