#include "app/rv_image_cache.h"

#include <map>
#include <span>
#include <unordered_map>
#include <vector>

#include "app/cy_http.h"
#include "platform/base/notification_center.h"
#include "platform/threads/clock.h"
#include "platform/ui/content_views/image_view.h"
#include "platform/ui/views/application.h"

namespace courier::app {

namespace g = platform::graphics;
namespace ui = platform::ui;

namespace {

struct CacheState {
  bool made = false;
  std::map<std::string, g::Image> images;
  // The URL each view asked for last; the weak pointer tells a reused
  // address from the same view.
  std::unordered_map<const ui::ImageView*, std::pair<std::weak_ptr<ui::ImageView>, std::string>> wanted;
  // One download per URL, shared by every view that asks meanwhile.
  std::map<std::string, std::shared_ptr<http::NKHTTPRequest>> downloads;
  // When each URL last failed: it is not asked for again until the back-off
  // has passed.
  std::map<std::string, platform::threads::ClockTime> failedAt;
};

CacheState& state() {
  static auto* s = new CacheState();
  return *s;
}

bool someViewWants(const std::string& url) {
  for (const auto& [address, entry] : state().wanted) {
    if (entry.second == url && !entry.first.expired()) return true;
  }
  return false;
}

// Downloads no view waits for any more (their views are gone or want
// another picture) stop, and their connections with them.
void cancelUnwantedDownloads() {
  auto& downloads = state().downloads;
  for (auto it = downloads.begin(); it != downloads.end();) {
    if (someViewWants(it->first)) {
      ++it;
      continue;
    }
    it->second->clearDelegatesAndCancel();
    it = downloads.erase(it);
  }
}

void forgetGoneViews() {
  auto& wanted = state().wanted;
  for (auto it = wanted.begin(); it != wanted.end();) {
    it = it->second.first.expired() ? wanted.erase(it) : std::next(it);
  }
}

void want(const std::shared_ptr<ui::ImageView>& view, const std::string& url) {
  // Forget views that are gone, so the table stays as small as the screens.
  forgetGoneViews();
  state().wanted[view.get()] = {view, url};
}

// Takes the download of `url` out of the running ones when it is `request`;
// the caller keeps it alive while its closure still runs.
std::shared_ptr<http::NKHTTPRequest> endDownload(const std::string& url, const http::NKHTTPRequest& request) {
  auto& downloads = state().downloads;
  auto it = downloads.find(url);
  if (it == downloads.end() || it->second.get() != &request) return nullptr;
  auto ended = std::move(it->second);
  downloads.erase(it);
  return ended;
}

void noteFailure(const std::string& url) { state().failedAt[url] = platform::threads::Clock::now(); }

bool failedLately(const std::string& url) {
  auto& failed = state().failedAt;
  auto it = failed.find(url);
  if (it == failed.end()) return false;
  const double since = platform::threads::Clock::now() - it->second;
  if (since >= 0 && since < kFailedImageRetryDelay) return true;
  failed.erase(it);
  return false;
}

// Every view still waiting for `url` shows what the cache now holds for it.
void showToWaiters(const std::string& url) {
  std::vector<std::shared_ptr<ui::ImageView>> waiting;
  for (const auto& [address, entry] : state().wanted) {
    if (entry.second != url) continue;
    if (auto view = entry.first.lock()) waiting.push_back(std::move(view));
  }
  for (const auto& view : waiting) RVImageCache::resetImageViewWithUrl(url, *view);
}

bool isInside(const ui::View& view, const ui::View& root) {
  if (&view == &root) return true;
  for (auto v = view.superview(); v; v = v->superview()) {
    if (v.get() == &root) return true;
  }
  return false;
}

}  // namespace

void RVImageCache::initImageCache() {
  auto& s = state();
  if (s.made) return;
  s.made = true;
  platform::base::NotificationCenter::defaultCenter().addObserver(
      &s, ui::kApplicationDidEnterBackgroundNotification, nullptr,
      [](const platform::base::Notification&) { RVImageCache::clearImageCache(); });
}

void RVImageCache::clearImageCache() {
  state().images.clear();
  state().failedAt.clear();
}

void RVImageCache::cancelLoadsInView(const ui::View& root) {
  forgetGoneViews();
  auto& wanted = state().wanted;
  for (auto it = wanted.begin(); it != wanted.end();) {
    auto view = it->second.first.lock();
    it = view && isInside(*view, root) ? wanted.erase(it) : std::next(it);
  }
  cancelUnwantedDownloads();
}

std::size_t RVImageCache::downloadCount() { return state().downloads.size(); }

void RVImageCache::resetImageViewWithUrl(const std::string& url, ui::ImageView& view) {
  auto it = state().images.find(url);
  view.setImage(it == state().images.end() ? g::Image() : it->second);
}

void RVImageCache::setPlaceHolderImageWithName(const std::optional<std::string>& name, ui::ImageView& view) {
  view.setImage(g::Image::named(name && !name->empty() ? *name : kDefaultImageName));
}

std::optional<g::Image> RVImageCache::cachedImage(const std::string& url) {
  auto it = state().images.find(url);
  if (it == state().images.end()) return std::nullopt;
  return it->second;
}

std::size_t RVImageCache::cachedCount() { return state().images.size(); }

void RVImageCache::loadFromUrl(const std::shared_ptr<ui::ImageView>& view, std::optional<std::string> url,
                               std::optional<std::string> defaultImage) {
  if (!view) return;
  if (!url || url->empty()) {
    if (defaultImage && defaultImage->starts_with("http://")) {
      url = defaultImage;
    } else {
      want(view, "");
      setPlaceHolderImageWithName(defaultImage, *view);
      return;
    }
  }
  const std::string u = *url;
  initImageCache();
  want(view, u);
  if (state().images.contains(u)) {
    resetImageViewWithUrl(u, *view);
    return;
  }
  setPlaceHolderImageWithName(defaultImage, *view);
  if (failedLately(u) || state().downloads.contains(u)) return;

  auto request = cyHttp::HTTPDownload(nullptr, u);
  if (!request) return;
  std::weak_ptr<http::NKHTTPRequest> weakRequest = request;
  const std::string defaultName = defaultImage && !defaultImage->empty() ? *defaultImage : kDefaultImageName;
  // Refuse bodies too large for an image before they are all read.
  auto received = std::make_shared<std::uint64_t>(0);
  auto refuse = [u](http::NKHTTPRequest& r) {
    auto ended = endDownload(u, r);
    noteFailure(u);
    r.clearDelegatesAndCancel();  // last: it drops the closure running this
  };
  request->setHeadersReceivedBlock([weakRequest, refuse](const http::NKHeaderDictionary&) {
    auto r = weakRequest.lock();
    if (r && r->contentLength() > kMaxRemoteImageBytes) refuse(*r);
  });
  request->setBytesReceivedBlock([weakRequest, received, refuse](std::uint64_t size, std::uint64_t) {
    *received += size;
    auto r = weakRequest.lock();
    if (r && *received > kMaxRemoteImageBytes) refuse(*r);
  });
  // The closures hold the views weakly: a picture on its way keeps no screen
  // alive, and the views waiting are those that still want the URL.
  request->setCompletionBlock([weakRequest, u, defaultName] {
    auto r = weakRequest.lock();
    if (!r) return;
    endDownload(u, *r);
    auto& images = state().images;
    if (images.contains(u)) {
      showToWaiters(u);
      return;
    }
    if (r->responseStatusCode() != 200) return noteFailure(u);
    const std::string body = r->responseData().value_or(std::string());
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
    const g::Image image = g::Image::decode(bytes, 1.0, nullptr, kMaxRemoteImagePixels, g::ImageFrames::All);
    if (image.isNull()) {
      images[u] = g::Image::named(defaultName);
      return;
    }
    const auto& headers = r->responseHeaders();
    const bool encoded = headers && headers->contains("Content-Encoding");
    if (!encoded && !r->didUseCachedResponse() && r->contentLength() != body.size()) return noteFailure(u);
    images[u] = image;
    showToWaiters(u);
  });
  request->setFailedBlock([weakRequest, u] {
    auto r = weakRequest.lock();
    if (r) endDownload(u, *r);
    if (state().images.contains(u)) {
      showToWaiters(u);
      return;
    }
    noteFailure(u);
  });
  state().downloads[u] = request;
  request->startAsynchronous();
}

}  // namespace courier::app
