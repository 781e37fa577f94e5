// Finding the network's proxy script: option 252 in each DHCP client's
// lease, the wpad hosts of the search domains (never above a registrable
// domain), and the lease before the resolver.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/net/dhcp_lease.h"
#include "platform/net/proxy_discovery.h"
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

}  // namespace
}  // namespace platform::net
