#pragma once

// Reading protocol messages of a reply. Any thread.

#include <string_view>

#include "search/diru_values.h"

namespace google::protobuf {
class MessageLite;
}

namespace courier::search {

// A string field as text: its bytes up to the first zero byte, as UTF-8;
// bytes that are not UTF-8 give no text (nil).
DIruText textFromProto(std::string_view bytes);

// Parses `bytes` into `message`, keeping what was read before a fault;
// whether the whole parsed. Bytes beyond what the runtime takes in one call
// (2 GiB) are refused without reading.
bool parseFromBytes(google::protobuf::MessageLite& message, std::string_view bytes);

}  // namespace courier::search
