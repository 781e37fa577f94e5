/*
 * Turns bytes into hex text and wraps the security digests so each returns its hex form; every
 * digest function hands its digest bytes to hexString() with the chosen letter case.
 */
#include "platform/base/digest_hex.h"

#include "platform/security/digest.h"

namespace platform::base {

std::string hexString(std::span<const std::uint8_t> bytes, HexCase letterCase) {
  const char* digits = letterCase == HexCase::Lower ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string out;
  // Two characters per byte are reserved up front; empty input gives an empty string.
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    // High nibble first, so byte 0xA5 becomes "a5", or "A5" in upper case.
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::string md5Hex(std::string_view data, HexCase letterCase) {
  return hexString(security::md5(data), letterCase);
}

std::string md5Hex(std::span<const std::uint8_t> data, HexCase letterCase) {
  return hexString(security::md5(data), letterCase);
}

std::string sha1Hex(std::string_view data, HexCase letterCase) {
  return hexString(security::sha1(data), letterCase);
}

std::string sha1Hex(std::span<const std::uint8_t> data, HexCase letterCase) {
  return hexString(security::sha1(data), letterCase);
}

std::string sha256Hex(std::string_view data, HexCase letterCase) {
  return hexString(security::sha256(data), letterCase);
}

}  // namespace platform::base
