#include "platform/net/proxy_settings.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/base/strings.h"
#include "platform/base/url.h"
#include "platform/net/desktop_proxy_settings.h"

namespace platform::net {
namespace {

// The variables in the order the settings take them, each lower-case form
// before its upper-case one.
constexpr std::string_view kProxyVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                                "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

// The settings from `valueOf(i)`, the value of kProxyVariables[i] (nullopt
// when unset): the lower-case form first, an empty value unset.
template <class ValueOf>
ProxySettings settingsFromVariables(const ValueOf& valueOf) {
  auto pick = [&valueOf](std::size_t lower) {
    for (std::size_t i : {lower, lower + 1}) {
      auto value = valueOf(i);
      if (!value) continue;
      std::string text = base::trimWhitespace(*value);
      if (!text.empty()) return text;
    }
    return std::string();
  };
  ProxySettings settings;
  settings.httpProxy = pick(0);
  settings.httpsProxy = pick(2);
  settings.allProxy = pick(4);
  settings.noProxy = pick(6);
  return settings;
}

int defaultPortForScheme(std::string_view scheme) {
  return scheme == "https" ? 443 : 80;
}

std::string stripBrackets(std::string_view host) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') return std::string(host.substr(1, host.size() - 2));
  return std::string(host);
}

std::optional<std::uint32_t> parseIPv4(std::string_view text) {
  in_addr address{};
  if (inet_pton(AF_INET, std::string(text).c_str(), &address) != 1) return std::nullopt;
  return ntohl(address.s_addr);
}

std::optional<int> parsePort(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 65535) return std::nullopt;
  return value;
}

// One no_proxy item against the host.
bool itemMatches(std::string_view item, const std::string& host, int port) {
  if (item == "*") return true;
  // An optional ":port" (not for bare IPv6 literals, which hold colons).
  std::string_view name = item;
  std::optional<int> itemPort;
  if (!name.empty() && name.front() == '[') {
    const size_t close = name.find(']');
    if (close == std::string_view::npos) return false;
    if (close + 1 < name.size()) {
      if (name[close + 1] != ':') return false;
      itemPort = parsePort(name.substr(close + 2));
      if (!itemPort) return false;
    }
    name = name.substr(1, close - 1);
  } else if (std::count(name.begin(), name.end(), ':') == 1) {
    const size_t colon = name.find(':');
    itemPort = parsePort(name.substr(colon + 1));
    if (!itemPort) return false;
    name = name.substr(0, colon);
  }
  if (itemPort && *itemPort != port) return false;

  // CIDR range of IPv4 addresses.
  if (const size_t slash = name.find('/'); slash != std::string_view::npos) {
    auto network = parseIPv4(name.substr(0, slash));
    auto address = parseIPv4(host);
    const auto bits = base::parseInteger(name.substr(slash + 1));
    if (!network || !address || !bits || *bits < 0 || *bits > 32) return false;
    const std::uint32_t mask = *bits == 0 ? 0 : ~std::uint32_t{0} << (32 - *bits);
    return (*network & mask) == (*address & mask);
  }
  if (name.starts_with("*.")) name.remove_prefix(2);
  else if (name.starts_with(".")) name.remove_prefix(1);
  if (name.empty()) return false;
  const std::string pattern = base::asciiToLower(name);
  if (host == pattern) return true;
  return host.size() > pattern.size() && host.ends_with(pattern) && host[host.size() - pattern.size() - 1] == '.';
}

}  // namespace

ProxySettings proxySettingsFromEnvironment(const EnvironmentSource& environment) {
  if (!environment) return {};
  return settingsFromVariables([&environment](std::size_t i) { return environment(kProxyVariables[i]); });
}

namespace {

// Whether environment entry `entry` ("NAME=value") is variable `name`.
bool isVariable(const char* entry, std::string_view name) {
  for (char c : name) {
    if (*entry++ != c) return false;
  }
  return *entry == '=';
}

}  // namespace

namespace {

// The variables' values, in one pass over the environment rather than a
// getenv scan per name. Like getenv, the first entry of a name wins.
ProxySettings scanEnvironment() {
  constexpr std::size_t kCount = std::size(kProxyVariables);
  const char* values[kCount] = {};
  for (char** entry = environ; entry && *entry; ++entry) {
    const char* text = *entry;
    // The names the first letter allows (indexes into kProxyVariables).
    std::size_t first = 0;
    std::size_t last = 0;
    switch (text[0]) {
      case 'h': first = 0, last = 2; break;
      case 'H': first = 1, last = 3; break;
      case 'a': first = last = 4; break;
      case 'A': first = last = 5; break;
      case 'n': first = last = 6; break;
      case 'N': first = last = 7; break;
      default: continue;
    }
    for (std::size_t i = first; i <= last; i += 2) {
      const std::string_view name = kProxyVariables[i];
      if (!values[i] && isVariable(text, name)) values[i] = text + name.size() + 1;
    }
  }
  return settingsFromVariables([&values](std::size_t i) {
    return values[i] ? std::optional<std::string_view>(values[i]) : std::nullopt;
  });
}

// The environment's entries when `settings` were read from it, per thread
// (no lock on the way of every request).
struct EnvironmentReading {
  std::vector<char*> entries;
  ProxySettings settings;
  bool valid = false;
};

}  // namespace

// Asked for every request, read again only when the environment changed:
// setenv, unsetenv and putenv put a new entry (or move them), so the same
// list of entries means the same variables. Comparing the list is one
// contiguous read; scanning it reads every entry's text.
ProxySettings environmentProxySettings() {
  thread_local EnvironmentReading last;
  std::size_t count = 0;
  while (environ && environ[count]) ++count;
  const bool same = last.valid && last.entries.size() == count &&
                    (count == 0 || std::memcmp(last.entries.data(), environ, count * sizeof(char*)) == 0);
  if (!same) {
    last.settings = scanEnvironment();
    last.entries.assign(environ, environ + count);
    last.valid = true;
  }
  return last.settings;
}

