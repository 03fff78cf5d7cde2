// The process's peak resident memory, for the benchmarks' memory counters.
#pragma once

#include <sys/resource.h>

namespace bench_memory {

// Peak resident set size of this process so far, in MB.
inline double peak_mb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

}  // namespace bench_memory
