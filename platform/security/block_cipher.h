#pragma once

// One whole-buffer encryption or decryption with PKCS #7 padding through an
// OpenSSL cipher. Internal to platform/security; any thread.

#include <openssl/types.h>

#include <cstdint>
#include <span>
#include <vector>

#include "platform/security/security_error.h"

namespace platform::security::detail {

// `iv` is nullptr for ECB. Key and vector sizes must already be checked.
SecurityResult<std::vector<std::uint8_t>> runBlockCipher(const EVP_CIPHER* cipher, bool encrypt,
                                                         std::span<const std::uint8_t> key, const std::uint8_t* iv,
                                                         std::span<const std::uint8_t> input);

}  // namespace platform::security::detail
