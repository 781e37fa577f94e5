// Proxy settings from environment variables and the proxy list for a URL.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include "platform/net/proxy_settings.h"

namespace platform::net {
namespace {

// Tests settings read through a lookup built from a plain map, so most of them never touch the
// real process environment; only the SystemProxyVariables fixture does, and it saves, clears and
// restores every proxy variable around each test. The settings are checked for which spelling of a
// variable wins and for trimmed values. They are then turned by proxiesForUrl into one entry for a
// URL, or into nullopt when no list can be made. no_proxy matching and auto-configuration get
// tables and tests of their own.
EnvironmentSource environmentOf(std::map<std::string, std::string> variables) {
  // The map is moved into the lambda, so the lookup owns its copy. An absent name gives nullopt
  // while a present empty value gives an empty string, and the no_proxy cases rely on telling the
  // two apart.
  return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
    auto it = variables.find(std::string(name));
    if (it == variables.end()) return std::nullopt;
    return it->second;
  };
}

// socksVersion defaults to 5 and the credentials to empty, so only the socks4 and credential cases
// pass them. Expected HTTP entries therefore carry version 5 too, and equality compares them with
// that.
ProxyEntry proxy(std::string_view type, const char* host, int port, int socksVersion = 5, const char* user = "",
                 const char* password = "") {
  ProxyEntry entry;
  entry.type = std::string(type);
  entry.host = host;
  entry.port = port;
  entry.socksVersion = socksVersion;
  entry.user = user;
  entry.password = password;
  return entry;
}

TEST(ProxySettings, VariablesAndTheirUpperCaseForms) {
  auto settings = proxySettingsFromEnvironment(environmentOf({
      {"http_proxy", "http://lower:1"},
      {"HTTP_PROXY", "http://upper:2"},
      {"HTTPS_PROXY", "  http://secure:3  "},
      {"ALL_PROXY", "socks5://sock:4"},
      {"no_proxy", ""},
      {"NO_PROXY", "internal"},
  }));
  EXPECT_EQ(settings.httpProxy, "http://lower:1");  // lower case wins
  EXPECT_EQ(settings.httpsProxy, "http://secure:3");
  EXPECT_EQ(settings.allProxy, "socks5://sock:4");
  EXPECT_EQ(settings.noProxy, "internal");  // an empty lower-case value does not hide it
  // With an empty map no lookup finds anything, so every field stays empty.
  EXPECT_TRUE(proxySettingsFromEnvironment(environmentOf({})).httpProxy.empty());
}

TEST(ProxySettings, ProxiesForUrlTable) {
  const struct {
    const char* name;
    std::map<std::string, std::string> variables;
    const char* url;
    std::optional<ProxyEntry> expected;  // nullopt: no list can be made
  } cases[] = {
      {"nothing set", {}, "http://a.example/", ProxyEntry::direct()},
      {"http proxy for http", {{"http_proxy", "http://p.example:3128"}}, "http://a.example/",
       proxy(kProxyTypeHTTP, "p.example", 3128)},
      {"http proxy not used for https", {{"http_proxy", "http://p.example:3128"}}, "https://a.example/",
       ProxyEntry::direct()},
      {"https proxy for https", {{"https_proxy", "p.example:8080"}}, "https://a.example/",
       proxy(kProxyTypeHTTPS, "p.example", 8080)},
      {"all_proxy as fallback", {{"all_proxy", "http://p.example:1"}}, "https://a.example/",
       proxy(kProxyTypeHTTPS, "p.example", 1)},
      {"specific wins over all", {{"all_proxy", "http://all:1"}, {"http_proxy", "http://one:2"}}, "http://a/",
       proxy(kProxyTypeHTTP, "one", 2)},
      {"socks url", {{"all_proxy", "socks5h://127.0.0.1:1080"}}, "http://a/", proxy(kProxyTypeSOCKS, "127.0.0.1", 1080)},
      {"socks4 default port", {{"all_proxy", "socks4://s"}}, "http://a/", proxy(kProxyTypeSOCKS, "s", 1080, 4)},
      {"socks4a", {{"all_proxy", "socks4a://s:9"}}, "http://a/", proxy(kProxyTypeSOCKS, "s", 9, 4)},
      {"http default port, credentials kept", {{"http_proxy", "http://user:p%40ss%3Aw@p/"}}, "http://a/",
       proxy(kProxyTypeHTTP, "p", 80, 5, "user", "p@ss:w")},
      {"socks credentials", {{"all_proxy", "socks5://me:pw@s:1"}}, "https://a/",
       proxy(kProxyTypeSOCKS, "s", 1, 5, "me", "pw")},
      {"ipv6 proxy", {{"http_proxy", "http://[::1]:8080"}}, "http://a/", proxy(kProxyTypeHTTP, "::1", 8080)},
      {"unusable proxy is an error, not direct", {{"http_proxy", "http://p:99999"}}, "http://a/", std::nullopt},
      {"unknown proxy scheme is an error", {{"https_proxy", "https://p:443"}}, "https://a/", std::nullopt},
      {"no_proxy exempts", {{"http_proxy", "http://p:1"}, {"no_proxy", "a.example"}}, "http://a.example/",
       ProxyEntry::direct()},
      {"unusable proxy still exempted", {{"http_proxy", "::"}, {"no_proxy", "*"}}, "http://a/", ProxyEntry::direct()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case builds its settings from its own map, so nothing carries over from one row to the
    // next.
    auto list = proxiesForUrl(*base::Url::parse(c.url), proxySettingsFromEnvironment(environmentOf(c.variables)));
    // Presence is compared first, so an error case (expected nullopt) stops here and neither side
    // is dereferenced.
    ASSERT_EQ(list.has_value(), c.expected.has_value());
    if (!list) continue;
    // Every row that yields a list expects exactly one entry, the direct one included.
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(list->front(), *c.expected);
  }
}

TEST(ProxySettings, NoProxyTable) {
  const struct {
    const char* noProxy;
    const char* host;
    int port;
    bool direct;
  } cases[] = {
      {"example.com", "example.com", 80, true},
      {"example.com", "www.example.com", 80, true},
      {".example.com", "www.example.com", 80, true},
      {"*.example.com", "www.example.com", 80, true},
      {"example.com", "badexample.com", 80, false},
      {"EXAMPLE.com", "Www.Example.COM", 80, true},
      {"a.example, b.example", "b.example", 80, true},
      {"a.example b.example", "b.example", 80, true},
      {"*", "anything", 80, true},
      {"example.com:8080", "example.com", 8080, true},
      {"example.com:8080", "example.com", 80, false},
      {"10.0.0.0/8", "10.1.2.3", 80, true},
      {"10.0.0.0/8", "11.1.2.3", 80, false},
      {"10.0.0.0/8", "ten.example", 80, false},
      {"192.168.1.7", "192.168.1.7", 80, true},
      {"::1", "[::1]", 80, true},
      {"[::1]:8080", "::1", 8080, true},
      {"", "example.com", 80, false},
      {"., *., :80, /99", "example.com", 80, false},
  };
  // There is no SCOPED_TRACE here, so the message names the pattern and host:port to identify a
  // failing row.
  for (const auto& c : cases) {
    EXPECT_EQ(noProxyMatches(c.noProxy, c.host, c.port), c.direct) << c.noProxy << " / " << c.host << ":" << c.port;
  }
}

// The auto-configuration entry comes first even though httpProxy is also set.
TEST(ProxySettings, AutoConfigurationComesFirst) {
  ProxySettings settings;
  settings.httpProxy = "http://p:1";
  settings.autoConfigurationUrl = base::Url::parse("http://config.example/proxy.pac");
  auto list = proxiesForUrl(*base::Url::parse("http://a/"), settings);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->front().type, kProxyTypeAutoConfigurationURL);
  EXPECT_EQ(list->front().autoConfigurationUrl->absoluteString(), "http://config.example/proxy.pac");

  // The URL is reset so that the inline script is the only auto-configuration source left, and its
  // own entry type must then lead.
  settings.autoConfigurationUrl.reset();
  settings.autoConfigurationScript = "function FindProxyForURL(u, h) { return 'DIRECT'; }";
  list = proxiesForUrl(*base::Url::parse("http://a/"), settings);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->front().type, kProxyTypeAutoConfigurationJavaScript);
}

