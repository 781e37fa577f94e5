#pragma once

// The hardware (link-layer) address of the machine's first network interface
// that is up and not a loopback, as raw bytes (six for Ethernet and Wi-Fi),
// and its usual text form. Interfaces without an address (tunnels) and
// all-zero addresses are passed over. Any thread.

#include <ifaddrs.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/base/value.h"

namespace platform::device {

// nullopt when no interface qualifies or the interface list cannot be read.
std::optional<base::Bytes> primaryHardwareAddress();

// The same choice over an interface list as getifaddrs() gives it, in list
// order.
std::optional<base::Bytes> primaryHardwareAddressIn(const ifaddrs* interfaces);

// Two upper-case hex digits a byte, joined by colons: "02:AB:CD:00:11:FE".
// Empty for no bytes.
std::string hardwareAddressText(std::span<const std::uint8_t> address);

}  // namespace platform::device
