/*
 * Resolves the application's home folder and the folders beneath it, creating them on demand, and
 * makes unique temporary names. home() copies a test override under a mutex; otherwise it
 * recomputes the path from the environment on each call. Every folder getter goes through home()
 * and folder(), so a new override applies from the next call onward. Unique names combine a
 * prefix, the process id, a process-wide counter and random hex digits.
 */
#include "platform/base/app_folders.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "platform/base/file_manager.h"
#include "platform/base/log.h"
#include "platform/security/random.h"

namespace platform::base {
namespace {

std::mutex& foldersMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string& homeOverride() {
  static std::string path;
  return path;
}

std::string environmentHome() {
  // COURIER_HOME wins when it is set and non-empty. XDG_DATA_HOME is used only when it is
  // absolute, that is, when it starts with "/".
  if (const char* home = std::getenv("COURIER_HOME"); home && *home) return home;
  std::string data;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    data = xdg;
  } else {
    const char* user = std::getenv("HOME");
    std::string userHome = user && *user ? user : "";
    // The user's home falls back from $HOME to the password entry for the current uid, then to
    // /tmp, so the base is never empty.
    if (userHome.empty()) {
      if (const passwd* entry = ::getpwuid(::getuid())) userHome = entry->pw_dir;
    }
    if (userHome.empty()) userHome = "/tmp";
    data = appendPathComponent(userHome, ".local/share");
  }
  return appendPathComponent(data, "courier");
}

// The folder under home, created when missing.
std::string folder(std::string_view relative, unsigned mode) {
  const std::string path = appendPathComponent(AppFolders::home(), relative);
  if (!FileManager::isDirectory(path)) {
    Error error;
    // A creation failure is only logged; the path is still returned, and callers then find it
    // missing.
    if (!FileManager::createDirectory(path, true, &error, mode)) {
      log("Cannot create the folder %s: %s", path.c_str(), error.localizedDescription().c_str());
    }
  }
  return path;
}

std::string uniqueName(std::string_view prefix) {
  static std::atomic<unsigned long long> counter{0};
  std::string name(prefix);
  // The pid separates concurrent processes and the counter separates calls within one. For
  // example, prefix "tmp" gives "tmp-1234-0-" followed by twelve hex digits.
  name += "-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + "-";
  std::uint8_t bytes[6];
  static const char* digits = "0123456789abcdef";
  // If random bytes cannot be had, the name ends at the "-" and rests on the pid and counter
  // alone.
  if (security::fillRandomBytes(bytes)) {
    for (std::uint8_t b : bytes) {
      name += digits[b >> 4];
      name += digits[b & 15];
    }
  }
  return name;
}

}  // namespace

std::string AppFolders::home() {
  std::string chosen;
  {
    // The override is copied under the lock, and the lock is released before environmentHome(), so
    // the environment lookups run unlocked.
    std::lock_guard lock(foldersMutex());
    chosen = homeOverride();
  }
  return chosen.empty() ? environmentHome() : chosen;
}

std::string AppFolders::documents() { return folder("Documents", 0755); }
std::string AppFolders::caches() { return folder("Library/Caches", 0755); }
std::string AppFolders::preferences() { return folder("Library/Preferences", 0755); }

std::string AppFolders::temporary() {
  const std::string path = folder("tmp", 0700);
  // Other users must not read the engine's bodies and downloads, whatever
  // umask or an older version left behind.
  struct stat info{};
  if (::stat(path.c_str(), &info) == 0 && (info.st_mode & 077) != 0) ::chmod(path.c_str(), 0700);
  return path;
}

std::string AppFolders::makeUniqueTemporaryFile(std::string_view prefix) {
  const std::string directory = temporary();
  // O_EXCL makes a clash fail with EEXIST, and each retry draws a fresh name. There are up to 32
  // attempts, and any other error stops at once.
  for (int attempt = 0; attempt < 32; ++attempt) {
    const std::string path = appendPathComponent(directory, uniqueName(prefix));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) break;
  }
  log("Cannot create a temporary file in %s", directory.c_str());
  return {};
}

std::string AppFolders::uniqueTemporaryPath(std::string_view prefix) {
  return appendPathComponent(temporary(), uniqueName(prefix));
}

void AppFolders::setHomeForTesting(std::string path) {
  std::lock_guard lock(foldersMutex());
  // This takes effect on the next home() call; paths already returned keep pointing at the old
  // home.
  homeOverride() = std::move(path);
}

}  // namespace platform::base