// The process environment, its proxy variables set as given for the test's
// length and put back afterwards.
class SystemProxyVariables : public ::testing::Test {
 protected:
  // Both spellings of all four variables are listed, so saving, clearing and restoring reach every
  // form the settings read.
  static constexpr const char* kNames[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                           "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
  // A value is saved before it is unset, so TearDown can put it back, and each test starts with
  // none of these variables set.
  void SetUp() override {
    for (const char* name : kNames) {
      if (const char* value = std::getenv(name)) saved_[name] = value;
      ::unsetenv(name);
    }
  }
  // Every name is unset first and only the saved ones are restored, so a variable the test set
  // that was not there before is removed again.
  void TearDown() override {
    for (const char* name : kNames) ::unsetenv(name);
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  // Holds only the variables that were set before the test; an unset one has no entry and stays
  // unset afterwards.
  std::map<std::string, std::string> saved_;
};

TEST_F(SystemProxyVariables, FollowTheEnvironmentAsItChanges) {
  ::setenv("http_proxy_extra", "http://not-this:1", 1);  // a longer name is another variable
  // Only http_proxy_extra is set here, so an empty httpProxy shows the names are matched exactly,
  // not by prefix.
  EXPECT_TRUE(systemProxySettings().httpProxy.empty());

  ::setenv("HTTP_PROXY", "http://upper:2", 1);
  ::setenv("ALL_PROXY", " socks5://sock:4 ", 1);
  ::setenv("no_proxy", "", 1);
  ::setenv("NO_PROXY", "internal", 1);
  // Each call reads the live process environment, so the changes made just above show up without
  // any reload.
  auto settings = systemProxySettings();
  EXPECT_EQ(settings.httpProxy, "http://upper:2");
  EXPECT_EQ(settings.allProxy, "socks5://sock:4");
  EXPECT_EQ(settings.noProxy, "internal");  // an empty lower-case value does not hide it

  ::setenv("http_proxy", "http://lower:1", 1);
  ::setenv("https_proxy", "http://secure:3", 1);
  settings = systemProxySettings();
  // http_proxy is set after HTTP_PROXY and takes over at the very next read.
  EXPECT_EQ(settings.httpProxy, "http://lower:1");  // lower case wins, at once
  EXPECT_EQ(settings.httpsProxy, "http://secure:3");

  ::unsetenv("http_proxy");
  ::unsetenv("HTTP_PROXY");
  ::unsetenv("http_proxy_extra");
  // With both spellings of the HTTP variable gone httpProxy is empty again, while the HTTPS value
  // set earlier is untouched.
  settings = systemProxySettings();
  EXPECT_TRUE(settings.httpProxy.empty());
  EXPECT_EQ(settings.httpsProxy, "http://secure:3");

  // A value replaced in place, and put back (the C library may hand back
  // the entry it made for the earlier value), is seen each time, also from
  // another thread.
  for (const char* value : {"http://first:5", "http://second:6", "http://first:5"}) {
    ::setenv("https_proxy", value, 1);
    EXPECT_EQ(systemProxySettings().httpsProxy, value);
    std::string seenElsewhere;
    // join() returns before the comparison, so the other thread's write to seenElsewhere is
    // complete when it is read.
    std::thread([&] { seenElsewhere = systemProxySettings().httpsProxy; }).join();
    EXPECT_EQ(seenElsewhere, value);
  }
}

}  // namespace
}  // namespace platform::net
