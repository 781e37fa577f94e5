/*
 * Fetches a page over a URL connection, keeps its body within a byte limit and reports the outcome
 * once to a completion. load sets the limit to the smaller of kMaximumPageBytes and bodyLimit(),
 * and gives it both to the request, as a bound on inflated bodies, and to a delegate that collects
 * the response. The delegate refuses a page whose declared length or received bytes pass the
 * limit: it cancels the connection and reports kWebViewErrorPageTooLarge. Each path moves the
 * completion out before calling it, so it runs at most once.
 */
#include "platform/ui/content_views/web/url_connection_web_page_loader.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "platform/base/url.h"
#include "platform/net/stream_error.h"
#include "platform/net/url_connection.h"
#include "platform/ui/content_views/web/web_view.h"

namespace platform::ui {

namespace {

base::Error pageTooLarge(const std::string& url, std::size_t limit) {
  // Whole megabytes at or above 1 MiB, rounded down: 8388608 gives "8 MB", 1572864 gives "1 MB",
  // and 1000 gives "1000 bytes".
  const std::string size = limit >= 1024 * 1024 ? std::to_string(limit / (1024 * 1024)) + " MB"
                                                 : std::to_string(limit) + " bytes";
  return base::Error(kWebViewErrorDomain, kWebViewErrorPageTooLarge, "the page is larger than " + size + ": " + url);
}

struct LoaderDelegate : net::URLConnectionDelegate {
  WebPageLoader::Completion completion;
  WebPageResponse response;
  std::size_t limit = URLConnectionWebPageLoader::kMaximumPageBytes;
  void connectionDidReceiveResponse(net::URLConnection& connection, const net::URLResponse& head) override {
    response.url = head.url().absoluteString();
    response.statusCode = head.statusCode();
    response.contentType = head.valueForHTTPHeaderField("Content-Type").value_or(head.mimeType());
    response.textEncodingName = head.textEncodingName();
    response.body.clear();
    if (head.expectedContentLength() > static_cast<std::int64_t>(limit)) {
      refuse(connection);
    }
  }
  void connectionDidReceiveData(net::URLConnection& connection, std::string_view data) override {
    // The body never passes the limit, so the subtraction cannot wrap: with a limit of 100 and 90
    // bytes kept, a chunk of 11 is refused whole rather than cut.
    if (data.size() > limit - response.body.size()) {
      refuse(connection);
      return;
    }
    response.body.append(data);
  }
  void connectionDidFinishLoading(net::URLConnection&) override {
    if (auto done = std::move(completion)) done(std::move(response), std::nullopt);
  }
  void connectionDidFailWithError(net::URLConnection&, const base::Error& error) override {
    auto done = std::move(completion);
    if (!done) return;
    // A compressed page that inflates past the limit is a page too large.
    if (error.domain() == net::kNetworkErrorDomain && error.code() == net::kNetworkErrorDataLengthExceedsMaximum) {
      done(std::nullopt, pageTooLarge(response.url, limit));
      return;
    }
    done(std::nullopt, error);
  }
  void refuse(net::URLConnection& connection) {
    response.body = std::string();
    auto done = std::move(completion);
    // A moved-from std::function is left in an unspecified state, so it is cleared before cancel,
    // and any later callback finds no completion to call.
    completion = nullptr;
    connection.cancel();
    if (done) done(std::nullopt, pageTooLarge(response.url, limit));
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
  delegate->limit = std::min(kMaximumPageBytes, bodyLimit());
  net::URLRequest request(*parsed);
  request.setMaximumInflatedBodyBytes(delegate->limit);
  connection_ = net::URLConnection::create(request, delegate);
}

void URLConnectionWebPageLoader::cancel() {
  if (!connection_) return;
  connection_->cancel();
  connection_.reset();
}

}  // namespace platform::ui
