#pragma once

// Where the session names no D-Bus bus, libdbus (SDL's video, the
// accessibility bridge) would run `dbus-launch --autolaunch`, leaving a bus
// daemon and its activated services behind after the application ends. A
// process that only joins a bus that is there calls this before anything
// touches D-Bus.

namespace platform::ui {

// Whether the session names a bus: DBUS_SESSION_BUS_ADDRESS, or the user's
// bus socket in XDG_RUNTIME_DIR. Where it names none, sets
// DBUS_SESSION_BUS_ADDRESS to an address no library can connect to or
// launch ("disabled:"), so that every later connection attempt fails at
// once instead. Call on the main thread before other threads read the
// environment; calling it again changes nothing.
bool refuseSessionBusAutolaunch();

// Whether the session bus is one the process may join (false after
// refuseSessionBusAutolaunch() found none). Any thread.
bool sessionBusIsJoinable();

}  // namespace platform::ui
