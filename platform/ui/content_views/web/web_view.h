// A view that loads a web page and lays it out as a browser does: HTML and
// CSS through litehtml (headings, paragraphs, lists, tables, styles from
// <style> blocks, style attributes and linked stylesheets, pictures), text
// in the platform's fonts, Chinese included. A page comes from a URL
// (through the installed web page loader) or from an HTML string with a
// base address; its bytes are read in the charset its response or its
// <meta> names (web_page_charset.h). The page scrolls in the view.
// Scripts are not run; forms are drawn but never sent.
//
// A tap on a link loads its target in the view (http and https; the
// delegate is asked first), a link to a #fragment of the page scrolls to
// its anchor, tel:, sms: and mailto: go to the application's URL opener,
// and other schemes (local files, network shares) go nowhere. A web page's
// <base> naming anything but http or https is ignored.
//
// However large the page, the main loop keeps turning, and no page can
// crash, exhaust or stall the application: reading, planning and layout
// run in a page process of the page's own (web_page_process.h), asked from
// the view's own serial worker queue, and a large page is
// laid out in parts (web_page_plan.h): all parts are measured one after the
// other, and only those near the visible area keep their layout, which is
// handed to the main thread and drawn; a part that comes back into sight is
// laid out again. Layout begins once the page's stylesheets are in (or after
// a short wait for them); pictures are drawn as they arrive, the parts that
// show them laid out again. The load finishes once the first parts are laid
// out. Animated GIF and WebP pictures play where they are in sight while the
// view is in a window, each frame redrawing only the picture's rectangle
// (web_page_animations.h).
//
// The page process is ended at once on a new load and when the view goes,
// and at a deadline when it takes too long over a part; should it die or
// be ended so, the view keeps what it shows, shows kWebViewNotShownMessage
// where the rest would be, tells assistive technology, and the next page
// gets a fresh process. What the view keeps of each part laid out is what
// it draws (web_display_list.h) and where its text, links and anchors are.
//
// Main thread only.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "platform/graphics/geometry.h"
#include "platform/ui/content_views/web/web_page_loader.h"
#include "platform/ui/content_views/web/web_page_outline.h"
#include "platform/ui/views/view.h"

namespace platform::threads {
class DispatchQueue;
class Timer;
}

namespace platform::ui {

class ScrollView;
class WebView;
class WebPageProcess;
class WebPageCanvas;
class WebPagePart;
class WebResourceFetcher;
struct WebPageLayoutInputs;
struct WebPagePlan;
struct WebPageOutline;

inline constexpr const char* kWebViewErrorDomain = "WebViewErrorDomain";
enum WebViewErrorCode : int {
  kWebViewErrorNoLoader = 1,      // nothing installed to fetch pages
  kWebViewErrorBadURL = 2,        // not an http or https URL
  kWebViewErrorCancelled = 3,     // stopLoading or a new load replaced it
  kWebViewErrorPageTooLarge = 4,  // the page is beyond the loader's limit
};

// Shown, and told to assistive technology, where a page could not be shown
// (its page process died or took too long).
inline constexpr const char* kWebViewNotShownMessage = "页面其余内容未能显示";

enum class WebViewNavigationType { LinkClicked, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

// Optional; the defaults allow every load and ignore the events.
class WebViewDelegate {
 public:
  virtual ~WebViewDelegate() = default;
  virtual bool webViewShouldStartLoadWithRequest(WebView& /*webView*/, const std::string& /*url*/,
                                                 WebViewNavigationType /*type*/) {
    return true;
  }
  virtual void webViewDidStartLoad(WebView& /*webView*/) {}
  virtual void webViewDidFinishLoad(WebView& /*webView*/) {}
  virtual void webViewDidFailLoadWithError(WebView& /*webView*/, const base::Error& /*error*/) {}
};

class WebView : public View {
 public:
  WebView();
  ~WebView() override;
  void initWithFrame(const graphics::Rect& frame) override;
  // Starts, ahead of any web view, the page process the first page will
  // take, so that the first page shown after launch does not wait for a
  // process to start and warm up. The application calls it once it has
  // launched; a page process that holds no page is kept from then on.
  // Main thread.
  static void preparePageProcess();

  // Not owned.
  WebViewDelegate* delegate() const { return delegate_.lock().get(); }
  void setDelegate(std::weak_ptr<WebViewDelegate> delegate) { delegate_ = std::move(delegate); }
  // Replaces the installed loader for this view's pages (tests, special
  // cases); stylesheets and pictures still come through the installed one.
  void setLoader(std::unique_ptr<WebPageLoader> loader);

