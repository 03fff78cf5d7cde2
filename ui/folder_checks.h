// The tests a folder passes before the window runs it, each refusal one plain
// sentence, and the free-space test for the copy.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tw::ui {

class Job;

// Room kept free beyond the copy's estimated size.
inline constexpr long long SPACE_MARGIN = 209'715'200;

// "" when the folder may be run, else the sentence that refuses it.
std::string check_folder(const std::filesystem::path& path);
// "1.2 GB" from 1 GiB up, else whole MiB (at least 1) with halves to even.
std::string size_words(long long bytes);
// The room a job's copy needs: its files' sizes and a tenth, plus the margin.
long long space_needed(const Job& job);
// Free bytes on the disk of `folder` (its parent when it does not exist yet).
std::optional<long long> free_space(const std::filesystem::path& folder);
// "" when `free` covers `need` or could not be measured, else the sentence.
std::string space_problem(long long need, std::optional<long long> free);

}  // namespace tw::ui
