#pragma once

// The system's proxy settings and the proxies to use for a URL.
//
// On Linux the settings are the usual environment variables: http_proxy,
// https_proxy, all_proxy and no_proxy (the lower-case form wins over
// HTTP_PROXY, HTTPS_PROXY, ALL_PROXY, NO_PROXY); where none of the first three
// is set, the desktop's settings (GNOME's org.gnome.system.proxy, see
// desktop_proxy_settings.h). A test hands in its own variables through an
// EnvironmentSource.
//
// Pure functions and plain values: any thread.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/url.h"

namespace platform::net {

// Proxy types, as a request's proxyType carries them.
inline constexpr std::string_view kProxyTypeNone = "None";  // direct connection
inline constexpr std::string_view kProxyTypeHTTP = "HTTP";
inline constexpr std::string_view kProxyTypeHTTPS = "HTTPS";  // HTTP proxy for https URLs (CONNECT)
inline constexpr std::string_view kProxyTypeSOCKS = "SOCKS";
inline constexpr std::string_view kProxyTypeAutoConfigurationURL = "AutoConfigurationURL";
inline constexpr std::string_view kProxyTypeAutoConfigurationJavaScript = "AutoConfigurationJavaScript";

// One way to reach a URL: direct, through a proxy, or "run this
// auto-configuration script (or the one at this URL) to find out".
struct ProxyEntry {
  std::string type = std::string(kProxyTypeNone);
  std::string host;  // empty for a direct connection and auto-configuration
  int port = 0;
  std::optional<base::Url> autoConfigurationUrl;  // kProxyTypeAutoConfigurationURL
  std::string autoConfigurationScript;            // kProxyTypeAutoConfigurationJavaScript
  // kProxyTypeAutoConfigurationURL without an address: the network's
  // script, as discovery finds it (proxy_discovery.h).
  bool discoverAutoConfiguration = false;
  // SOCKS only: 5, or 4 for a socks4:// or socks4a:// proxy (spoken to in
  // SOCKS4a, so the proxy resolves the host).
  int socksVersion = 5;
  // Credentials given inside the proxy's address ("http://user:pass@host"),
  // percent-decoded. Secrets: never logged.
  std::string user;
  std::string password;

  bool isDirect() const { return type == kProxyTypeNone; }
  static ProxyEntry direct() { return ProxyEntry{}; }
  friend bool operator==(const ProxyEntry&, const ProxyEntry&) = default;
};

struct ProxySettings {
  // Proxy URLs as the variables give them ("http://proxy:3128",
  // "socks5://127.0.0.1:1080", "proxy:8080"); empty when unset.
  std::string httpProxy;
  std::string httpsProxy;
  std::string allProxy;
  // Hosts reached directly: comma-separated names (a leading "." or "*."
  // allowed; a name also covers its subdomains), IPv4 addresses or CIDR
  // ranges, IPv6 literals, each with an optional ":port"; "*" for every host.
  std::string noProxy;
  // A proxy auto-configuration script to run, by URL or as text; when set it
  // comes before everything else.
  std::optional<base::Url> autoConfigurationUrl;
  std::string autoConfigurationScript;
  // The network's script, found by discovery, before everything else.
  bool discoverAutoConfiguration = false;
};

// Gives the value of an environment variable, nullopt when unset.
using EnvironmentSource = std::function<std::optional<std::string>(std::string_view name)>;

// The settings the variables describe. Any thread.
ProxySettings proxySettingsFromEnvironment(const EnvironmentSource& environment);

// The settings of the process environment as it is now.
ProxySettings environmentProxySettings();

// The settings of the system: the environment's where it names a proxy
// (http_proxy, https_proxy or all_proxy), else the desktop's (with no_proxy
// added to its ignored hosts). Any thread.
ProxySettings systemProxySettings();

// The proxies to try for `url`, best first:
//  - an auto-configuration entry when the settings name a script or its
//    discovery;
//  - otherwise direct when the host is covered by no_proxy or no variable
//    applies (https_proxy for https, http_proxy for http, all_proxy for both),
//    else the proxy (type HTTP for http URLs, HTTPS for https URLs, SOCKS for
//    a socks4/socks4a/socks5/socks5h/socks proxy URL).
// nullopt when the list cannot be made: the URL has no host, or the variable
// that applies is not a usable proxy URL (then connecting directly would
// bypass a proxy the user asked for). Any thread.
std::optional<std::vector<ProxyEntry>> proxiesForUrl(const base::Url& url, const ProxySettings& settings);
// The first of those proxies (the list has one entry on Linux), without
// building the list: what a request that tries only one needs.
std::optional<ProxyEntry> proxyForUrl(const base::Url& url, const ProxySettings& settings);

// Whether no_proxy text `noProxy` sends `host` (at `port`) direct.
bool noProxyMatches(std::string_view noProxy, std::string_view host, int port);

// Reads a proxy URL from a variable ("http://h:p", "h:p", "socks5://h",
// "http://user:pass@h:p"); nullopt when it names no host, a bad port, or a
// scheme that is not http or a SOCKS one. The type is HTTP or SOCKS here;
// proxiesForUrl turns HTTP into HTTPS for https URLs.
std::optional<ProxyEntry> proxyEntryFromUrlText(std::string_view text);

}  // namespace platform::net
