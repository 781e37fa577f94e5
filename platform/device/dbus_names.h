#pragma once

// Whether a D-Bus service is there: its name is owned on the bus now, or the
// bus can start it (activatable). Blocks for up to two round trips. Any
// thread.

#include <gio/gio.h>

namespace platform::device {

bool busOffersName(GDBusConnection* bus, const char* name);

}  // namespace platform::device
