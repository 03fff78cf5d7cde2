// The calling thread's task pool, and the machine figures part sizing reads.
#include "formats/contract/tasks.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#elif defined(__APPLE__)
#include <mach/mach.h>
#endif

namespace tw {
namespace {

// One pointer per thread, set and put back by TaskPoolScope and read by run_tasks, task_threads
// and table_split_setting; null means the thread belongs to no pool. The pool is not owned here,
// so it must outlive the scope that names it.
thread_local TaskPool* THREAD_POOL = nullptr;

std::mutex FIGURES_LOCK;
std::optional<MachineFigures> FIXED;

}  // namespace

// The initialiser saves the old pointer before the body overwrites it, so nested scopes restore
// each other in reverse order. A scope must end on the thread that made it, since the pointer
// belongs to that thread.
TaskPoolScope::TaskPoolScope(TaskPool* pool) : before_(THREAD_POOL) { THREAD_POOL = pool; }
TaskPoolScope::~TaskPoolScope() { THREAD_POOL = before_; }

void run_tasks(std::vector<Task> tasks) {
  if (THREAD_POOL) {
    THREAD_POOL->run(tasks);
    return;
  }
  // Without a pool the contract stays the same: a failing task does not stop the later ones, and
  // the first failure is thrown after the loop.
  std::exception_ptr failure;
  for (Task& t : tasks) {
    try {
      t();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

int task_threads() { return THREAD_POOL ? std::max(1, THREAD_POOL->threads()) : 1; }

std::optional<std::string> table_split_setting() {
  if (!THREAD_POOL) return std::nullopt;
  return THREAD_POOL->table_split();
}

MachineFigures machine_figures() {
  {
    // The lock covers just the look at the fixed figures; the machine is read after it is
    // released.
    std::lock_guard g(FIGURES_LOCK);
    if (FIXED) return *FIXED;
  }
  MachineFigures m;
  unsigned hw = std::thread::hardware_concurrency();
  // The affinity mask comes first; hardware_concurrency may answer 0 when it does not know, and
  // then 2 is assumed.
  m.processors = detail::_affinity_processors().value_or(hw ? static_cast<int>(hw) : 2);
  m.free_bytes = detail::_free_memory_bytes();
  return m;
}

void fix_machine_figures(std::optional<MachineFigures> figures) {
  std::lock_guard g(FIGURES_LOCK);
  FIXED = figures;
}

namespace detail {

std::optional<int> _affinity_processors() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return std::nullopt;
  int n = CPU_COUNT(&set);
  if (n <= 0) return std::nullopt;
  return n;
#else
  return std::nullopt;
#endif
}

std::optional<double> _mem_available(const std::string& meminfo) {
  std::istringstream in(meminfo);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("MemAvailable:", 0) != 0) continue;
    std::istringstream fields(line.substr(13));
    double kb = -1;
    std::string unit;
    if (!(fields >> kb) || kb < 0) return std::nullopt;
    fields >> unit;
    if (!unit.empty() && unit != "kB") return std::nullopt;
    // "MemAvailable: 2048 kB" gives 2048 * 1024 = 2097152 bytes.
    return kb * 1024.0;
  }
  return std::nullopt;
}

std::optional<double> _free_memory_bytes() {
#if defined(__linux__)
  std::ifstream in("/proc/meminfo");
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  return _mem_available(text.str());
#elif defined(__APPLE__)
  // Asked of the kernel directly: the vm_stat tool may be out of a sandboxed
  // process's reach.
  mach_port_t host = mach_host_self();
  vm_size_t page = 0;
  if (host_page_size(host, &page) != KERN_SUCCESS) return std::nullopt;
  vm_statistics64_data_t vm;
  mach_msg_type_number_t count = HOST_VM_INFO64_COUNT;
  if (host_statistics64(host, HOST_VM_INFO64, reinterpret_cast<host_info64_t>(&vm), &count) != KERN_SUCCESS)
    return std::nullopt;
  // Speculative pages are taken off the free count: 1000 free, 200 speculative, 300 inactive and
  // 50 purgeable make 1150 pages.
  double pages = static_cast<double>(vm.free_count) - static_cast<double>(vm.speculative_count) +
                 static_cast<double>(vm.inactive_count) + static_cast<double>(vm.purgeable_count);
  if (pages < 0) return std::nullopt;
  return pages * static_cast<double>(page);
#else
  return std::nullopt;
#endif
}

}  // namespace detail
}  // namespace tw
