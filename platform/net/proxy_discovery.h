#pragma once

// Finding the network's proxy auto-configuration script when the desktop is
// set to automatic without an address, as the desktop's own clients do:
// first the URL the DHCP server gave (option 252) as NetworkManager
// publishes it for an active connection, else in an interface's current
// lease file, then "http://wpad.<domain>/wpad.dat" for each of the first
// six search domains and each of its parents, longest first, stopping
// above the domain a registrar hands out (never wpad.<a public suffix>,
// which anyone could register). A candidate counts when its name resolves;
// only plain host names (letters, digits, hyphens, dots; at most 253
// bytes) are candidates, and the whole search ends after a time limit.
//
// The process-wide discovery runs on a thread of its own, again whenever
// the network changes (its addresses, or the resolver's configuration);
// the old network's answer is dropped at once. Any thread.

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
  // Option 252 as NetworkManager got it for an active connection; nullopt
  // without one, or without NetworkManager.
  std::function<std::optional<std::string>()> announcedScriptUrl;
  // The look-ups of the search domains' hosts stop after this.
  double timeLimitSeconds = 10.0;
};

// The machine's: NetworkManager on the system bus, every interface but
// loopback, getaddrinfo, and the interfaces' addresses with the resolver's
// configuration.
ProxyDiscoverySources systemProxyDiscoverySources();

// The search domains of resolv.conf text: the first six of the last
// "search" or "domain" line, in order, as written.
std::vector<std::string> searchDomainsFromResolverConfiguration(std::string_view text);

// "wpad.<domain>" for each of the first six search domains and its parents
// down to its registrable domain, longest first; a single-label domain
// that is no public suffix ("lan") is tried as it is. Domains that are not
// plain host names, and hosts past 253 bytes, are left out, and so are
// duplicates.
std::vector<std::string> proxyDiscoveryHosts(const std::vector<std::string>& searchDomains);

// One discovery, blocking: the script's URL, or nullopt when there is none.
std::optional<base::Url> discoverProxyScriptUrl(const ProxyDiscoverySources& sources);

// Calls `answer` once with the script URL of the process-wide discovery for
// the network as it is now (nullopt: none, direct): at once, on the calling
// thread, when discovery has answered for this network, else on the
// discovery's thread when it does. Looks at the network (cheaply, at most a
// few times a second) and starts a discovery when it changed, forgetting
// the old network's answer. Never waits; the caller bounds its own wait.
void askDiscoveredProxyScript(std::function<void(std::optional<base::Url>)> answer);

// Replaces the sources of the process-wide discovery (nullopt: the
// system's again) and forgets its answer. For tests.
void setProxyDiscoverySources(std::optional<ProxyDiscoverySources> sources);

}  // namespace platform::net
