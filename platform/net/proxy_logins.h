#pragma once

// Logins to HTTP proxies, shared by every URL connection of the process:
// the credentials that answer a proxy's challenge, and the Basic login a
// proxy has taken, sent with the first request to it from then on (as
// browsers do) so that a page's pictures or a map's tiles do not each
// take a 407 first.
//
// Secrets stay in memory and are never logged. Any thread.

#include <memory>
#include <optional>
#include <string_view>

#include "platform/net/authentication.h"
#include "platform/net/http_message.h"
#include "platform/net/proxy_settings.h"

namespace platform::net {

// Credentials for `challenge` from `proxy`: those that came with the proxy
// (inside its address, or the desktop's settings), else the default
// credential of the shared CredentialStorage for the proxy's protection
// space (where the engine puts what was typed into its login sheet).
// nullopt when neither has any.
std::optional<Credentials> credentialsForProxyChallenge(const ProxyEntry& proxy, const Authentication& challenge);

// The proxy at host:port took `credentials` through `authentication`.
// Only Basic is remembered: NTLM authenticates a connection, not a request.
void rememberProxyLogin(std::string_view host, int port, const std::shared_ptr<Authentication>& authentication,
                        const Credentials& credentials);

// The proxy refused what was remembered for it.
void forgetProxyLogin(std::string_view host, int port);

// Sets "Proxy-Authorization" on `message` from the login remembered for the
// proxy; false when there is none.
bool applyRememberedProxyLogin(std::string_view host, int port, HttpMessage& message);

}  // namespace platform::net
