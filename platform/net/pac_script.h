#pragma once

// Proxy auto-configuration scripts: FindProxyForURL(url, host) evaluated in a
// sandbox (an embedded JavaScript engine with no file, network or module
// access, a memory cap and a time budget) with the standard helper
// functions: isPlainHostName, dnsDomainIs, localHostOrDomainIs, isResolvable,
// isInNet, dnsResolve, myIpAddress, dnsDomainLevels, shExpMatch, weekdayRange,
// dateRange, timeRange. A script that fails, loops past its budget, or
// answers something unreadable gives an error and a direct connection.
//
// Each evaluation runs on the calling thread in a fresh interpreter: any
// thread, no shared state.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/date.h"
#include "platform/base/error.h"
#include "platform/base/url.h"
#include "platform/net/proxy_settings.h"

namespace platform::net {

inline constexpr std::string_view kProxyAutoConfigurationErrorDomain = "ProxyAutoConfigurationErrorDomain";
enum ProxyAutoConfigurationError : std::int64_t {
  kPacScriptFailed = 1,       // did not compile, threw, or has no FindProxyForURL
  kPacScriptTimedOut = 2,     // ran past its time budget
  kPacScriptOutOfMemory = 3,  // went past its memory cap
  kPacResultUnreadable = 4,   // answered no usable proxy text
  kPacBadUrl = 5,             // the URL has no host
};

struct PacOptions {
  // Wall time the script may run (each call of FindProxyForURL, and the
  // script's top level separately).
  double timeBudgetSeconds = 2.0;
  std::size_t memoryLimitBytes = 32u * 1024u * 1024u;
  // Host name to dotted IPv4 address; nullopt when it does not resolve.
  // Default: the system resolver, bounded by resolveTimeoutSeconds.
  std::function<std::optional<std::string>(std::string_view host)> resolve;
  double resolveTimeoutSeconds = 2.0;
  // The machine's own IPv4 address. Default: the first non-loopback address
  // of an interface that is up, else "127.0.0.1".
  std::function<std::string()> myIpAddress;
  // "Now" for weekdayRange, dateRange and timeRange. Default: base::now().
  std::function<base::Date()> now;
};

struct PacResult {
  // Best first; exactly one direct entry when there is an error.
  std::vector<ProxyEntry> proxies;
  std::optional<base::Error> error;
};

// Runs `script` for `url`. The URL handed to the script never carries user
// name or password; for https URLs it is cut to scheme, host and port.
PacResult proxiesFromPacScript(std::string_view script, const base::Url& url,
                               const PacOptions& options = {});

// Reads the script's answer: "PROXY h:p; SOCKS h:p; DIRECT" (also HTTP,
// SOCKS4, SOCKS5). Unknown or malformed items, and "HTTPS h:p" (TLS to the
// proxy itself, which the read stream does not speak), are skipped; nullopt
// when nothing usable is left. PROXY and HTTP items are given the type
// HTTPS when `httpsUrl`.
std::optional<std::vector<ProxyEntry>> parsePacResult(std::string_view text, bool httpsUrl);

// The pure helper "shExpMatch": shell-style "*" and "?" over the whole text.
bool shellExpressionMatches(std::string_view text, std::string_view pattern);

}  // namespace platform::net
