#pragma once

// The checkout a test binary was built from, for the fixtures and corpora it
// reads: $COURIER_SOURCE_DIR (CTest sets it), else the source folder named in
// the CMakeCache.txt of the build tree the running binary lies in (a binary
// run by hand, from any folder), else the current folder. Header-only, so
// binaries that link nothing of the test support can use it too.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace courier::testing {

inline std::filesystem::path checkoutRoot() {
  if (const char* configured = std::getenv("COURIER_SOURCE_DIR"); configured != nullptr && *configured != '\0') {
    return configured;
  }
  std::error_code error;
  auto folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
  for (; !error && !folder.empty(); folder = folder.parent_path()) {
    std::ifstream cache(folder / "CMakeCache.txt");
    constexpr std::string_view kKey = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    for (std::string line; std::getline(cache, line);) {
      if (line.starts_with(kKey)) return line.substr(kKey.size());
    }
    if (folder == folder.root_path()) break;
  }
  return std::filesystem::current_path(error);
}

}  // namespace courier::testing
