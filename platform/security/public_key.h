#pragma once

// A public key taken from a certificate, and RSA encryption with it.
//
// Ownership: copies share one immutable OpenSSL key; safe to use from any
// thread at once.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/security/security_error.h"

namespace platform::security {

class PublicKey {
 public:
  enum class Type { RSA, EC, Other };

  // RSA keys this layer encrypts with; anything smaller is broken, anything
  // larger only a way to make a peer burn time.
  static constexpr int kMinimumRSABits = 1024;
  static constexpr int kMaximumRSABits = 16384;

  Type type() const;
  int bits() const;
  // The size of one encrypted block in bytes (the modulus length for RSA).
  std::size_t blockLength() const;

  // The most plain bytes one RSA PKCS #1 v1.5 block takes: blockLength() - 11.
  std::size_t maxPKCS1PlainLength() const;
  // RSA encryption with PKCS #1 v1.5 padding (random, so each call differs):
  // one block of blockLength() bytes. UnsupportedKeyType for a key that is
  // not RSA, KeySizeOutOfRange outside 1024..16384 bits, PlainTextTooLong
  // beyond maxPKCS1PlainLength().
  SecurityResult<std::vector<std::uint8_t>> encryptPKCS1(std::span<const std::uint8_t> plain) const;

  // The DER SubjectPublicKeyInfo.
  std::vector<std::uint8_t> der() const;

 private:
  friend class Certificate;
  explicit PublicKey(std::shared_ptr<const void> key) : key_(std::move(key)) {}
  std::shared_ptr<const void> key_;  // EVP_PKEY
};

}  // namespace platform::security
