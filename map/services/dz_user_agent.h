#pragma once

// Requests of the map component carry the User-Agent of the map services.
// Every response is removed from the shared URL cache after use (the map
// keeps what it wants in its own caches).
//
// Thread safety: the synchronous calls block the calling thread; any thread.

#include <memory>
#include <optional>
#include <string>

#include "platform/base/error.h"
#include "platform/base/url.h"
#include "platform/net/url_connection.h"
#include "platform/net/url_request.h"

namespace courier::map {

struct DZUserAgent {
  // A copy of `request` with "User-Agent" set.
  static platform::net::URLRequest brandedRequest(const platform::net::URLRequest& request);
  // Sends the branded request on the calling thread; the body, or nullopt
  // with `error` (when given) set.
  static std::optional<std::string> sendBrandedSynchronousRequest(const platform::net::URLRequest& request,
                                                                  platform::net::URLResponse* response,
                                                                  platform::base::Error* error);
  // An asynchronous connection for the branded request, started at once when
  // asked (on the calling thread's run loop).
  static std::shared_ptr<platform::net::URLConnection> brandedConnectionWithRequest(
      const platform::net::URLRequest& request, std::shared_ptr<platform::net::URLConnectionDelegate> delegate,
      bool startImmediately);
  // A GET of the URL with the User-Agent, without response or error.
  static std::optional<std::string> brandedDataWithContentsOfURL(const platform::base::Url& url);
};

}  // namespace courier::map
