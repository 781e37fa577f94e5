#pragma once

// Hexadecimal digests of text and bytes. Any thread.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform::base {

enum class HexCase { Lower, Upper };

// Hexadecimal digits of the bytes, two per byte.
std::string hexString(std::span<const std::uint8_t> bytes, HexCase letterCase = HexCase::Lower);

// MD5 (32 hex digits) and SHA-1 (40) of the bytes of `data` (for text: its
// UTF-8 bytes). The digest of empty input is the digest of no bytes; callers
// that want "no digest for empty text" check for empty themselves.
std::string md5Hex(std::string_view data, HexCase letterCase = HexCase::Lower);
std::string md5Hex(std::span<const std::uint8_t> data, HexCase letterCase = HexCase::Lower);
std::string sha1Hex(std::string_view data, HexCase letterCase = HexCase::Lower);
std::string sha1Hex(std::span<const std::uint8_t> data, HexCase letterCase = HexCase::Lower);
std::string sha256Hex(std::string_view data, HexCase letterCase = HexCase::Lower);

}  // namespace platform::base
