#include "map/tiles/dz_tile_services.h"

#include <mutex>

#include "platform/net/url_cache.h"
#include "platform/net/url_connection.h"

namespace courier::map {

namespace {

// Stands for the map services' traffic address until those services are
// built; the default host is our own choice, the path is the service's.
struct TrafficAddress {
  std::mutex mutex;
  std::string address = "http://traffic.map.duzezori.com/trafficengine/mapabc/";
};

TrafficAddress& trafficAddress() {
  static TrafficAddress shared;
  return shared;
}

}  // namespace

std::string DZTileUserAgent() { return std::string("DIru SDK iOS ") + kDZSDKVersion; }

std::string DZTileTrafficServerAddress() {
  auto& shared = trafficAddress();
  std::lock_guard lock(shared.mutex);
  return shared.address;
}

void DZSetTileTrafficServerAddress(std::string address) {
  auto& shared = trafficAddress();
  std::lock_guard lock(shared.mutex);
  shared.address = std::move(address);
}

platform::net::URLRequest DZBrandedRequest(const platform::net::URLRequest& request) {
  platform::net::URLRequest branded = request;
  branded.setValueForHTTPHeaderField(DZTileUserAgent(), "User-Agent");
  return branded;
}

std::optional<std::string> DZSendBrandedSynchronousRequest(const platform::net::URLRequest& request,
                                                           platform::net::URLResponse* response,
                                                           platform::base::Error* error) {
  const platform::net::URLRequest branded = DZBrandedRequest(request);
  auto data = platform::net::URLConnection::sendSynchronousRequest(branded, response, error);
  platform::net::URLCache::shared().removeCachedResponseForRequest(branded);
  return data;
}

}  // namespace courier::map
