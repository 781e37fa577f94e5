#pragma once

// Synchronous IPv4 (and IPv6) look-ups with a bound on the wait, for the services that
// must answer in time (proxy scripts, reachability); connections resolve
// through host_resolver.h instead, which never blocks. Any thread.

#include <optional>
#include <string>
#include <string_view>

namespace platform::net {

// The first IPv4 address of `host` as dotted text (a dotted address is
// returned as it is); nullopt when it does not resolve within
// `timeoutSeconds`. The system resolver runs on a helper thread that finishes
// on its own when it takes longer.
std::optional<std::string> resolveIPv4(std::string_view host, double timeoutSeconds);
// The same for IPv6 (a name with only AAAA records, or an IPv6 literal).
std::optional<std::string> resolveIPv6(std::string_view host, double timeoutSeconds);

// The first IPv4 address of an interface that is up and not loopback;
// "127.0.0.1" when there is none.
std::string primaryIPv4Address();

}  // namespace platform::net
