#pragma once

// A client identity from a PKCS#12 file (".p12", ".pfx"): its certificate,
// the certificate's private key and the file's further certificates (the
// chain to send after it). Pure functions: any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/security/security_error.h"

namespace platform::security {

// The unencrypted key is wiped from memory when the object goes. Movable,
// not copyable.
struct PKCS12Identity {
  PKCS12Identity() = default;
  PKCS12Identity(PKCS12Identity&&) noexcept = default;
  PKCS12Identity& operator=(PKCS12Identity&&) noexcept = default;
  PKCS12Identity(const PKCS12Identity&) = delete;
  PKCS12Identity& operator=(const PKCS12Identity&) = delete;
  ~PKCS12Identity();

  std::vector<std::uint8_t> certificateDER;
  std::vector<std::uint8_t> privateKeyDER;  // PKCS#8
  std::vector<std::vector<std::uint8_t>> otherCertificatesDER;  // in file order
};

// Opens `data` with `passphrase`. A file protected with the empty pass
// phrase (or none) opens without one; a file whose MAC the pass phrase does
// not check is tried again as an exporter of the OpenSSL 1.0 years wrote it
// (each byte of a non-ASCII pass phrase one character). PassphraseRequired
// when it needs one and none was given, WrongPassphrase when the given one
// does not open it, PassphraseWorkTooCostly when its key derivations
// (iteration counts, scrypt's work and memory) are past the budget,
// KeySizeOutOfRange for a key whose modulus is past its type's bound,
// MalformedPKCS12 for anything damaged or a file without a certificate and
// its key.
SecurityResult<PKCS12Identity> readPKCS12(std::span<const std::uint8_t> data,
                                          std::optional<std::string_view> passphrase);

}  // namespace platform::security
