#pragma once

// DZAbstractMercatorDataSource: the base of the spherical-Mercator sources:
// zoom 1 to 20, cacheable, opaque, 256-pixel tiles over the whole world.
// uniqueCacheKey, sourceDescription and imageForTile are abstract: left
// without an override they raise the named exception
// "DZAbstractMethodInvocation". Properties may be read from any thread
// while the main thread sets them.

#include <atomic>

#include "map/tiles/dz_data_source.h"

namespace courier::map {

inline constexpr const char* kDZAbstractMethodInvocation = "DZAbstractMethodInvocation";

class DZAbstractMercatorDataSource : public DZDataSource {
 public:
  DZAbstractMercatorDataSource() = default;
  DZAbstractMercatorDataSource(const DZAbstractMercatorDataSource&) = delete;
  DZAbstractMercatorDataSource& operator=(const DZAbstractMercatorDataSource&) = delete;

  DZTileImage imageForTile(DZTile tile, DZDataCacheProtocol* cache) override;
  bool tileSourceHasTile(DZTile /*tile*/) override { return true; }
  float minZoom() const override { return minZoom_.load(); }
  void setMinZoom(float zoom) override { minZoom_.store(zoom); }
  float maxZoom() const override { return maxZoom_.load(); }
  void setMaxZoom(float zoom) override { maxZoom_.store(zoom); }
  unsigned tileSideLength() const override { return 256; }
  bool isCacheable() const override { return cacheable_.load(); }
  void setCacheable(bool cacheable) override { cacheable_.store(cacheable); }
  bool isOpaque() const override { return opaque_.load(); }
  void setOpaque(bool opaque) override { opaque_.store(opaque); }
  DZLatitudeLongitudeBoundingBox latitudeLongitudeBoundingBox() const override { return kDZWholeWorldBoundingBox; }
  std::string uniqueCacheKey() const override;
  std::string sourceDescription() const override;

 private:
  std::atomic<float> minZoom_{1};
  std::atomic<float> maxZoom_{20};
  std::atomic<bool> cacheable_{true};
  std::atomic<bool> opaque_{true};
};

}  // namespace courier::map
