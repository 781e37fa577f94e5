/*
 * Performs one whole-buffer encryption or decryption with an OpenSSL EVP cipher context. It makes
 * a single update call and a final call, and padding is handled by OpenSSL's default PKCS #7
 * setting. The caller checks the key and vector sizes beforehand.
 */
#include "platform/security/block_cipher.h"

#include <openssl/evp.h>

#include <climits>
#include <memory>

namespace platform::security::detail {

SecurityResult<std::vector<std::uint8_t>> runBlockCipher(const EVP_CIPHER* cipher, bool encrypt,
                                                         std::span<const std::uint8_t> key, const std::uint8_t* iv,
                                                         std::span<const std::uint8_t> input) {
  if (cipher == nullptr) return SecurityError::AlgorithmUnavailable;
  const auto block = static_cast<std::size_t>(EVP_CIPHER_get_block_size(cipher));
  // OpenSSL takes lengths as int, and the output can be up to one block longer than the input, so
  // inputs near INT_MAX are refused before any cast.
  if (input.size() > static_cast<std::size_t>(INT_MAX) - 2 * block) return SecurityError::CipherFailure;
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                          &EVP_CIPHER_CTX_free);
  if (!context) return SecurityError::CipherFailure;
  if (EVP_CipherInit_ex(context.get(), cipher, nullptr, key.data(), iv, encrypt ? 1 : 0) != 1) {
    return SecurityError::CipherFailure;
  }
  // One block of headroom covers the padding block added on encryption; for example, 16 AES bytes
  // in give 32 out. The vector is shrunk to the bytes actually written.
  std::vector<std::uint8_t> out(input.size() + block);
  int written = 0;
  static const std::uint8_t kEmpty = 0;
  // An empty input still needs a non-null pointer, since an empty span's data() may be null.
  if (EVP_CipherUpdate(context.get(), out.data(), &written, input.empty() ? &kEmpty : input.data(),
                       static_cast<int>(input.size())) != 1) {
    return SecurityError::CipherFailure;
  }
  int total = written;
  if (EVP_CipherFinal_ex(context.get(), out.data() + total, &written) != 1) {
    // On decryption, the final step fails when the padding does not check out, usually because the
    // key is wrong; that case is reported as BadDecrypt rather than a generic failure.
    return encrypt ? SecurityError::CipherFailure : SecurityError::BadDecrypt;
  }
  total += written;
  out.resize(static_cast<std::size_t>(total));
  return out;
}

}  // namespace platform::security::detail
