#include "platform/net/socket_transport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <linux/tcp.h>  // not netinet/tcp.h: read_stream.cpp needs this one, and the two clash in one batch
#include <unistd.h>

#include <cerrno>

#include "platform/net/stream_error.h"

namespace platform::net {

namespace {

// A recv or send that failed with `error` (other than EINTR): the socket is
// not ready yet (the caller waits for `notReady`), or the transfer failed.
IoResult failedTransfer(int error, IoStatus notReady) {
  IoResult result;
  if (error == EAGAIN || error == EWOULDBLOCK) {
    result.status = notReady;
  } else {
    result.status = IoStatus::kError;
    result.error = makePOSIXError(error);
  }
  return result;
}

}  // namespace

std::string SocketAddress::description() const {
  char text[INET6_ADDRSTRLEN] = {};
  if (storage.ss_family == AF_INET) {
    auto* in = reinterpret_cast<const sockaddr_in*>(&storage);
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(in->sin_port));
  }
  if (storage.ss_family == AF_INET6) {
    auto* in6 = reinterpret_cast<const sockaddr_in6*>(&storage);
    inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    std::string out = "[";
    out += text;
    out += "]:";
    out += std::to_string(ntohs(in6->sin6_port));
    return out;
  }
  return "?";
}

std::unique_ptr<SocketTransport> SocketTransport::connect(const SocketAddress& address, base::Error& error) {
  int fd = ::socket(address.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) {
    error = makePOSIXError(errno);
    return nullptr;
  }
  // Requests are small and latency-bound; Nagle would hold the body back
  // behind the head.
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0 && errno != EINPROGRESS) {
    error = makePOSIXError(errno);
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<SocketTransport>(new SocketTransport(fd));
}

SocketTransport::~SocketTransport() {
  if (fd_ >= 0) ::close(fd_);
}

bool SocketTransport::finishConnect(base::Error& error) {
  int value = 0;
  socklen_t length = sizeof value;
  if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &value, &length) < 0) value = errno;
  if (value != 0) {
    error = makePOSIXError(value);
    return false;
  }
  return true;
}

IoResult SocketTransport::read(std::uint8_t* buffer, std::size_t length) {
  IoResult result;
  while (true) {
    ssize_t n = ::recv(fd_, buffer, length, 0);
    if (n > 0) {
      result.count = static_cast<std::size_t>(n);
      return result;
    }
    if (n == 0) {
      result.status = length == 0 ? IoStatus::kOk : IoStatus::kEnd;
      return result;
    }
    if (errno == EINTR) continue;
    return failedTransfer(errno, IoStatus::kWantRead);
  }
}

IoResult SocketTransport::write(const std::uint8_t* buffer, std::size_t length) {
  IoResult result;
  while (true) {
    // MSG_NOSIGNAL: a peer that hung up gives EPIPE, not a process-killing SIGPIPE.
    ssize_t n = ::send(fd_, buffer, length, MSG_NOSIGNAL);
    if (n >= 0) {
      result.count = static_cast<std::size_t>(n);
      return result;
    }
    if (errno == EINTR) continue;
    return failedTransfer(errno, IoStatus::kWantWrite);
  }
}

}  // namespace platform::net
