#pragma once

// DZTrafficSourceNew: live traffic drawn from binary packets of road
// polylines, each stroked in the colour of its congestion state into a
// transparent 256 x 256 tile. Tiles live in the traffic memory cache (key
// "DuzeZoriMapDataTraffic"). Fetching and drawing run synchronously on the
// calling (tile-drawing) thread. Any thread.

#include <array>
#include <vector>

#include "map/tiles/dz_abstract_web_map_source.h"
#include "map/tiles/dz_traffic_packet_decoder.h"
#include "platform/graphics/color.h"

namespace platform::graphics {
class Context;
}

namespace courier::map {

class DZTrafficSourceNew : public DZAbstractWebMapSource {
 public:
  DZTrafficSourceNew();

  // "<traffic address>?x=..&y=..&z=..&size=1" (the zoom as it is).
  std::optional<platform::base::Url> URLForTile(DZTile tile) const override;
  DZTileImage imageForTile(DZTile tile, DZDataCacheProtocol* cache) override;
  std::string uniqueCacheKey() const override { return "DuzeZoriMapDataTraffic"; }
  std::string sourceDescription() const override { return "Traffic Data © DuzeZori"; }

  // Fetches the tile's packet (15 s) and draws its roads; draws nothing on
  // a failure, a status other than 200, an empty reply or a damaged packet.
  void getTrafficForTile(DZTile tile, platform::graphics::Context* context) const;
  // Entry `state` of trafficColors, or entry 0 above 4.
  platform::graphics::Color getColorForState(unsigned state) const;
  static void drawPolyline(platform::graphics::Context& context, const std::vector<platform::graphics::Point>& points,
                           platform::graphics::Color color, double width);
  // The road's points in tile pixels: the start, then each step added.
  static std::vector<platform::graphics::Point> roadPoints(const TrafficRoad& road);

  const std::array<platform::graphics::Color, 5>& trafficColors() const { return trafficColors_; }

 private:
  std::array<platform::graphics::Color, 5> trafficColors_;
};

}  // namespace courier::map
