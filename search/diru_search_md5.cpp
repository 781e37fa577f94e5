/*
 * MD5 hex of the text before its first zero byte; empty input gives nil.
 */
#include "search/diru_search_md5.h"

#include "platform/base/digest_hex.h"

namespace courier::search {

DIruText asStringFromMD5(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return platform::base::md5Hex(text.substr(0, text.find('\0')));
}

}  // namespace courier::search
