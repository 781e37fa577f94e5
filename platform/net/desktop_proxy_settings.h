#pragma once

// The desktop's proxy settings: GNOME's org.gnome.system.proxy schema read
// through GIO's settings (dconf on a desktop; whatever backend
// GSETTINGS_BACKEND names, such as "memory" in tests). Manual mode gives the
// http, https and SOCKS hosts with the ignore list, automatic mode its
// configuration address or, without one, discovery of the network's script
// (proxy_discovery.h, which the resolver of proxy_script_resolver.h asks).
// The FTP proxy is not used.
//
// Any thread.

#include <optional>

#include "platform/net/proxy_settings.h"

namespace platform::net {

// nullopt when the machine has no such schema or the mode is "none" (or
// manual/automatic with nothing set). The http proxy's user and password,
// when its use-authentication key is on, come inside the http proxy's
// address, as the variables would give them.
std::optional<ProxySettings> desktopProxySettings();

}  // namespace platform::net
