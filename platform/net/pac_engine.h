#pragma once

// The script engine under proxy auto-configuration (pac_script.h): runs
// FindProxyForURL(url, host) in a sandbox (an embedded JavaScript engine with
// no file, network or module access, a memory cap and a time budget) with the
// standard helper functions: isPlainHostName, dnsDomainIs,
// localHostOrDomainIs, isResolvable, isInNet, dnsResolve, myIpAddress,
// dnsDomainLevels, shExpMatch, weekdayRange, dateRange, timeRange, and gives
// the script's answer as text. Needs nothing of platform_net but the address
// look-up, so that the helper process (pac_helper.h) is built from it alone.
//
// Each evaluation runs on the calling thread in a fresh interpreter: any
// thread, no shared state. Once a stage's budget has ended no code of the
// script runs again: an error it threw is read without calling into it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/date.h"
#include "platform/base/error.h"
#include "platform/base/url.h"

namespace platform::net {

inline constexpr std::string_view kProxyAutoConfigurationErrorDomain = "ProxyAutoConfigurationErrorDomain";
enum ProxyAutoConfigurationError : std::int64_t {
  kPacScriptFailed = 1,       // did not compile, threw, or has no FindProxyForURL
  kPacScriptTimedOut = 2,     // ran past its time budget
  kPacScriptOutOfMemory = 3,  // went past its memory cap
  kPacResultUnreadable = 4,   // answered no usable proxy text
  kPacBadUrl = 5,             // the URL has no host
  kPacScriptStopped = 6,      // its helper process was ended at its deadline, or died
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
  // Seconds of the trusted helper functions' own set-up that are not the
  // script's: they run before its budget starts, under this one. Only a
  // caller with a tiny budget (the fuzz target) needs more than the default.
  double preludeBudgetSeconds = 2.0;
};

// What the script answered, or why it did not.
struct PacEvaluation {
  std::string answer;
  std::optional<base::Error> error;
};

// Runs `script` for `url`. The URL handed to the script never carries user
// name or password; for https URLs it is cut to scheme, host and port.
PacEvaluation evaluatePacScript(std::string_view script, const base::Url& url, const PacOptions& options = {});

// The pure helper "shExpMatch": shell-style "*" and "?" over the whole text.
bool shellExpressionMatches(std::string_view text, std::string_view pattern);

// The same within at most `maximumSteps` steps (a pattern with many stars
// over a long text costs text times pattern): nullopt past them.
std::optional<bool> shellExpressionMatchesWithin(std::string_view text, std::string_view pattern,
                                                 std::uint64_t maximumSteps);

base::Error pacError(ProxyAutoConfigurationError code, std::string text);

}  // namespace platform::net
