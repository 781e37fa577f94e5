/*
 * Implements the tile overlay model and its request manager. The model fills the URL template for
 * each tile path and loads tile data synchronously through the branded request helper. It keeps
 * raw tile bytes in a least-recently-used map keyed by the path's cache key, decoding them to
 * images only on lookup. The manager runs one thread that takes the newest waiting operation and
 * executes it outside the lock. Once its stop flag is cleared, every later add becomes an
 * immediate cancel.
 */
#include "map/tiles/dz_tile_overlay.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "map/services/dz_user_agent.h"
#include "platform/device/device.h"
#include "platform/graphics/context.h"
#include "platform/net/url_request.h"
#include "platform/threads/dispatch_queue.h"

namespace courier::map {

namespace g = platform::graphics;

namespace {

void replaceAll(std::string& text, const std::string& what, const std::string& with) {
  // The search restarts after the inserted text, so a replacement that contains the placeholder is
  // not replaced again.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

}  // namespace

DZTileOverlay::DZTileOverlay(std::optional<std::string> urlTemplate) : urlTemplate_(std::move(urlTemplate)) {
  // A tablet's larger screen shows more tiles at once.
  if (platform::device::Device::current().userInterfaceIdiom() == platform::device::UserInterfaceIdiom::Pad) {
    // Set only here, at construction; nothing in this file changes the limit later.
    cacheLimit_ = 256;
  }
}

std::optional<platform::base::Url> DZTileOverlay::URLForTilePath(const DZTileOverlayPath& path) const {
  if (!urlTemplate_) return std::nullopt;
  std::string text = *urlTemplate_;
  char scale[64];
  // "%f" prints six decimals, so a factor of 2 gives "2.000000".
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
  // A missing body counts as a transport failure only when the error was filled in with a domain.
  const bool transportError = !data && !error.domain().empty();
  // A reply that arrived with a status other than 200 is reported before any data is used; for
  // example, a 404 gives "Invalid Response, statusCode:404".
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
  // With neither data nor an error, result is not called at all.
  if (data && result) result(data, nullptr);
}

std::string DZTileOverlay::uniqueCachekeyForTile(const DZTileOverlayPath& path) {
  char key[96];
  // The factor passes through float and is printed with one decimal. For example, z 3, x 5, y 2 at
  // factor 2 gives "3_5_2_s2.0", and factors 2.0 and 2.04 share that key.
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
    // A hit moves the key to the back of the order list, which is the most recently used end.
    cacheOrder_.splice(cacheOrder_.end(), cacheOrder_, it->second.second);
    data = it->second.first;
  }
  // Decoded after the lock is released, so decoding never holds up other cache users.
  return decodeTile(data);
}

void DZTileOverlay::setCacheData(const std::string& data, const DZTileOverlayPath& path) {
  const std::string key = uniqueCachekeyForTile(path);
  std::lock_guard lock(cacheMutex_);
  if (auto it = cache_.find(key); it != cache_.end()) {
    // An existing key gets the new data and counts as just used; nothing is evicted.
    it->second.first = data;
    cacheOrder_.splice(cacheOrder_.end(), cacheOrder_, it->second.second);
    return;
  }
  cacheOrder_.push_back(key);
  cache_.emplace(key, std::make_pair(data, std::prev(cacheOrder_.end())));
  // Evicts from the front, the least recently used end, until the count is back at the limit; with
  // a limit of 128, the 129th key evicts one.
  while (cache_.size() > cacheLimit_) {
    cache_.erase(cacheOrder_.front());
    cacheOrder_.pop_front();
  }
}

g::Image DZTileOverlay::decodeTile(const std::string& data) {
  return g::Image::decode(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

void DZTileOverlay::removeAllImages() {
  std::lock_guard lock(cacheMutex_);
  cache_.clear();
  cacheOrder_.clear();
}

DZTileOverlayRequestManager& DZTileOverlayRequestManager::sharedInstance() {
  static auto* shared = new DZTileOverlayRequestManager();
  return *shared;
}

// thread_ is the last member, so the mutex, condition and stack are all constructed before the
// thread starts using them.
DZTileOverlayRequestManager::DZTileOverlayRequestManager() : thread_([this] { loadThread(); }) {}

DZTileOverlayRequestManager::~DZTileOverlayRequestManager() {
  // Stopping first wakes the thread, so the join returns once any operation running now has
  // finished.
  cancelAllOperations();
  if (thread_.joinable()) thread_.join();
}

void DZTileOverlayRequestManager::loadThread() {
  pthread_setname_np(pthread_self(), "DZNetworkLoad");
  std::unique_lock lock(mutex_);
  for (;;) {
    // Sleeps until there is work or the manager has stopped; a stop ends the loop even when work
    // is waiting.
    wake_.wait(lock, [this] { return !startOperating_ || !waitingStack_.empty(); });
    if (!startOperating_) return;
    // The stack is drained here, one operation at a time, each taken
    // under the lock and run outside it; adds made meanwhile are seen.
    std::shared_ptr<DZTileOverlayRequestOperation> operation = std::move(waitingStack_.front());
    waitingStack_.pop_front();
    lock.unlock();
    // Run without the lock, so adds and cancels are not held up by a load.
    operation->execute();
    lock.lock();
  }
}

void DZTileOverlayRequestManager::addRequestOperation(std::shared_ptr<DZTileOverlayRequestOperation> operation) {
  if (!operation) return;
  std::shared_ptr<DZTileOverlayRequestOperation> dropped;
  {
    std::lock_guard lock(mutex_);
    // Once the manager has stopped, a new operation is cancelled at once instead of being queued.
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
  // Notified after unlocking; a stopped manager's thread has already returned or returns on this
  // wake.
  wake_.notify_one();
}

void DZTileOverlayRequestManager::cancelAllOperations() {
  std::deque<std::shared_ptr<DZTileOverlayRequestOperation>> waiting;
  {
    std::lock_guard lock(mutex_);
    // A second call finds the manager already stopped and does nothing.
    if (!startOperating_) return;
    startOperating_ = false;
    waiting.swap(waitingStack_);
  }
  wake_.notify_all();
  // Cancelled outside the lock, so cancel callbacks run without holding the manager's mutex.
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

}  // namespace courier::map
