// Fetches what a page needs besides itself before it is laid out: its
// stylesheets and pictures (and the sheets and pictures its stylesheets
// name, imports to web_stylesheet_imports.h's depth), each
// through a web page loader of its own, a few at a time. A resource that
// cannot be fetched or read is simply left out: the page shows without it.
// Pictures are decoded on a worker.
//
// Main thread only: fetch() is called and its completion runs on the main
// thread. Destroying the fetcher cancels what is in flight; its completion
// is then never called.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/content_views/web/web_document_container.h"
#include "platform/ui/content_views/web/web_page_loader.h"

namespace platform::ui {

class WebResourceFetcher : public std::enable_shared_from_this<WebResourceFetcher> {
 public:
  using Completion = std::function<void(std::shared_ptr<const WebPageResources> resources)>;
  static constexpr std::size_t kConcurrentFetches = 4;
  // A page may name more pictures than are worth fetching before it shows.
  static constexpr std::size_t kMaximumResources = 256;
  // A picture of more pixels than a phone's screen has, give or take, is
  // left out (as a broken one is)...
  static constexpr long long kMaximumPicturePixels = 4LL * 1024 * 1024;
  // ...and so are those past what a page's pictures may take in all, once
  // decoded (four bytes a pixel).
  static constexpr long long kPagePicturePixels = 24LL * 1024 * 1024;

  ~WebResourceFetcher();
  void fetch(const std::vector<std::string>& stylesheetURLs, const std::vector<std::string>& imageURLs,
             Completion completion);

 private:
  enum class Kind { Stylesheet, Image };
  struct Pending {
    std::string url;
    Kind kind;
    int depth = 0;  // of a stylesheet: 1 for the page's own, 2 for those they import...
  };
  void enqueue(const std::string& url, Kind kind, int depth = 0);
  void startMore();
  void finishOne(std::size_t slot);
  void finishIfDone();

  std::deque<Pending> queue_;
  std::set<std::string> seen_;
  std::map<std::size_t, std::unique_ptr<WebPageLoader>> inFlight_;
  std::size_t nextSlot_ = 0;
  std::size_t decoding_ = 0;
  long long picturePixels_ = 0;  // of the pictures kept
  std::shared_ptr<WebPageResources> resources_ = std::make_shared<WebPageResources>();
  Completion completion_;
};

}  // namespace platform::ui
