/*
 * Decides from sysfs whether a network interface carries mobile data. The name is checked first so
 * the joined path stays under the given root. The interface's uevent file is then scanned for a
 * wwan device type, and the driver link is checked for a USB tethering driver.
 */
#include "platform/net/kernel_interfaces.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/net/interface_name.h"

namespace platform::net {
namespace {

bool ueventSaysWWAN(const std::string& interfaceDirectory) {
  const std::string path = interfaceDirectory + "/uevent";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  // A uevent file is a few short lines; more than this is not one.
  char buffer[4096];
  std::size_t used = 0;
  // Reads until the buffer is full, end of file, or an error; whatever was read is scanned.
  while (used < sizeof buffer) {
    const ssize_t got = ::read(fd, buffer + used, sizeof buffer - used);
    // An interrupted read is retried, not taken as the end.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    used += static_cast<std::size_t>(got);
  }
  ::close(fd);
  std::string_view text(buffer, used);
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // On the last line, find gives npos and substr takes the rest, so a final line without a
    // newline still matches.
    if (text.substr(0, end) == "DEVTYPE=wwan") return true;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return false;
}

// The drivers of a phone sharing its mobile data over USB.
bool driverIsPhoneTethering(const std::string& interfaceDirectory) {
  const std::string link = interfaceDirectory + "/device/driver";
  char target[PATH_MAX];
  const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
  // readlink does not add a NUL. A length equal to the buffer size may be truncated, so it is
  // refused.
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return false;
  std::string_view driver(target, static_cast<std::size_t>(length));
  // Only the last path component names the driver, e.g. "../bus/usb/drivers/ipheth" gives
  // "ipheth".
  if (const auto slash = driver.rfind('/'); slash != std::string_view::npos) driver.remove_prefix(slash + 1);
  return driver == "ipheth" || driver == "rndis_host";
}

}  // namespace

bool kernelSaysMobileData(std::string_view interfaceName, const std::string& netClassRoot) {
  if (!isPlainInterfaceName(interfaceName)) return false;
  const std::string directory = netClassRoot + "/" + std::string(interfaceName);
  return ueventSaysWWAN(directory) || driverIsPhoneTethering(directory);
}

}  // namespace platform::net
