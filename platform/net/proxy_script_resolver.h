#pragma once

// Proxy choices that take a proxy auto-configuration script, for the URL
// loaders (the HTTP engine's requests and URLConnection), made away from
// their threads:
//  - a script at an http(s) address is fetched once however many requests
//    wait for it: one fetch in flight per address, direct and without
//    cookies or the cache, cancelled past its size cap or when its own
//    overall deadline passes (data still arriving does not extend it); the
//    script, or that none could be had, is kept for a few minutes;
//  - a script runs on one of a few threads of the resolver's, within its
//    time and memory budget; an answer not ready by its deadline is dropped
//    (direct), and a script that ran out of time or memory is kept as
//    failed: later requests go direct without running it again;
//  - with discovery, a request waits while discovery for the network as it
//    is now is under way, a few seconds at most, then goes direct.
// Whatever goes wrong, the answer is direct.
//
// All functions: any thread. An answer comes once, on the resolver's own
// thread, unless its ask was cancelled first; the asker moves it to its own.

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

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
  // Each stage of a script (its top level, FindProxyForURL).
  double scriptTimeBudgetSeconds = 2.0;
  // From the ask for an evaluation to its answer, waiting for a thread
  // included.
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

}  // namespace platform::net
