#pragma once

// Whether any epoll instance of this process has `fd` registered, read from
// /proc/self/fdinfo: lets a test see a run loop's registrations, which no
// API shows.

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace courier::testing {

inline bool epollWatches(int fd) {
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return false;
  bool found = false;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string name = entry->d_name;
    char target[64] = {};
    if (readlink(("/proc/self/fd/" + name).c_str(), target, sizeof target - 1) < 0) continue;
    if (std::string(target) != "anon_inode:[eventpoll]") continue;
    std::ifstream info("/proc/self/fdinfo/" + name);
    for (std::string line; std::getline(info, line);) {
      // "tfd:       12 events: ..." with the number padded.
      if (line.rfind("tfd:", 0) != 0) continue;
      if (std::atoi(line.c_str() + 4) == fd) found = true;
    }
  }
  closedir(dir);
  return found;
}

}  // namespace courier::testing
