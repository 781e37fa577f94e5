// How a web view fetches a page: a small interface so that tests can answer
// without a server. By default pages come over the platform's URL
// connection (URLConnectionWebPageLoader). Main
// thread only: load() is called and its completion runs on the main thread.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/error.h"

namespace platform::ui {

struct WebPageResponse {
  std::string url;          // after redirects
  int statusCode = 0;
  std::string contentType;  // e.g. "text/html; charset=utf-8"
  std::string textEncodingName;  // the charset of the Content-Type, empty when none
  std::string body;         // the bytes as received
};

class WebPageLoader {
 public:
  using Completion = std::function<void(std::optional<WebPageResponse> response,
                                        std::optional<base::Error> error)>;
  virtual ~WebPageLoader() = default;
  // Starts fetching `url` and calls `completion` exactly once (unless
  // cancelled): with a response, or with an error when the page could not
  // be fetched.
  virtual void load(const std::string& url, Completion completion) = 0;
  // Stops the fetch in progress; its completion is not called.
  virtual void cancel() = 0;

  // From the next load() on, a body longer than `bytes` (or than the
  // loader's own cap, if less) fails with kWebViewErrorPageTooLarge as soon
  // as its length or its bytes say so, and is fetched no further.
  void limitBody(std::size_t bytes) { bodyLimit_ = bytes; }
  std::size_t bodyLimit() const { return bodyLimit_; }

 private:
  std::size_t bodyLimit_ = std::numeric_limits<std::size_t>::max();
};

// Makes a loader for each load; replaces the default one (an empty factory
// means no loader at all).
using WebPageLoaderFactory = std::function<std::unique_ptr<WebPageLoader>()>;
void setWebPageLoaderFactory(WebPageLoaderFactory factory);
// Null when no factory is installed.
std::unique_ptr<WebPageLoader> makeWebPageLoader();

}  // namespace platform::ui
