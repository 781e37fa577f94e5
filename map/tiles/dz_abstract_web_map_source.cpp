/*
 * Fetches tiles over HTTP for Mercator sources. imageForTile normalizes and checks the tile, tries
 * the cache under uniqueCacheKey, then asks URLsForTile for addresses. A single URL goes through
 * fetchOne on the calling thread, and several go through fetchStack, which loads them in parallel
 * and layers them. A non-null result is stored back in the cache. retryCount and
 * requestTimeoutSeconds bound the work together, with each try getting an equal share of the total
 * time.
 */
#include "map/tiles/dz_abstract_web_map_source.h"

#include <memory>
#include <mutex>
#include <optional>

#include "map/tiles/dz_data_cache_protocol.h"
#include "map/services/dz_user_agent.h"
#include "platform/base/exceptions.h"
#include "platform/graphics/context.h"
#include "platform/threads/dispatch_group.h"
#include "platform/threads/dispatch_queue.h"

namespace courier::map {

using platform::graphics::Image;

namespace {

Image decodeTile(const std::optional<std::string>& data) {
  // A missing or empty body gives a null image without calling the decoder.
  if (!data || data->empty()) return {};
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data->data());
  return Image::decode({bytes, data->size()});
}

}  // namespace

std::optional<platform::base::Url> DZAbstractWebMapSource::URLForTile(DZTile) const {
  throw platform::base::NamedException(
      kDZAbstractMethodInvocation,
      "URLForTile: invoked on DZAbstractWebMapSource. Override this method when instantiating an abstract class.");
}

std::vector<platform::base::Url> DZAbstractWebMapSource::URLsForTile(DZTile tile) const {
  auto url = URLForTile(tile);
  // A source that can make no URL yields an empty list, so imageForTile returns a null image
  // without touching the network.
  if (!url) return {};
  return {*url};
}

DZTileImage DZAbstractWebMapSource::imageForTile(DZTile requested, DZDataCacheProtocol* cache) {
  const DZTile tile = DZTileNormalize(requested);
  // A tile outside the tiling is never fetched or cached.
  if (!DZTileIsValid(tile) || !tileSourceHasTile(tile)) return DZTileImage::nothingHere();
  // With no cache, or a source that is not cacheable, the cache is neither read nor written.
  const bool cacheable = isCacheable() && cache != nullptr;
  if (cacheable) {
    Image cached = cache->cachedImage(tile, uniqueCacheKey());
    if (!cached.isNull()) return {cached};
  }
  const std::vector<platform::base::Url> urls = URLsForTile(tile);
  // Zero URLs give a null image, one URL goes to fetchOne, and two or more go to fetchStack.
  Image image = urls.size() < 2 ? (urls.empty() ? Image() : fetchOne(urls.front())) : fetchStack(urls);
  if (!image.isNull() && cacheable) cache->addImage(image, tile, uniqueCacheKey());
  return {image};
}

double DZAbstractWebMapSource::tryTimeoutSeconds() const {
  const unsigned tries = retryCount();
  // With 24 s and 3 tries each try gets 8 s; with zero tries the full time is kept and the
  // division is skipped, although fetchOne then makes no tries and returns a null image.
  return tries == 0 ? requestTimeoutSeconds() : requestTimeoutSeconds() / tries;
}

Image DZAbstractWebMapSource::fetchOne(const platform::base::Url& url) const {
  const unsigned tries = retryCount();
  const platform::net::URLRequest request(url, tryTimeoutSeconds());
  // Stops at the first body that decodes; a 404 means the server has no such tile, so the
  // remaining tries are skipped, while timeouts and undecodable bodies are retried.
  for (unsigned attempt = 0; attempt < tries; ++attempt) {
    platform::net::URLResponse response;
    platform::base::Error error;
    Image image = decodeTile(DZUserAgent::sendBrandedSynchronousRequest(request, &response, &error));
    if (!image.isNull()) return image;
    if (response.statusCode() == 404) break;
  }
  return {};
}

Image DZAbstractWebMapSource::fetchStack(const std::vector<platform::base::Url>& urls) const {
  // Shared with the jobs, which may finish after the wait has given up; the
  // composition reads a snapshot and later arrivals are dropped.
  struct Results {
    std::mutex mutex;
    std::vector<std::optional<std::string>> data;
  };
  // Held by shared_ptr so that jobs finishing after the wait still write into live storage; each
  // job writes only its own index.
  auto results = std::make_shared<Results>();
  results->data.resize(urls.size());
  const unsigned tries = retryCount();
  const double timeout = tryTimeoutSeconds();
  auto group = platform::threads::DispatchGroup::create();
  for (std::size_t index = 0; index < urls.size(); ++index) {
    group->async(platform::threads::DispatchQueue::global(), [results, url = urls[index], index, tries, timeout] {
      std::optional<std::string> data;
      // Retries until any body arrives, with no status check and no decoding, so a body that later
      // fails to decode is not retried.
      for (unsigned attempt = 0; attempt < tries && !data; ++attempt) {
        const platform::net::URLRequest request(url, timeout);
        platform::base::Error error;
        data = DZUserAgent::sendBrandedSynchronousRequest(request, nullptr, &error);
      }
      std::lock_guard lock(results->mutex);
      results->data[index] = std::move(data);
    });
  }
  // Waits at most the whole request time-out; a job still running then leaves its slot empty in
  // the snapshot.
  group->wait(requestTimeoutSeconds());
  std::vector<std::optional<std::string>> snapshot;
  {
    std::lock_guard lock(results->mutex);
    // Copies under the lock, so decoding and drawing do not hold the mutex while late jobs try to
    // write.
    snapshot = results->data;
  }
  Image composite;
  // Layers follow URL order: the first non-null layer is the base, and each later one is drawn
  // over it at the origin on a canvas with the base's size and scale.
  for (const auto& data : snapshot) {
    Image layer = decodeTile(data);
    if (layer.isNull()) continue;
    if (composite.isNull()) {
      composite = layer;
      continue;
    }
    platform::graphics::Context context(composite.size(), composite.scale());
    context.drawImage(composite, platform::graphics::Point{0, 0});
    context.drawImage(layer, platform::graphics::Point{0, 0});
    composite = context.makeImage();
  }
  return composite;
}

Image DZAbstractWebMapSource::decodedImageWithImage(const Image& image) {
  // A null image, or one with zero pixel width or height, gives a null result.
  if (image.isNull() || image.pixelWidth() <= 0 || image.pixelHeight() <= 0) return {};
  // Uses pixel dimensions at scale 1.0, so the result has one point per pixel whatever the source
  // image's scale.
  platform::graphics::Context context({static_cast<double>(image.pixelWidth()), static_cast<double>(image.pixelHeight())},
                                      1.0);
  context.drawImage(image, platform::graphics::Rect{{0, 0}, {static_cast<double>(image.pixelWidth()),
                                                             static_cast<double>(image.pixelHeight())}});
  return context.makeImage();
}

}  // namespace courier::map
