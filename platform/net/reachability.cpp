#include "platform/net/reachability.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/net/dhcp_lease.h"
#include "platform/net/ipv4_lookup.h"
#include "platform/net/kernel_interfaces.h"
#include "platform/net/network_manager.h"
#include "platform/threads/fd_source.h"

namespace platform::net {
namespace {

constexpr double kResolveTimeoutSeconds = 2.0;

// A netlink socket, closed with the object.
class NetlinkSocket {
 public:
  explicit NetlinkSocket(unsigned groups) {
    fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd_ < 0) return;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = groups;
    timeval timeout{1, 0};
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~NetlinkSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  NetlinkSocket(const NetlinkSocket&) = delete;
  NetlinkSocket& operator=(const NetlinkSocket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

struct Route {
  bool found = false;
  unsigned char type = RTN_UNSPEC;
  bool viaGateway = false;
  int outputInterface = 0;
};

std::atomic<std::uint32_t> nextSequence{1};

void readRouteAttributes(const nlmsghdr* header, Route& route) {
  const auto* message = static_cast<const rtmsg*>(NLMSG_DATA(header));
  route.type = message->rtm_type;
  int length = static_cast<int>(RTM_PAYLOAD(header));
  for (const rtattr* attribute = RTM_RTA(message); RTA_OK(attribute, length);
       attribute = RTA_NEXT(attribute, length)) {
    if (attribute->rta_type == RTA_GATEWAY || attribute->rta_type == RTA_MULTIPATH) route.viaGateway = true;
    if (attribute->rta_type == RTA_OIF && RTA_PAYLOAD(attribute) >= sizeof(int)) {
      std::memcpy(&route.outputInterface, RTA_DATA(attribute), sizeof(int));
    }
  }
}

// Sends one request and reads replies until `done` says so; false when the
// kernel cannot be asked.
template <class OnMessage>
bool askKernel(nlmsghdr* request, OnMessage onMessage) {
  NetlinkSocket socket(0);
  if (socket.fd() < 0) return false;
  request->nlmsg_seq = nextSequence.fetch_add(1);
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(socket.fd(), request, request->nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
    return false;
  }
  alignas(nlmsghdr) char buffer[16384];
  while (true) {
    const ssize_t received = ::recv(socket.fd(), buffer, sizeof buffer, 0);
    if (received < 0 && errno == EINTR) continue;
    if (received <= 0) return false;
    // The messages one after the other, each whole within what came
    // (NLMSG_OK's checks, without its mix of signed and unsigned lengths).
    const auto length = static_cast<std::size_t>(received);
    for (std::size_t offset = 0; length - offset >= sizeof(nlmsghdr);) {
      const auto* header = reinterpret_cast<const nlmsghdr*>(buffer + offset);
      if (header->nlmsg_len < sizeof(nlmsghdr) || header->nlmsg_len > length - offset) break;
      offset += std::min<std::size_t>(NLMSG_ALIGN(header->nlmsg_len), length - offset);
      if (header->nlmsg_seq != request->nlmsg_seq) continue;
      // onMessage answers: 1 go on, 0 finished, -1 failed.
      const int verdict = onMessage(header);
      if (verdict <= 0) return verdict == 0;
    }
  }
}

// The route the kernel would use to reach `address` (network order; 4
// bytes for AF_INET, 16 for AF_INET6); nullopt when it cannot be asked.
std::optional<Route> routeTo(int family, const void* address, std::size_t size) {
  struct {
    nlmsghdr header;
    rtmsg message;
    char attributes[64];
  } request{};
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
  request.header.nlmsg_type = RTM_GETROUTE;
  request.header.nlmsg_flags = NLM_F_REQUEST;
  request.message.rtm_family = static_cast<unsigned char>(family);
  request.message.rtm_dst_len = static_cast<unsigned char>(size * 8);
  auto* attribute = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&request) + NLMSG_ALIGN(request.header.nlmsg_len));
  attribute->rta_type = RTA_DST;
  attribute->rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
  std::memcpy(RTA_DATA(attribute), address, size);
  request.header.nlmsg_len = NLMSG_ALIGN(request.header.nlmsg_len) + RTA_LENGTH(size);

