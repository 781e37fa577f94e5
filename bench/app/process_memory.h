// The process's memory as the screen benchmarks report it. Any thread.
#pragma once

#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace courier::bench {

// Resident memory now.
inline double residentMB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The highest resident memory of the process so far.
inline double peakResidentMB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  }
  return 0;
}

// Bytes the program holds from malloc now (in the heaps and mapped on
// their own), apart from what the allocator keeps but does not hand out.
inline double inUseMB() {
  const struct mallinfo2 info = ::mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// Bytes the allocator keeps in its heaps without handing them out: freed
// memory it has not given back to the system.
inline double heapFreeMB() {
  const struct mallinfo2 info = ::mallinfo2();
  return static_cast<double>(info.fordblks) / (1024.0 * 1024.0);
}

// Resident memory of one kind from /proc/self/status: "RssAnon:" (the heap,
// stacks and other private memory) or "RssFile:" (code, fonts and other
// mapped files).
inline double residentOfKindMB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix(field);
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::atof(line.c_str() + prefix.size()) / 1024.0;
  }
  return 0;
}

}  // namespace courier::bench
