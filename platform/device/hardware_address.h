#pragma once

// The hardware (link-layer) address of the machine's first network interface
// that is up and not a loopback, as raw bytes (six for Ethernet and Wi-Fi).
// Callers format it themselves. Interfaces without an address (tunnels) and
// all-zero addresses are passed over. Any thread.

#include <ifaddrs.h>

#include <optional>

#include "platform/base/value.h"

namespace platform::device {

// nullopt when no interface qualifies or the interface list cannot be read.
std::optional<base::Bytes> primaryHardwareAddress();

// The same choice over an interface list as getifaddrs() gives it, in list
// order.
std::optional<base::Bytes> primaryHardwareAddressIn(const ifaddrs* interfaces);

}  // namespace platform::device
