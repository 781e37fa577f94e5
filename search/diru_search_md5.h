#pragma once

// The MD5 text the request signature and the device identifiers use.
// Pure function: any thread.

#include <string_view>

#include "search/diru_values.h"

namespace courier::search {

// 32 lower-case hexadecimal digits of the MD5 of the text's UTF-8 bytes up to
// the first zero byte; nil for the empty text.
DIruText asStringFromMD5(std::string_view text);

}  // namespace courier::search
