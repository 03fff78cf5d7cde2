// The audit report a run writes beside the copy when asked: a CSV table of the
// stand-ins each file of the copy holds, with their entity types and counts.
// The dispatch makes each file's rows (stored in `extra` "standins") right
// after the file is written; the run writes the table at its end.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "run/results.h"

namespace tw {

inline constexpr const char* REPORT_NAME = "redaction-report";

// (entity type, stand-in, times made while the file was read), in the order first made.
using StandinTally = std::vector<std::tuple<std::string, std::u32string, long long>>;

// The audit rows of one file: [type, stand-in, count] sorted by type and
// stand-in, then ["COVERED", "[box]", boxes] for a file with covered areas.
// Counts are left empty in the "blocks" style.
Json standin_rows(const StandinTally& tally, const FileStats& stats, bool blocks_style = false);

// One CSV field; a value a spreadsheet would run as a formula gets a leading
// apostrophe.
std::string csv_cell(const std::string& value);

// Writes "redaction-report.csv" (or " 2", " 3" ...) beside the copy, never
// replacing a file; inside the copy when `sandboxed` and the place beside it
// fails. The path written, or none.
std::optional<std::filesystem::path> write_report_csv(const Report& report, bool sandboxed = false);

}  // namespace tw
