#pragma once

// Available memory as the kernel reports it without pressure information:
// MemAvailable of /proc/meminfo, narrowed by the limits of the process's
// cgroup v2 and every cgroup above it up to the mount (memory.max less
// memory.current; a slice or a container sets its limit on an ancestor):
// the smallest headroom wins. The memory
// monitor samples it where /proc/pressure/memory is missing or switched off,
// and LowMemoryEpisodes turns the samples into one warning per episode.
//
// Thread safety: free functions any thread; a LowMemoryEpisodes one thread
// at a time.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::device {

// Where the samples come from; the defaults are the running system's.
struct MemoryAvailabilitySources {
  std::string meminfoFile = "/proc/meminfo";
  // The process's cgroup v2 directory (holding memory.max and
  // memory.current); empty: found through /proc/self/cgroup.
  std::string cgroupDir;
  // Seconds between samples.
  double interval = 1.0;
  // Where the cgroup v2 hierarchy is mounted: the walk up from cgroupDir
  // stops there (a directory outside it is read alone).
  std::string cgroupMount = "/sys/fs/cgroup";
};

struct MemoryReading {
  std::uint64_t available = 0;  // bytes
  std::uint64_t total = 0;      // bytes
};

// MemAvailable and MemTotal of a /proc/meminfo text; nothing when either is
// missing or unreadable.
std::optional<MemoryReading> parseMeminfo(std::string_view text);
// The cgroup v2 directory named by a /proc/self/cgroup text ("0::/path"
// under `mountPoint`); empty when the process has no v2 cgroup.
std::string cgroupDirFromProcSelf(std::string_view text, const std::string& mountPoint = "/sys/fs/cgroup");
// The cgroup directories whose limits bind a process in `cgroupDir`: it and
// each one above it up to `mountPoint` (the root's own files included), or
// `cgroupDir` alone when it does not lie under the mount.
std::vector<std::string> cgroupLevels(const std::string& cgroupDir, const std::string& mountPoint);
// One sample from `sources`; nothing when /proc/meminfo cannot be read.
std::optional<MemoryReading> readMemoryAvailability(const MemoryAvailabilitySources& sources);

// Low memory: less than a tenth of the total available. An episode ends once
// more than kRecoveredFraction is available again, so a reading that hovers
// at the line does not warn again and again.
class LowMemoryEpisodes {
 public:
  static constexpr double kLowFraction = 0.10;
  static constexpr double kRecoveredFraction = 0.15;

  // True for the reading that begins an episode.
  bool observe(const MemoryReading& reading);
  bool inEpisode() const { return low_; }

 private:
  bool low_ = false;
};

}  // namespace platform::device
