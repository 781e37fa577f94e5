#include "platform/ui/content_views/web/web_resource_fetcher.h"

#include <algorithm>
#include <span>
#include <string_view>

#include "platform/base/url.h"
#include "platform/graphics/image.h"
#include "platform/threads/dispatch_queue.h"
#include "platform/ui/content_views/web/web_css_references.h"
#include "platform/ui/content_views/web/web_page_charset.h"
#include "platform/ui/content_views/web/web_page_styles.h"
#include "platform/ui/content_views/web/web_stylesheet_imports.h"
#include "platform/ui/content_views/web/web_view.h"

namespace platform::ui {

namespace {


// The addresses of the pictures a stylesheet names, resolved against it.
std::vector<std::string> stylesheetPictureURLs(std::string_view css, const std::string& cssURL) {
  std::vector<std::string> out;
  auto base = base::Url::parse(cssURL);
  if (!base) return out;
  for (const auto& reference : cssPictureReferences(css)) {
    if (auto resolved = base->resolve(reference)) out.push_back(resolved->absoluteString());
  }
  return out;
}

long long framePixels(const graphics::Image& frame) {
  return static_cast<long long>(frame.pixelWidth()) * frame.pixelHeight();
}

// Every frame of an animated picture is kept decoded: each counts.
long long keptPixels(const graphics::Image& image) {
  if (!image.isAnimated()) return framePixels(image);
  long long pixels = 0;
  for (const auto& frame : image.images()) pixels += framePixels(frame);
  return pixels;
}

// `image` cut to the frames that fit `pixels`, as its decoder cuts those
// past its budget; null when not even the first fits.
graphics::Image framesWithin(const graphics::Image& image, long long pixels) {
  if (image.isNull() || keptPixels(image) <= pixels) return image;
  if (!image.isAnimated()) return {};
  std::vector<graphics::Image> frames = image.images();
  std::size_t fit = 0;
  for (long long total = 0; fit < frames.size() && (total += framePixels(frames[fit])) <= pixels;) ++fit;
  if (fit == 0) return {};
  frames.resize(fit);
  std::vector<double> durations(image.frameDurations().begin(), image.frameDurations().begin() + fit);
  return graphics::Image::animatedImage(frames, std::move(durations), image.loopCount());
}

bool isFetchable(const std::string& url) {
  return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

}  // namespace

WebResourceFetcher::~WebResourceFetcher() {
  for (auto& [slot, loader] : inFlight_) loader->cancel();
}

void WebResourceFetcher::fetch(const std::vector<std::string>& stylesheetURLs,
                               const std::vector<std::string>& imageURLs, Events events) {
  events_ = std::move(events);
  for (const auto& url : stylesheetURLs) enqueue(url, Kind::Stylesheet, 1);
  for (const auto& url : imageURLs) enqueue(url, Kind::Image);
  startMore();
  tellIfStylesheetsIn();
}

void WebResourceFetcher::enqueue(const std::string& url, Kind kind, int depth) {
  if (!isFetchable(url) || seen_.size() >= kMaximumResources || !seen_.insert(url).second) return;
  if (kind == Kind::Stylesheet) {
    ++stylesheetsLeft_;
    // Stylesheets hold the page's layout back: they go first.
    auto firstImage =
        std::find_if(queue_.begin(), queue_.end(), [](const Pending& p) { return p.kind == Kind::Image; });
    queue_.insert(firstImage, {url, kind, depth});
    return;
  }
  queue_.push_back({url, kind, depth});
}

void WebResourceFetcher::startMore() {
  while (!queue_.empty() && inFlight_.size() < kConcurrentFetches) {
    Pending next = std::move(queue_.front());
    queue_.pop_front();
    // Past the page's budget of style text, no more sheets are fetched,
    // and none further than what is left of it.
    const std::size_t styleBytesLeft =
        WebPageStyles::kBudgetBytes - std::min(stylesheetBytes_, WebPageStyles::kBudgetBytes);
    const bool overBudget = next.kind == Kind::Stylesheet && styleBytesLeft == 0;
    auto loader = overBudget ? nullptr : makeWebPageLoader();
    if (!loader) {
      if (next.kind == Kind::Stylesheet) --stylesheetsLeft_;
      continue;
    }
    if (next.kind == Kind::Stylesheet) loader->limitBody(styleBytesLeft);
    const std::size_t slot = nextSlot_++;
    WebPageLoader* raw = loader.get();
    inFlight_.emplace(slot, std::move(loader));
    std::weak_ptr<WebResourceFetcher> weak = weak_from_this();
    raw->load(next.url, [weak, slot, next](std::optional<WebPageResponse> response, std::optional<base::Error> error) {
      auto self = weak.lock();
      if (!self) return;
      const bool ok = response && response->statusCode >= 200 && response->statusCode < 300;
      // A sheet that does not fit what is left of the budget (cut where it
      // passed what was left when it started, or longer than what is left
      // now) is left out before it is read any further, and spends the
      // budget: the page's sheets have passed it, none after are fetched.
      const bool cut = error && error->domain() == kWebViewErrorDomain && error->code() == kWebViewErrorPageTooLarge;
      const std::size_t styleBytesLeft =
          WebPageStyles::kBudgetBytes - std::min(self->stylesheetBytes_, WebPageStyles::kBudgetBytes);
      const bool fits = ok && next.kind == Kind::Stylesheet && response->body.size() <= styleBytesLeft;
      if (next.kind == Kind::Stylesheet && (cut || (ok && !fits))) self->stylesheetBytes_ = WebPageStyles::kBudgetBytes;
      if (fits) {
        self->stylesheetBytes_ += response->body.size();
        std::string css = decodeWebPage(response->body, response->textEncodingName).html;
        if (next.depth < kWebStylesheetImportDepth) {
          auto base = base::Url::parse(next.url);
          for (const auto& imported : stylesheetImports(css)) {
            auto resolved = base ? base->resolve(imported.reference) : std::nullopt;
            if (resolved) self->enqueue(resolved->absoluteString(), Kind::Stylesheet, next.depth + 1);
          }
        }
        for (const auto& picture : stylesheetPictureURLs(css, next.url)) self->enqueue(picture, Kind::Image);
        if (self->events_.stylesheetAdded) self->events_.stylesheetAdded(next.url, css);
        self->resources_->addStylesheet(next.url, std::move(css));
        if (self->stylesheetsTold_ && self->events_.lateStylesheet) self->events_.lateStylesheet(next.url);
      } else if (ok && next.kind == Kind::Image) {
        self->undecoded_.push_back({next.url, std::move(response->body)});
        self->startDecoding();
      }
      self->finishOne(slot, next.kind);
    });
  }
}

// A few pictures decode at a time: a page's pictures arriving together
// would otherwise each take a worker of the pool (and the memory a worker
// keeps) at once.
void WebResourceFetcher::startDecoding() {
  while (!undecoded_.empty() && decoding_ < kConcurrentDecodes && picturePixels_ < kPagePicturePixels) {
    Undecoded next = std::move(undecoded_.front());
    undecoded_.pop_front();
    ++decoding_;
    // Pictures decoding at once may each take what is left; the one that
    // comes back over the budget is dropped.
    const long long allowed = std::min(kMaximumPicturePixels, kPagePicturePixels - picturePixels_);
    std::weak_ptr<WebResourceFetcher> weak = weak_from_this();
    threads::DispatchQueue::global()->async([weak, url = std::move(next.url), body = std::move(next.body), allowed] {
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(body.data());
      graphics::Image image = graphics::Image::decode(std::span(bytes, body.size()), 1.0, nullptr, allowed,
                                                      graphics::ImageFrames::All);
      threads::DispatchQueue::main()->async([weak, url, image]() mutable {
        auto fetcher = weak.lock();
        if (!fetcher) return;
        --fetcher->decoding_;
        fetcher->startDecoding();
        // Another picture may have taken part of what was left meanwhile.
        image = framesWithin(image, kPagePicturePixels - fetcher->picturePixels_);
        if (image.isNull()) return;
        fetcher->picturePixels_ += keptPixels(image);
        fetcher->resources_->addImage(url, image);
        if (fetcher->events_.pictureIn) fetcher->events_.pictureIn(url);
      });
    });
  }
  // Past the budget, those left are not decoded at all.
  if (picturePixels_ >= kPagePicturePixels) undecoded_.clear();
}

void WebResourceFetcher::finishOne(std::size_t slot, Kind kind) {
  // The loader is still on the stack that called back: let it go later.
  if (auto it = inFlight_.find(slot); it != inFlight_.end()) {
    std::shared_ptr<WebPageLoader> done(std::move(it->second));
    inFlight_.erase(it);
    threads::DispatchQueue::main()->async([done] {});
  }
  if (kind == Kind::Stylesheet) --stylesheetsLeft_;
  startMore();
  tellIfStylesheetsIn();
}

void WebResourceFetcher::tellIfStylesheetsIn() {
  if (stylesheetsTold_ || stylesheetsLeft_ > 0) return;
  stylesheetsTold_ = true;
  if (events_.stylesheetsIn) events_.stylesheetsIn();
}

}  // namespace platform::ui
