/*
 * Reads a local proxy auto-configuration script into memory under a size cap and turns its bytes
 * into text. The reader hands its bytes to autoConfigurationScriptText, which tries UTF-8 first
 * and falls back to ISO Latin 1.
 */
#include "platform/net/url_proxy_choice.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/base/encoding.h"

namespace platform::net {
namespace {

// A script of exactly this many bytes is accepted; one byte more is refused.
constexpr std::size_t kMaximumScriptBytes = 1024 * 1024;

}  // namespace

std::optional<std::string> readAutoConfigurationFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buffer[16384];
  bool ok = true;
  for (;;) {
    // A read error, including one that only means "no data yet" on this non-blocking descriptor,
    // ends the loop with ok false and gives nullopt.
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      bytes.append(buffer, static_cast<std::size_t>(n));
      // Checked after each append, so reading stops as soon as the total first passes the cap,
      // without draining the rest of the file.
      if (bytes.size() > kMaximumScriptBytes) {
        ok = false;
        break;
      }
      continue;
    }
    // Only a clean end of file (0) counts as success.
    ok = n == 0;
    break;
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  return autoConfigurationScriptText(bytes);
}

std::string autoConfigurationScriptText(const std::string& bytes) {
  if (auto utf8 = base::decodeText(bytes, base::Encoding::UTF8)) return *utf8;
  return base::decodeText(bytes, base::Encoding::ISOLatin1).value_or(std::string());
}

}  // namespace platform::net
