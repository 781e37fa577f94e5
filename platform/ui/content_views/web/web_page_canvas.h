// The web view's drawing surface: a view inside the page's scroll view
// that always covers the visible area and draws the laid-out parts that
// meet it, so that however tall the page, only a screenful is drawn. Taps
// on it follow links. Main thread only.
#pragma once

#include <memory>

#include "platform/ui/views/view.h"

namespace platform::ui {

class WebView;

class WebPageCanvas : public View {
 public:
  void initWithFrame(const graphics::Rect& frame) override;
  void setWebView(const std::shared_ptr<WebView>& webView) { webView_ = webView; }
  void drawRect(const graphics::Rect& rect, graphics::Context& context) override;

 private:
  std::weak_ptr<WebView> webView_;
};

}  // namespace platform::ui
