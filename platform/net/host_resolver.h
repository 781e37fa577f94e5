#pragma once

// Name resolution that never blocks the caller: numeric hosts resolve at
// once, names on a small pool of resolver threads (getaddrinfo, so
// /etc/hosts and the system's resolver configuration apply). Internal to
// platform/net.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "platform/net/socket_transport.h"

namespace platform::net {

struct ResolveResult {
  std::vector<SocketAddress> addresses;  // empty on failure
  base::Error error;                     // kNetworkErrorCannotFindHost on failure
};

class HostResolver {
 public:
  using Completion = std::function<void(ResolveResult result)>;

  // Resolves `host` (brackets around an IPv6 literal allowed) for `port`.
  // `completion` runs once: inline for a numeric host, else on a resolver
  // thread. Any thread.
  static void resolve(const std::string& host, int port, Completion completion);
};

}  // namespace platform::net
