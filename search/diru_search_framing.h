#pragma once

// The wire frames of a search exchange. A request frame is the 4-byte
// big-endian length of the serialized header.RequestHeader, that header, the
// 4-byte length of the kind's Request message, and that message; a reply
// frame has the same layout with header.ResponseHeader and the kind's
// Response. Anything after the body is ignored. Readers take replies as
// outside input: every length is checked against the bytes present, in 64
// bits. Pure functions: any thread.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "search/diru_request_header.h"

namespace google::protobuf {
class MessageLite;
}

namespace courier::search {

class DIruSearchFraming {
 public:
  // The length-prefixed header.RequestHeader of `header`; nil for no header.
  static std::optional<std::string> requestHeaderData(const std::shared_ptr<DIruRequestHeader>& header);
  // The 4-byte big-endian length, then the serialized message.
  static std::string requestBodyData(const google::protobuf::MessageLite& message);

  // The serialized header or body of a reply frame; nil when the frame does
  // not hold it whole. A body length of 0 gives an empty, present body.
  static std::optional<std::string> stripResponseHeader(std::string_view reply);
  static std::optional<std::string> stripResponseBody(std::string_view reply);

  // The status and info of a serialized header.ResponseHeader; fields that
  // do not parse stay as far as they were read (an absent status is 0). An
  // info that is not UTF-8 is nil.
  static std::shared_ptr<DIruResponseHeader> buildResponseHeaderWithData(std::string_view data);
  // The same, telling whether the bytes parsed as a whole.
  static std::shared_ptr<DIruResponseHeader> buildResponseHeaderWithData(std::string_view data, bool* parsed);
};

}  // namespace courier::search
