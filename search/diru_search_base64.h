#pragma once

// Base64 as the search client uses it (the "params" signing header): the
// standard alphabet with "=" padding, lenient decoding that skips everything
// outside the alphabet, and nil rather than empty results.
// Pure functions: any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "search/diru_values.h"

namespace courier::search {

using DIruBytes = std::vector<std::uint8_t>;

// The bytes of the text decoded; nil when none result.
std::optional<DIruBytes> searchdataWithBase64EncodedString(std::string_view text);
// The decoded bytes read as UTF-8 text; nil when none result or they are not
// UTF-8.
DIruText searchstringWithBase64EncodedString(std::string_view text);

// The Base64 text of the bytes, "\r\n" after every full line of `wrapWidth`
// (rounded down to a multiple of 4, when 4 or more) characters; nil for no
// bytes. The string forms encode the text's UTF-8 bytes.
DIruText searchbase64EncodedStringWithWrapWidth(std::string_view bytes, std::size_t wrapWidth);
inline DIruText searchbase64EncodedString(std::string_view bytes) {
  return searchbase64EncodedStringWithWrapWidth(bytes, 0);
}

// The text decoded as Base64, as text or as bytes.
inline DIruText searchbase64DecodedString(std::string_view text) {
  return searchstringWithBase64EncodedString(text);
}
inline std::optional<DIruBytes> searchbase64DecodedData(std::string_view text) {
  return searchdataWithBase64EncodedString(text);
}

}  // namespace courier::search
