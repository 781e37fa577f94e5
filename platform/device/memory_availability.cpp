/*
 * Reads free and total memory from a meminfo-format file. It then narrows them by the cgroup v2
 * limits of the process's group and each ancestor up to the mount, keeping the level with the
 * least headroom. The parsing helpers work on text so fixed strings can be fed to them, and
 * readMemoryAvailability ties them to files. LowMemoryEpisodes turns successive readings into one
 * signal per low-memory episode.
 */
#include "platform/device/memory_availability.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace platform::device {
namespace {

std::string_view trimmedField(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::optional<std::uint64_t> parseCount(std::string_view s) {
  s = trimmedField(s);
  std::uint64_t value = 0;
  // from_chars takes no sign and stops at the first non-digit, so "max" fails while "12 kB" would
  // read 12; trimming removes the newline that cgroup files end with.
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || s.empty()) return std::nullopt;
  return value;
}

// "Name:   1234 kB" -> bytes.
std::optional<std::uint64_t> meminfoBytes(std::string_view line, std::string_view name) {
  // The colon must follow the name directly, so a line for a longer name that starts with
  // "MemTotal" does not match.
  if (line.substr(0, name.size()) != name || line.size() <= name.size() || line[name.size()] != ':') {
    return std::nullopt;
  }
  std::string_view rest = trimmedField(line.substr(name.size() + 1));
  std::uint64_t multiplier = 1;
  // A kB suffix means 1024 bytes, so "MemTotal:  16 kB" gives 16384; values with no unit are taken
  // as bytes, and a product that would overflow 64 bits is rejected.
  if (rest.size() >= 2 && rest.substr(rest.size() - 2) == "kB") {
    multiplier = 1024;
    rest.remove_suffix(2);
  }
  const auto value = parseCount(rest);
  if (!value || *value > UINT64_MAX / multiplier) return std::nullopt;
  return *value * multiplier;
}

std::optional<std::string> readSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  // At most 64 KiB is read; the string is then shrunk to what was actually read.
  text.resize(64 * 1024);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

}  // namespace

std::vector<std::string> cgroupLevels(const std::string& cgroupDir, const std::string& mountPoint) {
  std::vector<std::string> levels{cgroupDir};
  std::string mount = mountPoint;
  while (mount.size() > 1 && mount.back() == '/') mount.pop_back();
  // A directory not strictly under the mount yields only itself.
  if (mount.empty() || cgroupDir.size() <= mount.size() || cgroupDir.compare(0, mount.size(), mount) != 0 ||
      cgroupDir[mount.size()] != '/') {
    return levels;
  }
  std::string level = cgroupDir;
  // Climbs one component at a time, innermost first: "/sys/fs/cgroup/a/b" under "/sys/fs/cgroup"
  // gives that directory, then "/sys/fs/cgroup/a", then the mount itself.
  while (level.size() > mount.size()) {
    level.resize(level.rfind('/'));
    if (level.size() < mount.size()) break;
    if (level.size() == mount.size()) {
      levels.push_back(mount);
      break;
    }
    levels.push_back(level);
  }
  return levels;
}

std::optional<MemoryReading> parseMeminfo(std::string_view text) {
  std::optional<std::uint64_t> available, total;
  while (!text.empty()) {
    const std::size_t eol = text.find('\n');
    const std::string_view line = text.substr(0, eol);
    // The first line for each name wins.
    if (!available) available = meminfoBytes(line, "MemAvailable");
    if (!total) total = meminfoBytes(line, "MemTotal");
    if (eol == std::string_view::npos) break;
    text.remove_prefix(eol + 1);
  }
  if (!available || !total || *total == 0) return std::nullopt;
  // Available is capped at total, and a zero total is refused, so shares taken later never divide
  // by zero.
  return MemoryReading{std::min(*available, *total), *total};
}

std::string cgroupDirFromProcSelf(std::string_view text, const std::string& mountPoint) {
  while (!text.empty()) {
    const std::size_t eol = text.find('\n');
    const std::string_view line = text.substr(0, eol);
    // The "0::" line is the unified-hierarchy entry; lines for other controllers are skipped.
    if (line.substr(0, 3) == "0::") {
      const std::string_view path = trimmedField(line.substr(3));
      // A path that climbs out of the mount would read some other file.
      if (path.empty() || path.front() != '/' || path.find("/..") != std::string_view::npos) return {};
      // The root group maps to the mount itself.
      return path == "/" ? mountPoint : mountPoint + std::string(path);
    }
    if (eol == std::string_view::npos) break;
    text.remove_prefix(eol + 1);
  }
  return {};
}

std::optional<MemoryReading> readMemoryAvailability(const MemoryAvailabilitySources& sources) {
  const auto meminfo = readSmallFile(sources.meminfoFile);
  if (!meminfo) return std::nullopt;
  auto reading = parseMeminfo(*meminfo);
  if (!reading) return std::nullopt;
  std::string dir = sources.cgroupDir;
  if (dir.empty()) {
    if (const auto self = readSmallFile("/proc/self/cgroup")) dir = cgroupDirFromProcSelf(*self, sources.cgroupMount);
  }
  // Without a cgroup directory the plain meminfo reading stands.
  if (dir.empty()) return reading;
  // The total is the one that goes with the tightest headroom: the limit of
  // that cgroup (or the memory there is, should the limit be larger).
  const std::uint64_t installed = reading->total;
  for (const std::string& level : cgroupLevels(dir, sources.cgroupMount)) {
    // memory.max reads "max" where no limit is set: nothing to narrow.
    const auto maxText = readSmallFile(level + "/memory.max");
    const auto currentText = readSmallFile(level + "/memory.current");
    const auto limit = maxText ? parseCount(*maxText) : std::nullopt;
    const auto current = currentText ? parseCount(*currentText) : std::nullopt;
    // Levels whose files are missing, unreadable or read "max", or whose limit is zero, are
    // skipped.
    if (!limit || !current || *limit == 0) continue;
    // Usage above the limit counts as no headroom instead of wrapping around.
    const std::uint64_t headroom = *limit > *current ? *limit - *current : 0;
    // Example: meminfo says 8 GiB free of 16; a level limited to 4 GiB and using 3 GiB has 1 GiB
    // of headroom, so the reading becomes 1 GiB of 4 GiB. Equal headroom prefers the smaller
    // limit.
    if (headroom < reading->available || (headroom == reading->available && *limit < reading->total)) {
      reading->total = std::min(*limit, installed);
      reading->available = headroom;
    }
  }
  return reading;
}

bool LowMemoryEpisodes::observe(const MemoryReading& reading) {
  // A zero total has no share and never starts an episode.
  if (reading.total == 0) return false;
  const double share = static_cast<double>(reading.available) / static_cast<double>(reading.total);
  // Hysteresis: once low, the state clears only when the share rises above kRecoveredFraction, and
  // no reading during the episode returns true.
  if (low_) {
    if (share > kRecoveredFraction) low_ = false;
    return false;
  }
  // True only for the reading that enters a low episode.
  low_ = share < kLowFraction;
  return low_;
}

}  // namespace platform::device
