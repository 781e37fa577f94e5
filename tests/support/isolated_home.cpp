// Linked into every test program: unless the environment already names one,
// the program gets a home folder of its own (COURIER_HOME), made before main
// and removed at exit, so that no test reads or writes the user's real
// settings, keychain file or caches, and parallel test processes never share
// theirs. The desktop's settings (GSettings, where the proxy settings live)
// are an in-memory store of the program's own for the same reason.
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace {

struct IsolatedHome {
  IsolatedHome() {
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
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
