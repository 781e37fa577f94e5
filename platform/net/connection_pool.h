#pragma once

// Sockets left open after a complete, reusable response, each parked with
// the stream that read that response until the stream goes away or a new
// stream with the same connection identity takes it. Internal to
// platform/net. Every operation: any thread.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/net/socket_transport.h"

namespace platform::net {

class ConnectionPool {
 public:
  static ConnectionPool& shared();

  // Parks `transport` under `key`, owned by stream `owner`.
  void park(const std::string& key, std::uint64_t owner, std::unique_ptr<Transport> transport);
  // The most recently parked connection under `key`, or nullptr.
  std::unique_ptr<Transport> take(const std::string& key);
  // Closes whatever `owner` has parked.
  void dropOwnedBy(std::uint64_t owner);
  // Parked connections (for tests).
  std::size_t parkedCount() const;

  struct Impl;

 private:
  ConnectionPool();
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::net
