#pragma once

// Single DES with PKCS #7 padding, for peers that still speak it. It comes
// from the private legacy-provider context (see legacy_provider.h), never the
// process-wide default one. Pure functions: any thread.

#include <cstdint>
#include <span>
#include <vector>

#include "platform/security/cipher_mode.h"
#include "platform/security/security_error.h"

namespace platform::security {

inline constexpr std::size_t kDESKeyLength = 8;
inline constexpr std::size_t kDESBlockLength = 8;

// The key is 8 bytes (parity bits ignored); CBC needs an 8-byte vector, ECB
// ignores it. InvalidKeyLength / InvalidIVLength for other sizes.
SecurityResult<std::vector<std::uint8_t>> desEncrypt(CipherMode mode, std::span<const std::uint8_t> key,
                                                     std::span<const std::uint8_t> iv,
                                                     std::span<const std::uint8_t> plain);
// The reverse; BadDecrypt when the padding does not check out.
SecurityResult<std::vector<std::uint8_t>> desDecrypt(CipherMode mode, std::span<const std::uint8_t> key,
                                                     std::span<const std::uint8_t> iv,
                                                     std::span<const std::uint8_t> cipher);

}  // namespace platform::security
