/*
 * Renders live traffic tiles. imageForTile normalises and checks the tile and returns a cached
 * image when caching applies. Otherwise it draws into a fresh 256 x 256 context through
 * getTrafficForTile and stores the result. getTrafficForTile builds the packet URL, fetches it
 * synchronously through DZUserAgent, decodes it with PacketDecoder, and strokes each road using
 * roadPoints, getColorForState and drawPolyline. The class's own state is the five-colour palette
 * set in the constructor.
 */
#include "map/tiles/dz_traffic_source_new.h"

#include "map/tiles/dz_data_cache_protocol.h"
#include "map/services/dz_map_services.h"
#include "map/services/dz_user_agent.h"
#include "platform/graphics/context.h"
#include "platform/graphics/path.h"

namespace courier::map {

using platform::graphics::Color;
using platform::graphics::Context;
using platform::graphics::Point;

namespace {
constexpr double kTileSide = 256;
// Seconds, passed as the request timeout.
constexpr double kPacketTimeout = 15;
}  // namespace

DZTrafficSourceNew::DZTrafficSourceNew() {
  setMinZoom(6);
  setMaxZoom(17);
  // The service's palette, written over 225; a component above 1 is
  // clamped by the colour system.
  trafficColors_ = {
      platform::graphics::clamped({1, 1, 1, 0.6}),
      platform::graphics::clamped({222.0 / 225, 0, 0, 0.7}),
      platform::graphics::clamped({255.0 / 225, 204.0 / 225, 0, 0.7}),
      platform::graphics::clamped({51.0 / 225, 177.0 / 225, 0, 0.7}),
      platform::graphics::clamped({140.0 / 225, 14.0 / 225, 14.0 / 225, 0.7}),
  };
}

std::optional<platform::base::Url> DZTrafficSourceNew::URLForTile(DZTile tile) const {
  // The address is joined as text. For example, tile (3, 5, 10) gives
  // "<address>?x=3&y=5&z=10&size=1"; a parse failure yields nullopt, and then nothing is drawn.
  return platform::base::Url::parse(DZMapServices::sharedServices().trafficServerAddress() + "?x=" + std::to_string(tile.x) +
                                    "&y=" + std::to_string(tile.y) + "&z=" + std::to_string(tile.zoom) + "&size=1");
}

DZTileImage DZTrafficSourceNew::imageForTile(DZTile requested, DZDataCacheProtocol* cache) {
  // The range check, the cache lookup and the fetch all use the normalised tile, not the requested
  // one.
  const DZTile tile = DZTileNormalize(requested);
  if (!DZTileIsValid(tile) || !tileSourceHasTile(tile)) return DZTileImage::nothingHere();
  const bool cacheable = isCacheable() && cache != nullptr;
  if (cacheable) {
    auto cached = cache->cachedImage(tile, uniqueCacheKey());
    if (!cached.isNull()) return {cached};
  }
  // A failed or empty fetch still yields an image here: the blank context, which is then cached
  // like a drawn tile.
  Context context({kTileSide, kTileSide}, 1.0);
  getTrafficForTile(tile, &context);
  platform::graphics::Image image = context.makeImage();
  if (cacheable) cache->addImage(image, tile, uniqueCacheKey());
  return {image};
}

void DZTrafficSourceNew::getTrafficForTile(DZTile tile, Context* context) const {
  const auto url = URLForTile(tile);
  if (!url || !context) return;
  const platform::net::URLRequest request(*url, kPacketTimeout);
  platform::net::URLResponse response;
  platform::base::Error error;
  const auto data = DZUserAgent::sendBrandedSynchronousRequest(request, &response, &error);
  // Anything but a non-empty body with status 200 leaves the context blank.
  if (!data || response.statusCode() != 200 || data->empty()) return;
  // The decoder only views the string's bytes, so `data` must outlive it, which holds within this
  // scope.
  PacketDecoder decoder({reinterpret_cast<const std::uint8_t*>(data->data()), data->size()});
  const auto roads = decoder.decode();
  if (!roads) return;
  for (const TrafficRoad& road : *roads) {
    drawPolyline(*context, roadPoints(road), getColorForState(road.state), road.width);
  }
}

Color DZTrafficSourceNew::getColorForState(unsigned state) const {
  // The index is guarded because state comes from three packet bits (0 to 7) while the palette has
  // five entries.
  return state < trafficColors_.size() ? trafficColors_[state] : trafficColors_[0];
}

std::vector<Point> DZTrafficSourceNew::roadPoints(const TrafficRoad& road) {
  std::vector<Point> points;
  points.reserve(road.steps.size() + 1);
  // Deltas are accumulated in doubles, so points can leave the tile or go below zero without
  // wrapping.
  Point p{static_cast<double>(road.startX), static_cast<double>(road.startY)};
  points.push_back(p);
  for (const auto& [dx, dy] : road.steps) {
    p.x += dx;
    p.y += dy;
    points.push_back(p);
  }
  return points;
}

void DZTrafficSourceNew::drawPolyline(Context& context, const std::vector<Point>& points, Color color, double width) {
  if (points.empty()) return;
  // Saving and restoring the graphics state keeps one road's width, colour, caps and joins from
  // leaking into the next road.
  context.saveGState();
  context.setLineWidth(width);
  context.setStrokeColor(color);
  context.setLineCap(platform::graphics::LineCap::Round);
  context.setLineJoin(platform::graphics::LineJoin::Round);
  platform::graphics::Path path;
  path.moveTo(points.front());
  for (std::size_t i = 1; i < points.size(); ++i) path.addLineTo(points[i]);
  context.strokePath(path);
  context.restoreGState();
}

}  // namespace courier::map
