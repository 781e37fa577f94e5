#pragma once

// MD5 as 32 lowercase hexadecimal digits, for the map services' signatures
// and device identifiers. Pure functions: any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace courier::map {

// nullopt for the empty string (not the digest of no bytes).
std::optional<std::string> DZStringFromMD5(std::string_view text);
// The same over bytes; nullopt for no bytes.
std::optional<std::string> DZMD5String(std::span<const std::uint8_t> data);

}  // namespace courier::map