  Route route;
  const bool asked = askKernel(&request.header, [&route](const nlmsghdr* header) {
    if (header->nlmsg_type == NLMSG_ERROR) {
      const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
      if (error->error == 0) return 0;
      // No route is an answer: the target is unreachable (IPv6 turned off
      // altogether too).
      const int code = -error->error;
      return code == ENETUNREACH || code == EHOSTUNREACH || code == EINVAL || code == EAFNOSUPPORT ? 0 : -1;
    }
    if (header->nlmsg_type == RTM_NEWROUTE) {
      route.found = true;
      readRouteAttributes(header, route);
      return 0;
    }
    return 1;
  });
  if (!asked) return std::nullopt;
  return route;
}

// The main table's default route.
std::optional<Route> defaultRoute() {
  struct {
    nlmsghdr header;
    rtmsg message;
  } request{};
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
  request.header.nlmsg_type = RTM_GETROUTE;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.message.rtm_family = AF_INET;

  Route best;
  const bool asked = askKernel(&request.header, [&best](const nlmsghdr* header) {
    if (header->nlmsg_type == NLMSG_DONE) return 0;
    if (header->nlmsg_type == NLMSG_ERROR) {
      const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
      return error->error == 0 ? 0 : -1;
    }
    if (header->nlmsg_type != RTM_NEWROUTE) return 1;
    const auto* message = static_cast<const rtmsg*>(NLMSG_DATA(header));
    if (best.found || message->rtm_dst_len != 0 || message->rtm_table != RT_TABLE_MAIN ||
        message->rtm_type != RTN_UNICAST) {
      return 1;
    }
    best.found = true;
    readRouteAttributes(header, best);
    return 1;
  });
  if (!asked) return std::nullopt;
  return best;
}

// Where the system's word on an interface is read: /sys/class/net, and the
// root under which the DHCP clients keep their leases.
struct InterfaceFacts {
  std::string netClassRoot = "/sys/class/net";
  std::string leaseRoot = "/";
};

ReachabilityFlags flagsOfRoute(const Route& route, const InterfaceFacts& facts) {
  RouteDescription description;
  if (!route.found) {
    description.kind = RouteDescription::Kind::kNone;
  } else if (route.type == RTN_LOCAL) {
    description.kind = RouteDescription::Kind::kLocal;
  } else if (route.type == RTN_UNICAST) {
    description.kind = RouteDescription::Kind::kUnicast;
  } else {
    description.kind = RouteDescription::Kind::kBlocked;
  }
  description.viaGateway = route.viaGateway;
  char name[IF_NAMESIZE] = {};
  if (route.outputInterface > 0 && if_indextoname(static_cast<unsigned>(route.outputInterface), name)) {
    description.interfaceName = name;
  }
  if (description.kind == RouteDescription::Kind::kUnicast) {
    description.mobileData = kernelSaysMobileData(description.interfaceName, facts.netClassRoot) ||
                             networkManagerSaysMobileData(description.interfaceName) ||
                             dhcpLeaseSaysMetered(description.interfaceName, route.outputInterface, facts.leaseRoot);
  }
  return flagsForRoute(description);
}

class NetlinkWatch : public ReachabilityWatch {
 public:
  NetlinkWatch(std::shared_ptr<NetlinkSocket> socket, std::shared_ptr<threads::FdSource> source)
      : socket_(std::move(socket)), source_(std::move(source)) {}
  ~NetlinkWatch() override {
    // The callback holds the socket while it runs, so the descriptor stays
    // open until a running one returns.
    source_->invalidate();
  }

