/*
 * Resolves a host name to one address of a chosen family while waiting at most a given time, and
 * finds this machine's first usable IPv4 address. A literal address is parsed and returned in
 * canonical form without any lookup. Otherwise a detached thread runs getaddrinfo and reports
 * through state it shares with the caller. The caller waits on a condition variable and gives up
 * when the time runs out. The thread may finish later, unobserved.
 */
#include "platform/net/ipv4_lookup.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace platform::net {
namespace {

std::optional<std::string> literalAddress(std::string_view host, int family) {
  in6_addr address{};
  std::string text(host);
  // Only IPv6 literals lose their brackets, so "[::1]" parses as "::1"; "[]" is too short to strip
  // and fails below.
  if (family == AF_INET6 && text.size() > 2 && text.front() == '[' && text.back() == ']') {
    text = text.substr(1, text.size() - 2);
  }
  // An in6_addr is large enough for either family, and inet_ntop rewrites the input in canonical
  // form.
  if (inet_pton(family, text.c_str(), &address) != 1) return std::nullopt;
  char out[INET6_ADDRSTRLEN];
  return std::string(inet_ntop(family, &address, out, sizeof out));
}

std::optional<std::string> resolveAddress(std::string_view host, int family, double timeoutSeconds);

}  // namespace

std::optional<std::string> resolveIPv4(std::string_view host, double timeoutSeconds) {
  return resolveAddress(host, AF_INET, timeoutSeconds);
}

std::optional<std::string> resolveIPv6(std::string_view host, double timeoutSeconds) {
  return resolveAddress(host, AF_INET6, timeoutSeconds);
}

namespace {

std::optional<std::string> resolveAddress(std::string_view host, int family, double timeoutSeconds) {
  if (auto literal = literalAddress(host, family)) return literal;
  // Empty names, names over 253 characters and names with an embedded NUL are refused without
  // starting a thread.
  if (host.empty() || host.size() > 253 || host.find('\0') != std::string_view::npos) return std::nullopt;
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::optional<std::string> result;
  };
  // The state is shared, not stack-owned, so a lookup that outlives the wait still writes into
  // memory that is alive.
  auto shared = std::make_shared<Shared>();
  std::thread([shared, family, name = std::string(host)] {
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    std::optional<std::string> result;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &list) == 0 && list) {
      char text[INET6_ADDRSTRLEN];
      // Only the first entry of the list is used; its address field is picked by family.
      const void* bytes = family == AF_INET6
                              ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(list->ai_addr)->sin6_addr)
                              : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr);
      if (inet_ntop(family, bytes, text, sizeof text)) result = std::string(text);
    }
    if (list) freeaddrinfo(list);
    std::lock_guard lock(shared->mutex);
    shared->result = std::move(result);
    shared->finished = true;
    shared->done.notify_all();
  }).detach();
  std::unique_lock lock(shared->mutex);
  // A negative timeout becomes zero: the predicate is checked once, so only an already finished
  // lookup counts.
  shared->done.wait_for(lock, std::chrono::duration<double>(timeoutSeconds < 0 ? 0 : timeoutSeconds),
                        [&] { return shared->finished; });
  // After a timeout the result is nullopt, even if the thread finishes later.
  return shared->finished ? shared->result : std::nullopt;
}

}  // namespace

std::string primaryIPv4Address() {
  ifaddrs* list = nullptr;
  // This is the fallback when getifaddrs fails or no interface qualifies.
  std::string out = "127.0.0.1";
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* item = list; item; item = item->ifa_next) {
    if (!item->ifa_addr || item->ifa_addr->sa_family != AF_INET) continue;
    // Interfaces that are down and loopback interfaces are skipped; the first remaining one in
    // getifaddrs order is used.
    if (!(item->ifa_flags & IFF_UP) || (item->ifa_flags & IFF_LOOPBACK)) continue;
    char text[INET_ADDRSTRLEN];
    const auto* address = reinterpret_cast<const sockaddr_in*>(item->ifa_addr);
    if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) {
      out = text;
      break;
    }
  }
  freeifaddrs(list);
  return out;
}

}  // namespace platform::net
