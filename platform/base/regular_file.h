#pragma once

// Reading a file that outside hands may have replaced: only a regular file
// is read, never through a link in its last component, never waiting on a
// FIFO or device put in its place, and never past a size limit. Any
// thread; no shared state.

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

namespace platform::base {

// A descriptor (close-on-exec, blocking) for reading `path` when it is a
// regular file, with its status in `info`; -1 with errno set otherwise
// (ENOENT missing, ELOOP a link, EINVAL something else than a regular file).
int openRegularFile(const std::string& path, struct stat* info);

// Up to `size` bytes from `fd` (fewer if the file shrank); nullopt with
// errno set on a read error. The descriptor stays open.
std::optional<std::string> readOpenFile(int fd, std::uint64_t size);

// The whole regular file at `path`; nullopt with errno set when it cannot be
// read (as openRegularFile), or EFBIG when it holds more than `maxSize` bytes.
std::optional<std::string> readRegularFile(const std::string& path, std::uint64_t maxSize);

}  // namespace platform::base
