#include "platform/device/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/file_manager.h"

namespace platform::device {

std::string parentFolder(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

bool makePrivateFolder(const std::string& folder) {
  size_t at = 0;
  while (at != std::string::npos) {
    at = folder.find('/', at + 1);
    const std::string partial = folder.substr(0, at);
    if (partial.empty()) continue;
    if (::mkdir(partial.c_str(), at == std::string::npos ? 0700 : 0755) != 0 && errno != EEXIST) return false;
  }
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return false;
  if (!S_ISDIR(info.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  return (info.st_mode & 077) == 0 || ::chmod(folder.c_str(), 0700) == 0;
}

bool writePrivateFile(const std::string& path, const std::string& data) {
  if (!makePrivateFolder(parentFolder(path))) return false;
  base::Error error;
  if (base::FileManager::writeData(path, data, true, &error, 0600)) return true;
  errno = static_cast<int>(error.code());
  return false;
}

std::optional<std::string> readPrivateFile(const std::string& path, long maxSize) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maxSize) {
    ::close(fd);
    errno = EINVAL;
    return std::nullopt;
  }
  // A file others could read (copied in, or an older umask): tighten it.
  if ((info.st_mode & 077) != 0) ::fchmod(fd, 0600);
  std::string text(static_cast<size_t>(info.st_size), '\0');
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int failure = errno;
      ::close(fd);
      errno = failure;
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  text.resize(got);
  return text;
}

}  // namespace platform::device
