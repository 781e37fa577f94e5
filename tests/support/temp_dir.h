#pragma once

// A fresh folder under the system temporary directory, removed with all its
// contents when the object goes. Not copyable.

#include <string>
#include <string_view>

namespace courier::testing {

class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "courier-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Absolute path, no trailing slash.
  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string file(std::string_view name) const;
  // Writes `contents` to file(name) (creating folders on the way) and returns
  // its path. Aborts the test program on failure.
  std::string writeFile(std::string_view name, std::string_view contents) const;

 private:
  std::string path_;
};

// Reads a whole file; empty when it cannot be read.
std::string readFile(const std::string& path);

}  // namespace courier::testing
