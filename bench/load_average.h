#pragma once
// The load average as the kernel gives it (1, 5 and 15 minutes, runnable and all tasks, last pid):
// printed whole beside every figure, since the benchmarks run on machines shared with other work.

#include <fstream>
#include <string>

namespace luxi::bench {

inline std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string line;
  std::getline(in, line);
  return line.empty() ? "?" : line;
}

}  // namespace luxi::bench
