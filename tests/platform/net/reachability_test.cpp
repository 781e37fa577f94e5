// Reachability targets: flags from a source, change callbacks on a run loop,
// and the routing-table source of this machine.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <unistd.h>

#include <map>
#include <vector>

#include "platform/net/kernel_interfaces.h"
#include "platform/net/network_manager.h"
#include "platform/net/reachability.h"
#include "platform/threads/run_loop.h"
#include "tests/support/network_services_standin.h"
#include "tests/support/temp_dir.h"

namespace platform::net {
namespace {

using threads::RunLoop;

sockaddr_in address(const char* dotted) {
  sockaddr_in out{};
  out.sin_family = AF_INET;
  inet_pton(AF_INET, dotted, &out.sin_addr);
  return out;
}

// Flags set by the test; a change is announced on the watching loops.
class FakeSource : public ReachabilitySource {
 public:
  std::optional<ReachabilityFlags> flagsForHostName(std::string_view host) override {
    std::lock_guard lock(mutex_);
    auto it = flags_.find(std::string(host));
    if (it == flags_.end()) return std::nullopt;
    return it->second;
  }
  std::optional<ReachabilityFlags> flagsForAddress(const sockaddr_in& a) override {
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return flagsForHostName(text);
  }

  class Watch : public ReachabilityWatch {
   public:
    Watch(FakeSource* source, size_t index) : source_(source), index_(index) {}
    ~Watch() override {
      std::lock_guard lock(source_->mutex_);
      source_->watchers_[index_].changed = nullptr;
    }

   private:
    FakeSource* source_;
    size_t index_;
  };

  std::unique_ptr<ReachabilityWatch> watch(RunLoop& loop, std::string_view mode,
                                           std::function<void()> changed) override {
    std::lock_guard lock(mutex_);
    watchers_.push_back({&loop, std::string(mode), std::move(changed)});
    return std::make_unique<Watch>(this, watchers_.size() - 1);
  }

  void set(const std::string& target, ReachabilityFlags flags) {
    std::lock_guard lock(mutex_);
    flags_[target] = flags;
    for (auto& watcher : watchers_) {
      if (!watcher.changed) continue;
      watcher.loop->perform(
          [this, index = &watcher - watchers_.data()] {
            std::function<void()> changed;
            {
              std::lock_guard lock(mutex_);
              changed = watchers_[static_cast<size_t>(index)].changed;
            }
            if (changed) changed();
          },
          {watcher.mode});
    }
  }

