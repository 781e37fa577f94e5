#pragma once

// The byte pipe under a read stream: a non-blocking TCP socket, possibly
// wrapped in TLS. Internal to platform/net. One thread at a time (the read
// stream's lock). Not copyable.

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/error.h"

namespace platform::net {

enum class IoStatus {
  kOk,         // `count` bytes moved (may be 0 for a zero-length request)
  kWantRead,   // nothing now; retry when the socket is readable
  kWantWrite,  // nothing now; retry when the socket is writable
  kEnd,        // the peer closed its side (reads only)
  kError,      // see `error`
};

struct IoResult {
  IoStatus status = IoStatus::kOk;
  std::size_t count = 0;
  base::Error error;
};

class Transport {
 public:
  virtual ~Transport() = default;
  Transport() = default;
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  virtual int fd() const = 0;
  virtual IoResult read(std::uint8_t* buffer, std::size_t length) = 0;
  virtual IoResult write(const std::uint8_t* buffer, std::size_t length) = 0;
  // Bytes already received and decrypted but not yet read (TLS buffers):
  // the socket will not signal readable for them.
  virtual bool hasBufferedBytes() const { return false; }
};

// One socket address from name resolution.
struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
  std::string description() const;  // "127.0.0.1:8080" / "[::1]:8080"
};

// A plain TCP socket. Owns the descriptor and closes it.
class SocketTransport final : public Transport {
 public:
  // Starts a non-blocking connect. nullptr with `error` set when the socket
  // cannot even be made or the connect failed at once.
  static std::unique_ptr<SocketTransport> connect(const SocketAddress& address, base::Error& error);
  ~SocketTransport() override;

  int fd() const override { return fd_; }
  // After the socket became writable: whether the connect succeeded.
  bool finishConnect(base::Error& error);
  IoResult read(std::uint8_t* buffer, std::size_t length) override;
  IoResult write(const std::uint8_t* buffer, std::size_t length) override;

 private:
  explicit SocketTransport(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace platform::net
