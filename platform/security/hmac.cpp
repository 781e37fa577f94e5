/*
 * Computes an HMAC in one OpenSSL HMAC call, mapping DigestAlgorithm to an OpenSSL method; MD4 is
 * refused with std::invalid_argument before any work is done.
 */
#include "platform/security/hmac.h"

#include "platform/security/openssl_lifetime.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <stdexcept>

namespace platform::security {

std::vector<std::uint8_t> hmac(DigestAlgorithm algorithm, std::span<const std::uint8_t> key,
                               std::span<const std::uint8_t> data) {
  keepOpenSSLForTheProcess();
  const EVP_MD* md = nullptr;
  switch (algorithm) {
    case DigestAlgorithm::MD5:
      md = EVP_md5();
      break;
    case DigestAlgorithm::SHA1:
      md = EVP_sha1();
      break;
    case DigestAlgorithm::SHA256:
      md = EVP_sha256();
      break;
    case DigestAlgorithm::SHA512_256:
      md = EVP_sha512_256();
      break;
    case DigestAlgorithm::MD4:
      throw std::invalid_argument("HMAC-MD4 is not offered");
  }
  std::vector<std::uint8_t> out(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  // OpenSSL refuses a null key pointer even for an empty key.
  static const std::uint8_t kEmpty = 0;
  // Empty data is also given the address of the static zero byte, with length 0, so no byte of it
  // is read.
  if (HMAC(md, key.empty() ? &kEmpty : key.data(), static_cast<int>(key.size()),
           data.empty() ? &kEmpty : data.data(), data.size(), out.data(), &length) == nullptr) {
    throw std::runtime_error("HMAC failed");
  }
  out.resize(length);
  return out;
}

// Reinterprets both strings' chars as bytes, without copying, and passes them to the span
// overload.
std::vector<std::uint8_t> hmac(DigestAlgorithm algorithm, std::string_view key, std::string_view data) {
  return hmac(algorithm, {reinterpret_cast<const std::uint8_t*>(key.data()), key.size()},
              {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
}

}  // namespace platform::security