 private:
  struct Watcher {
    RunLoop* loop;
    std::string mode;
    std::function<void()> changed;
  };
  std::mutex mutex_;
  std::map<std::string, ReachabilityFlags> flags_;
  std::vector<Watcher> watchers_;
};

TEST(Reachability, FlagsForRoutesTable) {
  using Kind = RouteDescription::Kind;
  const struct {
    const char* name;
    RouteDescription route;
    ReachabilityFlags flags;
  } cases[] = {
      {"no route", {Kind::kNone, false, ""}, 0},
      {"blackhole", {Kind::kBlocked, false, "lo"}, 0},
      {"own address", {Kind::kLocal, false, "lo"},
       kReachabilityReachable | kReachabilityIsLocalAddress | kReachabilityIsDirect},
      {"on-link", {Kind::kUnicast, false, "eth0"}, kReachabilityReachable | kReachabilityIsDirect},
      {"through a gateway", {Kind::kUnicast, true, "wlan0"}, kReachabilityReachable},
      {"cellular", {Kind::kUnicast, true, "wwan0"}, kReachabilityReachable | kReachabilityIsWWAN},
      {"a USB modem as udev names it", {Kind::kUnicast, true, "wwp0s20f0u6i12"},
       kReachabilityReachable | kReachabilityIsWWAN},
      {"a modem by another name", {Kind::kUnicast, true, "usb0", true}, kReachabilityReachable | kReachabilityIsWWAN},
  };
  for (const auto& c : cases) EXPECT_EQ(flagsForRoute(c.route), c.flags) << c.name;
  // The bit values the request engine reads.
  EXPECT_EQ(kReachabilityTransientConnection, 1u);
  EXPECT_EQ(kReachabilityReachable, 2u);
  EXPECT_EQ(kReachabilityConnectionRequired, 4u);
  EXPECT_EQ(kReachabilityConnectionOnTraffic, 8u);
  EXPECT_EQ(kReachabilityInterventionRequired, 16u);
  EXPECT_EQ(kReachabilityConnectionOnDemand, 32u);
  EXPECT_EQ(kReachabilityIsLocalAddress, 65536u);
  EXPECT_EQ(kReachabilityIsDirect, 131072u);
  EXPECT_EQ(kReachabilityIsWWAN, 262144u);
}

TEST(Reachability, TargetsAskTheirSource) {
  auto source = std::make_shared<FakeSource>();
  source->set("courier.example", kReachabilityReachable | kReachabilityIsWWAN);
  source->set("0.0.0.0", kReachabilityReachable);
  source->set("169.254.0.0", kReachabilityReachable | kReachabilityIsDirect);

  EXPECT_EQ(ReachabilityTarget::createWithHostName("courier.example", source)->flags(),
            kReachabilityReachable | kReachabilityIsWWAN);
  EXPECT_EQ(ReachabilityTarget::createWithAddress(address("0.0.0.0"), source)->flags(), kReachabilityReachable);
  EXPECT_EQ(ReachabilityTarget::createWithAddress(address("169.254.0.0"), source)->flags(),
            kReachabilityReachable | kReachabilityIsDirect);
  EXPECT_EQ(ReachabilityTarget::createWithHostName("unknown.example", source)->flags(), std::nullopt);

  EXPECT_FALSE(ReachabilityTarget::createWithHostName("", source));
  sockaddr_in wrongFamily = address("1.2.3.4");
  wrongFamily.sin_family = AF_INET6;
  EXPECT_FALSE(ReachabilityTarget::createWithAddress(wrongFamily, source));

  // Without a source argument, the installed one answers.
  ReachabilitySource::install(source);
  EXPECT_EQ(ReachabilityTarget::createWithHostName("courier.example")->flags(),
            kReachabilityReachable | kReachabilityIsWWAN);
  ReachabilitySource::install(nullptr);
  EXPECT_EQ(ReachabilitySource::current(), ReachabilitySource::system());
}

TEST(Reachability, CallbackRunsOnTheLoopOnlyWhenFlagsChange) {
  auto source = std::make_shared<FakeSource>();
  source->set("courier.example", kReachabilityReachable);
  auto target = ReachabilityTarget::createWithHostName("courier.example", source);
  std::vector<ReachabilityFlags> seen;
  target->setCallback([&seen](ReachabilityFlags flags) {
    EXPECT_TRUE(RunLoop::isMainThread());
    seen.push_back(flags);
  });
  RunLoop& loop = RunLoop::main();
  ASSERT_TRUE(target->scheduleWithRunLoop(loop));
  EXPECT_TRUE(target->scheduleWithRunLoop(loop));  // the same schedule again is fine

  source->set("courier.example", kReachabilityReachable);  // no change
  loop.runUntilIdle();
  EXPECT_TRUE(seen.empty());

  source->set("courier.example", 0);
  source->set("courier.example", kReachabilityReachable | kReachabilityIsWWAN);
  loop.runUntilIdle();
  ASSERT_EQ(seen.size(), 1u);  // both announcements see the latest flags
  EXPECT_EQ(seen[0], kReachabilityReachable | kReachabilityIsWWAN);

  EXPECT_FALSE(target->unscheduleFromRunLoop(loop, "OtherMode"));
  EXPECT_TRUE(target->unscheduleFromRunLoop(loop));
  source->set("courier.example", 0);
  loop.runUntilIdle();
  EXPECT_EQ(seen.size(), 1u);

  // Destroying a scheduled target stops it as well.
  ASSERT_TRUE(target->scheduleWithRunLoop(loop));
  target.reset();
  source->set("courier.example", kReachabilityReachable);
  loop.runUntilIdle();
  EXPECT_EQ(seen.size(), 1u);
}

TEST(Reachability, SystemSourceReadsTheRoutingTable) {
  auto source = ReachabilitySource::system();
  const ReachabilityFlags local = kReachabilityReachable | kReachabilityIsLocalAddress | kReachabilityIsDirect;
  EXPECT_EQ(source->flagsForAddress(address("127.0.0.1")), local);
  EXPECT_EQ(source->flagsForHostName("127.0.0.1"), local);
  EXPECT_EQ(source->flagsForHostName("localhost"), local);
  // Whatever this machine's routes are, the kernel answers for these.
  EXPECT_TRUE(source->flagsForAddress(address("0.0.0.0")).has_value());
  EXPECT_TRUE(source->flagsForAddress(address("169.254.0.0")).has_value());

  auto target = ReachabilityTarget::createWithAddress(address("127.0.0.1"), source);
  EXPECT_TRUE(target->scheduleWithRunLoop(RunLoop::main()));
  RunLoop::main().runUntilIdle();
  EXPECT_TRUE(target->unscheduleFromRunLoop(RunLoop::main()));
}

TEST(Reachability, IPv6TargetsAreJudgedByIPv6Routes) {
  if (::access("/proc/net/if_inet6", F_OK) != 0) GTEST_SKIP() << "no IPv6 on this machine";
  auto source = ReachabilitySource::system();
  const ReachabilityFlags local = kReachabilityReachable | kReachabilityIsLocalAddress | kReachabilityIsDirect;
  EXPECT_EQ(source->flagsForHostName("::1"), local);
  EXPECT_EQ(source->flagsForHostName("[::1]"), local);
  // Documentation addresses have no route of their own: the default one, or none.
  EXPECT_TRUE(source->flagsForHostName("2001:db8::1").has_value());
}

// Without NetworkManager the kernel's own word counts, read from a tree laid
// out like /sys/class/net: DEVTYPE=wwan in the interface's uevent file (a
// modem), or the driver of a phone's USB tethering.
TEST(Reachability, KernelNamesTheMobileDataInSysfs) {
  courier::testing::TempDir sysfs("courier-sysfs");
  const struct {
    const char* interface;
    const char* uevent;  // nullptr: no such file
    const char* driver;  // where device/driver leads; nullptr: no link
    bool mobile;
  } cases[] = {
      {"wwp0s20f0u6i12", "DEVTYPE=wwan\nINTERFACE=wwp0s20f0u6i12\nIFINDEX=5\n", nullptr, true},
      {"usb0", "INTERFACE=usb0\nIFINDEX=6\nDEVTYPE=wwan", nullptr, true},  // any name, last line unterminated
      {"eth1", "INTERFACE=eth1\n", "../../../../bus/usb/drivers/ipheth", true},                // an iPhone over USB
      {"enp0s20u1", "INTERFACE=enp0s20u1\n", "../../../../bus/usb/drivers/rndis_host", true},  // Android over USB
      {"rndis", nullptr, "rndis_host", true},
      {"eth0", "INTERFACE=eth0\nIFINDEX=2\n", "../../../bus/pci/drivers/e1000e", false},
      {"enx0", "INTERFACE=enx0\n", "../../../../bus/usb/drivers/rndis_host_not", false},
      {"wlan0", "DEVTYPE=wlan\nINTERFACE=wlan0\n", "../../../bus/pci/drivers/iwlwifi", false},
      {"odd0", "DEVTYPE=wwanish\nXDEVTYPE=wwan\n", "ipheth/", false},
      {"gone0", nullptr, nullptr, false},
  };
  for (const auto& c : cases) {
    if (c.uevent) sysfs.writeFile(std::string(c.interface) + "/uevent", c.uevent);
    if (c.driver) {
      sysfs.writeFile(std::string(c.interface) + "/device/.keep", "");
      ASSERT_EQ(::symlink(c.driver, sysfs.file(std::string(c.interface) + "/device/driver").c_str()), 0);
    }
  }
  for (const auto& c : cases) EXPECT_EQ(kernelSaysMobileData(c.interface, sysfs.path()), c.mobile) << c.interface;
  // Names that are not one plain path component are not looked up, even
  // where the path they make leads to a "modem".
  sysfs.writeFile("inner/uevent", "DEVTYPE=wwan\n");
  sysfs.writeFile("inner/x/uevent", "DEVTYPE=wwan\n");
  sysfs.writeFile("uevent", "DEVTYPE=wwan\n");
  const std::string inner = sysfs.file("inner");
  const std::pair<const char*, std::string> paths[] = {{"..", inner}, {".", inner}, {"inner/x", sysfs.path()}, {"", inner}};
  for (const auto& [name, root] : paths) EXPECT_FALSE(kernelSaysMobileData(name, root)) << name;
  // A huge file is read only so far.
  sysfs.writeFile("big0/uevent", std::string(1 << 20, 'x') + "\nDEVTYPE=wwan\n");
  EXPECT_FALSE(kernelSaysMobileData("big0", sysfs.path()));
}

// The routing-table source asks the DHCP lease of the route's interface too:
// with a lease carrying a phone's hint for every interface, the default
// route is over mobile data.
TEST(Reachability, SystemSourceCountsAPhonesHotspotByItsLease) {
  courier::testing::TempDir emptySysfs("courier-sysfs");
  courier::testing::TempDir leases("courier-leases");
  const auto plain =
      ReachabilitySource::systemReadingFrom(emptySysfs.path(), leases.path())->flagsForAddress(address("0.0.0.0"));
  if (!plain || !(*plain & kReachabilityReachable) || (*plain & kReachabilityIsLocalAddress)) {
    GTEST_SKIP() << "no default route on this machine";
  }
  if (*plain & kReachabilityIsWWAN) GTEST_SKIP() << "the default route is over mobile data already";
  struct if_nameindex* interfaces = ::if_nameindex();
  ASSERT_NE(interfaces, nullptr);
  for (const struct if_nameindex* i = interfaces; i->if_index != 0; ++i) {
    leases.writeFile("run/systemd/netif/leases/" + std::to_string(i->if_index),
                     "VENDOR_SPECIFIC=414e44524f49445f4d455445524544\n");
  }
  ::if_freenameindex(interfaces);
  const auto hotspot =
      ReachabilitySource::systemReadingFrom(emptySysfs.path(), leases.path())->flagsForAddress(address("0.0.0.0"));
  EXPECT_EQ(hotspot, *plain | kReachabilityIsWWAN);
}

// NetworkManager's word: a modem, or a metered connection (set so, or
// guessed from a phone's hint when it shares its mobile data over Wi-Fi or
// USB).
TEST(Reachability, NetworkManagerNamesTheMobileData) {
  // NM_DEVICE_TYPE: 1 ethernet, 2 wifi, 8 modem. NM_METERED: 0 unknown, 1
  // yes, 2 no, 3 guessed yes, 4 guessed no.
  std::string why;
  courier::testing::NetworkServicesStandIn::Options options;
  options.devices = {{"usb0", {8, 0}},  {"wlan0", {2, 0}}, {"wlan1", {2, 3}}, {"enp0s20u1", {1, 3}},
                     {"eth1", {1, 1}},  {"wlan2", {2, 4}}, {"eth2", {1, 2}}};
  auto services = courier::testing::NetworkServicesStandIn::start(options, &why);
  ASSERT_TRUE(services) << why;
  for (const char* name : {"usb0", "wlan1", "enp0s20u1", "eth1"}) EXPECT_TRUE(networkManagerSaysMobileData(name)) << name;
  for (const char* name : {"wlan0", "wlan2", "eth2", "eth9"}) EXPECT_FALSE(networkManagerSaysMobileData(name)) << name;
  services.reset();

  options.networkManager = false;
  services = courier::testing::NetworkServicesStandIn::start(options, &why);
  ASSERT_TRUE(services) << why;
  EXPECT_FALSE(networkManagerSaysMobileData("usb0"));
}

}  // namespace
}  // namespace platform::net
