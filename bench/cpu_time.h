// CPU time of the whole benchmark process, every worker thread included:
// steadier than wall time on a busy machine.
#pragma once

#include <time.h>

namespace quenlory::bench {

inline double process_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

}  // namespace quenlory::bench
