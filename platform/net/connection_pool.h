#pragma once

// Sockets left open after a complete, reusable response, each parked with
// the stream that read that response until the stream goes away or a new
// stream with the same connection identity takes it. Internal to
// platform/net. Every operation: any thread.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/net/http_message.h"
#include "platform/net/response_parser.h"
#include "platform/net/socket_transport.h"
#include "platform/net/stream_scheduling.h"

namespace platform::net {

// A socket left open between requests, the run-loop source it keeps, and
// the memory its next response can be read into.
struct ParkedConnection {
  std::unique_ptr<Transport> transport;
  // Declared after the transport so that it goes first: the loop lets go of
  // the descriptor before the socket closes it.
  SocketWatch watch;
  // The last response's head parser, and its head message: the next stream
  // on the socket reads into them once nobody else holds the message.
  ResponseHeadParser headParser = {};
  std::shared_ptr<HttpMessage> lastHead = {};
};

class ConnectionPool {
 public:
  static ConnectionPool& shared();

  // Parks `connection` under `key`, owned by stream `owner`.
  void park(std::string key, std::uint64_t owner, ParkedConnection connection);
  // The most recently parked connection under `key`; its transport is
  // nullptr when there is none.
  ParkedConnection take(const std::string& key);
  // Whether `owner` has a socket parked.
  bool holdsOwnedBy(std::uint64_t owner) const;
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
