/*
 * Reads the primary hardware address and hashes its text with MD5, either alone or followed by the
 * bundle identifier.
 */
#include "map/services/dz_device_identifiers.h"

#include <cstdio>
#include <span>

#include "map/services/dz_md5.h"
#include "platform/base/bundle.h"
#include "platform/device/hardware_address.h"

namespace courier::map {

std::optional<std::string> DZDeviceIdentifiers::macaddress() {
  auto address = platform::device::primaryHardwareAddress();
  if (!address || address->size() < 6) {
    std::printf("Error: if_nametoindex error\n");
    return std::nullopt;
  }
  // Only the first six bytes are formatted, even when the platform reports a longer address.
  return platform::device::hardwareAddressText(std::span(*address).first(6));
}

std::optional<std::string> DZDeviceIdentifiers::diruUniqueDeviceIdentifier() {
  // Without an address, empty text is used, so the hash covers the bundle identifier alone. Unlike
  // the global identifier, this does not become nullopt.
  return DZStringFromMD5(macaddress().value_or("") + platform::base::Bundle::main().identifier());
}

std::optional<std::string> DZDeviceIdentifiers::diruUniqueGlobalDeviceIdentifier() {
  auto mac = macaddress();
  if (!mac) return std::nullopt;
  return DZStringFromMD5(*mac);
}

}  // namespace courier::map
