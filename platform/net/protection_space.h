#pragma once

// A protection space: the server (host, port, protocol) or proxy (host, port,
// proxy type) and the realm and authentication method that credentials are
// kept for. A plain value: any thread.

#include <string>
#include <string_view>

namespace platform::net {

// Authentication methods of a protection space.
inline constexpr std::string_view kAuthenticationMethodDefault = "Default";
inline constexpr std::string_view kAuthenticationMethodHTTPBasic = "HTTPBasic";
inline constexpr std::string_view kAuthenticationMethodHTTPDigest = "HTTPDigest";
inline constexpr std::string_view kAuthenticationMethodNTLM = "NTLM";

class ProtectionSpace {
 public:
  // A server's space. `protocol` is the URL scheme ("http", "https"); host and
  // protocol compare without letter case.
  static ProtectionSpace forServer(std::string_view host, int port, std::string_view protocol,
                                   std::string_view realm,
                                   std::string_view method = kAuthenticationMethodDefault);
  // A proxy's space. `proxyType` is a proxy type of proxy_settings.h
  // ("HTTP", "HTTPS", "SOCKS"; empty means "HTTP"); a proxy space has no
  // protocol.
  static ProtectionSpace forProxy(std::string_view host, int port, std::string_view proxyType,
                                  std::string_view realm,
                                  std::string_view method = kAuthenticationMethodDefault);

  const std::string& host() const { return host_; }
  int port() const { return port_; }
  const std::string& protocol() const { return protocol_; }    // empty for a proxy
  const std::string& proxyType() const { return proxyType_; }  // empty for a server
  const std::string& realm() const { return realm_; }
  const std::string& authenticationMethod() const { return method_; }
  bool isProxy() const { return !proxyType_.empty(); }

  // A stable text naming the space; equal spaces give equal keys.
  std::string key() const;

  friend bool operator==(const ProtectionSpace& a, const ProtectionSpace& b) {
    return a.key() == b.key();
  }

 private:
  std::string host_;
  int port_ = 0;
  std::string protocol_;
  std::string proxyType_;
  std::string realm_;
  std::string method_;
};

}  // namespace platform::net
