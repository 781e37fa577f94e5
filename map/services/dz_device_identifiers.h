#pragma once

// Identifiers derived from the machine's hardware address, as the map
// services report them. Any thread.

#include <optional>
#include <string>

namespace courier::map {

struct DZDeviceIdentifiers {
  // The hardware address of the first interface that is up and not a
  // loopback, "%02X:%02X:%02X:%02X:%02X:%02X"; nullopt (after printing
  // "Error: if_nametoindex error") when there is none.
  static std::optional<std::string> macaddress();
  static std::optional<std::string> diruMACAddress() { return macaddress(); }
  // MD5 of the address text directly followed by the bundle identifier.
  static std::optional<std::string> diruUniqueDeviceIdentifier();
  // MD5 of the address text.
  static std::optional<std::string> diruUniqueGlobalDeviceIdentifier();
};

}  // namespace courier::map
