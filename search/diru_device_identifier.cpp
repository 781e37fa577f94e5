#include "search/diru_device_identifier.h"

#include "platform/base/bundle.h"
#include "platform/base/strings.h"
#include "search/diru_device_facts.h"
#include "search/diru_search_md5.h"

namespace courier::search {

DIruText macaddress() { return formatHardwareAddress(currentHardwareAddress()); }

DIruText formatHardwareAddress(const std::optional<std::array<std::uint8_t, 6>>& address) {
  if (!address) return std::nullopt;
  const auto& a = *address;
  return platform::base::formatString("%02X:%02X:%02X:%02X:%02X:%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
}

// Without an address the texts go on with the placeholder, as a nil would
// print.
DIruText asUniqueDeviceIdentifier() {
  return asStringFromMD5(macaddress().value_or("(null)") + platform::base::Bundle::main().identifier());
}

DIruText asUniqueGlobalDeviceIdentifier() { return asStringFromMD5(macaddress().value_or("")); }

}  // namespace courier::search
