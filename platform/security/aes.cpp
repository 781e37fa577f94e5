/*
 * AES encryption and decryption over OpenSSL's EVP ciphers. The key length picks the cipher and
 * the mode picks CBC or ECB. runAES checks the sizes, then hands the whole buffer to
 * detail::runBlockCipher and folds any error it reports into nullopt.
 */
#include "platform/security/aes.h"

#include <openssl/evp.h>

#include "platform/security/block_cipher.h"

namespace platform::security {
namespace {

const EVP_CIPHER* cipherFor(CipherMode mode, std::size_t keyLength) {
  const bool cbc = mode == CipherMode::CBC;
  // Only 16, 24 and 32 byte keys map to a cipher; any other length yields nullptr.
  switch (keyLength) {
    case 16:
      return cbc ? EVP_aes_128_cbc() : EVP_aes_128_ecb();
    case 24:
      return cbc ? EVP_aes_192_cbc() : EVP_aes_192_ecb();
    case 32:
      return cbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb();
    default:
      return nullptr;
  }
}

std::optional<std::vector<std::uint8_t>> runAES(bool encrypt, CipherMode mode, std::span<const std::uint8_t> key,
                                             std::span<const std::uint8_t> iv,
                                             std::span<const std::uint8_t> input) {
  const EVP_CIPHER* cipher = cipherFor(mode, key.size());
  if (cipher == nullptr) return std::nullopt;
  // ECB accepts an initialisation vector of any length, even an empty one, because it never reads
  // it.
  if (mode == CipherMode::CBC && iv.size() != 16) return std::nullopt;
  // ECB gets a null vector so OpenSSL uses none, whatever the caller passed.
  auto result = detail::runBlockCipher(cipher, encrypt, key, mode == CipherMode::CBC ? iv.data() : nullptr, input);
  // The specific SecurityError is dropped here, so callers see a bad padding and an internal
  // failure alike as nullopt.
  if (!result) return std::nullopt;
  return std::move(result).value();
}

}  // namespace

std::optional<std::vector<std::uint8_t>> aesEncrypt(CipherMode mode, std::span<const std::uint8_t> key,
                                                    std::span<const std::uint8_t> iv,
                                                    std::span<const std::uint8_t> plain) {
  return runAES(true, mode, key, iv, plain);
}

std::optional<std::vector<std::uint8_t>> aesDecrypt(CipherMode mode, std::span<const std::uint8_t> key,
                                                    std::span<const std::uint8_t> iv,
                                                    std::span<const std::uint8_t> cipher) {
  return runAES(false, mode, key, iv, cipher);
}

}  // namespace platform::security
