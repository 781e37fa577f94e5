#pragma once

// Base64 with the standard alphabet (RFC 4648: letters, digits, "+", "/")
// and "=" padding. Pure functions: any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::base {

// The Base64 text of the bytes. With `wrapWidth` 4 or more, "\r\n" follows
// every full line of (wrapWidth rounded down to a multiple of 4) characters
// that ends on a complete 3-byte group; the padded tail never gets a break.
std::string base64Encode(std::span<const std::uint8_t> bytes, std::size_t wrapWidth = 0);
std::string base64Encode(std::string_view bytes, std::size_t wrapWidth = 0);

// Lenient decoding: every character outside the alphabet ("=", spaces, line
// ends) is skipped; a trailing group of 2 or 3 characters gives 1 or 2 bytes,
// a single left-over character is dropped.
std::vector<std::uint8_t> base64DecodeLenient(std::string_view text);

// Strict decoding: only the alphabet, correct padding, optional "\r\n" line
// breaks; nullopt for anything else.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

}  // namespace platform::base
