#pragma once

// Proxy choices that take a proxy auto-configuration script, for the URL
// loaders (the HTTP engine's requests and URLConnection), made away from
// their threads:
//  - a script at an http(s) address is fetched once however many requests
//    wait for it: one fetch in flight per address, direct and without
//    cookies or the cache, cancelled past its size cap or when its own
//    overall deadline passes (data still arriving does not extend it); the
//    script, or that none could be had, is kept for a few minutes;
//  - a script runs in a helper process (pac_helper.h), one for each of a few
//    threads of the resolver's, within its time and memory budget; the
//    process is killed at the script's deadline, counted from when it has
//    the script. A script that ran out of time or memory, was killed or
//    crashed its process is kept as failed: later requests go direct
//    without running it again. An answer not ready by the ask's own
//    deadline is dropped (direct), but time spent waiting for a thread or a
//    process does not mark the script;
//  - with discovery, a request waits while discovery for the network as it
//    is now is under way, a few seconds at most, then goes direct.
// Whatever goes wrong, the answer is direct.
//
// All functions: any thread. An answer comes once, on the resolver's own
// thread, unless its ask was cancelled first; the asker moves it to its own.

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/url.h"
#include "platform/net/proxy_settings.h"

namespace platform::net {

// Where the script comes from: exactly one of these.
struct ProxyScriptSource {
  std::optional<base::Url> url{};  // fetched when http or https; any other scheme: direct
  std::optional<std::string> text{};
  bool discover = false;  // the network's, found by proxy_discovery.h
};

struct ProxyScriptLimits {
  std::size_t maximumScriptBytes = 1024 * 1024;
  double fetchDeadlineSeconds = 5.0;
  // Each stage of a script (its top level, FindProxyForURL), checked by the
  // engine itself.
  double scriptTimeBudgetSeconds = 2.0;
  // What the script's heap may hold, and the address space of the process
  // it runs in (the engine and its heap together).
  std::size_t scriptMemoryBytes = 32u * 1024u * 1024u;
  std::size_t helperAddressSpaceBytes = 96u * 1024u * 1024u;
  // From the moment the helper process has the script to its answer: then
  // the process is killed.
  double scriptDeadlineSeconds = 3.0;
  // From the ask for an evaluation to its answer, waiting for a thread or a
  // process included.
  double answerDeadlineSeconds = 3.0;
  double discoveryWaitSeconds = 3.0;
  double keepSeconds = 300.0;  // fetched scripts, and scripts found failed
};

// The handle of one ask. Not copyable.
class ProxyScriptAsk {
 public:
  ProxyScriptAsk() = default;
  ProxyScriptAsk(const ProxyScriptAsk&) = delete;
  ProxyScriptAsk& operator=(const ProxyScriptAsk&) = delete;

  // No answer starts after this returns; a fetch nobody else waits for
  // stops. Any thread, repeatable.
  void cancel();

  struct State;
  std::shared_ptr<State> state;
};

// Asks for the proxy of `url` by the script of `source`; `answer` gets the
// script's first choice, or direct.
std::shared_ptr<ProxyScriptAsk> askProxyFromScript(ProxyScriptSource source, base::Url url,
                                                   std::function<void(ProxyEntry)> answer);

// For tests: other limits (nullopt: the defaults) for asks made from now on,
// and forgetting every kept script.
void setProxyScriptLimits(std::optional<ProxyScriptLimits> limits);
void forgetProxyScripts();

// For tests: what runs now. `busy` counts the evaluations under way;
// `helpers` are the helper processes alive, `busyHelpers` those of them
// evaluating.
struct ProxyScriptEvaluations {
  int busy = 0;
  std::vector<pid_t> helpers;
  std::vector<pid_t> busyHelpers;
};
ProxyScriptEvaluations proxyScriptEvaluations();
// Waits until no evaluation runs or waits for a thread; false past `seconds`.
bool waitForProxyScriptEvaluations(double seconds);

}  // namespace platform::net
