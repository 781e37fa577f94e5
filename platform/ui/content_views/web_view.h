// A view that loads a web page and shows its text. A page comes from a URL
// (through the installed web page loader) or from an HTML string; the view
// keeps the status, the title and the page's plain text, and shows the text
// in a scrolling label. No markup is rendered. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/base/error.h"
#include "platform/ui/content_views/web_page_loader.h"
#include "platform/ui/views/view.h"

namespace platform::ui {

class Label;
class ScrollView;
class WebView;

inline constexpr const char* kWebViewErrorDomain = "WebViewErrorDomain";
enum WebViewErrorCode : int {
  kWebViewErrorNoLoader = 1,     // nothing installed to fetch pages
  kWebViewErrorBadURL = 2,       // not an http or https URL
  kWebViewErrorCancelled = 3,    // stopLoading or a new load replaced it
};

enum class WebViewNavigationType { LinkClicked, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

// Optional; the defaults allow every load and ignore the events.
class WebViewDelegate {
 public:
  virtual ~WebViewDelegate() = default;
  virtual bool webViewShouldStartLoadWithRequest(WebView& /*webView*/, const std::string& /*url*/,
                                                 WebViewNavigationType /*type*/) {
    return true;
  }
  virtual void webViewDidStartLoad(WebView& /*webView*/) {}
  virtual void webViewDidFinishLoad(WebView& /*webView*/) {}
  virtual void webViewDidFailLoadWithError(WebView& /*webView*/, const base::Error& /*error*/) {}
};

class WebView : public View {
 public:
  ~WebView() override;
  void initWithFrame(const graphics::Rect& frame) override;

  // Not owned.
  WebViewDelegate* delegate() const { return delegate_.lock().get(); }
  void setDelegate(std::weak_ptr<WebViewDelegate> delegate) { delegate_ = std::move(delegate); }
  // Replaces the installed loader for this view (tests, special cases).
  void setLoader(std::unique_ptr<WebPageLoader> loader);

  // Fetches `url` (http or https). A load in progress is cancelled first.
  void loadRequest(const std::string& url);
  // Shows `html` as if loaded from `baseURL`.
  void loadHTMLString(const std::string& html, const std::string& baseURL);
  void reload();
  void stopLoading();
  bool isLoading() const { return loading_; }

  // The last page: its URL, HTTP status (0 for HTML strings), title and text.
  const std::string& url() const { return url_; }
  int statusCode() const { return statusCode_; }
  const std::string& pageTitle() const { return title_; }
  const std::string& pageText() const { return text_; }

  const std::shared_ptr<ScrollView>& scrollView() const { return scroll_; }
  void layoutSubviews() override;

 private:
  void startLoad(const std::string& url, WebViewNavigationType type);
  void show(const std::string& html);
  void fail(const base::Error& error);

  std::weak_ptr<WebViewDelegate> delegate_;
  std::unique_ptr<WebPageLoader> loader_;
  bool ownLoader_ = false;
  bool loading_ = false;
  std::string url_;
  int statusCode_ = 0;
  std::string title_;
  std::string text_;
  std::optional<std::string> lastHTML_;
  std::shared_ptr<ScrollView> scroll_;
  std::shared_ptr<Label> label_;
};

}  // namespace platform::ui
