/*
 * Provides two readers that the converters rely on: one turns a proto string field into text, and
 * the other parses a body into a message.
 */
#include "search/diru_proto_reading.h"

#include <climits>

#include <google/protobuf/message_lite.h>

#include "platform/base/strings.h"

namespace courier::search {

DIruText textFromProto(std::string_view bytes) {
  // The text ends at the first NUL, so "ab\0cd" gives "ab"; with no NUL, find returns npos and the
  // whole field is kept. Bytes that are not valid UTF-8 then give nil.
  bytes = bytes.substr(0, bytes.find('\0'));
  if (!platform::base::isValidUtf8(bytes)) return std::nullopt;
  return std::string(bytes);
}

bool parseFromBytes(google::protobuf::MessageLite& message, std::string_view bytes) {
  // ParseFromArray takes an int length, so a body longer than INT_MAX is reported as a failed
  // parse instead of being cast to a wrong size.
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return false;
  return message.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()));
}

}  // namespace courier::search
