#include "platform/net/stream_error.h"

#include <cstring>

namespace platform::net {

base::Error makeStreamError(const char* domain, std::int64_t code, std::string description,
                            const base::Error* underlying) {
  base::Error error(domain, code, std::move(description));
  if (underlying && !underlying->domain().empty()) error.setUnderlyingError(*underlying);
  return error;
}

base::Error makePOSIXError(int errnoValue) {
  char buffer[128];
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* text = strerror_r(errnoValue, buffer, sizeof buffer);
  return base::Error(kPOSIXErrorDomain, errnoValue, std::string(text ? text : "error"));
}

}  // namespace platform::net
