/*
 * Picks credentials for a proxy's challenge and keeps Basic logins to HTTP proxies in a
 * process-wide map keyed by host and port. rememberProxyLogin and forgetProxyLogin write the map
 * and applyRememberedProxyLogin reads it, all under one mutex.
 */
#include "platform/net/proxy_logins.h"

#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "platform/net/credential_storage.h"
#include "platform/net/protection_space.h"

namespace platform::net {
namespace {

struct Login {
  std::shared_ptr<Authentication> authentication;
  Credentials credentials;
};

std::mutex& loginsMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<std::string, Login, std::less<>>& logins() {
  static auto* made = new std::map<std::string, Login, std::less<>>();  // outlives requests at exit
  return *made;
}

// Host "proxy.lan" and port 3128 give "proxy.lan\n3128"; the host is used as given, without
// lowercasing.
std::string keyOf(std::string_view host, int port) { return std::string(host) + "\n" + std::to_string(port); }

}  // namespace

// Credentials that came with the proxy entry win over stored ones. Without either, empty
// credentials are still returned when the challenge needs no user name and password; otherwise the
// result is nullopt.
std::optional<Credentials> credentialsForProxyChallenge(const ProxyEntry& proxy, const Authentication& challenge) {
  Credentials credentials;
  if (!proxy.user.empty()) {
    credentials = Credentials{proxy.user, proxy.password, {}};
  } else {
    auto stored = CredentialStorage::shared().defaultCredential(
        ProtectionSpace::forProxy(proxy.host, proxy.port, kProxyTypeHTTP, challenge.realm()));
    if (!stored || stored->user.empty()) {
      // Negotiate answered from the user's Kerberos ticket needs no login.
      if (!challenge.requiresUserNameAndPassword()) return Credentials{};
      return std::nullopt;
    }
    credentials = Credentials{stored->user, stored->password, {}};
  }
  // "DOMAIN\user" carries NTLM's account domain.
  if (challenge.requiresAccountDomain()) {
    // When splitAccountDomain finds a domain in the user name, the name is split into `domain` and
    // `user`; otherwise it is kept whole.
    if (auto split = splitAccountDomain(credentials.user)) std::tie(credentials.domain, credentials.user) = *split;
  }
  return credentials;
}

void rememberProxyLogin(std::string_view host, int port, const std::shared_ptr<Authentication>& authentication,
                        const Credentials& credentials) {
  if (!authentication || authentication->method() != kAuthenticationSchemeBasic) return;
  std::lock_guard lock(loginsMutex());
  // A later login for the same host and port replaces the earlier one.
  logins()[keyOf(host, port)] = Login{authentication, credentials};
}

void forgetProxyLogin(std::string_view host, int port) {
  std::lock_guard lock(loginsMutex());
  logins().erase(keyOf(host, port));
}

bool applyRememberedProxyLogin(std::string_view host, int port, HttpMessage& message) {
  Login login;
  {
    std::lock_guard lock(loginsMutex());
    auto found = logins().find(keyOf(host, port));
    if (found == logins().end()) return false;
    // The login is copied out, so applyCredentials runs after the lock is released.
    login = found->second;
  }
  return login.authentication->applyCredentials(message, login.credentials);
}

}  // namespace platform::net
