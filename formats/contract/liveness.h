// Liveness of the files being read in this process: which file each thread
// reads, when each file last showed progress, and how long it waited for locks
// other files held. A file queued behind a long file must never look hung, so
// the locks that files share record their blocked waits here.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tw {

// The calling thread starts or stops reading `rel` (a source-relative path).
void live_begin(const std::string& rel);
void live_end(const std::string& rel);
// The calling thread helps with `rel`, which another thread reads: its waits
// and marks count for that file, whose reading it neither starts nor ends.
void live_join(const std::string& rel);
void live_leave();
// A progress mark of the calling thread's file; nothing outside a file.
void beat();
// The file the calling thread reads, or empty.
const std::string& live_file();

// Seconds since each file in flight last showed progress (0.0 while blocked).
std::map<std::string, double> live_ages();
// Seconds each file has waited in its current reading, and the files blocked now.
std::pair<std::map<std::string, double>, std::vector<std::string>> live_waits();

// A re-entrant lock whose scoped use marks the file alive on entry and exit and
// counts the time a thread spends blocked on it as waiting, not as being stuck.
class BeatLock {
 public:
  void lock();
  void unlock();
  bool try_lock() { return inner_.try_lock(); }

 private:
  std::recursive_mutex inner_;
};

// Takes any lock, recording a blocked wait for the calling thread's file.
template <class Lock>
void acquire_waiting(Lock& lock);

namespace detail {
void wait_started();
void wait_ended();
}  // namespace detail

template <class Lock>
void acquire_waiting(Lock& lock) {
  if (lock.try_lock()) return;
  detail::wait_started();
  try {
    lock.lock();
  } catch (...) {
    detail::wait_ended();
    throw;
  }
  detail::wait_ended();
}

// A scope guard over any lock: waits as acquire_waiting does, beats on entry and exit.
template <class Lock>
class WaitingOn {
 public:
  explicit WaitingOn(Lock& lock) : lock_(lock) {
    acquire_waiting(lock_);
    beat();
  }
  ~WaitingOn() {
    beat();
    lock_.unlock();
  }
  WaitingOn(const WaitingOn&) = delete;
  WaitingOn& operator=(const WaitingOn&) = delete;

 private:
  Lock& lock_;
};

}  // namespace tw
