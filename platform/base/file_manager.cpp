/*
 * Implements FileManager on POSIX calls and std::filesystem, plus text-only path helpers. Each
 * failure goes through setError, which builds an Error only when the caller passed a pointer.
 * moveItem falls back on copyItem and removeItem across filesystems. createDirectory recurses
 * through deletingLastPathComponent, and atomic writeData pairs a randomly named temporary file
 * with rename.
 */
#include "platform/base/file_manager.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/security/random.h"

namespace platform::base {
namespace fs = std::filesystem;

namespace {

void setError(Error* error, int code, std::string_view operation, std::string_view path) {
  if (error) *error = FileManager::errorForPath(code, operation, path);
}

// Seconds and the fraction apart: a file may be dated past 2262, where
// nanoseconds since 1970 no longer fit 64 bits.
Date toDate(const struct timespec& t) {
  // tv_nsec is floored to microseconds: 1,234,567 ns adds 1234 µs, and the remaining 567 ns are
  // dropped.
  return Date(std::chrono::seconds(t.tv_sec)) +
         std::chrono::floor<std::chrono::microseconds>(std::chrono::nanoseconds(t.tv_nsec));
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string randomSuffix() {
  std::uint8_t bytes[8];
  if (!security::fillRandomBytes(bytes)) {
    // Falls back on the process id and a counter; O_EXCL still guards the name.
    static std::atomic<unsigned> counter{0};
    return std::to_string(::getpid()) + "-" + std::to_string(counter++);
  }
  static const char* digits = "0123456789abcdef";
  std::string out;
  // The 8 random bytes become 16 lowercase hex characters, high nibble first.
  for (std::uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

}  // namespace

Error FileManager::errorForPath(int code, std::string_view operation, std::string_view path) {
  // std::strerror supplies the system's message for the code, after the operation and the quoted
  // path.
  std::string description = std::string(operation) + " failed for \"" + std::string(path) + "\": " +
                            std::strerror(code);
  Error error(kFileErrorDomain, code, description);
  // The path is also stored under FilePath, so callers can read it without parsing the
  // description.
  error.setUserInfoValue(kFilePathErrorKey, Value(std::string(path)));
  return error;
}

bool FileManager::fileExists(std::string_view path) {
  struct stat info{};
  return ::stat(std::string(path).c_str(), &info) == 0;
}

bool FileManager::isDirectory(std::string_view path) {
  struct stat info{};
  return ::stat(std::string(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::optional<FileAttributes> FileManager::attributes(std::string_view path, Error* error) {
  const std::string p(path);
  struct statx info{};
  // AT_SYMLINK_NOFOLLOW describes a link itself; STATX_BTIME asks for the birth time, which the
  // filesystem may not supply.
  if (::statx(AT_FDCWD, p.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) {
    setError(error, errno, "Reading attributes", path);
    return std::nullopt;
  }
  FileAttributes a;
  const auto mode = info.stx_mode;
  a.type = S_ISREG(mode) ? FileType::Regular
           : S_ISDIR(mode) ? FileType::Directory
           : S_ISLNK(mode) ? FileType::SymbolicLink
                           : FileType::Other;
  a.size = info.stx_size;
  // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
  a.permissions = mode & 07777;
  a.modificationDate = toDate({static_cast<time_t>(info.stx_mtime.tv_sec), info.stx_mtime.tv_nsec});
  a.creationDate = (info.stx_mask & STATX_BTIME)
                       ? toDate({static_cast<time_t>(info.stx_btime.tv_sec), info.stx_btime.tv_nsec})
                       : a.modificationDate;
  return a;
}

std::optional<std::uint64_t> FileManager::fileSize(std::string_view path, Error* error) {
  auto a = attributes(path, error);
  if (!a) return std::nullopt;
  return a->size;
}

bool FileManager::createDirectory(std::string_view path, bool intermediates, Error* error, unsigned mode) {
  const std::string p(path);
  if (p.empty()) {
    setError(error, ENOENT, "Creating directory", path);
    return false;
  }
  if (::mkdir(p.c_str(), mode) == 0) return true;
  int code = errno;
  if (!intermediates) {
    setError(error, code, "Creating directory", path);
    return false;
  }
  // With intermediates, EEXIST counts as success only when the existing item is a directory; a
  // file there stays an error.
  if (code == EEXIST) {
    if (isDirectory(p)) return true;
    setError(error, EEXIST, "Creating directory", path);
    return false;
  }
  // Only ENOENT, a missing parent, is repaired by creating parents; errors such as EACCES fail at
  // once.
  if (code != ENOENT) {
    setError(error, code, "Creating directory", path);
    return false;
  }
  // For "/a/b/c" with only "/" present, "/a/b" recurses to "/a", which is made, then "/a/b" is
  // made, then this mkdir is retried.
  const std::string parent = deletingLastPathComponent(p);
  if (parent.empty() || parent == p || !createDirectory(parent, true, error, mode)) {
    // A single name such as "x", or the root, has no parent to create, so the first mkdir error is
    // reported. A failed recursive call has already set its own error about the parent.
    if (parent.empty() || parent == p) setError(error, code, "Creating directory", path);
    return false;
  }
  // EEXIST on the retry is success when the directory was made in between.
  if (::mkdir(p.c_str(), mode) == 0 || (errno == EEXIST && isDirectory(p))) return true;
  setError(error, errno, "Creating directory", path);
  return false;
}

bool FileManager::moveItem(std::string_view from, std::string_view to, Error* error) {
  const std::string source(from), destination(to);
  struct stat info{};
  if (::lstat(source.c_str(), &info) != 0) {
    setError(error, errno, "Moving", from);
    return false;
  }
  // lstat is used so that even a dangling symbolic link at the destination blocks the move.
  if (::lstat(destination.c_str(), &info) == 0) {
    setError(error, EEXIST, "Moving", to);
    return false;
  }
  if (::rename(source.c_str(), destination.c_str()) == 0) return true;
  // EXDEV means the source and destination are on different filesystems, where rename cannot work.
  if (errno != EXDEV) {
    setError(error, errno, "Moving", from);
    return false;
  }
  return copyItem(from, to, error) && removeItem(from, error);
}

bool FileManager::copyItem(std::string_view from, std::string_view to, Error* error) {
  struct stat info{};
  if (::lstat(std::string(to).c_str(), &info) == 0) {
    setError(error, EEXIST, "Copying", to);
    return false;
  }
  std::error_code ec;
  // recursive copies directory trees; copy_symlinks copies links as links instead of their
  // targets.
  fs::copy(fs::path(from), fs::path(to), fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) {
    setError(error, ec.value(), "Copying", from);
    return false;
  }
  return true;
}

bool FileManager::removeItem(std::string_view path, Error* error) {
  const fs::path p(path);
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as present and is removed.
  if (!fs::exists(fs::symlink_status(p, ec))) {
    setError(error, ENOENT, "Removing", path);
    return false;
  }
  fs::remove_all(p, ec);
  if (ec) {
    setError(error, ec.value(), "Removing", path);
    return false;
  }
  return true;
}

std::optional<std::vector<std::string>> FileManager::contentsOfDirectory(std::string_view path, Error* error) {
  DIR* directory = ::opendir(std::string(path).c_str());
  if (directory == nullptr) {
    setError(error, errno, "Listing directory", path);
    return std::nullopt;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(directory)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(directory);
  // readdir returns entries in no set order, hence the sort. std::string compares bytes, so "B"
  // sorts before "a".
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::vector<std::uint8_t>> FileManager::readData(std::string_view path, Error* error) {
  const int fd = ::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    setError(error, errno, "Reading", path);
    return std::nullopt;
  }
  std::vector<std::uint8_t> data;
  struct stat info{};
  // A directory can be opened read-only, so it is rejected here with EISDIR. If fstat fails, info
  // stays zeroed and reading goes on without a reserve.
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    setError(error, EISDIR, "Reading", path);
    return std::nullopt;
  }
  if (info.st_size > 0) data.reserve(static_cast<std::size_t>(info.st_size));
  std::uint8_t buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(fd);
      setError(error, code, "Reading", path);
      return std::nullopt;
    }
    if (n == 0) break;
    data.insert(data.end(), buffer, buffer + n);
  }
  ::close(fd);
  return data;
}

std::optional<std::string> FileManager::readText(std::string_view path, Error* error) {
  auto data = readData(path, error);
  if (!data) return std::nullopt;
  return std::string(data->begin(), data->end());
}

bool FileManager::writeData(std::string_view path, std::span<const std::uint8_t> data, bool atomically,
                            Error* error, unsigned mode) {
  const std::string target(path);
  if (!atomically) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
      setError(error, errno, "Writing", path);
      return false;
    }
    const bool written = writeAll(fd, data.data(), data.size());
    // The write's errno is saved before close() can change it. If the writes succeeded but close
    // failed, close's errno is reported instead.
    const int code = errno;
    if (::close(fd) != 0 || !written) {
      setError(error, written ? errno : code, "Writing", path);
      return false;
    }
    return true;
  }
  std::string temporary;
  int fd = -1;
  // Up to 16 names of the form target + ".tmp-" + suffix are tried. With O_EXCL a taken name fails
  // with EEXIST, which moves on to a new suffix; any other error stops the loop.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temporary = target + ".tmp-" + randomSuffix();
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    setError(error, errno, "Writing", path);
    return false;
  }
  // fsync runs before rename, so the data is on disk before the target name can point at it.
  bool ok = writeAll(fd, data.data(), data.size()) && ::fsync(fd) == 0;
  int code = errno;
  // A close failure is recorded only when every earlier step succeeded, so the first error's code
  // is kept.
  if (::close(fd) != 0 && ok) {
    ok = false;
    code = errno;
  }
  // The temporary file sits beside the target, so rename stays within one directory and replaces
  // the target in one step.
  if (ok && ::rename(temporary.c_str(), target.c_str()) != 0) {
    ok = false;
    code = errno;
  }
  if (!ok) {
    ::unlink(temporary.c_str());
    setError(error, code, "Writing", path);
  }
  return ok;
}

bool FileManager::writeData(std::string_view path, std::string_view data, bool atomically, Error* error,
                            unsigned mode) {
  return writeData(path, {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()}, atomically, error,
                   mode);
}

// ---- path text -----------------------------------------------------------------------

std::string appendPathComponent(std::string_view base, std::string_view component) {
  // An empty base returns the component as given, leading slashes included.
  if (base.empty()) return std::string(component);
  std::string out(base);
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  while (component.starts_with('/')) component.remove_prefix(1);
  // By this point trailing slashes of the base and leading ones of the component are stripped:
  // "a/" + "/b" gives "a/b", and "a" + "/" gives "a".
  if (component.empty()) return out;
  // The root keeps its single slash, so "/" + "b" gives "/b".
  if (out != "/") out += '/';
  out += component;
  return out;
}

std::string lastPathComponent(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  if (path == "/") return "/";
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string deletingLastPathComponent(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  // A slash at index 0 means the parent is the root: "/a" gives "/", while "/" itself gives an
  // empty string.
  if (slash == 0) return path.size() > 1 ? "/" : "";
  return std::string(path.substr(0, slash));
}

std::string pathExtension(std::string_view path) {
  const std::string last = lastPathComponent(path);
  const std::size_t dot = last.rfind('.');
  // A leading or trailing dot yields no extension: ".profile" and "a." both give an empty string.
  if (dot == std::string::npos || dot == 0 || dot + 1 == last.size()) return {};
  return last.substr(dot + 1);
}

std::string deletingPathExtension(std::string_view path) {
  const std::string extension = pathExtension(path);
  if (extension.empty()) return std::string(path);
  std::string_view p = path;
  while (p.size() > 1 && p.ends_with('/')) p.remove_suffix(1);
  // Trailing slashes are dropped as lastPathComponent does, then the extension and its dot are
  // cut, so "/a/b.txt/" gives "/a/b".
  return std::string(p.substr(0, p.size() - extension.size() - 1));
}

}  // namespace platform::base