  // Fetches `url` (http or https). A load in progress is cancelled first.
  void loadRequest(const std::string& url);
  // Shows `html` (UTF-8, or the charset its <meta> names) as if loaded
  // from `baseURL`: relative addresses resolve against it.
  void loadHTMLString(const std::string& html, const std::string& baseURL);
  void reload();
  void stopLoading();
  bool isLoading() const { return loading_; }
  // Whether stylesheets or pictures of the page are still coming (the load
  // finishes before its pictures are in).
  bool isLoadingResources() const;

  // The last page: its URL, HTTP status (0 for HTML strings), title, the
  // charset it was read in, and its text (made when first asked for).
  const std::string& url() const { return url_; }
  int statusCode() const { return statusCode_; }
  const std::string& pageTitle() const { return title_; }
  const std::string& pageCharset() const { return charset_; }
  const std::string& pageText() const;

  const std::shared_ptr<ScrollView>& scrollView() const { return scroll_; }
  // Whether parts of the page are still waiting to be measured.
  bool isLayingOutText() const;
  // Whether the page's process failed it (died or took too long): what was
  // shown stays, the rest shows kWebViewNotShownMessage.
  bool isCutShort() const;
  // The text of the laid-out parts that meet the visible area.
  std::string textInSight() const;
  // Scrolls to the anchor named `fragment` (an id, or an <a name>); when
  // its part is not measured yet, once that part is laid out, shown where
  // the parts above it are estimated to end, and the view moves with it as
  // they are measured. An empty fragment, or "top" when no anchor has that
  // name, scrolls to the top. False when the page has no such anchor.
  bool scrollToFragment(const std::string& fragment);
  // Follows the link at `point` (in the view's coordinates) as a tap does;
  // false when there is none.
  bool followLinkAt(graphics::Point point);

  // The page's headings, paragraphs, links, lists and tables
  // (web_page_outline.h), for readers; null before a page is shown. It
  // stays valid while held, also once another page replaces it.
  std::shared_ptr<const WebPageOutline> pageOutline() const;
  // Where node `index` of the current outline lies, in the view's
  // coordinates (scrolled out of sight too); none while the part it is in
  // is not laid out.
  std::optional<graphics::Rect> outlineNodeFrame(std::size_t index) const;
  // The lines node `index` is shown in (each one's first character in its
  // text and its box, in the view's coordinates), as its part lays it out;
  // none while that part is not laid out.
  std::vector<WebOutlineLine> outlineNodeLines(std::size_t index) const;
  // Where characters [start, end) of node `index`'s text (code points) are
  // drawn, each in its own box, in the view's coordinates (WebPagePart::
  // outlineTextBox); none while its part is not laid out.
  std::optional<graphics::Rect> outlineTextBox(std::size_t index, std::size_t start, std::size_t end) const;
  // The character of node `index`'s text drawn at `point` (the view's
  // coordinates); none when none of it is there or its part is not laid out.
  std::optional<std::size_t> outlineTextOffsetAt(std::size_t index, graphics::Point point) const;
  // Scrolls the page so that node `index` shows, unless it already does;
  // when its part is not laid out yet, to that part, then to the node once
  // it is.
  void scrollToOutlineNode(std::size_t index);
  // Follows the link node `index` stands for, as a tap on it does; false
  // when it is no link.
  bool followOutlineLink(std::size_t index);
  // The outline node a link within the page last led to (the node at its
  // anchor; the first node for the top of the page), once. Following such
  // a link posts a layout change with this view, for assistive technology
  // to move its reader there.
  std::optional<std::size_t> takeLinkedOutlineNode();

  void layoutSubviews() override;
  void didMoveToWindow() override;

 private:
  friend class WebPageCanvas;
  struct PartSlot;
  struct FragmentPreview;
  struct Page;
  // Where an outline node is placed in the part it begins in, borrowed
  // from that part (kept while the part is).
  struct OutlinePlaced {
    const WebPagePart* part;
    const WebOutlinePlace* place;
    double top;  // the part's, in the content
  };
  std::optional<OutlinePlaced> outlinePlaceOf(std::size_t index) const;

