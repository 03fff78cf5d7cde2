// Process-wide liveness maps, read by the worker's reports of files in flight.
#include "formats/contract/liveness.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tw {
namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct LiveState {
  std::mutex mutex;
  std::map<std::string, double> live;    // last progress mark
  std::map<std::string, double> wait;    // start of the current blocked wait
  std::map<std::string, double> waited;  // finished waits of the current reading
};

LiveState& state() {
  static LiveState s;
  return s;
}

thread_local std::string THREAD_FILE;

double tenth(double v) { return std::round(v * 10.0) / 10.0; }

}  // namespace

void live_begin(const std::string& rel) {
  THREAD_FILE = rel;
  auto& s = state();
  std::lock_guard g(s.mutex);
  s.live[rel] = now();
  s.waited.erase(rel);
}

void live_end(const std::string& rel) {
  THREAD_FILE.clear();
  auto& s = state();
  std::lock_guard g(s.mutex);
  s.live.erase(rel);
  s.wait.erase(rel);
  s.waited.erase(rel);
}

void live_join(const std::string& rel) {
  THREAD_FILE = rel;
  beat();
}

void live_leave() {
  beat();
  THREAD_FILE.clear();
}

void beat() {
  if (THREAD_FILE.empty()) return;
  auto& s = state();
  std::lock_guard g(s.mutex);
  s.live[THREAD_FILE] = now();
}

const std::string& live_file() { return THREAD_FILE; }

std::map<std::string, double> live_ages() {
  auto& s = state();
  std::lock_guard g(s.mutex);
  double t = now();
  std::map<std::string, double> out;
  for (const auto& [rel, last] : s.live) out[rel] = s.wait.count(rel) ? 0.0 : tenth(t - last);
  return out;
}

std::pair<std::map<std::string, double>, std::vector<std::string>> live_waits() {
  auto& s = state();
  std::lock_guard g(s.mutex);
  double t = now();
  std::map<std::string, double> totals;
  std::vector<std::string> waiting;
  for (const auto& [rel, secs] : s.waited) totals[rel] = secs;
  for (const auto& [rel, since] : s.wait) {
    totals[rel] += t - since;
    waiting.push_back(rel);
  }
  for (auto& [rel, secs] : totals) secs = tenth(secs);
  std::sort(waiting.begin(), waiting.end());
  return {totals, waiting};
}

namespace detail {
void wait_started() {
  if (THREAD_FILE.empty()) return;
  auto& s = state();
  std::lock_guard g(s.mutex);
  s.wait[THREAD_FILE] = now();
}

void wait_ended() {
  if (THREAD_FILE.empty()) return;
  {
    auto& s = state();
    std::lock_guard g(s.mutex);
    auto it = s.wait.find(THREAD_FILE);
    if (it != s.wait.end()) {
      s.waited[THREAD_FILE] += now() - it->second;
      s.wait.erase(it);
    }
  }
  beat();
}
}  // namespace detail

// The marks are made outside the held lock: each takes the process-wide
// liveness lock, which would otherwise lengthen every hold of this one.
void BeatLock::lock() {
  beat();
  acquire_waiting(inner_);
}

void BeatLock::unlock() {
  inner_.unlock();
  beat();
}

}  // namespace tw
