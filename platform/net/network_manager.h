#pragma once

// What NetworkManager, where it runs on the system bus, says about a network
// interface. Internal to platform/net. Any thread; blocks for at most two
// short D-Bus round trips.

#include <string_view>

namespace platform::net {

// True when NetworkManager counts `interfaceName` as mobile data: a modem
// device, or a device whose connection is metered, set so or guessed (it
// guesses so for a phone's Wi-Fi hotspot and USB tethering, from the
// phone's DHCP hint). false when it says otherwise, does not know the
// interface or does not run.
bool networkManagerSaysMobileData(std::string_view interfaceName);

}  // namespace platform::net
