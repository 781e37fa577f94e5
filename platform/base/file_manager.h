#pragma once

// The filesystem operations the components use. Failures come back as Error
// values in the domain "FileErrorDomain" with the POSIX errno as the code,
// the failing path in the user information ("FilePath") and a description
// naming the operation. Every operation is a plain system call sequence and
// may be called from any thread; concurrent writers of one path race as they
// would with the system calls.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/date.h"
#include "platform/base/error.h"

namespace platform::base {

inline constexpr const char* kFileErrorDomain = "FileErrorDomain";
inline constexpr const char* kFilePathErrorKey = "FilePath";

enum class FileType { Regular, Directory, SymbolicLink, Other };

struct FileAttributes {
  FileType type = FileType::Regular;
  std::uint64_t size = 0;
  Date modificationDate;
  // The file's birth time where the filesystem records it, else the
  // modification date.
  Date creationDate;
  std::uint32_t permissions = 0;  // mode bits 07777
};

class FileManager {
 public:
  // Whether something exists at the path (symbolic links are followed).
  static bool fileExists(std::string_view path);
  // Whether a directory exists at the path.
  static bool isDirectory(std::string_view path);

  // Attributes of the item itself (a symbolic link is not followed).
  static std::optional<FileAttributes> attributes(std::string_view path, Error* error = nullptr);
  // Size of the file in bytes (nullopt with an error when it cannot be read).
  static std::optional<std::uint64_t> fileSize(std::string_view path, Error* error = nullptr);

  // Creates the directory (mode 0755 unless given); with `intermediates` the
  // missing parents too and an existing directory is success.
  static bool createDirectory(std::string_view path, bool intermediates, Error* error = nullptr,
                              unsigned mode = 0755);

  // Renames; the destination must not exist (as the phone platform's move
  // does). Across filesystems the data is copied and the source removed.
  static bool moveItem(std::string_view from, std::string_view to, Error* error = nullptr);
  // Copies a file or a whole directory tree; the destination must not exist.
  static bool copyItem(std::string_view from, std::string_view to, Error* error = nullptr);
  // Removes a file, or a directory with everything in it. Symbolic links
  // are removed, never followed. A missing path is an error (ENOENT).
  static bool removeItem(std::string_view path, Error* error = nullptr);

  // Names of the entries in a directory (no "." or ".."), sorted.
  static std::optional<std::vector<std::string>> contentsOfDirectory(std::string_view path,
                                                                     Error* error = nullptr);

  // The whole file.
  static std::optional<std::vector<std::uint8_t>> readData(std::string_view path, Error* error = nullptr);
  static std::optional<std::string> readText(std::string_view path, Error* error = nullptr);

  // Writes the file. Atomically: into a unique temporary file beside it,
  // flushed, then renamed over the path, so readers see the old or the new
  // content, never a part. New files (every atomic write makes one) get
  // `mode`, less the umask; 0600 keeps a secret from ever being readable by
  // others.
  static bool writeData(std::string_view path, std::span<const std::uint8_t> data, bool atomically,
                        Error* error = nullptr, unsigned mode = 0644);
  static bool writeData(std::string_view path, std::string_view data, bool atomically,
                        Error* error = nullptr, unsigned mode = 0644);

  // The error for the current errno (or `code`) about `path`.
  static Error errorForPath(int code, std::string_view operation, std::string_view path);
};

// "a/b" + "c" -> "a/b/c" (one slash between, none added to an empty base).
std::string appendPathComponent(std::string_view base, std::string_view component);
// "/a/b.txt" -> "b.txt"; "/a/b/" -> "b".
std::string lastPathComponent(std::string_view path);
// "/a/b.txt" -> "/a"; "b" -> "".
std::string deletingLastPathComponent(std::string_view path);
// "b.tar.gz" -> "gz"; "" when none.
std::string pathExtension(std::string_view path);
std::string deletingPathExtension(std::string_view path);

}  // namespace platform::base
