#pragma once

// Settings a read stream takes before it is opened: TLS, an HTTP/HTTPS
// proxy, a SOCKS proxy. Plain values; copy freely.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::net {

// The lowest protocol the caller asks for. Anything below TLS 1.2 is not
// honoured literally: the connection negotiates with TLS 1.2 as its minimum.
enum class TLSProtocolLevel { kNegotiated, kSSLv3, kTLSv1_0, kTLSv1_1, kTLSv1_2, kTLSv1_3 };

// A client certificate with its private key (PEM text), and the extra chain
// certificates presented after it, in order. An encrypted key is opened with
// `privateKeyPassphrase`; without one it is refused at once (nothing ever
// asks on a terminal).
// Or a PKCS#12 file's bytes (`pkcs12Data` not empty): the certificate and
// key come from the file, opened with `privateKeyPassphrase` (a file made
// without one needs none), and the file's further certificates go after
// the certificate, before `chainCertificatesPEM`; the PEM fields are not
// read. A wrong or missing pass phrase, or a damaged key or file, fails the
// stream's open with the same errors for both forms.
struct TLSClientIdentity {
  std::string certificatePEM;
  std::string privateKeyPEM;
  std::vector<std::string> chainCertificatesPEM;
  std::optional<std::string> privateKeyPassphrase;
  std::string pkcs12Data;
  bool operator==(const TLSClientIdentity&) const = default;
};

inline TLSClientIdentity clientIdentityFromPKCS12(std::string data, std::optional<std::string> passphrase) {
  TLSClientIdentity identity;
  identity.pkcs12Data = std::move(data);
  identity.privateKeyPassphrase = std::move(passphrase);
  return identity;
}

// The default verifies the chain against the system roots (plus any root
// added with addTrustedRootCertificate() or below) and the URL's host name.
struct TLSSettings {
  bool allowsExpiredCertificates = false;  // expired or not-yet-valid certificates pass
  bool allowsAnyRoot = false;              // self-signed or unknown roots pass
  bool validatesCertificateChain = true;   // false: no chain and no host-name check at all
  // Host-name check: when `checksPeerName` the certificate must name
  // `peerName`, or the URL's host when `peerName` is empty. `peerName` is
  // also sent as the server name (SNI) when set.
  bool checksPeerName = true;
  std::string peerName;
  TLSProtocolLevel minimumLevel = TLSProtocolLevel::kNegotiated;
  // Extra trust anchors for this stream (PEM, one or more certificates each).
  std::vector<std::string> additionalRootCertificatesPEM;
  bool hasClientIdentity = false;
  TLSClientIdentity clientIdentity;

  bool operator==(const TLSSettings&) const = default;
};

// A forward HTTP proxy for "http" URLs and a CONNECT tunnel proxy for
// "https" URLs; an empty host (or port 0) means no proxy for that scheme.
struct HttpProxySettings {
  std::string httpProxyHost;
  int httpProxyPort = 0;
  std::string httpsProxyHost;
  int httpsProxyPort = 0;
  bool operator==(const HttpProxySettings&) const = default;
};

// A SOCKS proxy (version 5 or 4; version 4 is sent as 4a, the proxy resolves
// the host). User and password are used with SOCKS5 when the user is set.
struct SocksProxySettings {
  std::string host;
  int port = 0;
  int version = 5;
  std::string user;
  std::string password;
  bool operator==(const SocksProxySettings&) const = default;
};

// Adds trust anchors (PEM text) for every TLS connection of the process,
// next to the system roots; false when the text holds no certificate. Tests
// use it for their test CA. Any thread.
bool addTrustedRootCertificate(const std::string& pem);
// Forgets every anchor added above. Any thread.
void removeAddedTrustedRootCertificates();

}  // namespace platform::net
