/*
 * Wraps one POSIX descriptor. open() builds the flags, retries interrupted calls and rejects
 * directories. Every operation then works on fd_ and turns a failing errno into an Error through
 * failure(), which hands the stored path to FileManager::errorForPath. Reads and writes go through
 * readFully and writeFully: read/write at the shared offset, pread/pwrite at a given one, each
 * looping over short transfers and EINTR.
 */
#include "platform/base/file_handle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <utility>

#include "platform/base/file_manager.h"

namespace platform::base {
namespace {

// Lets callers pass a null Error pointer when they only want the boolean.
void report(Error* error, Error value) {
  if (error) *error = std::move(value);
}

// off_t is signed, so an unsigned offset above its maximum would wrap negative when cast; such
// values are rejected before any system call.
bool offsetFits(std::uint64_t offset) {
  return offset <= static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
}

}  // namespace

ErrorOr<FileHandle> FileHandle::open(std::string_view path, Access access, Creation creation,
                                     unsigned mode) {
  int flags = O_CLOEXEC;
  switch (access) {
    case Access::Read:
      flags |= O_RDONLY;
      break;
    case Access::Write:
      flags |= O_WRONLY;
      break;
    case Access::ReadWrite:
      flags |= O_RDWR;
      break;
  }
  if (creation == Creation::CreateIfMissing) flags |= O_CREAT;
  // O_EXCL with O_CREAT makes open fail with EEXIST when the path already exists.
  if (creation == Creation::CreateNew) flags |= O_CREAT | O_EXCL;
  std::string p(path);
  int fd;
  // A signal that interrupts open (EINTR) is retried; any other failure ends the loop.
  do {
    fd = ::open(p.c_str(), flags, static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return FileManager::errorForPath(errno, "Opening", path);
  struct stat info{};
  // A directory can be opened read-only, so it is checked here, its descriptor is closed, and the
  // failure is reported as EISDIR.
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    return FileManager::errorForPath(EISDIR, "Opening", path);
  }
  return FileHandle(fd, std::move(p));
}

FileHandle::FileHandle(FileHandle&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

FileHandle::~FileHandle() { close(); }

Error FileHandle::failure(int code, std::string_view operation) const {
  return FileManager::errorForPath(code, operation, path_);
}

ErrorOr<std::uint64_t> FileHandle::offset() const {
  const off_t at = ::lseek(fd_, 0, SEEK_CUR);
  if (at < 0) return failure(errno, "Reading the offset");
  return static_cast<std::uint64_t>(at);
}

bool FileHandle::seek(std::uint64_t offset, Error* error) {
  if (!offsetFits(offset)) {
    report(error, failure(EINVAL, "Seeking"));
    return false;
  }
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
    report(error, failure(errno, "Seeking"));
    return false;
  }
  return true;
}

ErrorOr<std::uint64_t> FileHandle::seekToEnd() {
  const off_t at = ::lseek(fd_, 0, SEEK_END);
  if (at < 0) return failure(errno, "Seeking to the end");
  return static_cast<std::uint64_t>(at);
}

ErrorOr<std::uint64_t> FileHandle::size() const {
  struct stat info{};
  if (::fstat(fd_, &info) != 0) return failure(errno, "Reading the size");
  return static_cast<std::uint64_t>(info.st_size);
}

ErrorOr<std::vector<std::uint8_t>> FileHandle::read(std::size_t count) { return readFully(fd_, nullptr, count); }

ErrorOr<std::vector<std::uint8_t>> FileHandle::readToEnd() {
  auto at = offset();
  if (!at) return at.error();
  auto total = size();
  if (!total) return total.error();
  // Guards against an offset past the end (seek allows one), where the subtraction would otherwise
  // wrap.
  const std::uint64_t left = *total > *at ? *total - *at : 0;
  std::vector<std::uint8_t> out;
  // The size is a hint: the file may grow or shrink while it is read.
  out.reserve(static_cast<std::size_t>(left));
  std::uint8_t buffer[64 * 1024];
  // Reads until read() returns 0, so bytes appended after size() was taken are still included.
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure(errno, "Reading");
    }
    if (n == 0) break;
    out.insert(out.end(), buffer, buffer + n);
  }
  return out;
}

ErrorOr<std::vector<std::uint8_t>> FileHandle::readAt(std::uint64_t offset, std::size_t count) const {
  if (!offsetFits(offset)) return failure(EINVAL, "Reading");
  return readFully(fd_, &offset, count);
}

bool FileHandle::write(std::span<const std::uint8_t> data, Error* error) {
  return writeFully(fd_, nullptr, data, error);
}

bool FileHandle::writeAt(std::uint64_t offset, std::span<const std::uint8_t> data, Error* error) {
  // The last byte written, at offset plus size, must also fit in off_t; otherwise EFBIG is
  // reported before anything is written.
  if (!offsetFits(offset) || data.size() > std::numeric_limits<off_t>::max() - offset) {
    report(error, failure(EFBIG, "Writing"));
    return false;
  }
  return writeFully(fd_, &offset, data, error);
}

ErrorOr<std::vector<std::uint8_t>> FileHandle::readFully(int fd, const std::uint64_t* offset,
                                                         std::size_t count) const {
  // The vector starts at count bytes and is cut to what was read. A read returning 0 means end of
  // file, so with 100 bytes left and a count of 4096 the result holds 100.
  std::vector<std::uint8_t> out(count);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = offset ? ::pread(fd, out.data() + done, count - done, static_cast<off_t>(*offset + done))
                             : ::read(fd, out.data() + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure(errno, "Reading");
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  out.resize(done);
  return out;
}

bool FileHandle::writeFully(int fd, const std::uint64_t* offset, std::span<const std::uint8_t> data,
                            Error* error) const {
  std::size_t done = 0;
  // Short writes are resumed from done until every byte is out, and EINTR is retried.
  while (done < data.size()) {
    const ssize_t n = offset ? ::pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(*offset + done))
                             : ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      report(error, failure(errno, "Writing"));
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool FileHandle::truncate(std::uint64_t size, Error* error) {
  if (!offsetFits(size)) {
    report(error, failure(EFBIG, "Truncating"));
    return false;
  }
  int result;
  do {
    result = ::ftruncate(fd_, static_cast<off_t>(size));
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    report(error, failure(errno, "Truncating"));
    return false;
  }
  return true;
}

bool FileHandle::sync(Error* error) {
  if (::fsync(fd_) != 0) {
    report(error, failure(errno, "Synchronising"));
    return false;
  }
  return true;
}

bool FileHandle::close(Error* error) {
  if (fd_ < 0) {
    report(error, failure(EBADF, "Closing"));
    return false;
  }
  // The descriptor is gone after close() whatever it answers (EINTR included).
  const int result = ::close(std::exchange(fd_, -1));
  if (result != 0 && errno != EINTR) {
    report(error, failure(errno, "Closing"));
    return false;
  }
  return true;
}

}  // namespace platform::base
