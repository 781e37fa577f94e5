#pragma once

// What one search exchange sends: the service's address, the HTTP method,
// the request frame and the time-out. A plain record: copy freely, any
// thread.

#include <cstdint>
#include <string>

#include "search/diru_values.h"

namespace courier::search {

struct DIruSearchRequest {
  // The record the client uses: 20 seconds, "POST".
  static DIruSearchRequest initWithPostData(std::string postData, DIruText url) {
    return initWithPostData(std::move(postData), std::move(url), 20, "POST");
  }
  static DIruSearchRequest initWithPostData(std::string postData, DIruText url, std::uint64_t timeout,
                                            DIruText method) {
    return DIruSearchRequest{std::move(url), std::move(method), std::move(postData), timeout};
  }

  DIruText url;
  DIruText method;
  std::string postData;
  std::uint64_t timeout = 0;
};

}  // namespace courier::search
