/*
 * Wraps a shared OpenSSL key, reports its type and sizes, and encrypts one RSA PKCS #1 v1.5 block
 * with it. encryptPKCS1() checks the key type, the RSA size bounds and the plain length before it
 * builds an OpenSSL context, so those failures cost no OpenSSL work. der() writes the key out as a
 * DER SubjectPublicKeyInfo.
 */
#include "platform/security/public_key.h"

#include "platform/security/der_bytes.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>

namespace platform::security {
namespace {

EVP_PKEY* keyOf(const std::shared_ptr<const void>& key) {
  // The shared pointer hides the type; the cast gives back the EVP_PKEY the class was built with,
  // as the OpenSSL calls here want.
  return const_cast<EVP_PKEY*>(static_cast<const EVP_PKEY*>(key.get()));
}

}  // namespace

PublicKey::Type PublicKey::type() const {
  switch (EVP_PKEY_get_base_id(keyOf(key_))) {
    case EVP_PKEY_RSA:
      return Type::RSA;
    case EVP_PKEY_EC:
      return Type::EC;
    default:
      return Type::Other;
  }
}

int PublicKey::bits() const { return EVP_PKEY_get_bits(keyOf(key_)); }

std::size_t PublicKey::blockLength() const {
  const int size = EVP_PKEY_get_size(keyOf(key_));
  // A size of zero or below from OpenSSL becomes 0 instead of wrapping to a huge size_t.
  return size > 0 ? static_cast<std::size_t>(size) : 0;
}

std::size_t PublicKey::maxPKCS1PlainLength() const {
  const std::size_t block = blockLength();
  // PKCS #1 v1.5 padding takes 11 bytes: a 2048-bit key has 256-byte blocks, so 245 plain bytes
  // fit; a block of 11 bytes or less leaves 0.
  return block > 11 ? block - 11 : 0;
}

SecurityResult<std::vector<std::uint8_t>> PublicKey::encryptPKCS1(std::span<const std::uint8_t> plain) const {
  if (type() != Type::RSA) return SecurityError::UnsupportedKeyType;
  if (bits() < kMinimumRSABits || bits() > kMaximumRSABits) return SecurityError::KeySizeOutOfRange;
  if (plain.size() > maxPKCS1PlainLength()) return SecurityError::PlainTextTooLong;
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new(keyOf(key_), nullptr),
                                                                      &EVP_PKEY_CTX_free);
  if (!context || EVP_PKEY_encrypt_init(context.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) != 1) {
    return SecurityError::CipherFailure;
  }
  // In and out: the buffer's capacity going in, the bytes written coming out.
  std::size_t length = blockLength();
  std::vector<std::uint8_t> out(length);
  // An empty span may have a null data pointer, so a valid address is passed in its place.
  static const std::uint8_t kEmpty = 0;
  if (EVP_PKEY_encrypt(context.get(), out.data(), &length, plain.empty() ? &kEmpty : plain.data(),
                       plain.size()) != 1) {
    return SecurityError::CipherFailure;
  }
  // Trims the buffer to the length OpenSSL reports it wrote.
  out.resize(length);
  return out;
}

std::vector<std::uint8_t> PublicKey::der() const { return detail::derBytes(&i2d_PUBKEY, keyOf(key_)); }

}  // namespace platform::security
