#pragma once

// Available memory as the kernel reports it without pressure information:
// MemAvailable of /proc/meminfo, narrowed by the limit of the process's
// cgroup v2 (memory.max less memory.current) where one is set. The memory
// monitor samples it where /proc/pressure/memory is missing or switched off,
// and LowMemoryEpisodes turns the samples into one warning per episode.
//
// Thread safety: free functions any thread; a LowMemoryEpisodes one thread
// at a time.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::device {

// Where the samples come from; the defaults are the running system's.
struct MemoryAvailabilitySources {
  std::string meminfoFile = "/proc/meminfo";
  // The process's cgroup v2 directory (holding memory.max and
  // memory.current); empty: found through /proc/self/cgroup.
  std::string cgroupDir;
  // Seconds between samples.
  double interval = 1.0;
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
