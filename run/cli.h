// The program's entry and its headless command line: "--cli SRC [DST]" makes
// the redacted copy of one folder with a progress line per file, the summary
// and an optional JSON report, and exits with a documented code (0 complete,
// 1 something not redacted or the run failed, 2 wrong use).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tw {

class Registry;

// The desktop window, installed by the program (the run knows no window):
// given the start folder or none, it returns the exit code.
using WindowEntry = int (*)(const std::optional<std::string>& folder);
void set_window_entry(WindowEntry entry);
// The hand-off of a folder to a window already running, installed by the
// program: true when a window (the one of `pid`, when given) claimed it
// within `timeout` seconds.
using HandOffEntry = bool (*)(const std::string& folder, std::optional<long long> pid, double timeout);
void set_hand_off(HandOffEntry entry);

// The writer of the self-test folder, installed by the program (the run
// writes no Office packages, PDFs or pictures): given the folder named on the
// command line it writes "Client pack" into it and returns that folder; it
// raises with a short reason when it cannot, leaving nothing half written.
using SelfTestEntry = std::filesystem::path (*)(const std::filesystem::path& parent);
void set_self_test(SelfTestEntry entry);

// Routes the program's arguments (without the program name); the exit code.
int program_main(const std::vector<std::string>& argv);
// The headless command line (the arguments after "--cli"); the exit code.
// Without a registry given it reads through the process's registry, which
// the program entry fills.
int cli_main(const std::vector<std::string>& argv, Registry* registry = nullptr);

std::string program_usage();

// True when `path` (links resolved) lies in `folder` or is the folder itself;
// false when it lies elsewhere or either cannot be resolved.
bool path_inside(const std::filesystem::path& path, const std::filesystem::path& folder);
// Where the JSON report goes: beside the copy as "<copy name> report.json"
// when the wanted place lies inside the copy or the source.
std::filesystem::path json_report_path(const std::filesystem::path& wanted, const std::filesystem::path& dst,
                                       const std::filesystem::path& src);

}  // namespace tw
