#pragma once

// Whether a D-Bus service is there: its name is owned on the bus now, or the
// bus can start it (activatable). Blocks for up to two round trips. Any
// thread.

#include <gio/gio.h>

namespace platform::device {

bool busOffersName(GDBusConnection* bus, const char* name);

// The process-wide connection to the session or system bus (GIO's shared
// one, which libsecret uses too), set so that the bus going away does not
// end the process (GIO's default raises SIGTERM then); callers report the
// loss as an error instead. nullptr when there is no such bus: a session
// bus is only joined, never launched for the asking. The caller unrefs it.
GDBusConnection* sharedBusConnection(GBusType type);

// True when the session names a bus (DBUS_SESSION_BUS_ADDRESS, or the user's
// bus socket in XDG_RUNTIME_DIR).
bool sessionBusIsRunning();

// A connection to the system bus at the address the environment names now
// (DBUS_SYSTEM_BUS_ADDRESS, else the standard socket), made once per address
// and kept; for the short questions to NetworkManager and ModemManager.
// nullptr when there is no such bus. The caller unrefs it.
GDBusConnection* systemBusConnection();

// Calls `method` of `interface` on `object` of `service` and gives the reply
// (or nullptr when the service is not there or fails) within a second: a
// missing service costs one round trip, never a wait. The caller unrefs it.
GVariant* askSystemService(const char* service, const char* object, const char* interface, const char* method,
                           GVariant* arguments, const char* replyType);

}  // namespace platform::device
