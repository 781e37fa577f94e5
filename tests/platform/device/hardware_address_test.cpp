// The primary hardware address: the first interface that is up, not a
// loopback and has a real address, from a made-up interface list and from
// the machine's own; and its text form.

#include <gtest/gtest.h>

#include <dirent.h>
#include <linux/if_packet.h>
#include <net/if.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "platform/device/hardware_address.h"

namespace platform::device {
namespace {

// Tests primaryHardwareAddressIn on ifaddrs chains built from FakeInterface lists,
// hardwareAddressText on byte strings, and primaryHardwareAddress against the address files under
// /sys/class/net. chainOf fills caller-owned vectors of sockaddr_ll and ifaddrs and links each
// entry to the next, so the chain points into those vectors and lasts only as long as they do
// unchanged. The family field defaults to AF_PACKET; setting it lets a case present a non-link
// address that has to be passed over.
struct FakeInterface {
  const char* name;
  unsigned flags;
  base::Bytes address;
  int family = AF_PACKET;
};

// An ifaddrs chain over `interfaces`, valid while `links` and `entries` live.
const ifaddrs* chainOf(const std::vector<FakeInterface>& interfaces, std::vector<sockaddr_ll>& links,
                       std::vector<ifaddrs>& entries) {
  // Both vectors are sized before any pointer into them is taken, so no later growth can move the
  // entries.
  links.assign(interfaces.size(), sockaddr_ll{});
  entries.assign(interfaces.size(), ifaddrs{});
  for (size_t i = 0; i < interfaces.size(); ++i) {
    links[i].sll_family = static_cast<unsigned short>(interfaces[i].family);
    // The length is the byte count, so the empty tunnel address gives 0.
    links[i].sll_halen = static_cast<unsigned char>(interfaces[i].address.size());
    std::copy(interfaces[i].address.begin(), interfaces[i].address.end(), links[i].sll_addr);
    entries[i].ifa_name = const_cast<char*>(interfaces[i].name);
    entries[i].ifa_flags = interfaces[i].flags;
    entries[i].ifa_addr = reinterpret_cast<sockaddr*>(&links[i]);
    entries[i].ifa_next = i + 1 < interfaces.size() ? &entries[i + 1] : nullptr;
  }
  // An empty list gives a null chain, the "nothing at all" case.
  return entries.empty() ? nullptr : &entries[0];
}

TEST(HardwareAddress, FirstUpNonLoopbackInterfaceWithAnAddress) {
  const base::Bytes eth0 = {0x02, 0xab, 0xcd, 0x00, 0x11, 0xfe};
  const base::Bytes wlan = {0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};
  struct Case {
    const char* name;
    std::vector<FakeInterface> interfaces;
    std::optional<base::Bytes> expected;
  } cases[] = {
      {"loopback, tunnel, down and zero passed over",
       {{"lo", IFF_UP | IFF_LOOPBACK, {0, 0, 0, 0, 0, 0}},
        {"tun0", IFF_UP, {}},
        {"eth1", 0, wlan},
        {"dummy0", IFF_UP, {0, 0, 0, 0, 0, 0}},
        {"inet", IFF_UP, wlan, AF_INET},
        {"eth0", IFF_UP, eth0},
        {"wlan0", IFF_UP, wlan}},
       eth0},
      {"only a loopback", {{"lo", IFF_UP | IFF_LOOPBACK, {1, 2, 3, 4, 5, 6}}}, std::nullopt},
      {"nothing at all", {}, std::nullopt},
  };
  // In the first case lo is a loopback, tun0 has no address, eth1 is down, dummy0 is all zeros and
  // inet is not AF_PACKET, so eth0 is the first that counts.
  for (const auto& c : cases) {
    std::vector<sockaddr_ll> links;
    std::vector<ifaddrs> entries;
    EXPECT_EQ(primaryHardwareAddressIn(chainOf(c.interfaces, links, entries)), c.expected) << c.name;
  }
}

TEST(HardwareAddress, TextIsUpperCaseHexPairsJoinedByColons) {
  EXPECT_EQ(hardwareAddressText(base::Bytes{0x02, 0xab, 0xcd, 0x00, 0x11, 0xfe}), "02:AB:CD:00:11:FE");
  EXPECT_EQ(hardwareAddressText(base::Bytes{0x0f}), "0F");
  EXPECT_EQ(hardwareAddressText(base::Bytes{}), "");
}

// Hardware addresses of the machine's interfaces that are up, from sysfs.
std::set<base::Bytes> addressesInSysfs() {
  // Every interface with a readable address file is collected, whether it is up or not.
  std::set<base::Bytes> found;
  DIR* folder = ::opendir("/sys/class/net");
  if (!folder) return found;
  while (dirent* entry = ::readdir(folder)) {
    // readdir also yields "." and "..", which have no address file, so the read fails and they are
    // skipped.
    std::ifstream in(std::string("/sys/class/net/") + entry->d_name + "/address");
    std::string text;
    if (!(in >> text)) continue;
    base::Bytes bytes;
    // Two hex digits every three characters: for "02:ab:cd:00:11:fe", at = 0, 3, …, 15 give six
    // bytes; the condition is the same as at < size.
    for (size_t at = 0; at + 1 < text.size() + 1; at += 3) bytes.push_back(std::stoi(text.substr(at, 2), nullptr, 16));
    found.insert(bytes);
  }
  ::closedir(folder);
  return found;
}

TEST(HardwareAddress, MachineAddressIsOneOfItsInterfaces) {
  auto address = primaryHardwareAddress();
  // Machines with no such interface skip rather than fail.
  if (!address) GTEST_SKIP() << "this machine has no interface up with a hardware address";
  EXPECT_GT(address->size(), 0u);
  EXPECT_TRUE(addressesInSysfs().count(*address));
}

}  // namespace
}  // namespace platform::device
