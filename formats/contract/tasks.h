// Independent tasks of one file run on the run's idle file threads: a handler
// that cuts a big file into parts hands the parts here, the calling thread
// takes part, and never more threads than the run's pool work in all. A helper
// thread counts as reading the caller's file. Outside a run the caller runs
// the tasks alone. The figures a handler sizes its parts by (threads,
// processors, free memory, the table-split setting) come from here too, with
// a seam for tests to fix them.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tw {

using Task = std::function<void()>;

// The run's file pool as a handler sees it.
class TaskPool {
 public:
  virtual ~TaskPool() = default;
  // Runs every task once, the calling thread taking part; returns when all
  // have ended, then raises the first task's failure.
  virtual void run(std::vector<Task>& tasks) = 0;
  // How many threads the pool has.
  virtual int threads() const = 0;
  // The table-split setting as the run read it (TW_TABLE_SPLIT trimmed), or none.
  virtual std::optional<std::string> table_split() const = 0;
};

// Marks the calling thread as a thread of `pool` (none: of no pool) while the
// guard lives.
class TaskPoolScope {
 public:
  explicit TaskPoolScope(TaskPool* pool);
  ~TaskPoolScope();
  TaskPoolScope(const TaskPoolScope&) = delete;
  TaskPoolScope& operator=(const TaskPoolScope&) = delete;

 private:
  TaskPool* before_;
};

// Runs the tasks on the calling thread's pool, or on the calling thread alone
// when it has none; the first failure is raised once every task has ended.
void run_tasks(std::vector<Task> tasks);
// Threads the calling thread's pool has; 1 outside a run.
int task_threads();
// The table-split setting of the calling thread's run; none outside a run.
std::optional<std::string> table_split_setting();

// The machine as part sizing sees it: the processors the process may run on,
// and the memory the system can hand out now in bytes (none when unknown).
struct MachineFigures {
  int processors = 1;
  std::optional<double> free_bytes;
};
MachineFigures machine_figures();
// Tests fix the figures (none: read the machine again).
void fix_machine_figures(std::optional<MachineFigures> figures);

namespace detail {
// The processors in the process's affinity mask, or none.
std::optional<int> _affinity_processors();
// "MemAvailable" of /proc/meminfo in bytes (macOS: the kernel's free,
// speculative, inactive and purgeable pages), or none.
std::optional<double> _free_memory_bytes();
// The "MemAvailable" line of a meminfo text in bytes, or none.
std::optional<double> _mem_available(const std::string& meminfo);
}  // namespace detail

}  // namespace tw
