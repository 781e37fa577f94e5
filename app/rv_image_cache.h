// Remote images for image views: a default image at once, then the image
// at a URL, fetched through cyHttp's cached download and kept in one
// process-wide in-memory cache (URL -> decoded image) that is emptied each
// time the application enters the background.
//
// A view shows only the image of the last URL it asked for: an older load
// that finishes later fills the cache but leaves the view alone. An image is
// taken when a status-200 body decodes within kMaxRemoteImagePixels (lengths
// are compared only for bodies that were not content-encoded); a 200 body
// that is no image caches the default image under the URL; any other status
// caches nothing. Bodies beyond kMaxRemoteImageBytes are cancelled. An
// animated GIF or WebP keeps the frames that fit kMaxRemoteImagePixels
// together, and its views play them.
//
// One download runs per URL, whatever the number of views waiting for it; a
// download that no view waits for any more is cancelled (a screen that goes
// cancels those of its views). A URL whose download failed (or was refused)
// is not asked for again for kFailedImageRetryDelay seconds: its views keep
// the default meanwhile.
//
// Main thread only; the engine calls the closures on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/image.h"

namespace platform::ui {
class ImageView;
class View;
}

namespace courier::app {

inline constexpr const char* kDefaultImageName = "default_image";
inline constexpr long long kMaxRemoteImagePixels = 2048LL * 2048;
inline constexpr std::uint64_t kMaxRemoteImageBytes = 8u * 1024 * 1024;
inline constexpr double kFailedImageRetryDelay = 30.0;

class RVImageCache {
 public:
  // loadFromUrl:withDefaultImage: on `view`.
  static void loadFromUrl(const std::shared_ptr<platform::ui::ImageView>& view, std::optional<std::string> url,
                          std::optional<std::string> defaultImage);
  // Makes the cache once and empties it on every entry into the background.
  static void initImageCache();
  // Also forgets which URLs failed.
  static void clearImageCache();
  // The views inside `root` (a screen that goes) wait for nothing any more;
  // downloads no other view waits for are cancelled.
  static void cancelLoadsInView(const platform::ui::View& root);
  // Downloads running (tests).
  static std::size_t downloadCount();
  static void resetImageViewWithUrl(const std::string& url, platform::ui::ImageView& view);
  static void setPlaceHolderImageWithName(const std::optional<std::string>& name, platform::ui::ImageView& view);
  // The cached image of a URL (tests).
  static std::optional<platform::graphics::Image> cachedImage(const std::string& url);
  static std::size_t cachedCount();
};

}  // namespace courier::app
