#include "map/services/dz_device_identifiers.h"

#include <cstdio>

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
  char text[18];
  const auto& a = *address;
  std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
  return std::string(text);
}

std::optional<std::string> DZDeviceIdentifiers::diruUniqueDeviceIdentifier() {
  return DZStringFromMD5(macaddress().value_or("") + platform::base::Bundle::main().identifier());
}

std::optional<std::string> DZDeviceIdentifiers::diruUniqueGlobalDeviceIdentifier() {
  auto mac = macaddress();
  if (!mac) return std::nullopt;
  return DZStringFromMD5(*mac);
}

}  // namespace courier::map
