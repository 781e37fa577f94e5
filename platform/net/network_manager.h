#pragma once

// What NetworkManager, where it runs on the system bus, says about a network
// interface. Internal to platform/net. Any thread; blocks for at most two
// short D-Bus round trips.

#include <string_view>

namespace platform::net {

// True when NetworkManager names `interfaceName` a modem device (mobile
// data); false when it says otherwise, does not know the interface or does
// not run.
bool networkManagerSaysModem(std::string_view interfaceName);

}  // namespace platform::net
