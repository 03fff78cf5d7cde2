// Redacting one file, folder, member or attachment name so that it stays a
// valid name: the extension kept, underscores and %-escapes kept, and no name
// longer than the file system takes. Shortening cuts ordinary text first and
// replaced values only as a last resort, never splits a letter from its
// accents, and marks every cut with "…".
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "run/name_plan.h"
#include "run/shared_engine.h"

namespace tw {

// The most bytes of one name (the C library already names NAME_MAX).
inline constexpr size_t MAX_NAME_BYTES = 255;
inline constexpr size_t NAME_ROOM = 15;
inline constexpr size_t NAME_MIN = 24;
inline constexpr size_t FILE_RESERVE = 16;
inline constexpr size_t DIR_RESERVE = 42;
inline constexpr std::u32string_view ELLIPSIS = U"\u2026";

using NameCounts = std::map<std::string, long long>;
using NameRecord = std::vector<NamePlanEntry>;
// Ordinary text (false) and cleaned stand-ins (true), in name order.
using Segments = std::vector<std::pair<std::u32string, bool>>;

// Bytes a name takes: the larger UTF-8 length of its NFC and NFD forms.
size_t name_bytes(std::u32string_view name);
std::pair<std::u32string, std::u32string> split_ext(std::u32string_view name, bool keep_suffix);
size_t name_limit(std::u32string_view name);

std::u32string fit_segments(Segments segments, std::u32string_view suffix, size_t limit);
std::u32string fit_name(std::u32string_view name, size_t limit = MAX_NAME_BYTES, bool keep_suffix = true);
std::u32string assemble_name(std::u32string_view stem, std::u32string_view suffix, NameRecord plan,
                             NameCounts* stats, std::optional<size_t> limit = std::nullopt);

// The redacted name; the name itself when nothing is replaced. `stats` counts
// the replaced values used per type, `record` receives the plan entries.
std::u32string redact_name_part(std::u32string_view name, SharedEngine& engine, bool keep_suffix,
                                NameCounts* stats = nullptr, NameRecord* record = nullptr);
// `current` refitted to `limit` with the same replacements, without new detection.
std::u32string reassemble_name(std::u32string_view name, bool keep_suffix, const NameRecord& record,
                               std::u32string_view current, size_t limit);

// The longest whole path the file system of `folder` takes, in bytes.
size_t path_max(const std::filesystem::path& folder);

}  // namespace tw
