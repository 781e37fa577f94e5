#include "platform/ui/content_views/web_view.h"

#include <algorithm>

#include "platform/base/strings.h"
#include "platform/ui/content_views/html_text.h"
#include "platform/ui/content_views/label.h"
#include "platform/ui/content_views/scroll_view.h"

namespace platform::ui {

namespace {
constexpr double kTextMargin = 8;
}  // namespace

WebView::~WebView() {
  if (loader_ && loading_) loader_->cancel();
}

void WebView::initWithFrame(const graphics::Rect& frame) {
  View::initWithFrame(frame);
  setBackgroundColor(graphics::kWhiteColor);
  scroll_ = View::create<ScrollView>(bounds());
  scroll_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  scroll_->setAlwaysBounceVertical(true);
  addSubview(scroll_);
  label_ = View::create<Label>();
  label_->setNumberOfLines(0);
  label_->setLineBreakMode(graphics::LineBreakMode::WordWrap);
  label_->setFont(graphics::Font::systemFont(16));
  scroll_->addSubview(label_);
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
    view->show(response->body);
    if (auto d = view->delegate_.lock()) d->webViewDidFinishLoad(*view);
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
  show(html);
  if (auto d = delegate_.lock()) d->webViewDidFinishLoad(*this);
}

void WebView::show(const std::string& html) {
  HtmlText page = extractHtmlText(html);
  title_ = std::move(page.title);
  text_ = std::move(page.text);
  label_->setText(text_);
  setNeedsLayout();
  layoutIfNeeded();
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
  double width = std::max(0.0, b.size.width - 2 * kTextMargin);
  graphics::Size size = label_->sizeThatFits({width, 0});
  label_->setFrame({{kTextMargin, kTextMargin}, {width, size.height}});
  scroll_->setContentSize({b.size.width, size.height + 2 * kTextMargin});
}

}  // namespace platform::ui
