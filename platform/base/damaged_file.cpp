#include "platform/base/damaged_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

namespace platform::base {
namespace {

constexpr int kMaximumCopies = 1000;

// Renames without replacing: where the file system cannot promise that
// (RENAME_NOREPLACE unsupported), a hard link to the free name does it.
bool renameWithoutReplacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

}  // namespace

std::optional<std::string> setAsideDamagedFile(const std::string& path, const std::string& suffix) {
  for (int copy = 1; copy <= kMaximumCopies; ++copy) {
    std::string aside = path + suffix;
    if (copy > 1) aside += "-" + std::to_string(copy);
    if (renameWithoutReplacing(path, aside)) return aside;
    if (errno != EEXIST) return std::nullopt;
  }
  errno = EEXIST;
  return std::nullopt;
}

}  // namespace platform::base