// Asked on every request: every path returns the one object, built in the
// caller's place, rather than moving a whole settings record out.
ProxySettings systemProxySettings() {
  ProxySettings settings = environmentProxySettings();
  if (!settings.httpProxy.empty() || !settings.httpsProxy.empty() || !settings.allProxy.empty()) return settings;
  std::optional<ProxySettings> desktop = desktopProxySettings();
  if (!desktop) return settings;
  std::string variablesNoProxy = std::move(settings.noProxy);
  settings = std::move(*desktop);
  if (!variablesNoProxy.empty()) {
    settings.noProxy += settings.noProxy.empty() ? variablesNoProxy : "," + variablesNoProxy;
  }
  return settings;
}

bool noProxyMatches(std::string_view noProxy, std::string_view host, int port) {
  const std::string target = base::asciiToLower(stripBrackets(host));
  if (target.empty()) return false;
  for (const std::string& piece : base::split(noProxy, ",")) {
    // Some setups separate items with spaces as well as commas.
    for (const std::string& item : base::split(piece, " ")) {
      const std::string trimmed = base::trimWhitespace(item);
      if (!trimmed.empty() && itemMatches(trimmed, target, port)) return true;
    }
  }
  return false;
}

std::optional<ProxyEntry> proxyEntryFromUrlText(std::string_view text) {
  std::string value = base::trimWhitespace(text);
  if (value.empty()) return std::nullopt;
  std::string scheme = "http";
  if (const size_t separator = value.find("://"); separator != std::string::npos) {
    scheme = base::asciiToLower(value.substr(0, separator));
    value = value.substr(separator + 3);
  }
  ProxyEntry entry;
  int defaultPort = 80;
  if (scheme == "http") {
    entry.type = std::string(kProxyTypeHTTP);
  } else if (scheme == "socks" || scheme == "socks4" || scheme == "socks4a" || scheme == "socks5" ||
             scheme == "socks5h") {
    entry.type = std::string(kProxyTypeSOCKS);
    entry.socksVersion = scheme == "socks4" || scheme == "socks4a" ? 4 : 5;
    defaultPort = 1080;
  } else {
    return std::nullopt;
  }
  // Host part: up to the path, after the user information.
  std::string authority = value.substr(0, value.find_first_of("/?#"));
  if (const size_t at = authority.rfind('@'); at != std::string::npos) {
    const std::string userInfo = authority.substr(0, at);
    const size_t colon = userInfo.find(':');
    auto user = base::percentUnescapeBytes(userInfo.substr(0, colon));
    auto password = colon == std::string::npos ? std::optional<std::string>(std::string())
                                               : base::percentUnescapeBytes(userInfo.substr(colon + 1));
    if (!user || !password) return std::nullopt;
    entry.user = std::move(*user);
    entry.password = std::move(*password);
    authority = authority.substr(at + 1);
  }
  std::string host;
  std::string portText;
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return std::nullopt;
      portText = authority.substr(close + 2);
    }
  } else {
    const size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string::npos) portText = authority.substr(colon + 1);
  }
  if (host.empty()) return std::nullopt;
  for (char c : host) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == '/' || c == '\\') return std::nullopt;
  }
  entry.host = base::asciiToLower(host);
  if (portText.empty()) {
    entry.port = defaultPort;
  } else {
    auto port = parsePort(portText);
    if (!port) return std::nullopt;
    entry.port = *port;
  }
  return entry;
}

std::optional<ProxyEntry> proxyForUrl(const base::Url& url, const ProxySettings& settings) {
  if (settings.discoverAutoConfiguration) {
    ProxyEntry entry;
    entry.type = std::string(kProxyTypeAutoConfigurationURL);
    entry.discoverAutoConfiguration = true;
    return entry;
  }
  if (settings.autoConfigurationUrl) {
    ProxyEntry entry;
    entry.type = std::string(kProxyTypeAutoConfigurationURL);
    entry.autoConfigurationUrl = settings.autoConfigurationUrl;
    return entry;
  }
  if (!settings.autoConfigurationScript.empty()) {
    ProxyEntry entry;
    entry.type = std::string(kProxyTypeAutoConfigurationJavaScript);
    entry.autoConfigurationScript = settings.autoConfigurationScript;
    return entry;
  }
  if (url.host().empty()) return std::nullopt;
  const bool https = url.scheme() == "https";
  const std::string& specific = https ? settings.httpsProxy : settings.httpProxy;
  const std::string& chosen = !specific.empty() ? specific : settings.allProxy;
  // Without a proxy to use the answer is direct whatever no_proxy says, so
  // it is not looked at (the common case, and on every request).
  if (chosen.empty() || (!https && url.scheme() != "http")) {
    return ProxyEntry::direct();
  }
  const int port = url.port() ? *url.port() : defaultPortForScheme(url.scheme());
  if (noProxyMatches(settings.noProxy, url.host(), port)) return ProxyEntry::direct();
  auto entry = proxyEntryFromUrlText(chosen);
  if (!entry) return std::nullopt;
  if (https && entry->type == kProxyTypeHTTP) entry->type = std::string(kProxyTypeHTTPS);
  return entry;
}

std::optional<std::vector<ProxyEntry>> proxiesForUrl(const base::Url& url, const ProxySettings& settings) {
  auto entry = proxyForUrl(url, settings);
  if (!entry) return std::nullopt;
  return std::vector<ProxyEntry>{std::move(*entry)};
}

}  // namespace platform::net
