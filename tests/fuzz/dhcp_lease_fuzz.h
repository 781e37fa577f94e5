#pragma once

// Feeds arbitrary bytes to the readers of the DHCP clients' leases: the first
// byte picks systemd-networkd's text, dhclient's lease blocks or dhcpcd's raw
// message, the rest is the lease. No input may crash them, and a "metered"
// verdict needs at least what the format puts around the hint. Shared by the
// libFuzzer target and the replay test.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/net/dhcp_lease.h"
#include "tests/fuzz/harness_check.h"

namespace courier::fuzz {

inline void exerciseDhcpLease(const std::uint8_t* data, std::size_t size) {
  using namespace platform::net;
  if (size == 0 || size - 1 > kMaximumLeaseFileBytes) return;
  const std::string_view lease(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      if (networkdLeaseSaysMetered(lease)) {
        require(lease.find("VENDOR_SPECIFIC=") != std::string_view::npos, "networkd metered without its key");
      }
      break;
    case 1:
      if (auto metered = dhclientLeasesSayMetered(lease, "wlan0")) {
        require(lease.find("lease") != std::string_view::npos && lease.find('}') != std::string_view::npos,
                "dhclient verdict without a lease block");
        require(!*metered || lease.find("vendor-encapsulated-options") != std::string_view::npos,
                "dhclient metered without the vendor option");
      }
      break;
    case 2:
      if (dhcpMessageSaysMetered(lease)) {
        // The header and cookie at least; the hint may sit in the header's
        // fields, in pieces.
        require(lease.size() >= 240, "dhcpcd metered from a message shorter than its header");
      }
      break;
  }
}

}  // namespace courier::fuzz
