/*
 * Builds protection spaces for servers and proxies and names each one by a key, which operator==
 * compares. Host and protocol are lowercased on the way in, while realm and method are kept as
 * given and so compare with case.
 */
#include "platform/net/protection_space.h"

#include "platform/base/strings.h"

namespace platform::net {

ProtectionSpace ProtectionSpace::forServer(std::string_view host, int port, std::string_view protocol,
                                           std::string_view realm, std::string_view method) {
  ProtectionSpace space;
  space.host_ = base::asciiToLower(host);
  space.port_ = port;
  space.protocol_ = base::asciiToLower(protocol);
  space.realm_ = std::string(realm);
  space.method_ = std::string(method);
  return space;
}

ProtectionSpace ProtectionSpace::forProxy(std::string_view host, int port, std::string_view proxyType,
                                          std::string_view realm, std::string_view method) {
  ProtectionSpace space;
  space.host_ = base::asciiToLower(host);
  space.port_ = port;
  space.proxyType_ = proxyType.empty() ? std::string("HTTP") : std::string(proxyType);
  space.realm_ = std::string(realm);
  space.method_ = std::string(method);
  return space;
}

// For host "a", protocol "http", realm "r", method "NTLM" and port 80 the key is
// "1:a|4:http|0:|1:r|4:NTLM|80". The empty proxy type still adds "0:|", which keeps server and
// proxy spaces apart.
std::string ProtectionSpace::key() const {
  // Lengths first, so that no choice of texts can make two spaces collide.
  std::string out;
  for (const std::string* part : {&host_, &protocol_, &proxyType_, &realm_, &method_}) {
    out += std::to_string(part->size());
    out += ':';
    out += *part;
    out += '|';
  }
  out += std::to_string(port_);
  return out;
}

}  // namespace platform::net
