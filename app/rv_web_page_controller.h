// RVWebPageController: a screen that shows one page of the operator's site
// (the service's base address followed by the page's path) in a web view
// under its navigation bar, fetched anew on every opening. Load failures
// leave the view empty. The function-introduction and user-agreement screens
// are its two uses. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "app/rv_basic_controller.h"

namespace platform::ui {
class WebView;
}  // namespace platform::ui

namespace courier::app {

class RVWebPageController : public RVBasicController {
 public:
  RVWebPageController(std::string title, std::string pagePath)
      : title_(std::move(title)), pagePath_(std::move(pagePath)) {}

  void viewDidLoad() override;
  void onBackPrev() override;

  // The absolute address the page loads from.
  std::string pageURL() const;
  const std::shared_ptr<platform::ui::WebView>& webView() const { return webView_; }

 private:
  std::string title_;
  std::string pagePath_;
  std::shared_ptr<platform::ui::WebView> webView_;
};

}  // namespace courier::app
