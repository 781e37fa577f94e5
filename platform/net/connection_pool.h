#pragma once

// Sockets left open after a complete, reusable response, each parked with
// the stream that read that response until the stream goes away or a new
// stream with the same connection identity takes it. Internal to
// platform/net. Every operation: any thread.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/net/socket_transport.h"
#include "platform/net/stream_scheduling.h"

namespace platform::net {

// A socket left open between requests, and the run-loop source it keeps.
struct ParkedConnection {
  std::unique_ptr<Transport> transport;
  // Declared after the transport so that it goes first: the loop lets go of
  // the descriptor before the socket closes it.
  SocketWatch watch;
};

class ConnectionPool {
 public:
  static ConnectionPool& shared();

  // Parks `connection` under `key`, owned by stream `owner`.
  void park(const std::string& key, std::uint64_t owner, ParkedConnection connection);
  // The most recently parked connection under `key`; its transport is
  // nullptr when there is none.
  ParkedConnection take(const std::string& key);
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
