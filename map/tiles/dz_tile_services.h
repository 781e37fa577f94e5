#pragma once

// What the tile code takes from the map services (DZMapServices,
// DZUserAgent): the User-Agent every map request carries and the live-traffic
// server address, and the branded synchronous request that sends a request
// with that User-Agent. One place, so the tile code reads the map services
// through nothing else. Any thread:
// the address may be replaced while drawing threads read it (each reader
// gets the old or the new text whole).

#include <optional>
#include <string>

#include "map/services/dz_map_services.h"
#include "platform/base/error.h"
#include "platform/net/url_request.h"

namespace courier::map {

inline constexpr const char* kDZSDKVersion = kDZMapSDKVersion;

// "DIru SDK iOS v2.5.0".
std::string DZTileUserAgent();
// A base URL ending in "/".
std::string DZTileTrafficServerAddress();
void DZSetTileTrafficServerAddress(std::string address);

// Sets "User-Agent" on a copy of `request`, sends it synchronously on the
// calling thread and removes its response from the shared URL cache after
// use (tiles are kept only in the tile caches). The body, or nullopt with
// `error` set.
std::optional<std::string> DZSendBrandedSynchronousRequest(const platform::net::URLRequest& request,
                                                           platform::net::URLResponse* response,
                                                           platform::base::Error* error);
// The same request made ready (User-Agent set) for an asynchronous connection.
platform::net::URLRequest DZBrandedRequest(const platform::net::URLRequest& request);

}  // namespace courier::map
