#pragma once

// The concrete web tile sources. Paths and queries are the services'; host
// names are settings (dz_tile_hosts.h). Any thread.

#include "map/tiles/dz_abstract_web_map_source.h"

namespace courier::map {

// Standard map, zoom 1 to 20, spread over four numbered hosts.
class DZDuzeZoriSource : public DZAbstractWebMapSource {
 public:
  DZDuzeZoriSource();
  std::optional<platform::base::Url> URLForTile(DZTile tile) const override;
  std::string uniqueCacheKey() const override { return "DuzeZoriMapDataNormal"; }
  std::string sourceDescription() const override { return "MapData © DuzeZori"; }
};

// Satellite imagery, zoom 1 to 18, four numbered hosts.
class DZSatelliteSource : public DZAbstractWebMapSource {
 public:
  DZSatelliteSource();
  std::optional<platform::base::Url> URLForTile(DZTile tile) const override;
  std::string uniqueCacheKey() const override { return "DuzeZoriMapDataSatellite"; }
  std::string sourceDescription() const override { return "Satellite Data© DuzeZori"; }
};

// Panorama coverage, zoom 2 to 18.
class DZPanoramaSource : public DZAbstractWebMapSource {
 public:
  DZPanoramaSource();
  std::optional<platform::base::Url> URLForTile(DZTile tile) const override;
  std::string uniqueCacheKey() const override { return "DuzeZoriMapDataPanorama"; }
  std::string sourceDescription() const override { return "Panorama Data © DuzeZori"; }
};

// Zoom 3 to 18; asks for tiles at the screen's scale (truncated), given at
// creation because the screen belongs to the main thread.
class GoogleDataSource : public DZAbstractWebMapSource {
 public:
  explicit GoogleDataSource(double screenScale = 2.0);
  std::optional<platform::base::Url> URLForTile(DZTile tile) const override;
  std::string uniqueCacheKey() const override { return "GoogleMapData"; }
  std::string sourceDescription() const override { return "Map data © Google"; }

 private:
  const int scale_;
};

// Zoom 1 to 18; paths are zoom/x/y.
class OpenStreetSource : public DZAbstractWebMapSource {
 public:
  OpenStreetSource();
  std::optional<platform::base::Url> URLForTile(DZTile tile) const override;
  std::string uniqueCacheKey() const override { return "OpenStreetMap"; }
  std::string sourceDescription() const override { return "Map data © OpenStreetMap"; }
};

// Live traffic images, zoom 6 to 17, from the map services' traffic address.
// The service counts its levels downwards: tile zoom 17 is sent as 0.
class DZTrafficSource : public DZAbstractWebMapSource {
 public:
  DZTrafficSource();
  std::optional<platform::base::Url> URLForTile(DZTile tile) const override;
  std::string uniqueCacheKey() const override { return "DuzeZoriMapDataTraffic"; }
  std::string sourceDescription() const override { return "Traffic Data © DuzeZori"; }
};

}  // namespace courier::map
