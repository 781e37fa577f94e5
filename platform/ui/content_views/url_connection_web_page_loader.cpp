/*
 * Fetches a page over a URL connection and reports it once to a completion. load drops any earlier
 * connection and rejects an address that does not parse with kWebViewErrorBadURL. Otherwise it
 * hands the completion to a delegate that collects the response's address, status, type and body.
 * The delegate moves the completion out before calling it on finish or on failure, so whichever
 * comes first makes the only call.
 */
#include "platform/ui/content_views/url_connection_web_page_loader.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "platform/base/url.h"
#include "platform/net/url_connection.h"
#include "platform/ui/content_views/web_view.h"

namespace platform::ui {

namespace {

struct LoaderDelegate : net::URLConnectionDelegate {
  WebPageLoader::Completion completion;
  WebPageResponse response;
  void connectionDidReceiveResponse(net::URLConnection&, const net::URLResponse& head) override {
    response.url = head.url().absoluteString();
    response.statusCode = head.statusCode();
    response.contentType = head.mimeType();
    response.body.clear();
  }
  void connectionDidReceiveData(net::URLConnection&, std::string_view data) override {
    constexpr std::size_t limit = URLConnectionWebPageLoader::kMaximumPageBytes;
    // The room left never goes below zero: with a limit of 100 and 90 bytes kept, a chunk of 30
    // adds only its first 10, and later chunks add nothing.
    std::size_t room = limit - std::min(limit, response.body.size());
    response.body.append(data.substr(0, std::min(room, data.size())));
  }
  void connectionDidFinishLoading(net::URLConnection&) override {
    if (auto done = std::move(completion)) done(std::move(response), std::nullopt);
  }
  void connectionDidFailWithError(net::URLConnection&, const base::Error& error) override {
    if (auto done = std::move(completion)) done(std::nullopt, error);
  }
};

}  // namespace

URLConnectionWebPageLoader::~URLConnectionWebPageLoader() { cancel(); }

void URLConnectionWebPageLoader::load(const std::string& url, Completion completion) {
  cancel();
  auto parsed = base::Url::parse(url);
  if (!parsed) {
    if (completion) {
      completion(std::nullopt, base::Error(kWebViewErrorDomain, kWebViewErrorBadURL, "unsupported URL: " + url));
    }
    return;
  }
  auto delegate = std::make_shared<LoaderDelegate>();
  delegate->completion = std::move(completion);
  connection_ = net::URLConnection::create(net::URLRequest(*parsed), delegate);
}

void URLConnectionWebPageLoader::cancel() {
  if (!connection_) return;
  connection_->cancel();
  connection_.reset();
}

}  // namespace platform::ui
