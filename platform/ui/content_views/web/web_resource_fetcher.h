// Fetches what a page needs besides itself: its stylesheets and pictures
// (and the sheets and pictures its stylesheets name, imports to
// web_stylesheet_imports.h's depth), each through a web page loader of its
// own, a few at a time, stylesheets first. Each goes into the page's
// resources as it arrives, so that the page can be laid out once its
// stylesheets are in and draw its pictures as they come. A resource that
// cannot be fetched or read is simply left out: the page shows without it,
// as are stylesheets past the page's budget of style text: each is fetched
// no further than what is left of it, and once one passes it no more are.
// Pictures are decoded on workers, a few at a time.
//
// Main thread only: fetch() is called and its events come on the main
// thread. Destroying the fetcher cancels what is in flight; no event comes
// after that.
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
  struct Events {
    // Once, when no stylesheet is left to come (at once for a page without).
    std::function<void()> stylesheetsIn;
    // A stylesheet that came after stylesheetsIn (one a stylesheet named).
    std::function<void(const std::string& url)> lateStylesheet;
    // Each stylesheet as it is added to the resources, read as text.
    std::function<void(const std::string& url, const std::string& css)> stylesheetAdded;
    // A picture decoded and added to the resources.
    std::function<void(const std::string& url)> pictureIn;
  };
  static constexpr std::size_t kConcurrentFetches = 4;
  static constexpr std::size_t kConcurrentDecodes = 2;
  // A page may name more pictures than are worth fetching.
  static constexpr std::size_t kMaximumResources = 256;
  // A picture of more pixels than a phone's screen has, give or take, is
  // left out (as a broken one is)...
  static constexpr long long kMaximumPicturePixels = 4LL * 1024 * 1024;
  // ...and so are those past what a page's pictures may take in all, once
  // decoded (four bytes a pixel). Every frame of an animated picture counts,
  // and the frames past either budget are left out.
  static constexpr long long kPagePicturePixels = 24LL * 1024 * 1024;

  ~WebResourceFetcher();
  const std::shared_ptr<WebPageResources>& resources() const { return resources_; }
  // Whether anything is still queued, coming or being decoded.
  bool isBusy() const { return !queue_.empty() || !inFlight_.empty() || decoding_ > 0 || !undecoded_.empty(); }
  void fetch(const std::vector<std::string>& stylesheetURLs, const std::vector<std::string>& imageURLs, Events events);

 private:
  enum class Kind { Stylesheet, Image };
  struct Pending {
    std::string url;
    Kind kind;
    int depth = 0;  // of a stylesheet: 1 for the page's own, 2 for those they import...
  };
  void enqueue(const std::string& url, Kind kind, int depth = 0);
  void startMore();
  void finishOne(std::size_t slot, Kind kind);
  void startDecoding();
  void tellIfStylesheetsIn();

  std::deque<Pending> queue_;
  std::set<std::string> seen_;
  std::map<std::size_t, std::unique_ptr<WebPageLoader>> inFlight_;
  std::size_t nextSlot_ = 0;
  std::size_t decoding_ = 0;
  // Pictures fetched, waiting for a decoder.
  struct Undecoded {
    std::string url;
    std::string body;
  };
  std::deque<Undecoded> undecoded_;
  std::size_t stylesheetsLeft_ = 0;
  bool stylesheetsTold_ = false;
  long long picturePixels_ = 0;  // of the pictures kept
  std::size_t stylesheetBytes_ = 0;  // of the sheets kept (web_page_styles.h's budget)
  std::shared_ptr<WebPageResources> resources_ = std::make_shared<WebPageResources>();
  Events events_;
};

}  // namespace platform::ui
