#pragma once

// DZDataSourceContainer: the map view's ordered list of tile sources, with
// the zoom range, bounding box and tile side they share. Every operation that
// reads or changes the list holds one recursive lock (so setDataSources may
// add while holding it); the plain zoom and tile-side accessors and
// countOfDataSources do not lock. Any thread. Not copyable.

#include <atomic>
#include <cstddef>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "map/tiles/dz_data_source.h"

namespace courier::map {

class DZDataSourceContainer {
 public:
  // Empty, whole-world box, zoom 0 to 255, tile side 0.
  DZDataSourceContainer() = default;
  DZDataSourceContainer(const DZDataSourceContainer&) = delete;
  DZDataSourceContainer& operator=(const DZDataSourceContainer&) = delete;

  static constexpr std::size_t kAppend = std::numeric_limits<std::size_t>::max();

  std::vector<std::shared_ptr<DZDataSource>> dataSources() const;
  std::size_t countOfDataSources() const { return count_.load(); }
  std::shared_ptr<DZDataSource> dataSourceForUniqueCacheKey(const std::string* key) const;

  // Replace the list (starting from removeAllDataSources, so the zoom range
  // becomes the union of the sources'); true only if every source was added.
  bool setDataSource(std::shared_ptr<DZDataSource> source);
  bool setDataSources(const std::vector<std::shared_ptr<DZDataSource>>& sources);
  bool addDataSource(std::shared_ptr<DZDataSource> source);
  // Widens the zoom range, then refuses a source whose tile side differs or
  // whose box does not overlap; otherwise narrows the box to the overlap and
  // inserts (appends at or past the end).
  bool addDataSourceAtIndex(std::shared_ptr<DZDataSource> source, std::size_t index);
  void removeDataSource(const std::shared_ptr<DZDataSource>& source);
  void removeDataSourceAtIndex(std::size_t index);
  void moveDataSourceAtIndex(std::size_t from, std::size_t to);
  void removeAllDataSources();
  void setBoundingBoxFromTilesources();
  void cancelAllDownloads();
  void didReceiveMemoryWarning();

  float minZoom() const { return minZoom_.load(); }
  void setMinZoom(float zoom) { minZoom_.store(zoom); }
  float maxZoom() const { return maxZoom_.load(); }
  void setMaxZoom(float zoom) { maxZoom_.store(zoom); }
  unsigned tileSideLength() const { return tileSideLength_.load(); }
  DZLatitudeLongitudeBoundingBox latitudeLongitudeBoundingBox() const;

 private:
  void recomputeAfterRemovalLocked();

  mutable std::recursive_mutex mutex_;
  std::vector<std::shared_ptr<DZDataSource>> sources_;
  DZLatitudeLongitudeBoundingBox box_ = kDZWholeWorldBoundingBox;
  std::atomic<std::size_t> count_{0};
  std::atomic<float> minZoom_{0};
  std::atomic<float> maxZoom_{255};
  std::atomic<unsigned> tileSideLength_{0};
};

}  // namespace courier::map
