/*
 * Single DES encryption and decryption. runDES checks the key and vector lengths against the DES
 * constants, picks the legacy CBC or ECB cipher and passes the work to detail::runBlockCipher,
 * whose SecurityResult comes back to the caller unchanged.
 */
#include "platform/security/des.h"

#include "platform/security/block_cipher.h"
#include "platform/security/legacy_provider.h"

namespace platform::security {
namespace {

SecurityResult<std::vector<std::uint8_t>> runDES(bool encrypt, CipherMode mode, std::span<const std::uint8_t> key,
                                              std::span<const std::uint8_t> iv,
                                              std::span<const std::uint8_t> input) {
  // The key is checked before the vector, so a call with both wrong reports InvalidKeyLength.
  if (key.size() != kDESKeyLength) return SecurityError::InvalidKeyLength;
  if (mode == CipherMode::CBC && iv.size() != kDESBlockLength) return SecurityError::InvalidIVLength;
  // If either legacy lookup yields a null cipher, runBlockCipher reports AlgorithmUnavailable.
  const EVP_CIPHER* cipher = mode == CipherMode::CBC ? detail::legacyDESCBC() : detail::legacyDESECB();
  // ECB gets a null vector, so any iv passed with it is ignored.
  return detail::runBlockCipher(cipher, encrypt, key, mode == CipherMode::CBC ? iv.data() : nullptr, input);
}

}  // namespace

SecurityResult<std::vector<std::uint8_t>> desEncrypt(CipherMode mode, std::span<const std::uint8_t> key,
                                                     std::span<const std::uint8_t> iv,
                                                     std::span<const std::uint8_t> plain) {
  return runDES(true, mode, key, iv, plain);
}

SecurityResult<std::vector<std::uint8_t>> desDecrypt(CipherMode mode, std::span<const std::uint8_t> key,
                                                     std::span<const std::uint8_t> iv,
                                                     std::span<const std::uint8_t> cipher) {
  return runDES(false, mode, key, iv, cipher);
}

}  // namespace platform::security
