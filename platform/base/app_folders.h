#pragma once

// The application's own folders. The platform, not the application, chooses
// the home folder:
//   1. setHomeForTesting(path), when called;
//   2. the environment variable COURIER_HOME (tests and CI);
//   3. ($XDG_DATA_HOME or ~/.local/share)/courier.
// Under it: Documents, Library/Caches, Library/Preferences and tmp, each
// created (mode 0700 for tmp, 0755 otherwise) the first time it is asked for.
// Any thread.

#include <string>
#include <string_view>

namespace platform::base {

class AppFolders {
 public:
  static std::string home();
  static std::string documents();
  static std::string caches();
  static std::string preferences();
  // The application's temporary folder (mode 0700), for files that other
  // code may also open by path.
  static std::string temporary();

  // A path in temporary() that no other call in any process has returned:
  // the file is created empty (mode 0600, O_EXCL) so the name stays taken.
  // `prefix` starts the name. Empty on failure (folder not writable).
  static std::string makeUniqueTemporaryFile(std::string_view prefix = "tmp");
  // A fresh unique name in temporary() (nothing created): for callers that
  // create the file themselves later, with O_EXCL or by rename.
  static std::string uniqueTemporaryPath(std::string_view prefix = "tmp");

  // Replaces the home for the rest of the process (tests); an empty path
  // returns to the environment's choice. Folders are created on next use.
  static void setHomeForTesting(std::string path);
};

}  // namespace platform::base