  void startLoad(const std::string& url, WebViewNavigationType type);
  void beginShowing(std::string bytes, std::string charset, std::string baseURL, std::function<void()> finished);
  // `planWhole` starts planning the whole page, whose plan then comes to
  // adoptPlan.
  void adoptProvisionalPlan(std::shared_ptr<WebPageProcess> process, std::shared_ptr<const WebPagePlan> plan,
                            std::string text, std::function<void()> planWhole);
  // Once a large page's first screen is drawn, from its beginning's plan.
  void startPlanningWhole();
  void adoptPlan(std::uint64_t generation, std::shared_ptr<WebPageProcess> process, std::uint32_t planId,
                 std::shared_ptr<const WebPagePlan> plan, std::string charset, std::string text);
  // The page process could not plan the page: only the message shows.
  void planFailed(std::uint64_t generation);
  // The page process died or overran: the rest of the page is not shown.
  void cutShort();
  std::vector<double> notShownRuns(const graphics::Rect& visible) const;
  void beginLayout();
  void pictureArrived(const std::string& url);
  void relayOutPart(std::size_t index);
  void layOutPart(std::size_t index, std::function<void(WebView&, std::shared_ptr<WebPagePart>)> adopt);
  void adoptRelaidPart(std::size_t index, std::shared_ptr<WebPagePart> part);
  void adoptedPart(std::size_t index);
  void startLayout();
  void measureNextParts(std::uint64_t layoutGeneration);
  void adoptMeasured(std::uint64_t layoutGeneration, std::size_t first, std::vector<int> heights,
                     std::vector<std::shared_ptr<WebPagePart>> kept, int widest, bool failed,
                     std::vector<std::size_t> layOutAgain);
  void fitContentSize(double height, int partWidth);
  void placeParts();
  void requestPart(std::size_t index);
  void releasePart(std::shared_ptr<WebPagePart> part);
  void releasePage(bool giveMemory);
  void giveMemoryBack();
  void settlePendingFragment();
  void settlePendingOutlineNode();
  void leadReaderToFragment(const std::string& fragment);
  void previewFragmentPart(std::size_t index);
  void showFragmentPreview(std::shared_ptr<WebPagePart> part);
  void dropFragmentPreview();
  // The fragment's preview (or `preview`) when it meets `visible`.
  const FragmentPreview* shownPreview(const graphics::Rect& visible, const FragmentPreview* preview = nullptr) const;
  // Draws what of the page meets `area` of the canvas, which shows `visible`.
  void drawParts(graphics::Context& context, const graphics::Rect& visible, const graphics::Rect& area);
  // Wakes for the next frame change of an animated picture in sight, or
  // sleeps while none is due or the view is out of its window.
  void scheduleAnimationTick();
  void animationTick();
  void openLink(const std::string& url);
  void fail(const base::Error& error);
  graphics::Rect visibleRect() const;

  std::weak_ptr<WebViewDelegate> delegate_;
  std::unique_ptr<WebPageLoader> loader_;
  bool ownLoader_ = false;
  bool loading_ = false;
  std::string url_;
  int statusCode_ = 0;
  std::string title_;
  std::string charset_;
  mutable std::optional<std::string> text_;
  std::optional<std::string> lastHTML_;
  std::shared_ptr<ScrollView> scroll_;
  std::shared_ptr<WebPageCanvas> canvas_;
  std::shared_ptr<threads::DispatchQueue> worker_;
  std::unique_ptr<Page> page_;
  // The process of the page read last (page_'s, or the one being read).
  std::shared_ptr<WebPageProcess> process_;
  std::shared_ptr<WebResourceFetcher> fetcher_;
  // Repeats only in name: each tick sets when it fires next.
  std::shared_ptr<threads::Timer> animationTimer_;
  std::function<void()> finished_;
  std::optional<std::string> pendingFragment_;
  // A fragment asked for while the page was planned from its beginning
  // only: looked for once the whole page is planned.
  std::optional<std::string> provisionalFragment_;
  // Advanced by every page shown: work posted for an older one is dropped.
  std::uint64_t pageGeneration_ = 0;
  // Advanced by every page and every change of width.
  std::uint64_t layoutGeneration_ = 0;
  // The two generations as the worker sees them: a job for a page that is
  // gone, or for a layout at another width, is dropped before it starts.
  struct Current {
    std::atomic<std::uint64_t> page{0};
    std::atomic<std::uint64_t> layout{0};
  };
  std::shared_ptr<Current> current_ = std::make_shared<Current>();
};

}  // namespace platform::ui
