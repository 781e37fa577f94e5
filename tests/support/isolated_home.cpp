// Linked into every test program: unless the environment already names one,
// the program gets a home folder of its own (COURIER_HOME), made before main
// and removed at exit, so that no test reads or writes the user's real
// settings, keychain file or caches, and parallel test processes never share
// theirs.
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace {

struct IsolatedHome {
  IsolatedHome() {
    const char* given = ::getenv("COURIER_HOME");
    if (given && *given) return;
    std::string pattern = (std::filesystem::temp_directory_path() / "courier-home-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return;
    path = pattern;
    ::setenv("COURIER_HOME", path.c_str(), 1);
  }
  ~IsolatedHome() {
    if (path.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

IsolatedHome isolatedHome;

}  // namespace
