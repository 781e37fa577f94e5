// The web page loader over the platform's URL connection. Header-only so
// that platform_ui itself does not depend on the HTTP layer: a target that
// links platform_net (the application) installs it at start-up with
//
//   platform::ui::setWebPageLoaderFactory(
//       [] { return std::make_unique<platform::ui::URLConnectionWebPageLoader>(); });
//
// Main thread only: the connection runs on the main run loop.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/url.h"
#include "platform/net/url_connection.h"
#include "platform/ui/web_page_loader.h"
#include "platform/ui/web_view.h"

namespace platform::ui {

class URLConnectionWebPageLoader : public WebPageLoader {
 public:
  // A page larger than this keeps only its first bytes, so that a hostile
  // or broken server cannot exhaust memory.
  static constexpr std::size_t kMaximumPageBytes = 8 * 1024 * 1024;

  ~URLConnectionWebPageLoader() override { cancel(); }

  void load(const std::string& url, Completion completion) override {
    cancel();
    auto parsed = base::Url::parse(url);
    if (!parsed) {
      if (completion) {
        completion(std::nullopt, base::Error(kWebViewErrorDomain, kWebViewErrorBadURL, "unsupported URL: " + url));
      }
      return;
    }
    auto delegate = std::make_shared<Delegate>();
    delegate->completion = std::move(completion);
    connection_ = net::URLConnection::create(net::URLRequest(*parsed), delegate);
  }

  void cancel() override {
    if (!connection_) return;
    connection_->cancel();
    connection_.reset();
  }

 private:
  struct Delegate : net::URLConnectionDelegate {
    Completion completion;
    WebPageResponse response;
    void connectionDidReceiveResponse(net::URLConnection&, const net::URLResponse& head) override {
      response.url = head.url().absoluteString();
      response.statusCode = head.statusCode();
      response.contentType = head.mimeType();
      response.body.clear();
    }
    void connectionDidReceiveData(net::URLConnection&, std::string_view data) override {
      std::size_t room = kMaximumPageBytes - std::min(kMaximumPageBytes, response.body.size());
      response.body.append(data.substr(0, std::min(room, data.size())));
    }
    void connectionDidFinishLoading(net::URLConnection&) override {
      if (auto done = std::move(completion)) done(std::move(response), std::nullopt);
    }
    void connectionDidFailWithError(net::URLConnection&, const base::Error& error) override {
      if (auto done = std::move(completion)) done(std::nullopt, error);
    }
  };

  std::shared_ptr<net::URLConnection> connection_;
};

}  // namespace platform::ui
