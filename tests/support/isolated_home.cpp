// Linked into every test program: unless the environment already names one,
// the program gets a home folder of its own (COURIER_HOME), made before main
// and removed at exit, so that no test reads or writes the user's real
// settings, keychain file or caches, and parallel test processes never share
// theirs. The desktop's settings (GSettings, where the proxy settings live)
// are an in-memory store of the program's own for the same reason, and the
// system bus is one that is not there (NetworkManager and ModemManager
// answer only as stand-ins a test starts on a private bus).
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace {

struct IsolatedHome {
  IsolatedHome() {
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/courier-tests-have-no-system-bus", 1);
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
