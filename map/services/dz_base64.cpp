/*
 * Thin wrappers over the platform Base64 codec that turn empty results into nullopt. The text
 * variants convert between strings and bytes, and decoded bytes that are not valid UTF-8 are
 * rejected.
 */
#include "map/services/dz_base64.h"

#include "platform/base/base64.h"
#include "platform/base/strings.h"

namespace courier::map {

using platform::base::Bytes;

std::optional<Bytes> DZDataWithBase64EncodedString(std::string_view text) {
  Bytes decoded = platform::base::base64DecodeLenient(text);
  // Empty input and input with no alphabet characters both decode to nothing, and both give
  // nullopt.
  if (decoded.empty()) return std::nullopt;
  return decoded;
}

std::optional<std::string> DZBase64EncodedString(const Bytes& data, std::size_t wrapWidth) {
  // Empty data gives nullopt, not an empty string.
  if (data.empty()) return std::nullopt;
  return platform::base::base64Encode(data, wrapWidth);
}

std::optional<std::string> DZStringWithBase64EncodedString(std::string_view text) {
  auto decoded = DZDataWithBase64EncodedString(text);
  if (!decoded) return std::nullopt;
  std::string out(decoded->begin(), decoded->end());
  if (!platform::base::isValidUtf8(out)) return std::nullopt;
  return out;
}

std::optional<std::string> DZBase64EncodedText(std::string_view text, std::size_t wrapWidth) {
  return DZBase64EncodedString(Bytes(text.begin(), text.end()), wrapWidth);
}

}  // namespace courier::map
