// The web page loader over the platform's URL connection: what a web view
// uses unless a test installs another factory. Main thread only: the
// connection runs on the main run loop.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/ui/content_views/web/web_page_loader.h"

namespace platform::net {
class URLConnection;
}

namespace platform::ui {

class URLConnectionWebPageLoader : public WebPageLoader {
 public:
  // A page larger than this fails with kWebViewErrorPageTooLarge (as soon
  // as its length or its bytes say so), so that a hostile or broken server
  // cannot exhaust memory and a cut page is never shown as the whole.
  static constexpr std::size_t kMaximumPageBytes = 8 * 1024 * 1024;

  ~URLConnectionWebPageLoader() override;
  void load(const std::string& url, Completion completion) override;
  void cancel() override;

 private:
  std::shared_ptr<net::URLConnection> connection_;
};

}  // namespace platform::ui
