// The per-user configuration folder, the key files in it and the project
// folders under projects/. The engine, the projects and the record of
// stand-ins all find their files through here.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tw {

inline constexpr const char* APP_NAME = "Tarnwick";
inline constexpr size_t KEY_BYTES = 32;

// The per-user configuration folder (not created here): TW_CONFIG_DIR when set
// and not empty, else the platform's place for application settings.
std::filesystem::path app_config_dir();

// The 32 key bytes stored at `path` (default: key.bin in the configuration
// folder). A missing file gets a fresh key from the system's secure random
// source, written mode 0600 through a ".tmp" sibling and renamed in place. A
// file of any other length is refused with a tw::Error and left untouched:
// replacing it would silently change every stand-in the user has made so far.
std::string load_or_create_key(const std::filesystem::path& path = {});

inline constexpr const char* DEFAULT_PROJECT = "default";

// A project id that names no project folder.
class ProjectNotFound : public std::runtime_error {
 public:
  explicit ProjectNotFound(const std::string& id) : std::runtime_error("no project " + id), id(id) {}
  std::string id;
};

// 1 to 64 of a-z, 0-9 and "-", the first not "-".
bool is_project_id(std::string_view id);
// The id a caller means: none or empty is the default project; an invalid
// id fails with std::invalid_argument("not a project id").
std::string project_id(std::optional<std::string_view> id);
// projects/<id> in the configuration folder (not created).
std::filesystem::path project_dir(std::optional<std::string_view> id);

// Makes the folder with its parents and sets it to 0700 (a failure to set
// the mode is ignored).
void make_private_dir(const std::filesystem::path& dir);

}  // namespace tw
