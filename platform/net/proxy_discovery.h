#pragma once

// Finding the network's proxy auto-configuration script when the desktop is
// set to automatic without an address, as the desktop's own clients do:
// first the URL the DHCP server gave (option 252) in an interface's current
// lease, then "http://wpad.<domain>/wpad.dat" for each search domain and
// each of its parents, longest first, stopping above the domain a
// registrar hands out (never wpad.<a public suffix>, which anyone could
// register). A candidate counts when its name resolves.
//
// The process-wide discovery runs on a thread of its own, again whenever
// the network changes (its addresses, or the resolver's configuration);
// until it has an answer there is none, which means direct. Any thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/url.h"

namespace platform::net {

// Where discovery looks. The system's by default; tests hand in their own.
struct ProxyDiscoverySources {
  // Lease files and /etc/resolv.conf are read under this folder.
  std::string root = "/";
  // The interfaces whose leases are read, in order: name and index.
  std::function<std::vector<std::pair<std::string, int>>()> interfaces;
  // Whether a host name resolves to an address.
  std::function<bool(const std::string& host)> resolves;
  // Text that changes when the network does.
  std::function<std::string()> networkFingerprint;
};

// The machine's: every interface but loopback, getaddrinfo, and the
// interfaces' addresses with the resolver's configuration.
ProxyDiscoverySources systemProxyDiscoverySources();

// The search domains of resolv.conf text: the last "search" or "domain"
// line's, in order.
std::vector<std::string> searchDomainsFromResolverConfiguration(std::string_view text);

// "wpad.<domain>" for each search domain and its parents down to its
// registrable domain, longest first; a single-label domain that is no
// public suffix ("lan") is tried as it is. Duplicates are left out.
std::vector<std::string> proxyDiscoveryHosts(const std::vector<std::string>& searchDomains);

// One discovery, blocking: the script's URL, or nullopt when there is none.
std::optional<base::Url> discoverProxyScriptUrl(const ProxyDiscoverySources& sources);

// The process-wide discovery's answer for the network as it is now, and
// the number of answers so far (moves on when an answer lands). Looks at
// the network (cheaply) and starts a discovery in the background when it
// changed since the last one; never waits for one.
struct DiscoveredProxyScript {
  std::optional<base::Url> url;
  std::uint64_t generation = 0;
};
DiscoveredProxyScript discoveredProxyScript();

// Replaces the sources of the process-wide discovery (nullopt: the
// system's again) and forgets its answer. For tests.
void setProxyDiscoverySources(std::optional<ProxyDiscoverySources> sources);

}  // namespace platform::net
