#pragma once

// Bytes from the operating system's secure random generator. Any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace platform::security {

// Fills `out`; false when the generator fails.
bool fillRandomBytes(std::span<std::uint8_t> out);

// `count` random bytes; nullopt when the generator fails.
std::optional<std::vector<std::uint8_t>> randomBytes(std::size_t count);

}  // namespace platform::security
