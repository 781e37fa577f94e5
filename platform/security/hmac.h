#pragma once

// Keyed-hash message authentication codes (RFC 2104) over OpenSSL. Any thread.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/security/digest.h"

namespace platform::security {

// HMAC with MD5, SHA1 or SHA256 (MD4 is not offered). Keys of any length.
std::vector<std::uint8_t> hmac(DigestAlgorithm algorithm, std::span<const std::uint8_t> key,
                               std::span<const std::uint8_t> data);
std::vector<std::uint8_t> hmac(DigestAlgorithm algorithm, std::string_view key, std::string_view data);

}  // namespace platform::security
