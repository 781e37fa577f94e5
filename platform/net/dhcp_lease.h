#pragma once

// What the DHCP client's lease says about a network interface: whether the
// server that gave it is a phone sharing its mobile data, and where the
// network's proxy auto-configuration script is (option 252, which the
// server sends when asked, as desktop clients do). An Android phone's
// Wi-Fi hotspot puts "ANDROID_METERED" in its answers' vendor-specific
// option (43), and the DHCP clients found without NetworkManager keep that
// option in their lease: systemd-networkd, ISC dhclient and dhcpcd.
// Internal to platform/net. Any thread; reads a few small files.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform::net {

// A lease file larger than this is not a lease, and is not read.
inline constexpr std::size_t kMaximumLeaseFileBytes = 64 * 1024;

// The options of a lease read here, as bytes.
struct DhcpLeaseOptions {
  std::string vendorSpecific;                     // option 43; empty when absent
  std::optional<std::string> proxyAutoDiscovery;  // option 252: the script's URL as sent
};

// The options of the current lease of `interfaceName`, found as
// dhcpLeaseSaysMetered finds it; nullopt when no lease can be read.
std::optional<DhcpLeaseOptions> dhcpLeaseOptions(std::string_view interfaceName, int interfaceIndex,
                                                 const std::string& root = "/");

// Whether the current lease of interface `interfaceName` (index
// `interfaceIndex`, 0 when unknown) carries the metered hint. systemd-networkd's
// lease (/run/systemd/netif/leases/<index>) is the current one while it exists,
// as networkd removes it with the lease; otherwise the most recently written
// of dhclient's (/var/lib/dhcp/dhclient.<name>.leases, else
// /var/lib/dhcp/dhclient.leases) and dhcpcd's (/var/lib/dhcpcd/<name>.lease,
// or <name>-<ssid>.lease for Wi-Fi). false for a name that is not one plain
// path component, or when no lease can be read. A test hands in a tree of
// its own for "/".
bool dhcpLeaseSaysMetered(std::string_view interfaceName, int interfaceIndex, const std::string& root = "/");

// The readers of each client's lease, from its bytes. Each says metered only
// when the vendor-specific option's value holds the bytes "ANDROID_METERED".

// systemd-networkd: KEY=VALUE lines, the option as VENDOR_SPECIFIC=<hex>
// (option 252 as OPTION_252=<hex>).
bool networkdLeaseSaysMetered(std::string_view text);
DhcpLeaseOptions networkdLeaseOptions(std::string_view text);

// dhclient: `lease { ... }` blocks appended over time, the last one naming
// `interface "<name>";` the current one, its option as
// `option vendor-encapsulated-options <"text" or hex:bytes>;`. nullopt when
// no block names the interface. Option 252 is `option wpad ...` (as
// NetworkManager's dhclient configuration names it) or `option unknown-252`.
std::optional<bool> dhclientLeasesSayMetered(std::string_view text, std::string_view interfaceName);
std::optional<DhcpLeaseOptions> dhclientLeaseOptions(std::string_view text, std::string_view interfaceName);

// dhcpcd: the DHCP message as received (BOOTP header, magic cookie, options,
// and options in the `file` and `sname` fields when option 52 says so).
bool dhcpMessageSaysMetered(std::string_view message);
DhcpLeaseOptions dhcpMessageOptions(std::string_view message);

}  // namespace platform::net
