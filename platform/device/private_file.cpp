/*
 * Keeps per-user files private. writePrivateFile first builds the parent folder chain with
 * makePrivateFolder, then hands the data to FileManager with mode 0600. readPrivateFile opens
 * through openRegularFile, refuses files over the size cap and narrows a readable file's mode.
 * Failures are reported through errno, which each function sets or keeps before returning false or
 * nullopt.
 */
#include "platform/device/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/file_manager.h"
#include "platform/base/regular_file.h"

namespace platform::device {

std::string parentFolder(const std::string& path) {
  const auto slash = path.rfind('/');
  // "a/b" gives "a", "/a" gives "/" (a slash at 0 keeps one character), and "name" gives ".".
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

bool makePrivateFolder(const std::string& folder) {
  size_t at = 0;
  while (at != std::string::npos) {
    // Stops at each slash after the first character, so "/x/y" tries "/x" then "/x/y". The last
    // pass has at == npos and takes the whole path with mode 0700.
    at = folder.find('/', at + 1);
    const std::string partial = folder.substr(0, at);
    if (partial.empty()) continue;
    // EEXIST is accepted so that folders already there pass, but they keep their old mode, which
    // is checked below.
    if (::mkdir(partial.c_str(), at == std::string::npos ? 0700 : 0755) != 0 && errno != EEXIST) return false;
  }
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return false;
  if (!S_ISDIR(info.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  // chmod runs only when group or other bits are set.
  return (info.st_mode & 077) == 0 || ::chmod(folder.c_str(), 0700) == 0;
}

bool writePrivateFile(const std::string& path, const std::string& data) {
  if (!makePrivateFolder(parentFolder(path))) return false;
  base::Error error;
  if (base::FileManager::writeData(path, data, true, &error, 0600)) return true;
  // The error's code is copied into errno for callers that check errno.
  errno = static_cast<int>(error.code());
  return false;
}

std::optional<std::string> readPrivateFile(const std::string& path, long maxSize) {
  struct stat info {};
  const int fd = base::openRegularFile(path, &info);
  if (fd < 0) return std::nullopt;
  // An oversized file is refused with EINVAL before any byte is read.
  if (info.st_size > maxSize) {
    ::close(fd);
    errno = EINVAL;
    return std::nullopt;
  }
  // A file others could read (copied in, or an older umask): tighten it.
  if ((info.st_mode & 077) != 0) ::fchmod(fd, 0600);
  auto text = base::readOpenFile(fd, static_cast<std::uint64_t>(info.st_size));
  // close may change errno, so the read's errno is saved and restored around it.
  const int failure = errno;
  ::close(fd);
  errno = failure;
  return text;
}

}  // namespace platform::device
