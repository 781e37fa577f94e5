#pragma once

// HTTP Negotiate authentication: a SPNEGO security context over Kerberos
// (MIT Kerberos' GSSAPI) with the service "HTTP@<host>", the user's ticket
// cache or a user name and password, and mutual authentication asked for,
// so the server's last token proves who answered. With a password, SPNEGO
// also offers NTLM where GSSAPI has the mechanism (Debian's gss-ntlmssp),
// and takes it when Kerberos cannot answer (a user or domain no KDC knows,
// or a server that takes NTLM alone); it sends NTLMv2 answers only, unless
// the process's LM_COMPAT_LEVEL asks that library for older ones.
//
// One context serves one exchange; a new exchange starts a new context.
// Not copyable; one thread at a time (the authentication object locks).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::net {

class NegotiateContext {
 public:
  // A context for the service on `host` (a name, not an address: Kerberos
  // names services by host name). With a non-empty `user` (a bare name in
  // the default realm, "name@REALM", or `accountDomain` as the realm, which
  // NTLM takes as the Windows domain) the password gets credentials, made
  // once per user and password and shared by later contexts; without one,
  // the user's ticket cache is used. nullptr, with `error` set, when no
  // credentials can be had.
  static std::unique_ptr<NegotiateContext> create(std::string_view host, std::string_view user,
                                                  std::string_view password, std::string_view accountDomain,
                                                  std::string* error);
  ~NegotiateContext();
  NegotiateContext(const NegotiateContext&) = delete;
  NegotiateContext& operator=(const NegotiateContext&) = delete;

  // The next token to send, given the server's last one (empty for the
  // first, and only for the first). nullopt, with `error` set, when the
  // security layer refuses (an unknown service, a forged, broken or missing
  // server token).
  std::optional<std::vector<std::uint8_t>> step(const std::vector<std::uint8_t>& serverToken, std::string* error);

  // True once the server's tokens completed the context with mutual
  // authentication: the server proved its identity.
  bool isEstablished() const { return established_; }

  // Whether the user's ticket cache holds credentials to start a context
  // with, so a challenge can be answered without asking anyone. Any thread.
  static bool haveCachedCredentials();

 private:
  NegotiateContext() = default;
  struct Handles;
  std::unique_ptr<Handles> handles_;
  bool established_ = false;
};

}  // namespace platform::net
