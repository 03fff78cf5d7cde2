// The resume duties of a run: the supervisor hands a fresh worker a payload of
// the files already done, those that failed and those to read alone first;
// the folder run applies it to its planned jobs here.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <vector>

#include "formats/contract/file_stats.h"
#include "run/dispatch.h"

namespace tw {

inline constexpr const char* STOPPED_REASON = "not written: the run stopped unexpectedly";

// The paths reading `src` into its planned output `out` may have left, other
// jobs' planned outputs (`planned`) spared.
std::vector<std::filesystem::path> leftovers(const std::filesystem::path& out, const std::filesystem::path& src,
                                             const std::set<std::filesystem::path>& planned);

// The resume payload applied to the planned jobs: files already done take
// their records, failed files get error records, suspects ("first") are read
// alone before the rest; leftovers of failed files and suspects are removed.
struct ResumedJobs {
  std::vector<std::optional<FileStats>> given;  // per job: its record, or none to read
  std::vector<size_t> first;                    // jobs to read alone first, in plan order
};
ResumedJobs resumed_jobs(const std::vector<Job>& jobs, const Json& resume);

}  // namespace tw
