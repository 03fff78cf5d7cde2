// One redaction run as the window sees it: a row per file of the chosen
// folder, progress folded into those rows, the rows that changed since the
// pusher last looked, and the removal of an unfinished copy after a cancel.
// It holds no window code, so it runs the same without a window.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "run/engine.h"
#include "run/pipeline.h"
#include "run/results.h"
#include "run/run_options.h"

namespace tw::ui {

// Monotonic seconds; tests give a clock of their own.
using Clock = std::function<double()>;
double steady_seconds();

// Replacements counted by entity type by the window's engine, from any thread.
class KindCounter {
 public:
  void add(const std::string& etype, long long n = 1);
  void clear();
  TypeCounts counts() const;

 private:
  mutable std::mutex mutex_;
  TypeCounts counts_;
};

// The window's engine: the system's engine that stops at its next request once
// the cancel flag is set and counts what it plans. A supervised run treats it
// as the system's engine (its key and options travel to the worker).
class WindowEngine : public Engine {
 public:
  WindowEngine(std::optional<std::string> key, KindCounter* counter, const std::atomic<bool>* cancel)
      : Engine(std::move(key)), counter_(counter), cancel_(cancel) {}
  std::vector<Replacement> plan(std::u32string_view text) override;

 private:
  KindCounter* counter_;
  const std::atomic<bool>* cancel_;
};

// The default project's engine; throws what the engine's key throws.
std::unique_ptr<WindowEngine> make_engine(KindCounter* counter, const std::atomic<bool>* cancel);

// A run of a folder into a copy folder, calling the progress callback.
using Runner = std::function<Report(const std::filesystem::path& src, const std::filesystem::path& dst, Engine& engine,
                                    const ProgressFn& on_progress)>;
// The supervised run with this cancel flag and these options; `registry`
// serves a run that falls back to this process (none: the process's own).
Runner resolve_runner(const std::atomic<bool>* cancel, std::optional<RunOptions> options, Registry* registry = nullptr);

enum class RowStatus { wait, busy, done, scan, skip, error, stop };

struct Row {
  std::string rel;  // the identity: bytes as the file system gave them
  RowStatus status = RowStatus::wait;
  std::optional<long long> count;
  TypeCounts kinds;
  std::optional<long long> boxes;
  std::string note;
  std::string converted_to;
  std::optional<double> since;
  bool link = false;
  std::string msg;
  bool partial = false;
  std::string gap;
  long long left_out = 0;
};

// {"n", "d", "s", "r", "c"}: what the page draws of a row at time `now`.
Json view(const Row& row, double now);
// Whole minutes a busy row has been busy; 0 for any other row.
long long busy_minutes(const Row& row, double now);

std::string plural(long long n, std::string_view one, std::string_view many);
// "Names, emails +2 more": the short words of the largest kinds.
std::string kinds_short(const TypeCounts& kinds, size_t k = 3);
// "{name} (redacted)", or the first numbered variant of which nothing exists.
std::filesystem::path output_dir_for(const std::filesystem::path& src);
// The files below `src` that become rows, as relative paths in generic form.
std::vector<std::string> list_files(const std::filesystem::path& src);
void apply_stats(Row& row, const FileStats& stats);
std::string friendly_error(std::string_view text);

class Job {
 public:
  // Lists the folder's files (throws when the folder cannot be listed).
  explicit Job(std::filesystem::path src, std::optional<std::filesystem::path> dst = std::nullopt,
               Clock clock = steady_seconds);

  const std::filesystem::path& src() const { return src_; }
  std::filesystem::path dst() const;
  void set_dst(std::filesystem::path dst);

  // The progress callback: throws Cancelled once the cancel flag is set,
  // swallows everything else.
  void on_progress(long long done, long long total, const std::string& rel, const FileStats* stats);
  // The whole run, blocking; its outcome lands in the fields below.
  void run(Engine& engine, Runner runner = {});

  std::map<size_t, Json> take_dirty();
  std::vector<Json> views();
  std::pair<long long, long long> counts();
  TypeCounts kinds() const;
  // The summary record of the finished job (run_summary.cpp).
  Json summary(bool reveal_ok) const;
  std::vector<std::filesystem::path> unfinished_copies() const;
  // Removes this run's copy; never fails, safe to repeat.
  void remove_partial_output();

  // Read only once `finished` is set.
  const std::vector<Row>& rows() const { return rows_; }

  // Set by the controller before the run.
  const std::atomic<bool>* cancel = nullptr;
  KindCounter* engine_kinds = nullptr;
  std::optional<RunOptions> options;
  bool chosen_dst = false;
  bool empty_before = false;

  std::atomic<bool> finished{false};
  std::atomic<bool> cancelled{false};
  std::optional<std::string> fatal;
  std::optional<Report> report;

 private:
  Row* row_for(const std::string& rel, bool create);
  void mark_busy(Row& row);
  void mark_done(Row& row, const FileStats& stats);
  void settle_left_rows(bool stopped);

  std::filesystem::path src_;
  std::filesystem::path dst_;
  Clock clock_;
  mutable std::recursive_mutex mutex_;
  std::vector<Row> rows_;
  std::map<std::string, size_t> index_;
  std::set<size_t> dirty_;
  std::map<size_t, long long> pushed_minutes_;
};

}  // namespace tw::ui
