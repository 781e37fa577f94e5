/*
 * Wraps platform URL loading so that every request goes out with the map services' User-Agent. The
 * synchronous, asynchronous and URL-only entry points all go through brandedRequest, and the
 * synchronous path removes the response from the shared URL cache once the body has been read.
 */
#include "map/services/dz_user_agent.h"

#include "map/services/dz_map_services.h"
#include "platform/net/url_cache.h"

namespace courier::map {

namespace net = platform::net;

net::URLRequest DZUserAgent::brandedRequest(const net::URLRequest& request) {
  // Works on a copy, so the caller's request keeps its own headers.
  net::URLRequest branded = request;
  branded.setValueForHTTPHeaderField(DZMapServices::sharedServices().userAgent(), "User-Agent");
  return branded;
}

std::optional<std::string> DZUserAgent::sendBrandedSynchronousRequest(const net::URLRequest& request,
                                                                      net::URLResponse* response,
                                                                      platform::base::Error* error) {
  const net::URLRequest branded = brandedRequest(request);
  auto data = net::URLConnection::sendSynchronousRequest(branded, response, error);
  // Uses the branded request, the one actually sent, so it matches the cache entry; this runs
  // whether or not data came back.
  net::URLCache::shared().removeCachedResponseForRequest(branded);
  return data;
}

std::shared_ptr<net::URLConnection> DZUserAgent::brandedConnectionWithRequest(
    const net::URLRequest& request, std::shared_ptr<net::URLConnectionDelegate> delegate, bool startImmediately) {
  return net::URLConnection::create(brandedRequest(request), std::move(delegate), startImmediately);
}

std::optional<std::string> DZUserAgent::brandedDataWithContentsOfURL(const platform::base::Url& url) {
  // With null response and error pointers, a failure shows only as nullopt.
  return sendBrandedSynchronousRequest(net::URLRequest(url), nullptr, nullptr);
}

}  // namespace courier::map
