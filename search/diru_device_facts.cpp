#include "search/diru_device_facts.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>

#include "platform/base/uuid.h"

namespace courier::search {

namespace {

// The first interface that is up, not loopback, and has a link-level
// address of six bytes.
std::optional<std::array<std::uint8_t, 6>> firstHardwareAddress() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return std::nullopt;
  std::optional<std::array<std::uint8_t, 6>> found;
  for (ifaddrs* entry = list; entry != nullptr && !found; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_PACKET) continue;
    if (!(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK)) continue;
    const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
    if (link->sll_halen != 6) continue;
    std::array<std::uint8_t, 6> address{};
    std::memcpy(address.data(), link->sll_addr, 6);
    found = address;
  }
  freeifaddrs(list);
  return found;
}

// "en_US" from the POSIX locale variables ("en_US.UTF-8@euro").
std::string localeFromEnvironment() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    std::string locale(value);
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale == "C" || locale == "POSIX" || locale.empty()) break;
    return locale;
  }
  return "en_US";
}

}  // namespace

DIruDeviceFacts currentDeviceFacts() {
  // Made once: the vendor identifier stays the same for the process's life.
  static const std::string vendorIdentifier = platform::base::makeUuidString();
  DIruDeviceFacts facts;
  facts.model = "PC";
  facts.systemVersion = "7.0";
  facts.vendorIdentifier = vendorIdentifier;
  facts.localeIdentifier = localeFromEnvironment();
  facts.screenWidth = 375;
  facts.screenHeight = 667;
  facts.screenScale = 2;
  facts.hardwareAddress = firstHardwareAddress();
  return facts;
}

}  // namespace courier::search
