#include "tests/support/free_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <random>
#include <set>

namespace courier::testing {

namespace {

constexpr int kFirstPort = 20000;
constexpr int kLastPort = 32000;

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

sockaddr_in6 loopback6(int port) {
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(static_cast<uint16_t>(port));
  address.sin6_addr = in6addr_loopback;
  return address;
}

template <typename Address>
bool canBind(int family, const Address& address) {
  int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return bound;
}

}  // namespace

bool ipv6LoopbackAvailable() {
  static const bool available = canBind(AF_INET6, loopback6(0));
  return available;
}

// Ports are drawn below the kernel's ephemeral range (32768 and up): a port
// the kernel handed out to test and pick would be free again once closed,
// and the many outgoing client sockets of parallel test processes take
// their local ports from that same range, so one of them could sit on it
// before our server binds. A random draw keeps parallel test processes from
// picking the same port.
int pickFreePort() {
  static std::mutex mutex;
  static std::set<int> handedOut;
  static std::mt19937 random(std::random_device{}() ^ static_cast<unsigned>(getpid()));
  const bool both = ipv6LoopbackAvailable();
  std::lock_guard lock(mutex);
  std::uniform_int_distribution<int> range(kFirstPort, kLastPort);
  for (int attempt = 0; attempt < 256; ++attempt) {
    const int port = range(random);
    if (handedOut.count(port)) continue;
    if (canBind(AF_INET, loopback(port)) && (!both || canBind(AF_INET6, loopback6(port)))) {
      handedOut.insert(port);
      return port;
    }
  }
  return -1;
}

bool portAcceptsConnections(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address = loopback(port);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

}  // namespace courier::testing
