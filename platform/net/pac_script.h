#pragma once

// Proxy auto-configuration scripts: FindProxyForURL(url, host) evaluated by
// the sandbox of pac_engine.h, its answer read as proxies. A script that
// fails, loops past its budget, or answers something unreadable gives an
// error and a direct connection.
//
// This evaluates on the calling thread, in this process: the resolver
// (proxy_script_resolver.h) runs scripts in a helper process instead
// (pac_helper.h), which it can end at a deadline whatever the script does.
// Any thread, no shared state.

#include <optional>
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/url.h"
#include "platform/net/pac_engine.h"
#include "platform/net/proxy_settings.h"

namespace platform::net {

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

}  // namespace platform::net
