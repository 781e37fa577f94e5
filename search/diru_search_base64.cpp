#include "search/diru_search_base64.h"

#include "platform/base/base64.h"
#include "platform/base/strings.h"

namespace courier::search {

std::optional<DIruBytes> searchdataWithBase64EncodedString(std::string_view text) {
  // Decoding reads 7-bit ASCII: a byte with the high bit set is no alphabet
  // character, so the lenient decoder skips it like any other.
  DIruBytes bytes = platform::base::base64DecodeLenient(text);
  if (bytes.empty()) return std::nullopt;
  return bytes;
}

DIruText searchstringWithBase64EncodedString(std::string_view text) {
  auto bytes = searchdataWithBase64EncodedString(text);
  if (!bytes) return std::nullopt;
  std::string decoded(bytes->begin(), bytes->end());
  if (!platform::base::isValidUtf8(decoded)) return std::nullopt;
  return decoded;
}

DIruText searchbase64EncodedStringWithWrapWidth(std::string_view bytes, std::size_t wrapWidth) {
  if (bytes.empty()) return std::nullopt;
  return platform::base::base64Encode(bytes, wrapWidth);
}

}  // namespace courier::search
