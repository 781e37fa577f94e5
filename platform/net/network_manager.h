#pragma once

// What NetworkManager, where it runs on the system bus, says about a network
// interface or its connections. Internal to platform/net. Any thread; each
// question blocks for a few short D-Bus round trips at most.

#include <optional>
#include <string>
#include <string_view>

namespace platform::net {

// True when NetworkManager counts `interfaceName` as mobile data: a modem
// device, or a device whose connection is metered, set so or guessed (it
// guesses so for a phone's Wi-Fi hotspot and USB tethering, from the
// phone's DHCP hint). false when it says otherwise, does not know the
// interface or does not run.
bool networkManagerSaysMobileData(std::string_view interfaceName);

// The proxy script's URL that DHCP gave (option 252, which NetworkManager
// asks for and publishes as "wpad" among an active connection's DHCPv4
// options), the primary connection's first; nullopt when no connection has
// one or NetworkManager does not run. Blocks for a few short round trips.
std::optional<std::string> networkManagerProxyScriptUrl();

}  // namespace platform::net
