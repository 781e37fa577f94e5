#pragma once

// DZAbstractWebMapSource: a Mercator source whose tiles come over HTTP. A
// tile is looked up in the cache, else fetched synchronously on the calling
// thread with the branded request (up to retryCount tries of
// requestTimeoutSeconds / retryCount each; a 404 ends the tries), and a
// fetched image goes into the cache. A tile made of several images
// (URLsForTile) fetches them side by side on the global queue, waits at most
// requestTimeoutSeconds, and draws the ones that came, in order, over each
// other. Subclasses give URLForTile. Any thread.

#include <atomic>
#include <optional>
#include <vector>

#include "map/tiles/dz_abstract_mercator_data_source.h"
#include "platform/base/url.h"

namespace courier::map {

class DZAbstractWebMapSource : public DZAbstractMercatorDataSource {
 public:
  DZAbstractWebMapSource() = default;

  // Abstract: raises "DZAbstractMethodInvocation" unless overridden.
  // nullopt when no URL can be made (a host setting that is not a host).
  virtual std::optional<platform::base::Url> URLForTile(DZTile tile) const;
  // One URL by default; a stack of images gives several.
  virtual std::vector<platform::base::Url> URLsForTile(DZTile tile) const;

  DZTileImage imageForTile(DZTile tile, DZDataCacheProtocol* cache) override;

  unsigned retryCount() const { return retryCount_.load(); }
  void setRetryCount(unsigned count) { retryCount_.store(count); }
  double requestTimeoutSeconds() const { return requestTimeoutSeconds_.load(); }
  void setRequestTimeoutSeconds(double seconds) { requestTimeoutSeconds_.store(seconds); }
  // One try's time-out: the request time-out shared by the tries.
  double tryTimeoutSeconds() const;

  // The image redrawn into a premultiplied 32-bit bitmap of its pixel size;
  // null when that cannot be made. The tile path does not need it.
  static platform::graphics::Image decodedImageWithImage(const platform::graphics::Image& image);

 private:
  platform::graphics::Image fetchOne(const platform::base::Url& url) const;
  platform::graphics::Image fetchStack(const std::vector<platform::base::Url>& urls) const;

  std::atomic<unsigned> retryCount_{3};
  std::atomic<double> requestTimeoutSeconds_{24.0};
};

}  // namespace courier::map
