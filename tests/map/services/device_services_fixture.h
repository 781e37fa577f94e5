#pragma once

// The device-backed map services keep items in the protected item store:
// point it at a private file under a fresh home (never the desktop keyring)
// before anything opens it.

#include <cstdlib>

#include "platform/base/app_folders.h"
#include "tests/support/temp_dir.h"

namespace courier::map::testing {

inline void usePrivateHome() {
  static courier::testing::TempDir home("map-services-home");
  static const bool done = [] {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    platform::base::AppFolders::setHomeForTesting(home.path());
    return true;
  }();
  (void)done;
}

}  // namespace courier::map::testing
