// The desktop's proxy settings, written into GIO's in-memory settings store
// (every test program uses it instead of the user's, see
// tests/support/isolated_home.cpp) under the schema gsettings-desktop-schemas
// installs; the proxy variables, when set, win over them. The settings are
// read again only after GSettings reports a change, so each check waits for
// the change to be seen.

#include <gio/gio.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/net/desktop_proxy_settings.h"
#include "platform/net/proxy_discovery.h"
#include "tests/support/temp_dir.h"
#include "platform/net/proxy_settings.h"

namespace platform::net {
namespace {

// Each test gets clean proxy settings: the variables are cleared, the desktop keys are reset and
// discovery is pointed at nothing.
class DesktopProxySettings : public ::testing::Test {
 protected:
  // Both spellings of each variable, because any of them set would win over the desktop settings
  // under test.
  static constexpr const char* kVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                               "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
  void SetUp() override {
    // Only the in-memory backend lets these writes leave the user's own settings alone.
    ASSERT_STREQ(std::getenv("GSETTINGS_BACKEND"), "memory");
    GSettingsSchema* schema =
        g_settings_schema_source_lookup(g_settings_schema_source_get_default(), "org.gnome.system.proxy", TRUE);
    ASSERT_NE(schema, nullptr) << "gsettings-desktop-schemas is missing: run scripts/install-deps";
    g_settings_schema_unref(schema);
    // The values are saved first, so TearDown can put them back after unsetting everything.
    for (const char* name : kVariables) {
      if (const char* value = std::getenv(name)) saved_[name] = value;
      ::unsetenv(name);
    }
    proxy_ = g_settings_new("org.gnome.system.proxy");
    // Discovery never looks at this machine's network from a test.
    ProxyDiscoverySources nothing;
    // A root that does not exist, together with an empty network fingerprint, gives discovery
    // nothing to find.
    nothing.root = "/nonexistent";
    nothing.networkFingerprint = [] { return std::string(); };
    setProxyDiscoverySources(nothing);
  }
  // The mode is set to "none" first, and the code waits until that is seen. This makes the next
  // test start from no desktop settings, because the settings are read again only after a reported
  // change.
  void TearDown() override {
    if (proxy_) {
      g_settings_set_string(proxy_, "mode", "none");
      EXPECT_TRUE(eventually([] { return !desktopProxySettings(); }));
      for (const char* child : {"http", "https", "socks"}) {
        GSettings* settings = g_settings_get_child(proxy_, child);
        for (const char* key : {"host", "port", "use-authentication", "authentication-user", "authentication-password"}) {
          // The child schemas do not all have every key, so only the keys a child's schema has are
          // reset.
          GSettingsSchema* schema = nullptr;
          // g_object_get hands back a reference, which is why it is released two lines down.
          g_object_get(settings, "settings-schema", &schema, nullptr);
          if (g_settings_schema_has_key(schema, key)) g_settings_reset(settings, key);
          g_settings_schema_unref(schema);
        }
        g_object_unref(settings);
      }
      for (const char* key : {"mode", "autoconfig-url", "ignore-hosts"}) g_settings_reset(proxy_, key);
      g_object_unref(proxy_);
    }
    for (const char* name : kVariables) ::unsetenv(name);
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
    // nullopt puts back the default discovery sources.
    setProxyDiscoverySources(std::nullopt);
  }

  // An empty host with port 0 is how a server is cleared, as the SOCKS case does.
  void setServer(const char* child, const char* host, int port) {
    GSettings* settings = g_settings_get_child(proxy_, child);
    g_settings_set_string(settings, "host", host);
    g_settings_set_int(settings, "port", port);
    g_object_unref(settings);
  }

  static std::optional<ProxyEntry> proxyFor(const char* url) {
    // The URL is dereferenced without a check, so callers pass only literals that parse.
    return proxyForUrl(*base::Url::parse(url), systemProxySettings());
  }

  // Whether `seen` comes true once the change has been noticed.
  static bool eventually(const std::function<bool()>& seen) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!seen()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  // Stays null if SetUp stops before creating it, and TearDown then skips the GSettings cleanup.
  GSettings* proxy_ = nullptr;

