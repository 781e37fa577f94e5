#pragma once

// Named failures of the ciphers, keys and certificates. The security layer
// sits under platform/base, so it reports with its own small result type;
// callers above turn it into their own errors.

#include <optional>
#include <utility>

namespace platform::security {

enum class SecurityError {
  InvalidKeyLength = 1,      // a cipher key of the wrong size
  InvalidIVLength,           // an initialisation vector of the wrong size
  CipherFailure,             // the cipher library refused the operation
  BadDecrypt,                // wrong key or damaged cipher text (padding check failed)
  AlgorithmUnavailable,      // the cipher library lacks the algorithm (legacy provider)
  MalformedCertificate,      // not a DER or PEM X.509 certificate
  UnsupportedKeyType,        // the certificate's key is not RSA
  KeySizeOutOfRange,         // an RSA key below 1024 or above 16384 bits; a private key past its type's bound
  PlainTextTooLong,          // more than the key can encrypt in one block
  MalformedPKCS12,           // not a PKCS#12 file, damaged, or without a certificate and key
  PassphraseRequired,        // the PKCS#12 file is protected and no pass phrase was given
  WrongPassphrase,           // the pass phrase does not open the PKCS#12 file or the private key
  PassphraseWorkTooCostly,   // the pass phrase's key derivation would cost more than the budget allows
  MalformedPrivateKey,       // not a PEM private key, or damaged
};

// "InvalidKeyLength" etc.
const char* securityErrorName(SecurityError error);

// A value or the SecurityError that prevented it.
template <class T>
class SecurityResult {
 public:
  SecurityResult(T value) : value_(std::move(value)) {}
  SecurityResult(SecurityError error) : error_(error) {}

  bool ok() const noexcept { return value_.has_value(); }
  explicit operator bool() const noexcept { return ok(); }
  const T& value() const& { return value_.value(); }
  T&& value() && { return std::move(value_).value(); }
  const T& operator*() const& { return value(); }
  const T* operator->() const { return &value(); }
  // Meaningful only when !ok().
  SecurityError error() const noexcept { return error_; }

 private:
  std::optional<T> value_;
  SecurityError error_ = SecurityError::CipherFailure;
};

}  // namespace platform::security
