/*
 * Builds device identifiers from the hardware address. The address is formatted as text, and the
 * identifiers are MD5 texts of that text, alone or joined with the main bundle's identifier.
 */
#include "search/diru_device_identifier.h"

#include <cstdio>

#include "platform/base/bundle.h"
#include "platform/device/hardware_address.h"
#include "search/diru_device_facts.h"
#include "search/diru_search_md5.h"

namespace courier::search {

DIruText macaddress() { return macaddressOf(currentHardwareAddress()); }

DIruText macaddressOf(const std::optional<std::array<std::uint8_t, 6>>& address) {
  if (!address) {
    // Printed whenever no address is available, whatever the cause.
    std::printf("Error: if_nametoindex error\n");
    std::fflush(stdout);
    return std::nullopt;
  }
  return formatHardwareAddress(address);
}

DIruText formatHardwareAddress(const std::optional<std::array<std::uint8_t, 6>>& address) {
  if (!address) return std::nullopt;
  return platform::device::hardwareAddressText(*address);
}

// Without an address the texts go on with the placeholder, as a nil would
// print.
DIruText asUniqueDeviceIdentifier() {
  // The address text, or the placeholder, is joined directly to the bundle identifier before
  // hashing.
  return asStringFromMD5(macaddress().value_or("(null)") + platform::base::Bundle::main().identifier());
}

// Unlike the per-bundle identifier, a missing address hashes an empty text.
DIruText asUniqueGlobalDeviceIdentifier() { return asStringFromMD5(macaddress().value_or("")); }

}  // namespace courier::search
