#pragma once

// The hardware address and the identifiers derived from it. Any thread.

#include <array>
#include <cstdint>
#include <optional>

#include "search/diru_values.h"

namespace courier::search {

// "%02X:%02X:%02X:%02X:%02X:%02X" of a hardware address; nil for none.
DIruText formatHardwareAddress(const std::optional<std::array<std::uint8_t, 6>>& address);

// "%02X:%02X:%02X:%02X:%02X:%02X" of the network interface's hardware
// address; nil when the platform hides it, after printing "Error:
// if_nametoindex error" to standard output (the map services' macaddress
// says the same).
DIruText macaddress();
// macaddress() for a given address (nullopt: none found).
DIruText macaddressOf(const std::optional<std::array<std::uint8_t, 6>>& address);
// MD5 text of the address followed by the main bundle's identifier.
DIruText asUniqueDeviceIdentifier();
// MD5 text of the address alone.
DIruText asUniqueGlobalDeviceIdentifier();

}  // namespace courier::search
