#pragma once

// TLS over a connected socket (OpenSSL): handshake with certificate-chain and
// host-name verification as the TLSSettings say, then encrypted reads and
// writes. Internal to platform/net. One thread at a time. Not copyable.

#include <memory>
#include <string>

#include "platform/net/socket_transport.h"
#include "platform/net/stream_settings.h"

typedef struct ssl_st SSL;

namespace platform::net {

class TLSTransport final : public Transport {
 public:
  // Wraps `socket` (already connected, tunnels already set up). `host` is the
  // URL's host: the name checked and sent as SNI unless the settings name a
  // peer. nullptr with `error` when the settings cannot be used (an
  // unreadable client identity).
  static std::unique_ptr<TLSTransport> create(std::unique_ptr<Transport> socket, const TLSSettings& settings,
                                              const std::string& host, base::Error& error);
  ~TLSTransport() override;

  // Advances the handshake: kOk when done, kWantRead/kWantWrite, or kError
  // with a kTLSErrorDomain error.
  IoResult handshake();
  // "TLSv1.3" and the like once the handshake is done.
  std::string protocolName() const;

  int fd() const override { return socket_->fd(); }
  IoResult read(std::uint8_t* buffer, std::size_t length) override;
  IoResult write(const std::uint8_t* buffer, std::size_t length) override;
  bool hasBufferedBytes() const override;

  struct VerifyState;

 private:
  TLSTransport() = default;
  IoResult failure(int sslResult, bool inHandshake);

  std::unique_ptr<Transport> socket_;
  SSL* ssl_ = nullptr;
  std::unique_ptr<VerifyState> verify_;
};

}  // namespace platform::net
