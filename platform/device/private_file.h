#pragma once

// Files only their owner may read: folders made with mode 0700, files
// replaced atomically with mode 0600. Any thread; no shared state.

#include <optional>
#include <string>

namespace platform::device {

// Creates the folder (and missing parents, mode 0755) and makes sure only the
// user can enter the last one. False with errno set on failure.
bool makePrivateFolder(const std::string& folder);

// Writes `data` to a fresh 0600 file beside `path`, syncs it and renames it
// over `path`, so a crash never leaves half a file. False with errno set.
bool writePrivateFile(const std::string& path, const std::string& data);

// The whole file (up to `maxSize` bytes; larger files count as unreadable);
// nullopt with errno set when it cannot be read, errno ENOENT when it is
// missing, EINVAL when it is no regular file (a link, FIFO or device, found
// without following or waiting on it). A file others could read is
// tightened to 0600.
std::optional<std::string> readPrivateFile(const std::string& path, long maxSize);

// The folder part of a path ("." for a bare name).
std::string parentFolder(const std::string& path);

}  // namespace platform::device