 private:
  std::shared_ptr<NetlinkSocket> socket_;
  std::shared_ptr<threads::FdSource> source_;
};

class SystemReachabilitySource : public ReachabilitySource {
 public:
  explicit SystemReachabilitySource(InterfaceFacts facts) : facts_(std::move(facts)) {}

  std::optional<ReachabilityFlags> flagsForHostName(std::string_view hostName) override {
    if (auto address = resolveIPv4(hostName, kResolveTimeoutSeconds)) {
      sockaddr_in target{};
      target.sin_family = AF_INET;
      if (inet_pton(AF_INET, address->c_str(), &target.sin_addr) != 1) return 0;
      return flagsForAddress(target);
    }
    // A name with IPv6 addresses only, or an IPv6 address.
    auto address = resolveIPv6(hostName, kResolveTimeoutSeconds);
    if (!address) return 0;  // a name that does not resolve cannot be reached
    in6_addr target{};
    if (inet_pton(AF_INET6, address->c_str(), &target) != 1) return 0;
    auto route = routeTo(AF_INET6, &target, sizeof target);
    if (!route) return std::nullopt;
    return flagsOfRoute(*route, facts_);
  }

  std::optional<ReachabilityFlags> flagsForAddress(const sockaddr_in& address) override {
    if (address.sin_family != AF_INET) return std::nullopt;
    // 0.0.0.0 stands for the Internet at large: reachable with a default route.
    auto route = address.sin_addr.s_addr == INADDR_ANY ? defaultRoute()
                                                       : routeTo(AF_INET, &address.sin_addr.s_addr, sizeof(in_addr_t));
    if (!route) return std::nullopt;
    return flagsOfRoute(*route, facts_);
  }