 private:
  std::map<std::string, std::string> saved_;
};

TEST_F(DesktopProxySettings, ManualModeGivesEachSchemesProxyAndTheIgnoredHosts) {
  EXPECT_FALSE(desktopProxySettings());  // mode "none" by default
  g_settings_set_string(proxy_, "mode", "manual");
  setServer("http", "web.proxy", 3128);
  GSettings* http = g_settings_get_child(proxy_, "http");
  g_settings_set_boolean(http, "use-authentication", TRUE);
  g_settings_set_string(http, "authentication-user", "carrier");
  g_settings_set_string(http, "authentication-password", "p@ss:w/rd");
  g_object_unref(http);
  setServer("https", "tls.proxy", 8443);
  const char* ignored[] = {"localhost", "*.intranet", "10.0.0.0/8", nullptr};
  g_settings_set_strv(proxy_, "ignore-hosts", ignored);
  // The wait is on the CIDR entry and the HTTP user together, so the later writes have been seen
  // before anything is checked.
  ASSERT_TRUE(eventually([] { return proxyFor("http://10.1.2.3/")->isDirect() && !proxyFor("http://a.example/")->user.empty(); }));

  auto web = proxyFor("http://a.example/");
  ASSERT_TRUE(web);
  EXPECT_EQ(web->type, kProxyTypeHTTP);
  EXPECT_EQ(web->host, "web.proxy");
  EXPECT_EQ(web->port, 3128);
  EXPECT_EQ(web->user, "carrier");
  EXPECT_EQ(web->password, "p@ss:w/rd");
  auto secure = proxyFor("https://a.example/");
  ASSERT_TRUE(secure);
  EXPECT_EQ(secure->type, kProxyTypeHTTPS);
  EXPECT_EQ(secure->host, "tls.proxy");
  // Authentication set on the http child does not carry over to the https proxy.
  EXPECT_TRUE(secure->user.empty());
  for (const char* direct : {"http://localhost/", "http://maps.intranet/", "http://10.1.2.3/"}) {
    EXPECT_TRUE(proxyFor(direct)->isDirect()) << direct;
  }

  // SOCKS carries what has no proxy of its own.
  setServer("https", "", 0);
  setServer("socks", "socks.proxy", 1080);
  ASSERT_TRUE(eventually([] { return proxyFor("https://a.example/")->type == kProxyTypeSOCKS; }));
  secure = proxyFor("https://a.example/");
  ASSERT_TRUE(secure);
  EXPECT_EQ(secure->type, kProxyTypeSOCKS);
  EXPECT_EQ(secure->host, "socks.proxy");
  EXPECT_EQ(secure->socksVersion, 5);
}

TEST_F(DesktopProxySettings, AutomaticModeGivesItsConfigurationAddress) {
  g_settings_set_string(proxy_, "mode", "auto");
  // No address: the network's script, which discovery finds.
  ASSERT_TRUE(eventually([] { return proxyFor("http://a.example/")->discoverAutoConfiguration; }));
  EXPECT_EQ(proxyFor("http://a.example/")->type, kProxyTypeAutoConfigurationURL);
  g_settings_set_string(proxy_, "autoconfig-url", "http://config.example/proxy.pac");
  ASSERT_TRUE(eventually([] { return proxyFor("http://a.example/")->autoConfigurationUrl.has_value(); }));
  auto entry = proxyFor("http://a.example/");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->type, kProxyTypeAutoConfigurationURL);
  EXPECT_EQ(entry->autoConfigurationUrl->absoluteString(), "http://config.example/proxy.pac");
  // Once an address is given, discovery is no longer requested.
  EXPECT_FALSE(entry->discoverAutoConfiguration);
}

TEST_F(DesktopProxySettings, VariablesWinAndNoProxyStillApplies) {
  g_settings_set_string(proxy_, "mode", "manual");
  setServer("http", "web.proxy", 3128);
  ::setenv("no_proxy", "skip.example", 1);
  ASSERT_TRUE(eventually([] { return proxyFor("http://a.example/")->host == "web.proxy"; }));
  EXPECT_TRUE(proxyFor("http://skip.example/")->isDirect());
  EXPECT_EQ(proxyFor("http://a.example/")->host, "web.proxy");

  ::setenv("https_proxy", "http://env.proxy:1", 1);  // any proxy variable hides the desktop's
  // With only https_proxy set, http requests go direct and no longer fall back to the desktop's
  // http proxy.
  EXPECT_TRUE(proxyFor("http://a.example/")->isDirect());
  EXPECT_EQ(proxyFor("https://a.example/")->host, "env.proxy");
}

// A change made while requests run on other threads reaches them too.
TEST_F(DesktopProxySettings, AChangeReachesEveryThread) {
  std::atomic<bool> stop{false};
  std::atomic<bool> seenOnWorker{false};
  // The worker reads the settings in a tight loop on its own thread, so the change must reach a
  // thread other than the one that wrote it.
  std::thread worker([&] {
    while (!stop.load()) {
      auto settings = desktopProxySettings();
      if (settings && settings->httpProxy == "http://moved.proxy:8080") seenOnWorker = true;
    }
  });
  g_settings_set_string(proxy_, "mode", "manual");
  setServer("http", "moved.proxy", 8080);
  EXPECT_TRUE(eventually([&] { return seenOnWorker.load(); }));
  EXPECT_TRUE(eventually([] { return proxyFor("http://a.example/")->host == "moved.proxy"; }));
  // The worker must stop and be joined before the locals it captures go away and before TearDown
  // resets the settings.
  stop = true;
  worker.join();
}

}  // namespace
}  // namespace platform::net
