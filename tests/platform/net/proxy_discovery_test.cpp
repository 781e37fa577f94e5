// Finding the network's proxy script: option 252 in each DHCP client's
// lease, the wpad hosts of the search domains (never above a registrable
// domain), and the lease before the resolver.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/dhcp_lease.h"
#include "platform/net/network_manager.h"
#include "platform/net/proxy_discovery.h"
#include "tests/support/network_services_standin.h"
#include "tests/support/temp_dir.h"

namespace platform::net {
namespace {

std::string hexOf(std::string_view bytes, std::string_view separator = "") {
  static const char* const kHex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += separator;
    out += {kHex[c >> 4], kHex[c & 0xf]};
  }
  return out;
}

// A DHCP message as dhcpcd keeps it, with the given options.
std::string dhcpMessage(const std::string& options) {
  std::string message(236, '\0');
  message += std::string("\x63\x82\x53\x63", 4) + options + "\xff";
  return message;
}

const std::string kUrl = "http://proxy.corp.example/wpad.dat";

TEST(ProxyDiscoveryLease, EachClientsLeaseGivesOption252) {
  const std::string option252 = std::string("\xfc") + static_cast<char>(kUrl.size()) + kUrl;
  EXPECT_EQ(networkdLeaseOptions("ADDRESS=192.0.2.7\nOPTION_252=" + hexOf(kUrl) + "\n").proxyAutoDiscovery, kUrl);
  EXPECT_FALSE(networkdLeaseOptions("ADDRESS=192.0.2.7\nOPTION_25=00\n").proxyAutoDiscovery);

  const std::string block = "lease {\n  interface \"wlan0\";\n  option wpad \"" + kUrl + "\";\n}\n";
  EXPECT_EQ(dhclientLeaseOptions(block, "wlan0")->proxyAutoDiscovery, kUrl);
  const std::string byNumber = "lease {\n  interface \"wlan0\";\n  option unknown-252 " + hexOf(kUrl, ":") + ";\n}\n";
  EXPECT_EQ(dhclientLeaseOptions(byNumber, "wlan0")->proxyAutoDiscovery, kUrl);
  // The last block of the interface is its current lease.
  EXPECT_FALSE(dhclientLeaseOptions(block + "lease {\n  interface \"wlan0\";\n}\n", "wlan0")->proxyAutoDiscovery);

  EXPECT_EQ(dhcpMessageOptions(dhcpMessage(option252)).proxyAutoDiscovery, kUrl);
  // Sent in two pieces, as a long option is.
  const std::string first = kUrl.substr(0, 10), rest = kUrl.substr(10);
  EXPECT_EQ(dhcpMessageOptions(dhcpMessage(std::string("\xfc") + static_cast<char>(first.size()) + first + "\xfc" +
                                           static_cast<char>(rest.size()) + rest))
                .proxyAutoDiscovery,
            kUrl);
  // A truncated option is not read.
  EXPECT_FALSE(dhcpMessageOptions(dhcpMessage(std::string("\xfc\x40") + "http://x")).proxyAutoDiscovery);
}

TEST(ProxyDiscoveryHosts, SearchDomainsDevolveNoFurtherThanTheirRegistrableDomain) {
  const struct {
    const char* name;
    std::vector<std::string> domains;
    std::vector<std::string> hosts;
  } cases[] = {
      {"devolves", {"corp.example.com"}, {"wpad.corp.example.com", "wpad.example.com"}},
      {"deep, with a trailing dot", {"a.b.Example.COM."}, {"wpad.a.b.example.com", "wpad.b.example.com", "wpad.example.com"}},
      {"never a public suffix of two labels", {"depot.example.co.uk"}, {"wpad.depot.example.co.uk", "wpad.example.co.uk"}},
      {"a public suffix itself", {"com", "co.uk"}, {}},
      {"a local single label", {"lan"}, {"wpad.lan"}},
      {"each once, in order", {"corp.example.com", "example.com"}, {"wpad.corp.example.com", "wpad.example.com"}},
      {"malformed", {"", ".", "a..example.com"}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(proxyDiscoveryHosts(c.domains), c.hosts) << c.name;

  EXPECT_EQ(searchDomainsFromResolverConfiguration("# resolv\nnameserver 127.0.0.53\ndomain old.example\n"
                                                   "search\ta.example  b.example\n"),
            (std::vector<std::string>{"a.example", "b.example"}));
  EXPECT_TRUE(searchDomainsFromResolverConfiguration("nameserver ::1\n").empty());
}

TEST(ProxyDiscovery, TheLeaseComesBeforeTheSearchDomains) {
  courier::testing::TempDir root("courier-discovery");
  root.writeFile("etc/resolv.conf", "search corp.example.com\n");
  std::vector<std::string> asked;
  ProxyDiscoverySources sources;
  sources.root = root.path();
  sources.interfaces = [] { return std::vector<std::pair<std::string, int>>{{"eth0", 2}, {"wlan0", 3}}; };
  sources.resolves = [&asked](const std::string& host) {
    asked.push_back(host);
    return host == "wpad.example.com";
  };

  // Nothing in a lease: the first search host that resolves, longest first.
  auto found = discoverProxyScriptUrl(sources);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->absoluteString(), "http://wpad.example.com/wpad.dat");
  EXPECT_EQ(asked, (std::vector<std::string>{"wpad.corp.example.com", "wpad.example.com"}));

  // A lease URL that is not http(s) is passed over; the second interface's is taken.
  root.writeFile("run/systemd/netif/leases/2", "OPTION_252=" + hexOf("file:///etc/passwd") + "\n");
  root.writeFile("run/systemd/netif/leases/3", "OPTION_252=" + hexOf(kUrl + "\n") + "\n");
  asked.clear();
  found = discoverProxyScriptUrl(sources);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->absoluteString(), kUrl);
  EXPECT_TRUE(asked.empty());

  sources.interfaces = nullptr;
  sources.resolves = [](const std::string&) { return false; };
  EXPECT_FALSE(discoverProxyScriptUrl(sources));
}

// Resolver files an attacker on the network could hand out: the walk stays
// small, names that are not plain host names never become candidates, and
// the URL asked for is on the host that was looked up.
TEST(ProxyDiscoveryHosts, HostileResolverFilesGiveFewPlainCandidates) {
  using namespace std::string_literals;
  std::string longLine = "search ";
  while (longLine.size() < 64 * 1024) longLine += "a.";
  longLine += "example.com\n";
  std::string manyDomains = "search";
  for (int i = 0; i < 250; ++i) manyDomains += " d" + std::to_string(i) + ".corp.example.com";
  const struct {
    const char* name;
    std::string file;
    std::vector<std::string> hosts;
  } cases[] = {
      {"one 64 KB name", longLine, {}},
      {"250 domains: the first six", manyDomains + "\n",
       {"wpad.d0.corp.example.com", "wpad.corp.example.com", "wpad.example.com", "wpad.d1.corp.example.com",
        "wpad.d2.corp.example.com", "wpad.d3.corp.example.com", "wpad.d4.corp.example.com",
        "wpad.d5.corp.example.com"}},
      {"NUL inside a name", "search co.uk\0.x.example good.example\n"s, {"wpad.good.example"}},
      {"NUL past the registrable domain", "search x.example.com\0zzzzzzzzzzzzzzzzzzzz good.example\n"s,
       {"wpad.good.example"}},
      {"@, / and ? move no host",
       "search office.example@attacker.net corp.example/x q?x.example a_b.example good.example\n",
       {"wpad.good.example"}},
      {"a label past 63 bytes", "search " + std::string(64, 'a') + ".example\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    courier::testing::TempDir root("courier-discovery");
    root.writeFile("etc/resolv.conf", c.file);
    std::vector<std::string> asked;
    ProxyDiscoverySources sources;
    sources.root = root.path();
    sources.resolves = [&asked](const std::string& host) {
      asked.push_back(host);
      return false;
    };
    EXPECT_FALSE(discoverProxyScriptUrl(sources));
    EXPECT_EQ(asked, c.hosts);
  }

  // The URL is built from the host that resolved, and names it.
  courier::testing::TempDir root("courier-discovery");
  root.writeFile("etc/resolv.conf", "search office.example@attacker.net good.example\n");
  ProxyDiscoverySources sources;
  sources.root = root.path();
  sources.resolves = [](const std::string&) { return true; };
  auto found = discoverProxyScriptUrl(sources);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->absoluteString(), "http://wpad.good.example/wpad.dat");

  // Past its time limit discovery looks nothing more up.
  sources.timeLimitSeconds = 0;
  EXPECT_FALSE(discoverProxyScriptUrl(sources));
}

// NetworkManager asks DHCP servers for option 252 and publishes it for the
// active connection; it is read first, before any lease file.
TEST(ProxyDiscovery, NetworkManagersOptionComesFirst) {
  std::string why;
  courier::testing::NetworkServicesStandIn::Options options;
  options.wpad = "http://nm.corp.example/proxy.pac";
  auto services = courier::testing::NetworkServicesStandIn::start(options, &why);
  ASSERT_TRUE(services) << why;
  EXPECT_EQ(networkManagerProxyScriptUrl(), options.wpad);

  courier::testing::TempDir root("courier-discovery");
  root.writeFile("run/systemd/netif/leases/2", "OPTION_252=" + hexOf(kUrl) + "\n");
  ProxyDiscoverySources sources = systemProxyDiscoverySources();
  sources.root = root.path();
  sources.interfaces = [] { return std::vector<std::pair<std::string, int>>{{"eth0", 2}}; };
  sources.resolves = nullptr;
  auto found = discoverProxyScriptUrl(sources);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->absoluteString(), options.wpad);

