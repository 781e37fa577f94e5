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
// loss as an error instead. nullptr when there is no such bus. The caller
// unrefs it.
GDBusConnection* sharedBusConnection(GBusType type);

}  // namespace platform::device
