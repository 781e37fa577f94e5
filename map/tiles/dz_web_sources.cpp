/*
 * Builds tile URLs for the web sources. Each URLForTile asks DZTileHost for a host, giving a
 * setting key and a built-in default, then appends that service's path and the tile's x, y and
 * zoom. The standard and satellite sources also pass a host number from 1 to 4 drawn at random for
 * each URL. The traffic source takes its base from the shared map services instead of a host
 * setting. Constructors only set zoom ranges.
 */
#include "map/tiles/dz_web_sources.h"

#include <cstdlib>

#include "map/tiles/dz_tile_hosts.h"
#include "map/services/dz_map_services.h"

namespace courier::map {

namespace {

using platform::base::Url;

// Default hosts: our own choice; only scheme, path and query are the services'.
constexpr const char* kStandardHost = "webrd0{n}.map.duzezori.com";
constexpr const char* kSatelliteHost = "webst0{n}.map.duzezori.com";
constexpr const char* kPanoramaHost = "pano.map.duzezori.com";
constexpr const char* kGoogleHost = "mt0.google.com";
constexpr const char* kOpenStreetHost = "tile.openstreetmap.org";

// Spreads tiles over the four equivalent numbered hosts.
int hostNumber() { return static_cast<int>(::random() % 4) + 1; }

// Shared query tail; for example, tile (3, 5, 10) gives "x=3&y=5&z=10".
std::string xyz(DZTile t) {
  return "x=" + std::to_string(t.x) + "&y=" + std::to_string(t.y) + "&z=" + std::to_string(t.zoom);
}

// Always plain http. pathAndQuery is appended directly after the host, so it has to begin with
// "/".
std::optional<Url> httpUrl(const std::string& host, const std::string& pathAndQuery) {
  return Url::parse("http://" + host + pathAndQuery);
}

}  // namespace

DZDuzeZoriSource::DZDuzeZoriSource() {
  setMinZoom(1);
  setMaxZoom(20);
}

std::optional<Url> DZDuzeZoriSource::URLForTile(DZTile tile) const {
  // The host number is drawn anew for every URL, so the same tile may be asked of different hosts.
  return httpUrl(DZTileHost(kDZStandardTileHostKey, kStandardHost, hostNumber()),
                 "/appmaptile?" + xyz(tile) + "&lang=zh_cn&size=1&scale=2&style=7");
}

DZSatelliteSource::DZSatelliteSource() {
  setMinZoom(1);
  setMaxZoom(18);
}

std::optional<Url> DZSatelliteSource::URLForTile(DZTile tile) const {
  return httpUrl(DZTileHost(kDZSatelliteTileHostKey, kSatelliteHost, hostNumber()),
                 "/appmaptile?" + xyz(tile) + "&lang=zh_cn&size=1&scale=1&style=6");
}

DZPanoramaSource::DZPanoramaSource() {
  setMinZoom(2);
  setMaxZoom(18);
}

std::optional<Url> DZPanoramaSource::URLForTile(DZTile tile) const {
  return httpUrl(DZTileHost(kDZPanoramaTileHostKey, kPanoramaHost),
                 "/appmaptile?project=panorama&data_format=merged&pic_type=png&pic_size=256&" + xyz(tile));
}

// The scale is truncated, so 1.5 becomes 1 and 2.9 becomes 2.
GoogleDataSource::GoogleDataSource(double screenScale) : scale_(static_cast<int>(screenScale)) {
  setMinZoom(3);
  setMaxZoom(18);
}

std::optional<Url> GoogleDataSource::URLForTile(DZTile tile) const {
  return httpUrl(DZTileHost(kDZGoogleTileHostKey, kGoogleHost),
                 "/vt/" + xyz(tile) + "&scale=" + std::to_string(scale_));
}

OpenStreetSource::OpenStreetSource() {
  setMinZoom(1);
  setMaxZoom(18);
}

std::optional<Url> OpenStreetSource::URLForTile(DZTile tile) const {
  // Unlike the other sources, the tile position goes in the path; for example, tile (3, 5, 10)
  // gives "/10/3/5.png".
  return httpUrl(DZTileHost(kDZOpenStreetTileHostKey, kOpenStreetHost),
                 "/" + std::to_string(tile.zoom) + "/" + std::to_string(tile.x) + "/" + std::to_string(tile.y) + ".png");
}

DZTrafficSource::DZTrafficSource() {
  setMinZoom(6);
  setMaxZoom(17);
}

// Tile zoom 10 is sent as zoom=7, and the source's range of 6 to 17 maps to 11 down to 0.
std::optional<Url> DZTrafficSource::URLForTile(DZTile tile) const {
  // The address is text from the services, joined as it stands (never used
  // as a format).
  return Url::parse(DZMapServices::sharedServices().trafficServerAddress() + "traffictile?v=1.0&t=1&zoom=" + std::to_string(17 - tile.zoom) +
                    "&x=" + std::to_string(tile.x) + "&y=" + std::to_string(tile.y));
}

}  // namespace courier::map
