#pragma once

// A random-access handle on one open file: 64-bit offsets, reads and writes
// at the current offset or at a given one, truncation and flushing to disk.
// Failures come back as Error values in "FileErrorDomain" (the POSIX errno as
// the code, the path under "FilePath", a description naming the operation).
//
// Ownership: the handle owns its descriptor and closes it when it goes (or on
// close()). Movable, not copyable. One thread at a time; readAt and writeAt
// do not move the shared offset, so callers that serialise their own access
// may use them from several threads.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"

namespace platform::base {

class FileHandle {
 public:
  enum class Access { Read, Write, ReadWrite };
  enum class Creation {
    OpenExisting,     // the file must exist
    CreateIfMissing,  // made with `mode` when missing
    CreateNew,        // must not exist yet
  };

  static ErrorOr<FileHandle> open(std::string_view path, Access access,
                                  Creation creation = Creation::OpenExisting, unsigned mode = 0644);

  FileHandle(FileHandle&& other) noexcept;
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();

  bool isOpen() const noexcept { return fd_ >= 0; }
  const std::string& path() const noexcept { return path_; }

  // The current offset, where read() and write() start.
  ErrorOr<std::uint64_t> offset() const;
  // Moves the offset; past the end is allowed (a later write leaves a hole).
  bool seek(std::uint64_t offset, Error* error = nullptr);
  // Moves to the end and answers the new offset (the file's size).
  ErrorOr<std::uint64_t> seekToEnd();
  ErrorOr<std::uint64_t> size() const;

  // Up to `count` bytes from the current offset, which moves past them;
  // fewer only at the end of the file.
  ErrorOr<std::vector<std::uint8_t>> read(std::size_t count);
  // Everything from the current offset to the end.
  ErrorOr<std::vector<std::uint8_t>> readToEnd();
  // Up to `count` bytes at `offset`; the current offset does not move.
  ErrorOr<std::vector<std::uint8_t>> readAt(std::uint64_t offset, std::size_t count) const;

  // Writes all of `data` at the current offset, which moves past it.
  bool write(std::span<const std::uint8_t> data, Error* error = nullptr);
  // Writes all of `data` at `offset`; the current offset does not move.
  bool writeAt(std::uint64_t offset, std::span<const std::uint8_t> data, Error* error = nullptr);

  // Cuts or extends (with zero bytes) the file to `size`; the offset stays.
  bool truncate(std::uint64_t size, Error* error = nullptr);
  // Flushes data and metadata to the disk.
  bool sync(Error* error = nullptr);
  // Closes now; reports a failed close (a delayed write error). Later calls
  // fail with EBADF.
  bool close(Error* error = nullptr);

 private:
  FileHandle(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  Error failure(int code, std::string_view operation) const;
  // All of `count` bytes (fewer at the end of the file), or all of `data`,
  // at `*offset` when given (the shared offset stays), else at the current
  // offset (which moves).
  ErrorOr<std::vector<std::uint8_t>> readFully(int fd, const std::uint64_t* offset, std::size_t count) const;
  bool writeFully(int fd, const std::uint64_t* offset, std::span<const std::uint8_t> data, Error* error) const;

  int fd_ = -1;
  std::string path_;
};

}  // namespace platform::base
