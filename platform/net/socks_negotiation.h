#pragma once

// The client side of a SOCKS5 (RFC 1928, user/password RFC 1929) or SOCKS4a
// exchange that asks the proxy to connect to a host by name, so the proxy
// resolves it. Internal to platform/net. One thread at a time.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "platform/net/stream_settings.h"

namespace platform::net {

class SocksNegotiation {
 public:
  enum class Status { kNeedMore, kDone, kError };

  SocksNegotiation(const SocksProxySettings& proxy, std::string targetHost, int targetPort);

  // Bytes to send now; empty when the next step waits for the proxy.
  std::string takeOutgoing();
  // Feeds bytes from the proxy; `consumed` says how many were used. kDone:
  // the tunnel is open (bytes after it belong to the tunnel).
  Status consume(std::string_view bytes, std::size_t& consumed);
  const base::Error& error() const { return error_; }

 private:
  enum class Step { kGreeting, kAuthentication, kConnect, kReply4, kDone, kFailed };
  Status fail(std::int64_t code, std::string description);
  void queueConnect();

  SocksProxySettings proxy_;
  std::string host_;
  int port_;
  Step step_;
  std::string outgoing_;
  std::string received_;
  base::Error error_;
};

}  // namespace platform::net
