// Projects: named bundles of run settings, a key of their own (so their
// stand-ins differ from every other project's) and a private record of
// stand-ins, kept in projects/<id>/ of the configuration folder. The default
// project uses the configuration folder's key.bin. Nothing is cached: every
// call reads and writes the files.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "run/config_folder.h"
#include "run/run_options.h"

namespace tw {

inline constexpr const char* DEFAULT_NAME = "General";

struct ProjectEntry {
  std::string id, name;
  bool operator==(const ProjectEntry&) const = default;
};
// The default project first, then every valid project folder holding a
// project.json, by case-folded name, then id.
std::vector<ProjectEntry> list_projects();
// Makes the private folder, project.json and the project's key; the new id.
std::string create_project(std::string_view name);
void rename_project(std::optional<std::string_view> id, std::string_view name);
// Removes the folder with its key, settings and record (the default project
// cannot be deleted).
void delete_project(std::optional<std::string_view> id);
// The project's 32-byte key, created on first use.
std::string project_key(std::optional<std::string_view> id);
// A fresh key and an empty record: runs from then on make other stand-ins.
// A key that cannot be written leaves the old one in place.
void reset_stand_ins(std::optional<std::string_view> id);

// The project's options. Unreadable files count as empty, bad rules are
// skipped, bad settings give the defaults with the rules kept.
RunOptions load_options(std::optional<std::string_view> id);
void save_options(std::optional<std::string_view> id, const RunOptions& options);

// Private files of the configuration folder, shared with the record.
namespace detail {
// Written whole through a 0600 ".tmp" sibling renamed over the target.
void write_private_json(const std::filesystem::path& path, const nlohmann::ordered_json& value);
// The object in the file; anything else (missing, unreadable, not JSON, not
// an object) reads as an empty object.
nlohmann::ordered_json read_json_object(const std::filesystem::path& path);
}  // namespace detail

}  // namespace tw
