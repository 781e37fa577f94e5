#pragma once

// Base64 of the map services (standard alphabet, "=" padding). Decoding
// skips every character outside the alphabet; empty results are nullopt.
// Pure functions: any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/value.h"

namespace courier::map {

std::optional<platform::base::Bytes> DZDataWithBase64EncodedString(std::string_view text);
// With `wrapWidth` 4 or more, "\r\n" after every full line of (wrapWidth
// rounded down to a multiple of 4) characters; never after the padded tail.
std::optional<std::string> DZBase64EncodedString(const platform::base::Bytes& data, std::size_t wrapWidth = 0);

// Over text: the UTF-8 bytes in, decoded bytes read as UTF-8 out.
std::optional<std::string> DZStringWithBase64EncodedString(std::string_view text);
std::optional<std::string> DZBase64EncodedText(std::string_view text, std::size_t wrapWidth = 0);

}  // namespace courier::map
