/*
 * Picks the first interface in getifaddrs order that has a link-layer (AF_PACKET) address, is up,
 * is not a loopback and has a nonzero address, and copies its bytes out; primaryHardwareAddress
 * only wraps the system list around that choice.
 */
#include "platform/device/hardware_address.h"

#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>

namespace platform::device {

std::optional<base::Bytes> primaryHardwareAddressIn(const ifaddrs* interfaces) {
  for (const ifaddrs* entry = interfaces; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET) continue;
    if (!(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK)) continue;
    const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
    // sll_halen is clamped to the size of sll_addr so a larger reported length cannot read past
    // the array.
    const size_t length = std::min<size_t>(link->sll_halen, sizeof link->sll_addr);
    base::Bytes address(link->sll_addr, link->sll_addr + length);
    if (std::all_of(address.begin(), address.end(), [](std::uint8_t b) { return b == 0; })) continue;
    return address;
  }
  return std::nullopt;
}

std::string hardwareAddressText(std::span<const std::uint8_t> address) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (const std::uint8_t byte : address) {
    if (!text.empty()) text += ':';
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
  }
  return text;
}

std::optional<base::Bytes> primaryHardwareAddress() {
  ifaddrs* interfaces = nullptr;
  if (::getifaddrs(&interfaces) != 0) return std::nullopt;
  // The bytes are copied into the result before the list is freed.
  auto address = primaryHardwareAddressIn(interfaces);
  ::freeifaddrs(interfaces);
  return address;
}

}  // namespace platform::device
