#pragma once

// Tile overlays: a second layer of raster tiles from a URL template with
// "{x}", "{y}", "{z}" and "{scale}", drawn over the base map by the overlay
// canvas. DZTileOverlay is the model (template, zoom range, a count-limited
// memory cache of tile data); its drawables (dz_tile_overlay_renderer.h)
// queue missing tiles on a DZTileOverlayRequestManager, which loads them
// newest first, one at a time, on its own "DZNetworkLoad" thread.
//
// Threads: the model is read on the canvas's tile threads and the load
// threads; the cache and the manager's stack each have their own lock.

#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "map/overlays/dz_overlay.h"
#include "platform/base/error.h"
#include "platform/base/url.h"

namespace courier::map {

struct DZTileOverlayPath {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t z = 0;
  double contentScaleFactor = 1;
};

inline constexpr const char* kDZTileOverlayErrorDomain = "VIVurOzuErrorDomain";
inline constexpr double kDZTileOverlayRequestTimeout = 20;
// Map points per unit of the tile space the drawables work in (the world,
// 2^28 map points, is 256 units wide).
inline constexpr double kDZTileOverlayMapPointsPerUnit = 1048576;

class DZTileOverlay : public DZOverlay {
 public:
  explicit DZTileOverlay(std::optional<std::string> urlTemplate = std::nullopt);

  const std::optional<std::string>& urlTemplate() const { return urlTemplate_; }
  long minimumZ() const { return minimumZ_; }
  void setMinimumZ(long z) { minimumZ_ = z; }
  long maximumZ() const { return maximumZ_; }
  void setMaximumZ(long z) { maximumZ_ = z; }
  platform::graphics::Size tileSize() const { return tileSize_; }
  void setTileSize(platform::graphics::Size size) { tileSize_ = size; }
  LocationCoordinate2D coordinate() const override { return {0, 0}; }
  DZMapRect boundingMapRect() const override { return DZMapRectWorld; }

  std::optional<platform::base::Url> URLForTilePath(const DZTileOverlayPath& path) const;
  // Loads synchronously on the calling thread; `result` gets (data, error):
  // a non-200 reply is a "VIVurOzuErrorDomain" error of code -1. Not called
  // when there is neither data nor error.
  using LoadResult = std::function<void(const std::optional<std::string>& data, const platform::base::Error* error)>;
  virtual void loadTileAtPath(const DZTileOverlayPath& path, const LoadResult& result);
  static std::string uniqueCachekeyForTile(const DZTileOverlayPath& path);
  platform::graphics::Image cachedImageForTile(const DZTileOverlayPath& path) const;
  void setCacheData(const std::string& data, const DZTileOverlayPath& path);
  void removeAllImages();
  // Tile data as an image; null when it is not one.
  static platform::graphics::Image decodeTile(const std::string& data);
  // 256 tiles on a tablet (the device's Pad idiom), else 128.
  std::size_t cacheCountLimit() const { return cacheLimit_; }

 private:
  std::optional<std::string> urlTemplate_;
  long minimumZ_ = 1;
  long maximumZ_ = 20;
  platform::graphics::Size tileSize_{256, 256};
  // Tile data by cache key, least recently used first out.
  mutable std::mutex cacheMutex_;
  std::size_t cacheLimit_ = 128;
  mutable std::list<std::string> cacheOrder_;
  mutable std::unordered_map<std::string, std::pair<std::string, std::list<std::string>::iterator>> cache_;
};

class DZTileOverlayRequestOperation {
 public:
  DZTileOverlayRequestOperation(std::function<void()> execute, std::function<void()> cancel)
      : execute_(std::move(execute)), cancel_(std::move(cancel)) {}
  void execute() {
    if (execute_) execute_();
  }
  void cancel() {
    if (cancel_) cancel_();
  }

 private:
  std::function<void()> execute_;
  std::function<void()> cancel_;
};

class DZTileOverlayRequestManager {
 public:
  inline static constexpr std::size_t kMaximumWaiting = 128;
  // A process-wide manager, made on first use and never destroyed (the
  // drawables each have their own).
  static DZTileOverlayRequestManager& sharedInstance();
  DZTileOverlayRequestManager();
  ~DZTileOverlayRequestManager();
  DZTileOverlayRequestManager(const DZTileOverlayRequestManager&) = delete;
  DZTileOverlayRequestManager& operator=(const DZTileOverlayRequestManager&) = delete;

  // Newest first; beyond 128 waiting the oldest is cancelled.
  void addRequestOperation(std::shared_ptr<DZTileOverlayRequestOperation> operation);
  // Stops the load thread and cancels everything waiting; nothing runs after.
  void cancelAllOperations();
  bool startOperating() const;
  std::size_t waitingCount() const;

 private:
  void loadThread();
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<DZTileOverlayRequestOperation>> waitingStack_;  // front = newest
  bool startOperating_ = true;
  std::thread thread_;
};

}  // namespace courier::map