  // A connection without the option: the lease file's.
  services.reset();
  options.wpad.clear();
  services = courier::testing::NetworkServicesStandIn::start(options, &why);
  ASSERT_TRUE(services) << why;
  EXPECT_FALSE(networkManagerProxyScriptUrl());
  found = discoverProxyScriptUrl(sources);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->absoluteString(), kUrl);
}

// The process-wide discovery answers askers once it has an answer for the
// network as it is; a change of network drops the old answer at once.
TEST(ProxyDiscovery, AskersWaitForTheNetworksAnswerAndAChangeDropsIt) {
  // Shared with discovery threads, which may outlive the test by a little.
  struct Network {
    std::mutex mutex;
    std::condition_variable changed;
    std::string name = "first";
    bool lookUpsAllowed = false;
  };
  auto network = std::make_shared<Network>();
  courier::testing::TempDir root("courier-discovery");
  root.writeFile("etc/resolv.conf", "search corp.example.com\n");
  ProxyDiscoverySources sources;
  sources.root = root.path();
  sources.resolves = [network](const std::string& host) {
    std::unique_lock lock(network->mutex);
    network->changed.wait(lock, [&] { return network->lookUpsAllowed; });
    return network->name == "first" && host == "wpad.example.com";
  };
  sources.networkFingerprint = [network] {
    std::lock_guard lock(network->mutex);
    return network->name;
  };
  setProxyDiscoverySources(sources);

  struct Answer {
    std::mutex mutex;
    std::optional<std::optional<base::Url>> url;
  };
  auto ask = [] {
    auto answer = std::make_shared<Answer>();
    askDiscoveredProxyScript([answer](std::optional<base::Url> url) {
      std::lock_guard lock(answer->mutex);
      answer->url = std::move(url);
    });
    return answer;
  };
  auto answered = [](const std::shared_ptr<Answer>& answer) {
    for (int i = 0; i < 2000; ++i) {
      {
        std::lock_guard lock(answer->mutex);
        if (answer->url) return *answer->url;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "no answer";
    return std::optional<base::Url>();
  };

  auto first = ask();
  {
    std::lock_guard lock(first->mutex);
    EXPECT_FALSE(first->url) << "answered before discovery did";
  }
  {
    std::lock_guard lock(network->mutex);
    network->lookUpsAllowed = true;
  }
  network->changed.notify_all();
  auto url = answered(first);
  ASSERT_TRUE(url);
  EXPECT_EQ(url->absoluteString(), "http://wpad.example.com/wpad.dat");

  // Another network, whose discovery is held: no asker gets the old answer.
  {
    std::lock_guard lock(network->mutex);
    network->name = "second";
    network->lookUpsAllowed = false;
  }
  std::shared_ptr<Answer> later;
  for (int i = 0; i < 2000; ++i) {
    later = ask();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::lock_guard lock(later->mutex);
    if (!later->url) break;
    ASSERT_TRUE(*later->url) << "the old network's answer was dropped before the new one came";
  }
  {
    std::lock_guard lock(later->mutex);
    EXPECT_FALSE(later->url);
  }
  {
    std::lock_guard lock(network->mutex);
    network->lookUpsAllowed = true;
  }
  network->changed.notify_all();
  EXPECT_FALSE(answered(later));
  setProxyDiscoverySources(std::nullopt);
}

}  // namespace
}  // namespace platform::net
