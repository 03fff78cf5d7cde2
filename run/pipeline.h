// The folder run: a source folder into its redacted copy inside this process.
// It prepares the output folder, lists the tree, redacts every folder and file
// name, reads the files in a pool of file threads through the dispatch, lists
// links, copies folder times, totals the report and writes the summary, and
// removes the unfinished marker as its very last step.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "run/dispatch.h"
#include "run/engine.h"
#include "run/registry.h"
#include "run/results.h"
#include "run/run_options.h"
#include "run/shared_engine.h"

namespace tw {

// Called from the file threads, one call at a time: when a file starts
// (stats null) and when it ends. `done` counts files finished before the call
// at the start and including this file at the end. It may throw (for example
// tw::Cancelled) to end the run; the copy then keeps its unfinished marker.
using ProgressFn = std::function<void(long long done, long long total, const std::string& rel, const FileStats* stats)>;

struct RunSettings {
  std::optional<std::filesystem::path> dst;  // none: "<source> (redacted)" beside it
  ProgressFn on_progress;
  const std::atomic<bool>* cancel = nullptr;
  int workers = 0;  // 0: as many as processors, at most 4
  Registry* registry = nullptr;  // none: the process's registry
  // The audit report beside the copy (asked for by the run options).
  bool audit_report = false;
  // The run options; none: the engine's own. A run given an Engine
  // configures it with them (and writes the audit report they ask for); a
  // run given a SharedEngine uses those its engine already carries.
  std::optional<RunOptions> options;
  // A worker's run: the output folder once made, the plan once names are
  // redacted (before any file is read), and the supervisor's resume payload
  // (its "dst" is used unchanged, its "seen" values replaced again, its
  // finished files not read again, its suspects read alone first).
  std::function<void(const std::filesystem::path&)> on_dst;
  std::function<void(const std::vector<Job>&)> on_plan;
  // A file about to be read before the plan (to learn the folder's
  // organisations), so a file that crashes or hangs that reading is blamed
  // and the next worker passes it by (the payload's "noscan").
  std::function<void(const std::string& rel)> on_scan;
  // The learned record once the pre-scan built it (a resumed worker that
  // applies the payload's "learned" record does not scan and is not told).
  std::function<void(const Json& learned)> on_learned;
  // A file's second reading (for names known in full from other files)
  // starting (stats null) and ending (stats: the file's result from then
  // on), so that the time limits of a worker's files judge it too.
  std::function<void(const std::string& rel, const FileStats* stats)> on_again;
  std::optional<Json> resume;
};

// The settings of a run given an Engine: the engine configured with the
// given options, `options` set to the engine's own, the audit report on when
// they ask for it.
RunSettings settle_options(Engine& engine, const RunSettings& settings);

// Pool size for a worker count (0: processors, at most 4, at least 1).
int pool_size(int workers);

// Setup failures (source not a folder, output inside the source, ...) throw a
// tw::Error before anything is written; a failing file never stops the run.
Report run_folder(const std::filesystem::path& src, Engine& engine, const RunSettings& settings = {});
Report run_folder(const std::filesystem::path& src, SharedEngine& shared, const RunSettings& settings = {});

}  // namespace tw
