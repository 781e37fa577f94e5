#pragma once

// Network reachability of a target (a host name or an IPv4 address, such as
// 0.0.0.0 for "the Internet" and 169.254.0.0 for the link-local network):
// flags telling whether and how the target can be reached, and a callback on
// a run loop when they change.
//
// On Linux the flags come from the kernel's routing table, IPv4 or IPv6 (a
// route to the target, on-link or through a gateway, to a local address, over
// a mobile-data interface: a modem or a phone's USB tethering by the kernel's
// word (sysfs), a modem or a metered connection by NetworkManager's, a phone's
// hotspot by its hint in the DHCP lease, or, as a last resort, one named
// "ww*" as udev names modems) and changes are learnt from a netlink socket. A host name is
// judged by its first IPv4 address, else its first IPv6 one. Tests install a
// ReachabilitySource of their own.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <netinet/in.h>

#include "platform/threads/run_loop.h"

namespace platform::net {

using ReachabilityFlags = std::uint32_t;
inline constexpr ReachabilityFlags kReachabilityTransientConnection = 1u << 0;
inline constexpr ReachabilityFlags kReachabilityReachable = 1u << 1;
inline constexpr ReachabilityFlags kReachabilityConnectionRequired = 1u << 2;
inline constexpr ReachabilityFlags kReachabilityConnectionOnTraffic = 1u << 3;
inline constexpr ReachabilityFlags kReachabilityInterventionRequired = 1u << 4;
inline constexpr ReachabilityFlags kReachabilityConnectionOnDemand = 1u << 5;
inline constexpr ReachabilityFlags kReachabilityIsLocalAddress = 1u << 16;
inline constexpr ReachabilityFlags kReachabilityIsDirect = 1u << 17;
inline constexpr ReachabilityFlags kReachabilityIsWWAN = 1u << 18;

// What the routing table says about a target, and the flags that gives: a
// local address is reachable, local and direct; a unicast route is reachable,
// direct when on-link (no gateway), WWAN over mobile data (`mobileData`, or an
// interface named "ww*"); no route or a blocking one (unreachable, prohibit,
// blackhole) gives no flags.
struct RouteDescription {
  enum class Kind { kNone, kLocal, kUnicast, kBlocked };
  Kind kind = Kind::kNone;
  bool viaGateway = false;
  std::string interfaceName;
  bool mobileData = false;  // the kernel, NetworkManager or the DHCP lease counts the interface as mobile data
};
ReachabilityFlags flagsForRoute(const RouteDescription& route);

// A handle that keeps a change watch alive; destroying it stops the watch
// (on the watch's run-loop thread or any other).
class ReachabilityWatch {
 public:
  virtual ~ReachabilityWatch() = default;
};

// Where flags and change events come from.
class ReachabilitySource {
 public:
  virtual ~ReachabilitySource() = default;

  // Current flags; nullopt when the system cannot say. Any thread (a host
  // name may be resolved, within a bounded time).
  virtual std::optional<ReachabilityFlags> flagsForHostName(std::string_view hostName) = 0;
  virtual std::optional<ReachabilityFlags> flagsForAddress(const sockaddr_in& address) = 0;

  // Calls `changed` on `loop`'s thread, while it runs in `mode`, whenever the
  // network configuration may have changed, until the returned watch is
  // destroyed. nullptr when watching is impossible. Any thread.
  virtual std::unique_ptr<ReachabilityWatch> watch(threads::RunLoop& loop, std::string_view mode,
                                                   std::function<void()> changed) = 0;

  // The source new targets use: the system one unless a test installed
  // another (nullptr restores the system one). Any thread.
  static std::shared_ptr<ReachabilitySource> current();
  static void install(std::shared_ptr<ReachabilitySource> source);
  // The routing-table and netlink source of this machine.
  static std::shared_ptr<ReachabilitySource> system();
  // The same, reading what it says of interfaces from other trees: one in
  // place of /sys/class/net, and one in place of "/" for the DHCP clients'
  // leases. For tests.
  static std::shared_ptr<ReachabilitySource> systemReadingFrom(std::string netClassRoot, std::string leaseRoot);
};

class ReachabilityTarget : public std::enable_shared_from_this<ReachabilityTarget> {
 public:
  using Callback = std::function<void(ReachabilityFlags flags)>;

  // nullptr for an empty host name, or an address that is not AF_INET.
  // `source` defaults to ReachabilitySource::current(). Any thread.
  static std::shared_ptr<ReachabilityTarget> createWithHostName(
      std::string_view hostName, std::shared_ptr<ReachabilitySource> source = nullptr);
  static std::shared_ptr<ReachabilityTarget> createWithAddress(
      const sockaddr_in& address, std::shared_ptr<ReachabilitySource> source = nullptr);

  ReachabilityTarget(const ReachabilityTarget&) = delete;
  ReachabilityTarget& operator=(const ReachabilityTarget&) = delete;
  ~ReachabilityTarget();

  // The current flags; nullopt when the source cannot say. Any thread.
  std::optional<ReachabilityFlags> flags() const;

  // The callback for changes (empty to remove). Any thread.
  void setCallback(Callback callback);

  // Starts watching on `loop` in `mode`: the callback then runs on that
  // loop's thread with the new flags each time they differ from the last ones
  // seen (the flags at scheduling time are the first ones seen). One loop at a
  // time; false when already scheduled elsewhere or the source cannot watch.
  // Any thread.
  bool scheduleWithRunLoop(threads::RunLoop& loop, std::string_view mode = threads::kDefaultRunLoopMode);
  // Stops watching; false when not scheduled there. Any thread. Destroying
  // the target stops watching too.
  bool unscheduleFromRunLoop(threads::RunLoop& loop, std::string_view mode = threads::kDefaultRunLoopMode);

 private:
  ReachabilityTarget() = default;
  void sourceChanged();

  std::shared_ptr<ReachabilitySource> source_;
  std::optional<std::string> hostName_;
  sockaddr_in address_{};

  mutable std::mutex mutex_;
  Callback callback_;
  std::unique_ptr<ReachabilityWatch> watch_;
  threads::RunLoop* loop_ = nullptr;  // identity only; never dereferenced
  std::string mode_;
  std::optional<ReachabilityFlags> lastFlags_;
};

}  // namespace platform::net
