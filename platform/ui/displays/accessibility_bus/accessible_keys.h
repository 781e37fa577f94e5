// Keys for assistive technology: the bridge asks the toolkit to show it
// every key pressed or released (it hands each to the bus's registry, where
// a screen reader's listeners may take it), and the window's keys are told
// here before the application acts on them. Main thread only.
#pragma once

#include "platform/ui/displays/desktop_key.h"

typedef struct _AtkUtilClass AtkUtilClass;

namespace platform::ui::accessibility_bus {

// Lets the bridge add and remove key listeners.
void installKeyHooks(AtkUtilClass* util);

// Shows `key` to every key listener; true when one took it.
bool tellKeyListeners(const DesktopKey& key);

}  // namespace platform::ui::accessibility_bus
