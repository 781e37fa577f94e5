#pragma once

// A web view the size of a phone's screen on the test window, its pages
// fetched by the loader each test suite gives (a table of pages, a hostile
// site, a loopback server).

#include <memory>

#include "controls_fixture.h"
#include "platform/ui/content_views/web/web_page_loader.h"
#include "platform/ui/content_views/web/web_view.h"

namespace platform::ui::testing {

class WebViewFixture : public ControlsTest {
 protected:
  // From SetUp, after ControlsTest::SetUp.
  void showWebView(WebPageLoaderFactory loaders) {
    setWebPageLoaderFactory(std::move(loaders));
    web_ = View::create<WebView>({{0, 0}, {320, 568}});
    root_->addSubview(web_);
  }
  void TearDown() override {
    web_.reset();
    setWebPageLoaderFactory({});
    ControlsTest::TearDown();
  }

  std::shared_ptr<WebView> web_;
};

}  // namespace platform::ui::testing
