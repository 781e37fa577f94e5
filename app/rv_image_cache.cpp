#include "app/rv_image_cache.h"

#include <map>
#include <span>
#include <unordered_map>

#include "app/cy_http.h"
#include "platform/base/notification_center.h"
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
};

CacheState& state() {
  static auto* s = new CacheState();
  return *s;
}

void want(const std::shared_ptr<ui::ImageView>& view, const std::string& url) {
  auto& wanted = state().wanted;
  // Forget views that are gone, so the table stays as small as the screens.
  for (auto it = wanted.begin(); it != wanted.end();) {
    it = it->second.first.expired() ? wanted.erase(it) : std::next(it);
  }
  wanted[view.get()] = {view, url};
}

bool stillWants(const std::shared_ptr<ui::ImageView>& view, const std::string& url) {
  auto& wanted = state().wanted;
  auto it = wanted.find(view.get());
  return it != wanted.end() && it->second.first.lock() == view && it->second.second == url;
}

void showIfWanted(const std::shared_ptr<ui::ImageView>& view, const std::string& url) {
  if (stillWants(view, url)) RVImageCache::resetImageViewWithUrl(url, *view);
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

void RVImageCache::clearImageCache() { state().images.clear(); }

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

  auto request = cyHttp::HTTPDownload(nullptr, u);
  if (!request) return;
  std::weak_ptr<http::NKHTTPRequest> weakRequest = request;
  const std::string defaultName = defaultImage && !defaultImage->empty() ? *defaultImage : kDefaultImageName;
  // Refuse bodies too large for an image before they are all read.
  auto received = std::make_shared<std::uint64_t>(0);
  request->setHeadersReceivedBlock([weakRequest](const http::NKHeaderDictionary&) {
    auto r = weakRequest.lock();
    if (r && r->contentLength() > kMaxRemoteImageBytes) r->clearDelegatesAndCancel();
  });
  request->setBytesReceivedBlock([weakRequest, received](std::uint64_t size, std::uint64_t) {
    *received += size;
    auto r = weakRequest.lock();
    if (r && *received > kMaxRemoteImageBytes) r->clearDelegatesAndCancel();
  });
  request->setCompletionBlock([weakRequest, u, defaultName, view] {
    auto r = weakRequest.lock();
    if (!r) return;
    auto& images = state().images;
    if (images.contains(u)) {
      showIfWanted(view, u);
      return;
    }
    if (r->responseStatusCode() != 200) return;
    const std::string body = r->responseData().value_or(std::string());
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
    const g::Image image = g::Image::decode(bytes, 1.0, nullptr, kMaxRemoteImagePixels);
    if (image.isNull()) {
      images[u] = g::Image::named(defaultName);
      return;
    }
    const auto& headers = r->responseHeaders();
    const bool encoded = headers && headers->contains("Content-Encoding");
    if (!encoded && !r->didUseCachedResponse() && r->contentLength() != body.size()) return;
    images[u] = image;
    showIfWanted(view, u);
  });
  request->setFailedBlock([u, view] {
    if (state().images.contains(u)) showIfWanted(view, u);
  });
  request->startAsynchronous();
}

}  // namespace courier::app
