// What the source holds and where the copy goes: the listing of the source
// tree (operating-system junk skipped and counted, links listed but never
// followed, folders that cannot be listed reported), the choice of the output
// folder (beside the source, never inside it, never over a folder that holds
// something), and the marker that tells an unfinished copy.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tw {

inline constexpr const char* UNFINISHED_NOTE = "INCOMPLETE - redaction did not finish.txt";

// The source tree, paths relative to the source folder, each list sorted by
// its lower-cased path parts so that a folder comes right before its contents.
struct SourceTree {
  std::vector<std::filesystem::path> files, folders, links;
  long long junk = 0;
  // Folders whose listing failed, with the short reason: their contents are
  // missing from the copy and the run must say so.
  std::vector<std::pair<std::filesystem::path, std::string>> unreadable;
};

SourceTree walk_source(const std::filesystem::path& src);

// True when `child` is `parent` or lies below it, part by part as written.
bool is_within(const std::filesystem::path& child, const std::filesystem::path& parent);
// `base` shortened so that it and `tag` take at most 255 bytes, then `tag`.
std::string tagged(const std::string& base, const std::string& tag);
std::filesystem::path default_dst(const std::filesystem::path& src);
// Nothing there, or an empty folder.
bool usable(const std::filesystem::path& path);
// The first usable folder among `dst` and its numbered variants.
std::filesystem::path unique_dst(const std::filesystem::path& dst);

// Resolves the source and chooses the output folder (nothing is written yet).
// Failures are tw::Error with the run's setup reasons.
std::pair<std::filesystem::path, std::filesystem::path> choose_output(
    const std::filesystem::path& src, const std::optional<std::filesystem::path>& dst);
// Creates the chosen output folder and writes the unfinished marker into it.
void create_output(const std::filesystem::path& dst);

void mark_unfinished(const std::filesystem::path& dst);
void clear_unfinished(const std::filesystem::path& dst);

// "~" at the start of a path is the home folder.
std::filesystem::path expand_user(const std::string& path);

}  // namespace tw
