#include "platform/ui/content_views/web_view.h"

#include <libxml/parser.h>
#include <malloc.h>

#include <algorithm>

#include "platform/base/strings.h"
#include "platform/threads/dispatch_queue.h"
#include "platform/ui/content_views/html_text.h"
#include "platform/ui/content_views/label.h"
#include "platform/ui/content_views/scroll_view.h"

namespace platform::ui {

namespace {

constexpr double kTextMargin = 8;
// A block is a few lines' worth of text: its label's drawing stays small.
constexpr std::size_t kTextBlockBytes = 2048;
// Text measured per turn of the main loop.
constexpr std::size_t kMeasureSliceBytes = 32 * 1024;

// The scroll view of the page: tells the web view whenever it scrolls, so
// that the blocks coming into sight get their labels.
class PageScrollView : public ScrollView {
 public:
  std::function<void()> onScroll;
  void setContentOffset(graphics::Point offset) override {
    ScrollView::setContentOffset(offset);
    if (onScroll) onScroll();
  }
  using ScrollView::setContentOffset;
};

// Where a block of at most `limit` bytes starting at `from` ends: after the
// last line break within it, else at the last whole UTF-8 character.
std::size_t blockEnd(const std::string& text, std::size_t from, std::size_t limit) {
  if (text.size() - from <= limit) return text.size();
  const std::size_t cut = from + limit;
  const std::size_t newline = text.rfind('\n', cut);
  if (newline != std::string::npos && newline > from) return newline + 1;
  std::size_t end = cut;
  while (end > from + 1 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

}  // namespace

WebView::~WebView() {
  if (loader_ && loading_) loader_->cancel();
}

void WebView::initWithFrame(const graphics::Rect& frame) {
  View::initWithFrame(frame);
  setBackgroundColor(graphics::kWhiteColor);
  auto scroll = View::create<PageScrollView>(bounds());
  std::weak_ptr<View> weak = sharedView();
  scroll->onScroll = [weak] {
    if (auto self = std::static_pointer_cast<WebView>(weak.lock())) self->placeLabels();
  };
  scroll_ = scroll;
  scroll_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  scroll_->setAlwaysBounceVertical(true);
  addSubview(scroll_);
}

void WebView::setLoader(std::unique_ptr<WebPageLoader> loader) {
  if (loader_ && loading_) loader_->cancel();
  loading_ = false;
  loader_ = std::move(loader);
  ownLoader_ = loader_ != nullptr;
}

void WebView::loadRequest(const std::string& url) { startLoad(url, WebViewNavigationType::Other); }

void WebView::reload() {
  if (lastHTML_) {
    loadHTMLString(*lastHTML_, url_);
    return;
  }
  if (!url_.empty()) startLoad(url_, WebViewNavigationType::Reload);
}

void WebView::stopLoading() {
  if (!loading_) return;
  if (loader_) loader_->cancel();
  loading_ = false;
}

void WebView::startLoad(const std::string& url, WebViewNavigationType type) {
  assertMainThread();
  auto self = sharedView();
  if (auto d = delegate_.lock()) {
    if (!d->webViewShouldStartLoadWithRequest(*this, url, type)) return;
  }
  stopLoading();
  url_ = url;
  lastHTML_.reset();
  std::string lower = base::asciiToLower(url);
  if (lower.rfind("http://", 0) != 0 && lower.rfind("https://", 0) != 0) {
    fail(base::Error(kWebViewErrorDomain, kWebViewErrorBadURL, "unsupported URL: " + url));
    return;
  }
  if (!ownLoader_) loader_ = makeWebPageLoader();
  if (!loader_) {
    fail(base::Error(kWebViewErrorDomain, kWebViewErrorNoLoader, "no web page loader is installed"));
    return;
  }
  loading_ = true;
  if (auto d = delegate_.lock()) d->webViewDidStartLoad(*this);
  std::weak_ptr<View> weak = sharedView();
  loader_->load(url, [weak](std::optional<WebPageResponse> response, std::optional<base::Error> error) {
    auto view = std::static_pointer_cast<WebView>(weak.lock());
    if (!view || !view->loading_) return;
    view->loading_ = false;
    if (!response) {
      view->fail(error.value_or(base::Error(kWebViewErrorDomain, kWebViewErrorNoLoader, "no response")));
      return;
    }
    view->url_ = response->url.empty() ? view->url_ : response->url;
    view->statusCode_ = response->statusCode;
    // Still loading while a large page is read.
    view->loading_ = true;
    view->show(std::move(response->body), [weak] {
      auto shown = std::static_pointer_cast<WebView>(weak.lock());
      if (!shown) return;
      shown->loading_ = false;
      if (auto d = shown->delegate_.lock()) d->webViewDidFinishLoad(*shown);
    });
  });
}

void WebView::loadHTMLString(const std::string& html, const std::string& baseURL) {
  auto self = sharedView();
  if (auto d = delegate_.lock()) {
    if (!d->webViewShouldStartLoadWithRequest(*this, baseURL, WebViewNavigationType::Other)) return;
  }
  stopLoading();
  url_ = baseURL;
  statusCode_ = 0;
  lastHTML_ = html;
  if (auto d = delegate_.lock()) d->webViewDidStartLoad(*this);
  loading_ = true;
  std::weak_ptr<View> weak = sharedView();
  show(html, [weak] {
    auto self = std::static_pointer_cast<WebView>(weak.lock());
    if (!self) return;
    self->loading_ = false;
    if (auto d = self->delegate_.lock()) d->webViewDidFinishLoad(*self);
  });
}

void WebView::show(std::string html, std::function<void()> finished) {
  const std::uint64_t generation = ++pageGeneration_;
  if (html.size() <= kWebViewParseOnMainBytes) {
    showText(extractHtmlText(html));
    finished();
    return;
  }
  // Reading a large page takes long: the worker holds the view weakly, and
  // a page replaced or stopped meanwhile is dropped when it comes back.
  xmlInitParser();  // once, here, before any worker reads
  std::weak_ptr<View> weak = sharedView();
  threads::DispatchQueue::global()->async([weak, generation, html = std::move(html),
                                           finished = std::move(finished)]() mutable {
    auto page = std::make_shared<HtmlText>(extractHtmlText(html));
    html = std::string();
    // The parsed tree was tens of megabytes in this worker's own arena:
    // give it back rather than keep it for the next page.
    ::malloc_trim(0);
    threads::DispatchQueue::main()->async([weak, generation, page, finished = std::move(finished)] {
      auto self = std::static_pointer_cast<WebView>(weak.lock());
      if (!self || self->pageGeneration_ != generation || !self->loading_) return;
      self->showText(std::move(*page));
      finished();
    });
  });
}

void WebView::showText(HtmlText page) {
  title_ = std::move(page.title);
  text_ = std::move(page.text);
  ++textGeneration_;
  for (auto& [index, label] : labels_) {
    label->removeFromSuperview();
    spareLabels_.push_back(label);
  }
  labels_.clear();
  blocks_.clear();
  for (std::size_t from = 0; from < text_.size();) {
    const std::size_t end = blockEnd(text_, from, kTextBlockBytes);
    blocks_.push_back({from, end - from});
    from = end;
  }
  measured_ = 0;
  measuredWidth_ = -1;
  setNeedsLayout();
  layoutIfNeeded();
}

// Measures the next blocks, a slice at a time; each slice is one job on the
// main queue, so everything else queued there runs in between.
void WebView::measureSlice() {
  const double width = std::max(0.0, bounds().size.width - 2 * kTextMargin);
  auto measurer = View::create<Label>();
  measurer->setNumberOfLines(0);
  measurer->setLineBreakMode(graphics::LineBreakMode::WordWrap);
  measurer->setFont(graphics::Font::systemFont(16));
  std::size_t bytes = 0;
  double top = measured_ == 0 ? kTextMargin : blocks_[measured_ - 1].top + blocks_[measured_ - 1].height;
  while (measured_ < blocks_.size() && bytes < kMeasureSliceBytes) {
    TextBlock& block = blocks_[measured_++];
    measurer->setText(text_.substr(block.from, block.size));
    block.top = top;
    block.height = measurer->sizeThatFits({width, 0}).height;
    top += block.height;
    bytes += block.size;
  }
  scroll_->setContentSize({bounds().size.width, top + kTextMargin});
  placeLabels();
  if (measured_ >= blocks_.size()) return;
  std::weak_ptr<View> weak = sharedView();
  const std::uint64_t generation = textGeneration_;
  threads::DispatchQueue::main()->async([weak, generation] {
    auto self = std::static_pointer_cast<WebView>(weak.lock());
    if (self && self->textGeneration_ == generation) self->measureSlice();
  });
}

// Gives a label to each measured block within a screen of the visible
// part, and takes it from those that left.
void WebView::placeLabels() {
  const graphics::Rect visible = scroll_->bounds();
  const double reach = std::max(visible.size.height, 1.0);
  const double top = visible.origin.y - reach;
  const double bottom = visible.origin.y + visible.size.height + reach;
  auto inSight = [&](std::size_t i) {
    const TextBlock& b = blocks_[i];
    return i < measured_ && b.top + b.height > top && b.top < bottom;
  };
  for (auto it = labels_.begin(); it != labels_.end();) {
    if (inSight(it->first)) {
      ++it;
      continue;
    }
    it->second->removeFromSuperview();
    spareLabels_.push_back(it->second);
    it = labels_.erase(it);
  }
  const double width = std::max(0.0, bounds().size.width - 2 * kTextMargin);
  auto first = std::partition_point(blocks_.begin(), blocks_.begin() + static_cast<long>(measured_),
                                    [&](const TextBlock& b) { return b.top + b.height <= top; });
  for (auto i = static_cast<std::size_t>(first - blocks_.begin()); i < measured_ && inSight(i); ++i) {
    auto& label = labels_[i];
    if (!label) {
      if (spareLabels_.empty()) {
        label = View::create<Label>();
        label->setNumberOfLines(0);
        label->setLineBreakMode(graphics::LineBreakMode::WordWrap);
        label->setFont(graphics::Font::systemFont(16));
      } else {
        label = spareLabels_.back();
        spareLabels_.pop_back();
      }
      label->setText(text_.substr(blocks_[i].from, blocks_[i].size));
      scroll_->addSubview(label);
    }
    label->setFrame({{kTextMargin, blocks_[i].top}, {width, blocks_[i].height}});
  }
  // Spare labels beyond a few would only keep their drawings.
  if (spareLabels_.size() > 4) spareLabels_.resize(4);
}

std::vector<std::shared_ptr<Label>> WebView::textLabels() const {
  std::vector<std::shared_ptr<Label>> out;
  for (const auto& [index, label] : labels_) out.push_back(label);
  return out;
}

void WebView::fail(const base::Error& error) {
  loading_ = false;
  auto self = sharedView();
  if (auto d = delegate_.lock()) d->webViewDidFailLoadWithError(*this, error);
}

void WebView::layoutSubviews() {
  View::layoutSubviews();
  graphics::Rect b = bounds();
  scroll_->setFrame(b);
  if (b.size.width != measuredWidth_) {
    // Another width wraps every block anew.
    measuredWidth_ = b.size.width;
    measured_ = 0;
    ++textGeneration_;
    measureSlice();
    return;
  }
  placeLabels();
}

}  // namespace platform::ui
