#pragma once

// What the kernel says about a network interface, read from sysfs.
// Internal to platform/net. Any thread; reads two small sysfs entries.

#include <string>
#include <string_view>

namespace platform::net {

// Whether the kernel's view of network interface `interfaceName` makes it
// mobile data: a "DEVTYPE=wwan" line in <netClassRoot>/<name>/uevent (a
// modem), or a phone's USB tethering by its driver, the link
// <netClassRoot>/<name>/device/driver ending in "ipheth" (an iPhone) or
// "rndis_host" (Android). A phone's Wi-Fi hotspot looks like any Wi-Fi
// here. false for a name that is not one plain path component, or entries
// that cannot be read. A test hands in a tree of its own for /sys/class/net.
bool kernelSaysMobileData(std::string_view interfaceName, const std::string& netClassRoot = "/sys/class/net");

}  // namespace platform::net