  std::unique_ptr<ReachabilityWatch> watch(threads::RunLoop& loop, std::string_view mode,
                                           std::function<void()> changed) override {
    auto socket = std::make_shared<NetlinkSocket>(RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE |
                                                  RTMGRP_IPV6_IFADDR | RTMGRP_IPV6_ROUTE);
    if (socket->fd() < 0) return nullptr;
    std::weak_ptr<NetlinkSocket> weakSocket = socket;
    auto source = threads::FdSource::create(
        socket->fd(), threads::FdSource::kReadable,
        [weakSocket, changed = std::move(changed)](threads::FdSource& self, unsigned) {
          auto held = weakSocket.lock();
          if (!held || !self.isValid()) return;
          // Drain the burst of messages one change makes, then look once.
          char buffer[8192];
          while (::recv(held->fd(), buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
          }
          changed();
        });
    loop.addSource(source, mode);
    return std::make_unique<NetlinkWatch>(std::move(socket), std::move(source));
  }

 private:
  const InterfaceFacts facts_;
};

std::mutex& installedMutex() {
  static std::mutex mutex;
  return mutex;
}
std::shared_ptr<ReachabilitySource>& installedSource() {
  static std::shared_ptr<ReachabilitySource> source;
  return source;
}

}  // namespace

ReachabilityFlags flagsForRoute(const RouteDescription& route) {
  switch (route.kind) {
    case RouteDescription::Kind::kNone:
    case RouteDescription::Kind::kBlocked:
      return 0;
    case RouteDescription::Kind::kLocal:
      return kReachabilityReachable | kReachabilityIsLocalAddress | kReachabilityIsDirect;
    case RouteDescription::Kind::kUnicast:
      break;
  }
  ReachabilityFlags flags = kReachabilityReachable;
  if (!route.viaGateway) flags |= kReachabilityIsDirect;
  // udev names a WWAN device "ww..." (wwan0, wwp0s20f0u6i12): what is left
  // when neither the kernel, NetworkManager nor a DHCP lease says.
  if (route.mobileData || route.interfaceName.starts_with("ww")) flags |= kReachabilityIsWWAN;
  return flags;
}

std::shared_ptr<ReachabilitySource> ReachabilitySource::system() {
  static const std::shared_ptr<ReachabilitySource> source =
      std::make_shared<SystemReachabilitySource>(InterfaceFacts{});
  return source;
}

std::shared_ptr<ReachabilitySource> ReachabilitySource::systemReadingFrom(std::string netClassRoot,
                                                                          std::string leaseRoot) {
  return std::make_shared<SystemReachabilitySource>(InterfaceFacts{std::move(netClassRoot), std::move(leaseRoot)});
}

std::shared_ptr<ReachabilitySource> ReachabilitySource::current() {
  std::lock_guard lock(installedMutex());
  return installedSource() ? installedSource() : system();
}

void ReachabilitySource::install(std::shared_ptr<ReachabilitySource> source) {
  std::lock_guard lock(installedMutex());
  installedSource() = std::move(source);
}

std::shared_ptr<ReachabilityTarget> ReachabilityTarget::createWithHostName(std::string_view hostName,
                                                                           std::shared_ptr<ReachabilitySource> source) {
  if (hostName.empty() || hostName.find('\0') != std::string_view::npos) return nullptr;
  std::shared_ptr<ReachabilityTarget> target(new ReachabilityTarget());
  target->source_ = source ? std::move(source) : ReachabilitySource::current();
  target->hostName_ = std::string(hostName);
  return target;
}

std::shared_ptr<ReachabilityTarget> ReachabilityTarget::createWithAddress(const sockaddr_in& address,
                                                                          std::shared_ptr<ReachabilitySource> source) {
  if (address.sin_family != AF_INET) return nullptr;
  std::shared_ptr<ReachabilityTarget> target(new ReachabilityTarget());
  target->source_ = source ? std::move(source) : ReachabilitySource::current();
  target->address_ = address;
  return target;
}

ReachabilityTarget::~ReachabilityTarget() {
  std::unique_ptr<ReachabilityWatch> watch;
  {
    std::lock_guard lock(mutex_);
    watch = std::move(watch_);
  }
}

std::optional<ReachabilityFlags> ReachabilityTarget::flags() const {
  return hostName_ ? source_->flagsForHostName(*hostName_) : source_->flagsForAddress(address_);
}

void ReachabilityTarget::setCallback(Callback callback) {
  std::lock_guard lock(mutex_);
  callback_ = std::move(callback);
}

bool ReachabilityTarget::scheduleWithRunLoop(threads::RunLoop& loop, std::string_view mode) {
  {
    std::lock_guard lock(mutex_);
    if (watch_) return loop_ == &loop && mode_ == mode;
  }
  const auto baseline = flags();
  std::weak_ptr<ReachabilityTarget> weak = weak_from_this();
  auto watch = source_->watch(loop, mode, [weak] {
    if (auto self = weak.lock()) self->sourceChanged();
  });
  if (!watch) return false;
  std::lock_guard lock(mutex_);
  if (watch_) return loop_ == &loop && mode_ == mode;  // another thread was quicker
  watch_ = std::move(watch);
  loop_ = &loop;
  mode_ = std::string(mode);
  lastFlags_ = baseline;
  return true;
}

bool ReachabilityTarget::unscheduleFromRunLoop(threads::RunLoop& loop, std::string_view mode) {
  std::unique_ptr<ReachabilityWatch> watch;
  {
    std::lock_guard lock(mutex_);
    if (!watch_ || loop_ != &loop || mode_ != mode) return false;
    watch = std::move(watch_);
    loop_ = nullptr;
    mode_.clear();
  }
  return true;  // the watch ends here, outside the lock
}

void ReachabilityTarget::sourceChanged() {
  const auto now = flags();
  Callback callback;
  {
    std::lock_guard lock(mutex_);
    if (!watch_ || now == lastFlags_) return;
    lastFlags_ = now;
    callback = callback_;
  }
  if (callback) callback(now.value_or(0));
}

}  // namespace platform::net
