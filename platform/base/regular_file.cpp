/*
 * A path is opened without following a final link and without blocking. fstat on that same
 * descriptor then checks that it is a regular file, so the file checked is the file read. Only
 * after that is blocking mode turned back on. readRegularFile takes the size from that fstat,
 * refuses anything over the limit, then reads.
 */
#include "platform/base/regular_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform::base {

int openRegularFile(const std::string& path, struct stat* info) {
  // Non-blocking until the file is known to be regular: opening a FIFO would
  // otherwise wait for a writer that may never come.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return -1;
  // A failed fstat, a file that is not regular, and a failed fcntl are all reported alike as
  // EINVAL.
  if (::fstat(fd, info) != 0 || !S_ISREG(info->st_mode) || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

std::optional<std::string> readOpenFile(int fd, std::uint64_t size) {
  std::string bytes(static_cast<std::size_t>(size), '\0');
  std::size_t got = 0;
  // read may return fewer bytes than asked for; EINTR is retried, and zero (the file shrank) ends
  // the loop early.
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

std::optional<std::string> readRegularFile(const std::string& path, std::uint64_t maxSize) {
  struct stat info {};
  const int fd = openRegularFile(path, &info);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> bytes;
  if (static_cast<std::uint64_t>(info.st_size) > maxSize) {
    errno = EFBIG;
  } else {
    bytes = readOpenFile(fd, static_cast<std::uint64_t>(info.st_size));
  }
  // Keeps errno from the size check or the read, since close may overwrite it.
  const int failure = errno;
  ::close(fd);
  errno = failure;
  return bytes;
}

}  // namespace platform::base
