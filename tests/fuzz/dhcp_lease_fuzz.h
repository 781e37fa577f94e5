#pragma once

// Feeds arbitrary bytes to the readers of the DHCP clients' leases and of
// the resolver's configuration: the first byte picks systemd-networkd's
// text, dhclient's lease blocks, dhcpcd's raw message or resolv.conf, the
// rest is the file. No input may crash them, a "metered" verdict needs at
// least what the format puts around the hint, and the proxy discovery's
// candidates from a resolver file are few, plain host names, each once.
// Shared by the libFuzzer target and the replay test.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "platform/net/dhcp_lease.h"
#include "platform/net/proxy_discovery.h"
#include "tests/fuzz/harness_check.h"

namespace courier::fuzz {

inline void exerciseDhcpLease(const std::uint8_t* data, std::size_t size) {
  using namespace platform::net;
  if (size == 0 || size - 1 > kMaximumLeaseFileBytes) return;
  const std::string_view lease(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      (void)networkdLeaseOptions(lease);
      if (networkdLeaseSaysMetered(lease)) {
        require(lease.find("VENDOR_SPECIFIC=") != std::string_view::npos, "networkd metered without its key");
      }
      break;
    case 1:
      (void)dhclientLeaseOptions(lease, "wlan0");
      if (auto metered = dhclientLeasesSayMetered(lease, "wlan0")) {
        require(lease.find("lease") != std::string_view::npos && lease.find('}') != std::string_view::npos,
                "dhclient verdict without a lease block");
        require(!*metered || lease.find("vendor-encapsulated-options") != std::string_view::npos,
                "dhclient metered without the vendor option");
      }
      break;
    case 2:
      (void)dhcpMessageOptions(lease);
      if (dhcpMessageSaysMetered(lease)) {
        // The header and cookie at least; the hint may sit in the header's
        // fields, in pieces.
        require(lease.size() >= 240, "dhcpcd metered from a message shorter than its header");
      }
      break;
    case 3: {
      const auto domains = searchDomainsFromResolverConfiguration(lease);
      require(domains.size() <= 6, "more than six search domains");
      const auto hosts = proxyDiscoveryHosts(domains);
      std::set<std::string> seen;
      for (const std::string& host : hosts) {
        require(host.size() <= 253 && host.starts_with("wpad."), "a candidate too long or not a wpad host");
        for (char c : host) {
          const bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
          require(plain, "a candidate that is no plain host name");
        }
        require(seen.insert(host).second, "a candidate twice");
      }
      break;
    }
  }
}

}  // namespace courier::fuzz
