/*
 * Thin forwarding functions between the tile code and the map services. Each call goes to
 * DZMapServices::sharedServices() or to DZUserAgent, and nothing is kept here. So every value is
 * read from the shared services at the moment of the call, and nothing is cached in this file.
 */
#include "map/tiles/dz_tile_services.h"

#include "map/services/dz_map_services.h"
#include "map/services/dz_user_agent.h"

// The tile code's view of the map services: every value lives in
// DZMapServices, every request goes through DZUserAgent.

namespace courier::map {

std::string DZTileUserAgent() { return DZMapServices::sharedServices().userAgent(); }

std::string DZTileTrafficServerAddress() { return DZMapServices::sharedServices().trafficServerAddress(); }

void DZSetTileTrafficServerAddress(std::string address) {
  DZMapServices::sharedServices().setTrafficServerAddress(std::move(address));
}

platform::net::URLRequest DZBrandedRequest(const platform::net::URLRequest& request) {
  return DZUserAgent::brandedRequest(request);
}

// The caller's response and error pointers are passed through unchanged. The returned body, or
// nullopt, comes straight from DZUserAgent.
std::optional<std::string> DZSendBrandedSynchronousRequest(const platform::net::URLRequest& request,
                                                           platform::net::URLResponse* response,
                                                           platform::base::Error* error) {
  return DZUserAgent::sendBrandedSynchronousRequest(request, response, error);
}

}  // namespace courier::map
