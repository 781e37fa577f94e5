#pragma once

// The media type a finished request's reply declares, for the classes that
// read a reply according to its type. Any thread.

#include <string>

#include "http/nk_http_request.h"
#include "platform/base/strings.h"

namespace courier::cloud {

// "Content-Type" up to its parameters, lower-cased ("" when there is none).
inline std::string responseMediaType(const http::NKHTTPRequest& request) {
  std::string type;
  if (auto headers = request.responseHeaders()) {
    if (auto it = headers->find("Content-Type"); it != headers->end()) {
      http::NKHTTPRequest::parseMimeType(&type, nullptr, it->second);
    }
  }
  return platform::base::asciiToLower(type);
}

}  // namespace courier::cloud
