/*
 * Opens files for writing on raw POSIX descriptors and writes whole buffers despite short writes
 * and interrupted calls. It also replaces one file with another by rename, staging a copy beside
 * the destination when the rename would cross filesystems. An NKFileOutput owns its descriptor
 * from open() until close() or destruction; after close(), any non-empty write fails with EBADF.
 */
#include "http/nk_file_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "platform/base/app_folders.h"
#include "platform/base/file_manager.h"
#include "platform/base/uuid.h"

namespace courier::http {

using platform::base::Error;
using platform::base::FileManager;

std::unique_ptr<NKFileOutput> NKFileOutput::open(const std::string& path, bool append, Error* error) {
  // O_TRUNC empties an existing file unless appending; O_CLOEXEC keeps the descriptor out of
  // processes started by exec.
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  // Mode 0600 applies only when the file is created; an existing file keeps its permissions.
  int fd = ::open(path.c_str(), flags, 0600);
  if (fd < 0) {
    if (error) *error = FileManager::errorForPath(errno, "open", path);
    return nullptr;
  }
  return std::unique_ptr<NKFileOutput>(new NKFileOutput(fd, path));
}

NKFileOutput::~NKFileOutput() { close(); }

// A zero length returns true without touching the descriptor, even after close().
bool NKFileOutput::write(const void* bytes, std::size_t length, Error* error) {
  const auto* p = static_cast<const char*>(bytes);
  while (length > 0) {
    if (fd_ < 0) {
      if (error) *error = FileManager::errorForPath(EBADF, "write", path_);
      return false;
    }
    // write may accept fewer bytes than asked, e.g. 4096 of 10000; the loop advances p and retries
    // with the remaining 5904.
    ssize_t n = ::write(fd_, p, length);
    if (n < 0) {
      // A signal interrupted the call before any byte was written, so the same bytes are tried
      // again.
      if (errno == EINTR) continue;
      if (error) *error = FileManager::errorForPath(errno, "write", path_);
      return false;
    }
    p += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

void NKFileOutput::close() {
  if (fd_ >= 0) ::close(fd_);
  // Resetting to -1 makes a second close(), including the one in the destructor, a no-op.
  fd_ = -1;
}

bool nkReplaceFile(const std::string& from, const std::string& to, Error* error) {
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  // Only a cross-filesystem rename falls back to copying; any other failure is reported against
  // the destination path.
  if (errno != EXDEV) {
    if (error) *error = FileManager::errorForPath(errno, "rename", to);
    return false;
  }
  // Another filesystem: copy next to the destination first, then rename there.
  std::string folder = platform::base::deletingLastPathComponent(to);
  // The staging name, e.g. ".data.bin.<uuid>.partial", sits in the destination's folder, so the
  // final rename stays on one filesystem.
  std::string staging = platform::base::appendPathComponent(
      folder.empty() ? "." : folder,
      "." + platform::base::lastPathComponent(to) + "." + platform::base::makeUuidString() + ".partial");
  if (!FileManager::copyItem(from, staging, error)) return false;
  if (::rename(staging.c_str(), to.c_str()) != 0) {
    if (error) *error = FileManager::errorForPath(errno, "rename", to);
    ::unlink(staging.c_str());
    return false;
  }
  ::unlink(from.c_str());
  return true;
}

}  // namespace courier::http
