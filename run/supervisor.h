// The supervised run: the folder run with every file read in a separate worker
// process, so that a native crash or a hang while one file is read costs that
// file only. The supervisor judges the worker's events against time limits,
// blames the file at fault, and lets a fresh worker go on where the dead one
// stopped.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "run/dispatch.h"
#include "run/engine.h"
#include "formats/contract/liveness.h"
#include "run/pipeline.h"
#include "run/results.h"

namespace tw {

inline constexpr double FILE_TIMEOUT_BASE = 900.0;
inline constexpr double FILE_TIMEOUT_PER_MB = 60.0;
inline constexpr double FILE_TIMEOUT_MAX = 14'400.0;
inline constexpr double STALL_BASE = 240.0;
inline constexpr double STALL_PER_MB = 6.0;
inline constexpr double LIVE_EVERY = 5.0;
inline constexpr double TURN_GAP = 10.0;
inline constexpr double IDLE_TIMEOUT = 3'600.0;
inline constexpr int MAX_RESTARTS = 64;
inline constexpr const char* CRASH_REASON = "reading it stopped the program, so it was left out";
inline constexpr const char* TIMEOUT_REASON = "reading it took far too long, so it was left out";
inline constexpr const char* ENGINE_STOPPED = "the redaction engine stopped unexpectedly";

// The folder run through a worker process. Falls back to the run in this
// process when TW_ISOLATE is "0", the engine has no key, no bookmarks can be
// made inside the App Sandbox, or no worker can run here. `settings.registry`
// serves only a run in this process (a worker uses its own program's).
// Raises the run's error, ENGINE_STOPPED when the supervisor gives up before
// any plan, and whatever the progress callback raises (the copy then keeps
// its unfinished marker).
Report run_isolated(const std::filesystem::path& src, Engine& engine, const RunSettings& settings = {});

// Time limit of a file of `size` bytes (TW_FILE_TIMEOUT when set) and its
// stall limit, the longest time without a sign of life (TW_STALL_TIMEOUT when set).
double file_limit(long long size);
double stall_limit(long long size = 0);

// The worker command: this program again with "--cli --worker". Tests point it
// at the program or at a stand-in; empty restores the default.
std::vector<std::string> worker_command();
void set_worker_command(std::vector<std::string> command);

}  // namespace tw
