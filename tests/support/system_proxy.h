#pragma once

// The system's proxy for one test: the proxy variables and GNOME's proxy
// settings (GIO's in-memory store under test) start empty and are put back
// when the object goes, once requests see them so (the desktop's settings
// are read again only after their change is noticed). For test binaries
// that link platform_net and GIO. Main thread.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "platform/net/desktop_proxy_settings.h"
#include "platform/threads/run_loop.h"

namespace courier::testing {

class SystemProxyScope {
 public:
  static constexpr const char* kVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                               "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

  SystemProxyScope() {
    for (const char* name : kVariables) {
      if (const char* value = std::getenv(name)) saved_[name] = value;
      ::unsetenv(name);
    }
  }
  ~SystemProxyScope() {
    if (desktop_) {
      for (const char* key : {"mode", "autoconfig-url", "ignore-hosts"}) g_settings_reset(desktop_, key);
      GSettings* http = g_settings_get_child(desktop_, "http");
      for (const char* key : {"host", "port"}) g_settings_reset(http, key);
      g_object_unref(http);
      g_object_unref(desktop_);
      EXPECT_TRUE(seen([](const auto& settings) { return !settings; }));
    }
    for (const char* name : kVariables) ::unsetenv(name);
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }
  SystemProxyScope(const SystemProxyScope&) = delete;
  SystemProxyScope& operator=(const SystemProxyScope&) = delete;

  // GNOME's manual mode through the HTTP proxy at host:port, loopback not
  // ignored; true once requests see it.
  bool useDesktopProxy(const std::string& host, int port) {
    GSettings* http = g_settings_get_child(desktop(), "http");
    g_settings_set_string(http, "host", host.c_str());
    g_settings_set_int(http, "port", port);
    g_object_unref(http);
    const char* none[] = {nullptr};  // loopback is ignored by default
    g_settings_set_strv(desktop(), "ignore-hosts", none);
    g_settings_set_string(desktop(), "mode", "manual");
    const std::string address = "http://" + host + ":" + std::to_string(port);
    return seen([&](const auto& settings) { return settings && settings->httpProxy == address; });
  }
  // GNOME's automatic mode with the script at `url`; true once requests see it.
  bool useDesktopScript(const std::string& url) {
    g_settings_set_string(desktop(), "autoconfig-url", url.c_str());
    g_settings_set_string(desktop(), "mode", "auto");
    return seen([](const auto& settings) { return settings && settings->autoConfigurationUrl.has_value(); });
  }
  // GNOME's automatic mode without an address: the script discovery finds;
  // true once requests see it.
  bool useDesktopDiscovery() {
    g_settings_set_string(desktop(), "autoconfig-url", "");
    g_settings_set_string(desktop(), "mode", "auto");
    return seen([](const auto& settings) { return settings && settings->discoverAutoConfiguration; });
  }

 private:
  GSettings* desktop() {
    if (!desktop_) desktop_ = g_settings_new("org.gnome.system.proxy");
    return desktop_;
  }
  template <class Seen>
  static bool seen(const Seen& wanted) {
    return platform::threads::RunLoop::current().runUntil(
        [&] { return wanted(platform::net::desktopProxySettings()); });
  }

  std::map<std::string, std::string> saved_;
  GSettings* desktop_ = nullptr;
};

}  // namespace courier::testing
