// The diagnostic fault markers: a file whose name holds a marker crashes,
// hangs or is slow to read, so the supervisor's blame rules can be tried on
// the real program.
#include "run/fault_markers.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "run/environment.h"

namespace tw {

using Clock = std::chrono::steady_clock;

namespace {

bool marker_matches(env::Fault fault, const std::string& name) {
  std::string marker = env::fault_marker(fault);
  return !marker.empty() && name.find(marker) != std::string::npos;
}

void slow_beats() {
  double seconds = 3.0;
  if (auto v = env::slow_seconds()) seconds = *v;
  auto until = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < until) {
    beat();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  beat();
}

}  // namespace

void test_fault(const std::string& name) {
  if (marker_matches(env::Fault::crash, name)) {
    ::raise(SIGSEGV);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    ::_exit(139);
  }
  if (marker_matches(env::Fault::hang, name)) {
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(60));
  }
  if (marker_matches(env::Fault::slow, name)) slow_beats();
}

void test_fault_again(const std::string& name) {
  if (!marker_matches(env::Fault::crash_again, name)) return;
  ::raise(SIGSEGV);
  std::this_thread::sleep_for(std::chrono::seconds(5));
  ::_exit(139);
}

void test_fault(const std::string& name, BeatLock* group) {
  if (!group || !marker_matches(env::Fault::slow_locked, name)) return;
  std::lock_guard g(*group);
  slow_beats();
}

}  // namespace tw
