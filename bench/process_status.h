#pragma once
// A field of this process's /proc status in kB (VmRSS, VmHWM), or -1: what whole-process
// benchmarks print as their memory.
#include <cstdlib>
#include <fstream>
#include <string>

namespace tq::bench {

inline long statusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
  return -1;
}

}  // namespace tq::bench
