#pragma once

// AES encryption over OpenSSL. Pure functions: any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/security/cipher_mode.h"

namespace platform::security {

// Encrypts with AES-128, -192 or -256 (chosen by the key length: 16, 24 or 32
// bytes) with PKCS #7 padding (so 16 bytes in give 32 out). CBC needs a
// 16-byte initialisation vector; ECB ignores it. nullopt for a bad key or
// vector length or a cipher failure.
std::optional<std::vector<std::uint8_t>> aesEncrypt(CipherMode mode, std::span<const std::uint8_t> key,
                                                    std::span<const std::uint8_t> iv,
                                                    std::span<const std::uint8_t> plain);

// The reverse; nullopt also when the padding is wrong (wrong key).
std::optional<std::vector<std::uint8_t>> aesDecrypt(CipherMode mode, std::span<const std::uint8_t> key,
                                                    std::span<const std::uint8_t> iv,
                                                    std::span<const std::uint8_t> cipher);

}  // namespace platform::security
