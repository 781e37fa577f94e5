#include "map/tiles/dz_tile_overlay.h"

#include <pthread.h>

#include <cmath>
#include <cstdio>

#include "map/services/dz_user_agent.h"
#include "platform/graphics/context.h"
#include "platform/net/url_request.h"
#include "platform/threads/dispatch_queue.h"

namespace courier::map {

namespace g = platform::graphics;

namespace {

void replaceAll(std::string& text, const std::string& what, const std::string& with) {
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

g::Image decode(const std::string& data) {
  return g::Image::decode(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

}  // namespace

DZTileOverlay::DZTileOverlay(std::optional<std::string> urlTemplate) : urlTemplate_(std::move(urlTemplate)) {}

std::optional<platform::base::Url> DZTileOverlay::URLForTilePath(const DZTileOverlayPath& path) const {
  if (!urlTemplate_) return std::nullopt;
  std::string text = *urlTemplate_;
  char scale[64];
  std::snprintf(scale, sizeof scale, "%f", path.contentScaleFactor);
  replaceAll(text, "{x}", std::to_string(path.x));
  replaceAll(text, "{y}", std::to_string(path.y));
  replaceAll(text, "{z}", std::to_string(path.z));
  replaceAll(text, "{scale}", scale);
  return platform::base::Url::parse(text);
}

void DZTileOverlay::loadTileAtPath(const DZTileOverlayPath& path, const LoadResult& result) {
  const auto url = URLForTilePath(path);
  if (!url) return;
  const platform::net::URLRequest request(*url, kDZTileOverlayRequestTimeout);
  platform::net::URLResponse response;
  platform::base::Error error;
  std::optional<std::string> data = DZUserAgent::sendBrandedSynchronousRequest(request, &response, &error);
  const bool transportError = !data && !error.domain().empty();
  if (!transportError && response.statusCode() != 200) {
    char description[64];
    std::snprintf(description, sizeof description, "Invalid Response, statusCode:%ld", long(response.statusCode()));
    const platform::base::Error invalid(kDZTileOverlayErrorDomain, -1, std::string(description));
    if (result) result(std::nullopt, &invalid);
    return;
  }
  if (transportError) {
    if (result) result(std::nullopt, &error);
    return;
  }
  if (data && result) result(data, nullptr);
}

std::string DZTileOverlay::uniqueCachekeyForTile(const DZTileOverlayPath& path) {
  char key[96];
  std::snprintf(key, sizeof key, "%d_%d_%d_s%.1f", int(path.z), int(path.x), int(path.y),
                double(float(path.contentScaleFactor)));
  return key;
}

g::Image DZTileOverlay::cachedImageForTile(const DZTileOverlayPath& path) const {
  std::string data;
  {
    std::lock_guard lock(cacheMutex_);
    auto it = cache_.find(uniqueCachekeyForTile(path));
    if (it == cache_.end()) return {};
    cacheOrder_.splice(cacheOrder_.end(), cacheOrder_, it->second.second);
    data = it->second.first;
  }
  return decode(data);
}

void DZTileOverlay::setCacheData(const std::string& data, const DZTileOverlayPath& path) {
  const std::string key = uniqueCachekeyForTile(path);
  std::lock_guard lock(cacheMutex_);
  if (auto it = cache_.find(key); it != cache_.end()) {
    it->second.first = data;
    cacheOrder_.splice(cacheOrder_.end(), cacheOrder_, it->second.second);
    return;
  }
  cacheOrder_.push_back(key);
  cache_.emplace(key, std::make_pair(data, std::prev(cacheOrder_.end())));
  while (cache_.size() > cacheLimit_) {
    cache_.erase(cacheOrder_.front());
    cacheOrder_.pop_front();
  }
}

void DZTileOverlay::removeAllImages() {
  std::lock_guard lock(cacheMutex_);
  cache_.clear();
  cacheOrder_.clear();
}

DZTileOverlayRequestManager::DZTileOverlayRequestManager() : thread_([this] { loadThread(); }) {}

DZTileOverlayRequestManager::~DZTileOverlayRequestManager() {
  cancelAllOperations();
  if (thread_.joinable()) thread_.join();
}

void DZTileOverlayRequestManager::loadThread() {
  pthread_setname_np(pthread_self(), "DZNetworkLoad");
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return !startOperating_ || !waitingStack_.empty(); });
    if (!startOperating_) return;
    // Mended: the stack is drained here, one operation at a time, each taken
    // under the lock and run outside it; adds made meanwhile are seen.
    std::shared_ptr<DZTileOverlayRequestOperation> operation = std::move(waitingStack_.front());
    waitingStack_.pop_front();
    lock.unlock();
    operation->execute();
    lock.lock();
  }
}

void DZTileOverlayRequestManager::addRequestOperation(std::shared_ptr<DZTileOverlayRequestOperation> operation) {
  if (!operation) return;
  std::shared_ptr<DZTileOverlayRequestOperation> dropped;
  {
    std::lock_guard lock(mutex_);
    if (!startOperating_) {
      dropped = std::move(operation);
    } else {
      waitingStack_.push_front(std::move(operation));
      if (waitingStack_.size() > kMaximumWaiting) {
        dropped = std::move(waitingStack_.back());
        waitingStack_.pop_back();
      }
    }
  }
  if (dropped) dropped->cancel();
  wake_.notify_one();
}

void DZTileOverlayRequestManager::cancelAllOperations() {
  std::deque<std::shared_ptr<DZTileOverlayRequestOperation>> waiting;
  {
    std::lock_guard lock(mutex_);
    if (!startOperating_) return;
    startOperating_ = false;
    waiting.swap(waitingStack_);
  }
  wake_.notify_all();
  for (const auto& operation : waiting) operation->cancel();
}

bool DZTileOverlayRequestManager::startOperating() const {
  std::lock_guard lock(mutex_);
  return startOperating_;
}

std::size_t DZTileOverlayRequestManager::waitingCount() const {
  std::lock_guard lock(mutex_);
  return waitingStack_.size();
}

DZTileOverlayRenderer::DZTileOverlayRenderer(std::shared_ptr<DZTileOverlay> overlay)
    : DZOverlayRenderer(std::move(overlay)), manager_(std::make_unique<DZTileOverlayRequestManager>()) {}

DZTileOverlayRenderer::~DZTileOverlayRenderer() { manager_->cancelAllOperations(); }

void DZTileOverlayRenderer::reloadData() {
  if (auto overlay = tileOverlay()) overlay->removeAllImages();
  setNeedsDisplay();
}

bool DZTileOverlayRenderer::isLoading(const std::string& key) const {
  std::lock_guard lock(loading_->mutex);
  return loading_->keys.count(key) != 0;
}

void DZTileOverlayRenderer::drawMapRect(const DZMapRect& mapRect, double zoomScale, g::Context& context) {
  auto overlay = tileOverlay();
  if (!overlay) return;
  const DZMapRect bounds = overlay->boundingMapRect();
  context.saveGState();
  context.translateCTM(-bounds.origin.x, -bounds.origin.y);
  context.scaleCTM(1048576, 1048576);
  const g::Rect clip = context.clipBoundingBox();
  if (!(clip.size.width > 0) || !(clip.size.height > 0)) {
    context.restoreGState();
    return;
  }
  const auto z = static_cast<std::int16_t>(std::log2(overlay->tileSize().width / clip.size.width));
  if (z < overlay->minimumZ() || z > overlay->maximumZ()) {
    context.restoreGState();
    return;
  }
  const DZTileOverlayPath path{std::int64_t(std::floor(clip.origin.x / clip.size.width)),
                               std::int64_t(std::floor(std::fabs(clip.origin.y / clip.size.height))), z,
                               contentScaleFactor()};
  const std::string key = DZTileOverlay::uniqueCachekeyForTile(path);
  g::Image image = overlay->cachedImageForTile(path);
  if (image.isNull()) {
    bool queue = false;
    {
      // Mended: the loading set is read and written under one lock, so two
      // tile threads cannot both queue one tile.
      std::lock_guard lock(loading_->mutex);
      queue = loading_->keys.insert(key).second;
    }
    if (queue) {
      std::weak_ptr<Loading> loading = loading_;
      std::weak_ptr<DZTileOverlay> weakOverlay = overlay;
      DZOverlayRenderTarget* target = render();
      auto clearMark = [loading, key] {
        if (auto l = loading.lock()) {
          std::lock_guard lock(l->mutex);
          l->keys.erase(key);
        }
      };
      auto execute = [weakOverlay, path, clearMark, target, loading, mapRect, zoomScale, this] {
        auto o = weakOverlay.lock();
        if (!o) return;
        o->loadTileAtPath(path, [&](const std::optional<std::string>& data, const platform::base::Error* error) {
          if (error) return;  // the mark stays: this renderer does not ask again
          if (data && !decode(*data).isNull()) {
            o->setCacheData(*data, path);
            if (target) {
              platform::threads::DispatchQueue::main()->async([loading, mapRect, zoomScale, this] {
                // The renderer is alive while its loading set is.
                if (loading.lock()) setNeedsDisplayInMapRect(mapRect, zoomScale);
              });
            }
          }
          clearMark();
        });
      };
      manager_->addRequestOperation(std::make_shared<DZTileOverlayRequestOperation>(execute, clearMark));
    }
    if (z - 1 >= overlay->minimumZ()) {
      const DZTileOverlayPath parent{std::int64_t(std::floor(path.x / 2.0)), std::int64_t(std::floor(path.y / 2.0)),
                                     z - 1, path.contentScaleFactor};
      const g::Image whole = overlay->cachedImageForTile(parent);
      if (!whole.isNull()) {
        // The quarter of the parent that covers this tile, stretched.
        const g::Size s = whole.size();
        g::Context quarter(g::Size{s.width / 2, s.height / 2}, whole.scale());
        quarter.drawImage(whole, g::Rect{{-(path.x / 2.0 - std::floor(path.x / 2.0)) * s.width,
                                          -(path.y / 2.0 - std::floor(path.y / 2.0)) * s.height},
                                         s});
        image = quarter.makeImage();
      }
    }
  }
  if (!image.isNull()) {
    g::pushCurrentContext(&context);
    context.setBlendMode(g::BlendMode::Normal);
    context.drawImage(image, clip);
    g::popCurrentContext();
  }
  context.restoreGState();
}

}  // namespace courier::map
