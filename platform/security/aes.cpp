#include "platform/security/aes.h"

#include <openssl/evp.h>

#include <climits>
#include <memory>

namespace platform::security {
namespace {

const EVP_CIPHER* cipherFor(CipherMode mode, std::size_t keyLength) {
  const bool cbc = mode == CipherMode::CBC;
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

std::optional<std::vector<std::uint8_t>> run(bool encrypt, CipherMode mode, std::span<const std::uint8_t> key,
                                             std::span<const std::uint8_t> iv,
                                             std::span<const std::uint8_t> input) {
  const EVP_CIPHER* cipher = cipherFor(mode, key.size());
  if (cipher == nullptr) return std::nullopt;
  if (mode == CipherMode::CBC && iv.size() != 16) return std::nullopt;
  if (input.size() > static_cast<std::size_t>(INT_MAX) - 32) return std::nullopt;
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                          &EVP_CIPHER_CTX_free);
  if (!context) return std::nullopt;
  const unsigned char* ivData = mode == CipherMode::CBC ? iv.data() : nullptr;
  if (EVP_CipherInit_ex(context.get(), cipher, nullptr, key.data(), ivData, encrypt ? 1 : 0) != 1) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> out(input.size() + 16);
  int written = 0;
  int total = 0;
  static const std::uint8_t kEmpty = 0;
  if (EVP_CipherUpdate(context.get(), out.data(), &written, input.empty() ? &kEmpty : input.data(),
                       static_cast<int>(input.size())) != 1) {
    return std::nullopt;
  }
  total = written;
  if (EVP_CipherFinal_ex(context.get(), out.data() + total, &written) != 1) return std::nullopt;
  total += written;
  out.resize(static_cast<std::size_t>(total));
  return out;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> aesEncrypt(CipherMode mode, std::span<const std::uint8_t> key,
                                                    std::span<const std::uint8_t> iv,
                                                    std::span<const std::uint8_t> plain) {
  return run(true, mode, key, iv, plain);
}

std::optional<std::vector<std::uint8_t>> aesDecrypt(CipherMode mode, std::span<const std::uint8_t> key,
                                                    std::span<const std::uint8_t> iv,
                                                    std::span<const std::uint8_t> cipher) {
  return run(false, mode, key, iv, cipher);
}

}  // namespace platform::security
