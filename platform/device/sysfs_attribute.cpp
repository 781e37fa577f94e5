/*
 * Small readers for sysfs files. readSysfsAttribute does one read of at most 256 bytes and trims
 * trailing newlines, carriage returns and spaces. readSysfsNumber parses that text with strtod,
 * and sysfsEntries lists a folder's entries by name prefix. Failures become nullopt or an empty
 * list.
 */
#include "platform/device/sysfs_attribute.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace platform::device {

std::optional<std::string> readSysfsAttribute(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buffer[256];
  ssize_t got;
  // Retried only on EINTR; a single read means a longer attribute is cut at 256 bytes.
  do {
    got = ::read(fd, buffer, sizeof buffer);
  } while (got < 0 && errno == EINTR);
  ::close(fd);
  if (got < 0) return std::nullopt;
  std::string text(buffer, static_cast<size_t>(got));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

std::optional<double> readSysfsNumber(const std::string& path) {
  auto text = readSysfsAttribute(path);
  if (!text || text->empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text->c_str(), &end);
  // A leading number is enough: "42 mAh" gives 42, and anything that is not finite, such as "inf",
  // is refused.
  if (end == text->c_str() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::vector<std::string> sysfsEntries(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> entries;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      // rfind at 0 is a starts-with test; "." and ".." match only an empty prefix.
      if (name.rfind(prefix, 0) == 0) entries.push_back(folder + "/" + name);
    }
    ::closedir(dir);
  }
  // readdir order is unspecified, so sorting keeps the order stable; it is by text, so "BAT10"
  // sorts before "BAT2".
  std::sort(entries.begin(), entries.end());
  return entries;
}

}  // namespace platform::device
