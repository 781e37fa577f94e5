/*
 * Thin wrappers over the platform's MD5 hex routine that answer nullopt instead of hashing empty
 * input, for text and for raw bytes.
 */
#include "map/services/dz_md5.h"

#include "platform/base/digest_hex.h"

namespace courier::map {

std::optional<std::string> DZStringFromMD5(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return platform::base::md5Hex(text);
}

std::optional<std::string> DZMD5String(std::span<const std::uint8_t> data) {
  if (data.empty()) return std::nullopt;
  return platform::base::md5Hex(data);
}

}  // namespace courier::map
