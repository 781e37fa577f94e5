// A view that loads a web page and shows its text. A page comes from a URL
// (through the installed web page loader) or from an HTML string; the view
// keeps the status, the title and the page's plain text, and shows the text
// in a scrolling view. No markup is rendered. Main thread only.
//
// However large the page, the main loop keeps turning: a page beyond
// kWebViewParseOnMainBytes is parsed on a worker thread (the load finishes
// when its text is there), and the text is cut into blocks measured a slice
// per turn of the main loop, only the blocks in sight having a label (a
// label holds its drawing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "platform/ui/content_views/html_text.h"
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

// Pages up to this size are read at once on the main thread.
inline constexpr std::size_t kWebViewParseOnMainBytes = 64 * 1024;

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
  // Whether blocks of the page's text are still waiting to be measured.
  bool isLayingOutText() const { return measured_ < blocks_.size(); }
  // The labels on show, top to bottom.
  std::vector<std::shared_ptr<Label>> textLabels() const;
  void layoutSubviews() override;

 private:
  // A stretch of text_ and its place.
  struct TextBlock {
    std::size_t from = 0;
    std::size_t size = 0;
    double top = 0;
    double height = 0;
  };
  void startLoad(const std::string& url, WebViewNavigationType type);
  // Shows a page; `finished` runs once its text is there (at once for a
  // small page).
  void show(std::string html, std::function<void()> finished);
  void showText(HtmlText page);
  void measureSlice();
  void placeLabels();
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
  // The text in blocks; those before `measured_` have their place.
  std::vector<TextBlock> blocks_;
  std::size_t measured_ = 0;
  double measuredWidth_ = -1;
  // Labels by block index; the spare ones wait for the next block in sight.
  std::map<std::size_t, std::shared_ptr<Label>> labels_;
  std::vector<std::shared_ptr<Label>> spareLabels_;
  // Advanced by every new page and every change of width: work posted for
  // an older one is dropped.
  std::uint64_t textGeneration_ = 0;
  // Advanced by every page shown: a page read on a worker for an older one
  // is dropped.
  std::uint64_t pageGeneration_ = 0;
};

}  // namespace platform::ui
