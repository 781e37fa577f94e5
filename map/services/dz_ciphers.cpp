/*
 * Generates random keys and fits a caller's key to the cipher's key length before handing the data
 * to the platform AES or DES routine.
 */
#include "map/services/dz_ciphers.h"

#include <algorithm>

#include "platform/security/aes.h"
#include "platform/security/des.h"
#include "platform/security/random.h"

namespace courier::map {

namespace security = platform::security;
using platform::base::Bytes;

std::optional<Bytes> DZAES::AESKeyWithSize(std::size_t size) {
  Bytes key(size);
  if (!security::fillRandomBytes(key)) return std::nullopt;
  return key;
}

std::optional<Bytes> DZAES::encryptUsingCBCModeForData(const Bytes& data, const Bytes& key) {
  Bytes key256(32, 0);
  // Longer keys are cut to 32 bytes and shorter ones are followed by zero bytes. For example, a
  // 16-byte key fills bytes 0 to 15, and bytes 16 to 31 stay 0.
  std::copy_n(key.begin(), std::min<std::size_t>(key.size(), key256.size()), key256.begin());
  // The empty vector is passed because ECB mode takes no initialisation vector.
  auto encrypted = security::aesEncrypt(security::CipherMode::ECB, key256, {}, data);
  if (!encrypted) return std::nullopt;
  return Bytes(encrypted->begin(), encrypted->end());
}

std::optional<Bytes> DZDES::encryptUsingCBCModeForData(const Bytes& data, std::string_view key, const Bytes* iv) {
  if (data.empty() || key.empty() || iv == nullptr) return std::nullopt;
  Bytes key64(security::kDESKeyLength, 0);
  // The key text's bytes fill the DES key length the same way: truncated when longer, zero-padded
  // when shorter.
  std::copy_n(key.begin(), std::min(key.size(), key64.size()), key64.begin());
  auto encrypted = security::desEncrypt(security::CipherMode::CBC, key64, *iv, data);
  if (!encrypted) return std::nullopt;
  return Bytes(encrypted->begin(), encrypted->end());
}

}  // namespace courier::map
