#pragma once

// MIME types by file extension, from the system's table (/etc/mime.types)
// with a small built-in table for the common types when the file is missing.
// Immutable after loading: any thread.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace platform::net {

class MimeTypes {
 public:
  // The system table, loaded once, thread-safely.
  static const MimeTypes& system();

  // A table read from a file in mime.types form ("type ext ext ..." lines,
  // "#" comments); the built-in table when the file cannot be read.
  static MimeTypes fromFile(const std::string& path);
  static MimeTypes builtIn();

  // The type for an extension (letter case ignored, no leading dot);
  // nullopt when unknown.
  std::optional<std::string> typeForExtension(std::string_view extension) const;

  // The type for the extension of the last component of `path`; nullopt
  // when it has none or it is unknown. The file need not exist.
  std::optional<std::string> typeForPath(std::string_view path) const;

 private:
  std::map<std::string, std::string, std::less<>> byExtension_;
};

// MimeTypes::system().typeForPath(path), else "application/octet-stream".
std::string mimeTypeForPath(std::string_view path);

}  // namespace platform::net
