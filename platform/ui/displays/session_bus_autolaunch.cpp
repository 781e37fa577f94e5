#include "platform/ui/displays/session_bus_autolaunch.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <string>

namespace platform::ui {

namespace {

// libdbus and GIO both refuse an address of an unknown transport with an
// error, without trying anything else.
constexpr const char* kNoBusAddress = "disabled:";

bool userBusSocketExists() {
  const char* runtime = ::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  struct stat info {};
  return ::stat((std::string(runtime) + "/bus").c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

}  // namespace

bool sessionBusIsJoinable() {
  const char* address = ::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return std::string(address) != kNoBusAddress;
  return userBusSocketExists();
}

bool refuseSessionBusAutolaunch() {
  if (const char* address = ::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return sessionBusIsJoinable();
  if (userBusSocketExists()) return true;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", kNoBusAddress, 1);
  return false;
}

}  // namespace platform::ui
