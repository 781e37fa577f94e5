#pragma once

// Pieces of a URL connection's proxy choice: the answer of a proxy
// auto-configuration script for a URL, a process-wide memory of fetched
// scripts (so a burst of map tiles fetches the script once, not per tile),
// and reading a local script. Internal to platform/net. Any thread.

#include <optional>
#include <string>

#include "platform/base/url.h"
#include "platform/net/proxy_settings.h"

namespace platform::net {

// The script's first answer for `url`; direct when the script fails or
// answers nothing usable.
ProxyEntry proxyFromAutoConfigurationScript(const std::string& script, const base::Url& url);

// A script fetched (or found missing: nullopt inside) from `scriptUrl` within
// the last few minutes; nullopt when there is none to reuse.
std::optional<std::optional<std::string>> rememberedAutoConfigurationScript(const base::Url& scriptUrl);
void rememberAutoConfigurationScript(const base::Url& scriptUrl, std::optional<std::string> script);

// The script in a local file, read without blocking (a FIFO gives nothing);
// nullopt when it cannot be read or is too large to be a script.
std::optional<std::string> readAutoConfigurationFile(const std::string& path);

// Script bytes as text: UTF-8 when valid, else ISO Latin 1.
std::string autoConfigurationScriptText(const std::string& bytes);

}  // namespace platform::net
