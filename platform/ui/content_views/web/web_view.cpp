#include "platform/ui/content_views/web/web_view.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <utility>
#include <chrono>
#include <set>
#include <utility>

#include "platform/base/strings.h"
#include "platform/graphics/context.h"
#include "platform/graphics/text.h"
#include "platform/base/url.h"
#include "platform/threads/dispatch_queue.h"
#include "platform/threads/timer.h"
#include "platform/ui/content_views/scroll_view.h"
#include "platform/ui/content_views/web/web_page_anchors.h"
#include "platform/ui/content_views/web/web_page_animations.h"
#include "platform/ui/content_views/web/web_page_canvas.h"
#include "platform/ui/content_views/web/web_page_part.h"
#include "platform/ui/content_views/web/web_page_plan.h"
#include "platform/ui/content_views/web/web_page_process_client.h"
#include "platform/ui/content_views/web/web_resource_fetcher.h"
#include "platform/ui/views/accessibility.h"
#include "platform/ui/views/application.h"

namespace platform::ui {

namespace {

using SteadyClock = std::chrono::steady_clock;

// How long one job of the worker measures parts before it hands what it
// has to the main thread.
constexpr auto kMeasureSlice = std::chrono::milliseconds(40);
// How long the first job may measure parts before it hands over what it has
// of the first screen, when that is slow to fill.
constexpr auto kFirstScreenPatience = std::chrono::seconds(2);
// How long a page waits for its stylesheets before it is laid out without
// those still missing (they are applied when they come).
constexpr double kStylesheetWaitSeconds = 2.0;
// How long the whole page's plan waits for a large page's first screen,
// handed over, to be drawn (a view out of sight may never draw it).
constexpr double kFirstScreenDrawnWaitSeconds = 0.5;
// At most so many parts keep their layout at once, however many are in
// sight: a page of blocks that collapse to nothing has hundreds of parts
// on a screen. Parts smaller than their budget count for their share
// (webPagePartWeight), so that a screen of lines of many small elements,
// a part each, is all drawn.
constexpr double kMaximumLiveParts = 12;
// The animation timer's period, never reached: each tick sets the next.
constexpr double kAnimationTimerPeriod = 3600;
// The band the not-shown message takes below what a page shows.
constexpr double kNotShownHeight = 56;
constexpr double kNotShownInset = 16;
constexpr double kNotShownFontSize = 15;

// The scroll view of the page: tells the web view whenever it scrolls, so
// that the canvas follows and the parts coming into sight are laid out.
class WebPageScrollView : public ScrollView {
 public:
  std::function<void()> onScroll;
  void setContentOffset(graphics::Point offset) override {
    ScrollView::setContentOffset(offset);
    if (onScroll) onScroll();
  }
  using ScrollView::setContentOffset;
};

std::string withoutFragment(const std::string& url) { return url.substr(0, url.find('#')); }

// The schemes a page may hand to the rest of the phone, as a phone's web
// view does: a call, a message, a mail. Local files, network shares and
// other applications stay out of a page's reach.
bool isHandedOnByPages(const std::string& scheme) { return scheme == "tel" || scheme == "sms" || scheme == "mailto"; }

}  // namespace

struct WebView::PartSlot {
  bool requested = false;
  bool relayingOut = false;
  double top = 0;
  double height = 0;
  std::shared_ptr<WebPagePart> part;
};

struct WebView::FragmentPreview {
  std::size_t index = 0;
  std::shared_ptr<WebPagePart> part;  // null while it is laid out
  double top = 0;
};

struct WebView::Page {
  ~Page() {
    if (stylesheetWait) stylesheetWait->invalidate();
    if (planWholeWait) planWholeWait->invalidate();
  }
  std::shared_ptr<const WebPagePlan> plan;
  // Filled as stylesheets and pictures arrive.
  std::shared_ptr<const WebPageResources> resources;
  std::shared_ptr<threads::Timer> stylesheetWait;
  std::shared_ptr<const WebPageLayoutInputs> inputs;  // once layout has begun
  // Parts laid out, or being laid out, before a picture in them arrived.
  std::set<std::size_t> stale;
  std::vector<PartSlot> parts;
  std::size_t measured = 0;
  int width = 0;
  // How far the widest part laid out reaches: the page scrolls sideways
  // to it.
  int contentWidth = 0;
  graphics::Size viewport;
  // A fragment waiting for its part, and that part.
  std::optional<std::pair<std::string, std::size_t>> fragment;
  // The part of a fragment below the parts measured so far, laid out ahead
  // of them and shown where they are estimated to end, until they are
  // measured.
  std::optional<FragmentPreview> preview;
  // An outline node a reader moved to, shown once its part is laid out.
  std::optional<std::size_t> outlineNode;
  // Where an in-page link led, for the reader to be moved there.
  std::optional<std::size_t> readerNode;
  WebPageAnimations animations;
  // Planned from the page's beginning only, until the whole is planned.
  bool provisional = false;
  // Starts planning the whole page, once the first screen is drawn (or
  // after a short wait for that).
  std::function<void()> planWhole;
  std::shared_ptr<threads::Timer> planWholeWait;
  // The first parts laid out from that plan, which are the whole page's
  // too, and the width they were laid out at: its layout begins after them.
  std::vector<PartSlot> carried;
  int carriedWidth = 0;
  // Where it is laid out, and its plan's name there.
  std::shared_ptr<WebPageProcess> process;
  std::uint32_t planId = 0;
  // Its process failed it: the rest shows the not-shown message.
  bool cutShort = false;
  // Parts its process no longer lays out are in sight (told to assistive
  // technology as they come into sight).
  bool notShownInSight = false;
  // Another page is being read: its process was ended on purpose.
  bool leaving = false;
};

WebView::WebView() = default;

WebView::~WebView() {
  if (animationTimer_) animationTimer_->invalidate();
  // What the worker still has queued for this view is dropped.
  current_->page = ++pageGeneration_;
  current_->layout = ++layoutGeneration_;
  if (loader_ && loading_) loader_->cancel();
  // Back: the page's process goes at once.
  if (process_) process_->end();
  if (page_) {
    for (auto& slot : page_->parts) releasePart(std::move(slot.part));
    if (page_->preview) releasePart(std::move(page_->preview->part));
    // The page's parsed styles go with it, on the worker too.
    worker_->async([inputs = std::move(page_->inputs)] {});
    giveMemoryBack();
  }
}

// A page's layouts are many small blocks freed on the worker, whose heap
// keeps them otherwise: a page left gives its memory back to the system,
// so that every visit costs what the first did.
void WebView::giveMemoryBack() {
#if defined(__GLIBC__)
  worker_->async([] { ::malloc_trim(0); });
#endif
}

void WebView::preparePageProcess() { WebPageProcess::prepareSpare(); }

void WebView::initWithFrame(const graphics::Rect& frame) {
  View::initWithFrame(frame);
  setBackgroundColor(graphics::kWhiteColor);
  worker_ = threads::DispatchQueue::createSerial("WebView layout");
  // Its first page's process starts now, while the page is fetched, unless
  // one is ready.
  WebPageProcess::prepareSpare();
  auto scroll = View::create<WebPageScrollView>(bounds());
  std::weak_ptr<View> weak = sharedView();
  scroll->onScroll = [weak] {
    if (auto self = std::static_pointer_cast<WebView>(weak.lock())) self->placeParts();
  };
  scroll_ = scroll;
  scroll_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  scroll_->setAlwaysBounceVertical(true);
  addSubview(scroll_);
  canvas_ = View::create<WebPageCanvas>(bounds());
  canvas_->setWebView(std::static_pointer_cast<WebView>(sharedView()));
  scroll_->addSubview(canvas_);
}

void WebView::setLoader(std::unique_ptr<WebPageLoader> loader) {
  if (loader_ && loading_) loader_->cancel();
  loading_ = false;
  loader_ = std::move(loader);
  ownLoader_ = loader_ != nullptr;
}

void WebView::loadRequest(const std::string& url) { startLoad(url, WebViewNavigationType::Other); }

void WebView::reload() {
  if (lastHTML_) {
    loadHTMLString(*lastHTML_, url_);
    return;
  }
  if (!url_.empty()) startLoad(url_, WebViewNavigationType::Reload);
}

void WebView::stopLoading() {
  if (!loading_) return;
  if (loader_) loader_->cancel();
  loading_ = false;
  finished_ = nullptr;
  fetcher_.reset();
  // A page still being read is dropped when it comes back.
  current_->page = ++pageGeneration_;
}

void WebView::startLoad(const std::string& url, WebViewNavigationType type) {
  assertMainThread();
  auto self = sharedView();
  if (auto d = delegate_.lock()) {
    if (!d->webViewShouldStartLoadWithRequest(*this, url, type)) return;
  }
  stopLoading();
  url_ = url;
  lastHTML_.reset();
  const std::string lower = base::asciiToLower(url);
  if (lower.rfind("http://", 0) != 0 && lower.rfind("https://", 0) != 0) {
    fail(base::Error(kWebViewErrorDomain, kWebViewErrorBadURL, "unsupported URL: " + url));
    return;
  }
  if (!ownLoader_) loader_ = makeWebPageLoader();
  if (!loader_) {
    fail(base::Error(kWebViewErrorDomain, kWebViewErrorNoLoader, "no web page loader is installed"));
    return;
  }
  loading_ = true;
  if (auto d = delegate_.lock()) d->webViewDidStartLoad(*this);
  std::weak_ptr<View> weak = sharedView();
  loader_->load(url, [weak](std::optional<WebPageResponse> response, std::optional<base::Error> error) {
    auto view = std::static_pointer_cast<WebView>(weak.lock());
    if (!view || !view->loading_) return;
    if (!response) {
      view->fail(error.value_or(base::Error(kWebViewErrorDomain, kWebViewErrorNoLoader, "no response")));
      return;
    }
    if (!response->url.empty()) view->url_ = response->url;
    view->statusCode_ = response->statusCode;
    std::weak_ptr<View> weakView = view;
    view->beginShowing(std::move(response->body), response->textEncodingName, view->url_, [weakView] {
      auto shown = std::static_pointer_cast<WebView>(weakView.lock());
      if (!shown) return;
      shown->loading_ = false;
      if (auto d = shown->delegate_.lock()) d->webViewDidFinishLoad(*shown);
    });
  });
}

void WebView::loadHTMLString(const std::string& html, const std::string& baseURL) {
  assertMainThread();
  auto self = sharedView();
  if (auto d = delegate_.lock()) {
    if (!d->webViewShouldStartLoadWithRequest(*this, baseURL, WebViewNavigationType::Other)) return;
  }
  stopLoading();
  url_ = baseURL;
  statusCode_ = 0;
  lastHTML_ = html;
  if (auto d = delegate_.lock()) d->webViewDidStartLoad(*this);
  loading_ = true;
  std::weak_ptr<View> weak = sharedView();
  beginShowing(html, "", baseURL, [weak] {
    auto shown = std::static_pointer_cast<WebView>(weak.lock());
    if (!shown) return;
    shown->loading_ = false;
    if (auto d = shown->delegate_.lock()) d->webViewDidFinishLoad(*shown);
  });
}

// Reading and planning happen in the page's own process, asked from the
// worker; the plan comes back to the main thread, which fetches what the
// page needs and starts its layout.
void WebView::beginShowing(std::string bytes, std::string charset, std::string baseURL,
                           std::function<void()> finished) {
  const std::uint64_t generation = ++pageGeneration_;
  current_->page = generation;
  finished_ = std::move(finished);
  // A new load never waits behind the last page's work: its process goes,
  // what it showed stays until the new page replaces it.
  if (page_) page_->leaving = true;
  if (process_) process_->end();
  process_ = WebPageProcess::start();
  std::weak_ptr<View> weak = sharedView();
  worker_->async([weak, current = current_, generation, process = process_, bytes = std::move(bytes),
                  charset = std::move(charset), baseURL = std::move(baseURL),
                  screenHeight = bounds().size.height]() mutable {
    if (current->page != generation) return;
    auto failed = [weak, generation] {
      threads::DispatchQueue::main()->async([weak, generation] {
        if (auto self = std::static_pointer_cast<WebView>(weak.lock())) self->planFailed(generation);
      });
    };
    // A large page's first screen is laid out from a plan of its
    // beginning, read and planned alone; the whole page, which takes the
    // parser far longer, is read and planned once that screen is drawn,
    // while the process lays out more of the beginning.
    if (const std::size_t early = webPageBeginningBytes(bytes.size(), screenHeight); early > 0) {
      auto beginning = process->plan(1, bytes.substr(0, early), charset, baseURL, early);
      if (!beginning) {
        failed();
        return;
      }
      if (beginning->plan) {
        auto planWhole = [weak, current, generation, process, failed,
                          bytes = std::make_shared<std::string>(std::move(bytes)), charset = std::move(charset),
                          baseURL] {
          threads::DispatchQueue::global()->async([weak, current, generation, process, failed, bytes, charset,
                                                   baseURL] {
            if (current->page != generation) return;
            auto whole = process->plan(2, *bytes, charset, baseURL, 0);
            bytes->clear();
            bytes->shrink_to_fit();
            if (current->page != generation) return;
            if (!whole) {
              failed();
              return;
            }
            threads::DispatchQueue::main()->async([weak, generation, process, whole = std::move(*whole)]() mutable {
              if (auto self = std::static_pointer_cast<WebView>(weak.lock())) {
                self->adoptPlan(generation, process, 2, whole.plan, std::move(whole.charset), std::move(whole.text));
              }
            });
          });
        };
        threads::DispatchQueue::main()->async([weak, generation, process, beginning = std::move(*beginning),
                                               planWhole = std::move(planWhole)]() mutable {
          auto self = std::static_pointer_cast<WebView>(weak.lock());
          if (self && generation == self->pageGeneration_) {
            self->adoptProvisionalPlan(process, beginning.plan, std::move(beginning.text), planWhole);
          }
        });
        return;
      }
    }
    auto planned = process->plan(1, bytes, charset, baseURL, 0);
    bytes = std::string();
    if (current->page != generation) return;
    if (!planned || !planned->plan) {
      failed();
      return;
    }
    threads::DispatchQueue::main()->async([weak, generation, process, planned = std::move(*planned)]() mutable {
      if (auto self = std::static_pointer_cast<WebView>(weak.lock())) {
        self->adoptPlan(generation, process, 1, planned.plan, std::move(planned.charset), std::move(planned.text));
      }
    });
  });
}

// The page shown goes: its parts, its preview, and its parsed styles (on
// the worker, where they are used).
void WebView::releasePage(bool giveMemory) {
  if (!page_) return;
  for (auto& slot : page_->parts) releasePart(std::move(slot.part));
  dropFragmentPreview();
  worker_->async([inputs = std::move(page_->inputs)] {});
  if (giveMemory) giveMemoryBack();
}

void WebView::planFailed(std::uint64_t generation) {
  if (generation != pageGeneration_) return;
  releasePage(true);
  current_->layout = ++layoutGeneration_;
  auto plan = std::make_shared<WebPagePlan>();
  plan->baseURL = url_;
  plan->parts.emplace_back();
  page_ = std::make_unique<Page>();
  page_->plan = plan;
  page_->resources = std::make_shared<WebPageResources>();
  page_->process = process_;
  fetcher_.reset();
  title_.clear();
  text_ = std::string();
  scroll_->setContentSize(bounds().size);
  scroll_->setContentOffset({0, 0});
  cutShort();
}

// What the page's process shows no more (it died or overran) shows the
// message in its place; what it showed stays.
void WebView::cutShort() {
  if (!page_ || page_->cutShort || page_->leaving) return;
  page_->cutShort = true;
  for (auto& slot : page_->parts) {
    slot.requested = false;
    slot.relayingOut = false;
  }
  page_->stale.clear();
  if (page_->process) page_->process->end();
  const std::size_t measured = page_->measured;
  const double bottom = measured == 0 ? 0 : page_->parts[measured - 1].top + page_->parts[measured - 1].height;
  fitContentSize(bottom + kNotShownHeight, 0);
  canvas_->setNeedsDisplay();
  // Told as said, and the page's layout as changed (without the view: what
  // is posted is kept, and the view with it, its process too).
  accessibilityPostNotification(AccessibilityNotification::Announcement,
                                base::Value(std::string(kWebViewNotShownMessage)));
  accessibilityPostNotification(AccessibilityNotification::LayoutChanged);
  page_->notShownInSight = !notShownRuns(visibleRect()).empty();
  WebPageProcess::prepareSpare();
  if (finished_) {
    auto finished = std::move(finished_);
    finished_ = nullptr;
    finished();
  }
}

bool WebView::isCutShort() const { return page_ && page_->cutShort; }

// A page's beginning shows while the whole is planned; only a page that
// links no stylesheet there (its first screen would wait for them) and is
// not opened at a fragment.
void WebView::adoptProvisionalPlan(std::shared_ptr<WebPageProcess> process, std::shared_ptr<const WebPagePlan> plan,
                                   std::string text, std::function<void()> planWhole) {
  const auto parsed = base::Url::parse(url_);
  if (!plan->stylesheetURLs.empty() || (parsed && !parsed->fragment().empty())) {
    planWhole();
    return;
  }
  releasePage(true);
  current_->layout = ++layoutGeneration_;
  page_ = std::make_unique<Page>();
  page_->plan = plan;
  page_->provisional = true;
  page_->planWhole = std::move(planWhole);
  page_->resources = std::make_shared<WebPageResources>();
  page_->process = std::move(process);
  page_->planId = 1;
  provisionalFragment_.reset();
  title_ = plan->title;
  text_ = std::move(text);
  scroll_->setContentSize(bounds().size);
  scroll_->setContentOffset({0, 0});
  canvas_->setNeedsDisplay();
  beginLayout();
}

void WebView::adoptPlan(std::uint64_t generation, std::shared_ptr<WebPageProcess> process, std::uint32_t planId,
                        std::shared_ptr<const WebPagePlan> plan, std::string charset, std::string text) {
  if (generation != pageGeneration_) return;
  // The plan of the beginning is done with in the process.
  if (planId > 1) process->dropPlan(1);
  // The parts laid out from the page's beginning that are the whole
  // page's stay; the work under way for that plan is dropped.
  std::vector<PartSlot> carried;
  int carriedWidth = 0;
  if (page_ && page_->provisional) {
    const std::size_t shared = sharedLeadingParts(*page_->plan, *plan, page_->measured);
    for (std::size_t i = 0; i < shared; ++i) {
      PartSlot& slot = page_->parts[i];
      carried.push_back({false, false, slot.top, slot.height, std::move(slot.part)});
    }
    carriedWidth = page_->width;
  }
  releasePage(carried.empty());
  current_->layout = ++layoutGeneration_;
  page_ = std::make_unique<Page>();
  page_->plan = plan;
  page_->carried = std::move(carried);
  page_->carriedWidth = carriedWidth;
  page_->process = std::move(process);
  page_->planId = planId;
  title_ = plan->title;
  charset_ = std::move(charset);
  text_ = std::move(text);
  if (page_->carried.empty()) {
    scroll_->setContentSize(bounds().size);
    scroll_->setContentOffset({0, 0});
  }
  canvas_->setNeedsDisplay();
  std::string fragment;
  if (auto parsed = base::Url::parse(url_)) fragment = base::percentUnescape(parsed->fragment()).value_or("");
  if (!fragment.empty()) scrollToFragment(fragment);
  if (auto asked = std::exchange(provisionalFragment_, std::nullopt)) scrollToFragment(*asked);

  // The page is laid out once its stylesheets are in, or after a short
  // wait for them; pictures are drawn as they arrive.
  auto fetcher = std::make_shared<WebResourceFetcher>();
  fetcher_ = fetcher;
  page_->resources = fetcher->resources();
  std::weak_ptr<View> weak = sharedView();
  auto current = [weak, generation]() -> std::shared_ptr<WebView> {
    auto self = std::static_pointer_cast<WebView>(weak.lock());
    return self && generation == self->pageGeneration_ && self->page_ ? self : nullptr;
  };
  page_->stylesheetWait = threads::Timer::scheduled(kStylesheetWaitSeconds, false, [current](threads::Timer&) {
    if (auto self = current()) self->beginLayout();
  });
  WebResourceFetcher::Events events;
  events.stylesheetsIn = [current] {
    if (auto self = current()) self->beginLayout();
  };
  // The page's process lays the page out with what the application fetched.
  events.stylesheetAdded = [current](const std::string& url, const std::string& css) {
    if (auto self = current()) self->page_->process->addStylesheet(url, css);
  };
  events.lateStylesheet = [current](const std::string&) {
    if (auto self = current(); self && self->page_->inputs) self->startLayout();
  };
  events.pictureIn = [current](const std::string& url) {
    auto self = current();
    if (!self) return;
    self->page_->process->addPicture(url, self->page_->resources->image(url));
    self->pictureArrived(url);
  };
  fetcher->fetch(plan->stylesheetURLs, plan->imageURLs, std::move(events));
}

void WebView::beginLayout() {
  if (!page_ || page_->inputs) return;
  if (page_->stylesheetWait) page_->stylesheetWait->invalidate();
  auto inputs = std::make_shared<WebPageLayoutInputs>();
  inputs->plan = page_->plan;
  inputs->resources = page_->resources;
  inputs->widths = std::make_shared<WebTextWidths>();
  page_->inputs = std::move(inputs);
  startLayout();
}

// A picture drawn in a box of its own size changes the layout of the parts
// that show it; a background or a picture in a sized box only needs drawing.
void WebView::pictureArrived(const std::string& url) {
  canvas_->setNeedsDisplay();
  page_->animations.add(page_->resources->image(url));
  if (!page_->inputs) return;
  auto it = page_->plan->imageParts.find(url);
  if (it == page_->plan->imageParts.end()) return;
  for (std::size_t index : it->second) relayOutPart(index);
}

void WebView::relayOutPart(std::size_t index) {
  if (page_->cutShort) return;
  PartSlot& slot = page_->parts[index];
  if (index >= page_->measured || slot.requested || slot.relayingOut) {
    // Done once its layout under way comes back.
    page_->stale.insert(index);
    return;
  }
  slot.relayingOut = true;
  layOutPart(index, [index](WebView& self, std::shared_ptr<WebPagePart> part) {
    self.adoptRelaidPart(index, std::move(part));
  });
}

// Lays part `index` out on the worker and hands it to `adopt` on the main
// thread, unless the page has gone or is laid out anew meanwhile.
void WebView::layOutPart(std::size_t index, std::function<void(WebView&, std::shared_ptr<WebPagePart>)> adopt) {
  std::weak_ptr<View> weak = sharedView();
  worker_->async([weak, current = current_, generation = layoutGeneration_, index, inputs = page_->inputs,
                  process = page_->process, planId = page_->planId, width = page_->width,
                  viewport = page_->viewport, adopt = std::move(adopt)] {
    if (current->layout != generation) return;
    std::shared_ptr<WebPagePart> part = process->layOut(planId, index, width, viewport, true, inputs->plan->baseURL,
                                                        inputs->resources, inputs->widths);
    threads::DispatchQueue::main()->async([weak, generation, part, adopt]() mutable {
      auto self = std::static_pointer_cast<WebView>(weak.lock());
      if (!self) return;
      if (generation != self->layoutGeneration_ || !self->page_) {
        self->releasePart(std::move(part));
        return;
      }
      if (!part) {
        self->cutShort();
        return;
      }
      adopt(*self, std::move(part));
    });
  });
}

// A part laid out again takes its new height; the parts under it move.
void WebView::adoptRelaidPart(std::size_t index, std::shared_ptr<WebPagePart> part) {
  auto& parts = page_->parts;
  PartSlot& slot = parts[index];
  slot.relayingOut = false;
  const double change = part->height() - slot.height;
  slot.height = part->height();
  for (std::size_t j = index + 1; j < page_->measured; ++j) parts[j].top += change;
  const int partWidth = part->width();
  releasePart(std::move(slot.part));
  slot.part = std::move(part);
  const double bottom = parts[page_->measured - 1].top + parts[page_->measured - 1].height;
  fitContentSize(bottom, partWidth);
  canvas_->setNeedsDisplay();
  placeParts();
  adoptedPart(index);
  settlePendingFragment();
}

// A part that came back from the worker after a picture it shows arrived
// is laid out again.
void WebView::adoptedPart(std::size_t index) {
  if (page_->stale.erase(index) > 0) relayOutPart(index);
}

void WebView::startLayout() {
  if (!page_ || !page_->inputs) return;
  const std::uint64_t generation = ++layoutGeneration_;
  current_->layout = generation;
  for (auto& slot : page_->parts) releasePart(std::move(slot.part));
  page_->parts.assign(page_->plan->parts.size(), PartSlot{});
  page_->stale.clear();
  page_->measured = 0;
  page_->contentWidth = 0;
  dropFragmentPreview();
  canvas_->setNeedsDisplay();
  page_->width = std::max(1, static_cast<int>(bounds().size.width));
  page_->viewport = bounds().size;
  if (!page_->carried.empty()) {
    std::vector<PartSlot> carried = std::move(page_->carried);
    page_->carried.clear();
    if (page_->carriedWidth == page_->width && carried.size() < page_->parts.size()) {
      int widest = 0;
      for (std::size_t i = 0; i < carried.size(); ++i) {
        if (carried[i].part) widest = std::max(widest, carried[i].part->width());
        page_->parts[i] = std::move(carried[i]);
      }
      page_->measured = carried.size();
      const PartSlot& last = page_->parts[page_->measured - 1];
      fitContentSize(last.top + last.height, widest);
      placeParts();
    } else {
      for (auto& slot : carried) releasePart(std::move(slot.part));
    }
  }
  measureNextParts(generation);
}

// Measures the next parts on the worker for a slice of time. The parts
// that reach into the first screens keep their layout; the others are
// measured only, and laid out again when they come into sight.
void WebView::measureNextParts(std::uint64_t layoutGeneration) {
  const std::size_t first = page_->measured;
  const double top = first == 0 ? 0 : page_->parts[first - 1].top + page_->parts[first - 1].height;
  const graphics::Rect visible = visibleRect();
  const double keepBelow = visible.origin.y + 2 * std::max(visible.size.height, 1.0);
  const double firstScreen = visible.origin.y + visible.size.height;
  std::weak_ptr<View> weak = sharedView();
  worker_->async([weak, current = current_, layoutGeneration, first, top, keepBelow, firstScreen,
                  inputs = page_->inputs, process = page_->process, planId = page_->planId, width = page_->width,
                  viewport = page_->viewport] {
    const auto start = SteadyClock::now();
    std::vector<int> heights;
    std::vector<std::shared_ptr<WebPagePart>> kept;
    double keptWeight = 0;
    int widest = 0;
    double bottom = top;
    bool failed = false;
    const std::size_t parts = inputs->plan->parts.size();
    for (std::size_t i = first; i < parts; ++i) {
      // The page was left or laid out anew: its parts are no longer wanted.
      if (current->layout != layoutGeneration) return;
      const bool keep = bottom < keepBelow && keptWeight < kMaximumLiveParts;
      std::shared_ptr<WebPagePart> part = process->layOut(planId, i, width, viewport, keep, inputs->plan->baseURL,
                                                          inputs->resources, inputs->widths);
      if (!part) {
        failed = true;
        break;
      }
      heights.push_back(part->height());
      widest = std::max(widest, part->width());
      if (keep) keptWeight += webPagePartWeight(inputs->plan->parts[i]);
      kept.push_back(keep ? std::move(part) : nullptr);
      bottom += heights.back();
      // The first screen goes over as soon as it is there, and whole: shown
      // a part at a time, a page of long lines would fill it line by line.
      if (first == 0 && bottom >= firstScreen) break;
      const auto spent = SteadyClock::now() - start;
      if (spent > (first == 0 ? kFirstScreenPatience : kMeasureSlice)) break;
    }
    // Once every part is measured, a table cut into parts has its columns'
    // widths: the parts laid out before one widened a column are named.
    std::vector<std::size_t> layOutAgain;
    if (!failed && first + heights.size() == parts) layOutAgain = process->partsToLayOutAgain(planId, parts);
    threads::DispatchQueue::main()->async([weak, layoutGeneration, first, heights, kept, widest, failed,
                                           layOutAgain]() mutable {
      auto self = std::static_pointer_cast<WebView>(weak.lock());
      if (!self) return;
      self->adoptMeasured(layoutGeneration, first, std::move(heights), std::move(kept), widest, failed,
                          std::move(layOutAgain));
    });
  });
}

void WebView::adoptMeasured(std::uint64_t layoutGeneration, std::size_t first, std::vector<int> heights,
                            std::vector<std::shared_ptr<WebPagePart>> kept, int widest, bool failed,
                            std::vector<std::size_t> layOutAgain) {
  if (layoutGeneration != layoutGeneration_ || !page_) {
    for (auto& part : kept) releasePart(std::move(part));
    return;
  }
  const bool anyKept = std::any_of(kept.begin(), kept.end(), [](const auto& part) { return part != nullptr; });
  double top = first == 0 ? 0 : page_->parts[first - 1].top + page_->parts[first - 1].height;
  for (std::size_t j = 0; j < heights.size(); ++j) {
    PartSlot& slot = page_->parts[first + j];
    slot.top = top;
    slot.height = heights[j];
    slot.part = std::move(kept[j]);
    top += heights[j];
  }
  page_->measured = first + heights.size();
  for (std::size_t j = first; j < page_->measured; ++j) adoptedPart(j);
  if (first == 0 && page_->parts.front().part && !page_->parts.front().part->title().empty() && title_.empty()) {
    title_ = page_->parts.front().part->title();
  }
  fitContentSize(top, widest);
  if (anyKept) canvas_->setNeedsDisplay();
  if (failed) {
    cutShort();
    placeParts();
    return;
  }
  placeParts();
  settlePendingFragment();
  settlePendingOutlineNode();
  if (page_->provisional) {
    // The rest is measured from the whole page's plan, which is begun once
    // the first screen is drawn (at once in a view that draws nothing):
    // started now, the parser would take the cores the main thread draws on.
    bool drawn = window() != nullptr;
    for (const View* view = this; drawn && view; view = view->superview().get()) drawn = !view->isHidden();
    if (page_->planWhole && !drawn) {
      startPlanningWhole();
    } else if (page_->planWhole && !page_->planWholeWait) {
      std::weak_ptr<View> weak = sharedView();
      page_->planWholeWait = threads::Timer::scheduled(kFirstScreenDrawnWaitSeconds, false, [weak](threads::Timer&) {
        if (auto self = std::static_pointer_cast<WebView>(weak.lock())) self->startPlanningWhole();
      });
    }
  } else if (page_->measured < page_->parts.size()) {
    measureNextParts(layoutGeneration);
  } else {
    // A table cut into parts has its columns' widths once all are measured:
    // the parts laid out before one widened a column are laid out again.
    for (std::size_t index : layOutAgain) relayOutPart(index);
  }
  if (first == 0) {
    // The next page's process starts once this page's first screen is in,
    // not while it is laid out: started with it, it would take a core from it.
    WebPageProcess::prepareSpare();
    if (finished_) {
      auto finished = std::move(finished_);
      finished_ = nullptr;
      finished();
    }
  }
}

// Content wider than the view (a wide table, a <pre>, a long word) is
// reached by scrolling sideways, as a phone's web view pans; the view never
// stays scrolled past the content's right edge.
void WebView::fitContentSize(double height, int partWidth) {
  page_->contentWidth = std::max(page_->contentWidth, partWidth);
  if (page_->preview && page_->preview->part) {
    height = std::max(height, page_->preview->top + page_->preview->part->height());
  }
  const double width = std::max(bounds().size.width, static_cast<double>(page_->contentWidth));
  scroll_->setContentSize({width, std::max(height, 1.0)});
  const graphics::Point offset = scroll_->contentOffset();
  const double maxX = std::max(0.0, width - scroll_->bounds().size.width);
  if (offset.x > maxX) scroll_->setContentOffset({maxX, offset.y});
}

// Keeps the laid-out parts within a screen of the visible area, asks for
// those missing, lets go of those further away, and moves the canvas over
// the visible area.
void WebView::placeParts() {
  const graphics::Rect visible = visibleRect();
  if (canvas_->frame() != visible) {
    canvas_->setFrame(visible);
    canvas_->setNeedsDisplay();
  }
  if (!page_ || !page_->inputs) return;
  const double reach = std::max(visible.size.height, 1.0);
  const double visibleBottom = visible.origin.y + visible.size.height;
  // The parts in sight take the budget first, then those around them.
  double live = 0;
  for (const bool inSightPass : {true, false}) {
    for (std::size_t i = 0; i < page_->measured; ++i) {
      PartSlot& slot = page_->parts[i];
      const double bottom = slot.top + slot.height;
      if ((bottom > visible.origin.y && slot.top < visibleBottom) != inSightPass) continue;
      bool wanted = bottom > visible.origin.y - reach && slot.top < visibleBottom + reach;
      // The part a fragment waits for stays until the view has moved to it.
      const bool awaited = page_->fragment && page_->fragment->second == i;
      bool keep = (bottom > visible.origin.y - 2 * reach && slot.top < visibleBottom + 2 * reach) || awaited;
      if (!awaited && (wanted || (keep && (slot.part || slot.requested)))) {
        if (live < kMaximumLiveParts) {
          live += webPagePartWeight(page_->plan->parts[i]);
        } else {
          wanted = keep = false;
        }
      }
      if (wanted && !slot.part && !slot.requested) requestPart(i);
      // A cut-short page's parts could not be laid out again: they stay.
      if (!keep && slot.part && !page_->cutShort) releasePart(std::move(slot.part));
    }
  }
  if (page_->cutShort) {
    const bool inSight = !notShownRuns(visible).empty();
    if (inSight && !page_->notShownInSight) {
      accessibilityPostNotification(AccessibilityNotification::Announcement,
                                    base::Value(std::string(kWebViewNotShownMessage)));
      accessibilityPostNotification(AccessibilityNotification::LayoutChanged);
    }
    page_->notShownInSight = inSight;
  }
}

// Where a cut-short page shows the not-shown message within `visible`
// (the page's coordinates): each run of parts without their layout, and
// the band below the parts measured. Tops, where each message goes.
std::vector<double> WebView::notShownRuns(const graphics::Rect& visible) const {
  std::vector<double> tops;
  if (!page_ || !page_->cutShort) return tops;
  const double visibleTop = visible.origin.y;
  const double visibleBottom = visible.origin.y + visible.size.height;
  std::optional<double> runTop;
  double runBottom = 0;
  auto endRun = [&] {
    if (runTop && runBottom > visibleTop && *runTop < visibleBottom) tops.push_back(std::max(*runTop, visibleTop));
    runTop.reset();
  };
  for (std::size_t i = 0; i < page_->measured; ++i) {
    const PartSlot& slot = page_->parts[i];
    if (slot.part || slot.height <= 0) {
      if (slot.part) endRun();
      continue;
    }
    if (!runTop) runTop = slot.top;
    runBottom = slot.top + slot.height;
  }
  endRun();
  const std::size_t measured = page_->measured;
  const double shownBottom = measured == 0 ? 0 : page_->parts[measured - 1].top + page_->parts[measured - 1].height;
  if (shownBottom < visibleBottom && shownBottom + kNotShownHeight > visibleTop &&
      (tops.empty() || tops.back() < shownBottom - kNotShownHeight)) {
    tops.push_back(shownBottom);
  }
  return tops;
}

void WebView::requestPart(std::size_t index) {
  if (page_->cutShort) return;
  page_->parts[index].requested = true;
  layOutPart(index, [index](WebView& self, std::shared_ptr<WebPagePart> part) {
    PartSlot& slot = self.page_->parts[index];
    slot.requested = false;
    slot.part = std::move(part);
    self.canvas_->setNeedsDisplay();
    self.placeParts();
    self.adoptedPart(index);
    self.settlePendingFragment();
    self.settlePendingOutlineNode();
  });
}

// A part's layout can hold millions of elements: it is taken apart on the
// worker, not on the main thread.
void WebView::releasePart(std::shared_ptr<WebPagePart> part) {
  if (!part) return;
  worker_->async([part = std::move(part)]() mutable { part.reset(); });
}

graphics::Rect WebView::visibleRect() const { return scroll_->bounds(); }

void WebView::drawParts(graphics::Context& context, const graphics::Rect& visible, const graphics::Rect& area) {
  if (!page_) return;
  page_->animations.beginDrawing(area, {{0, 0}, visible.size});
  const double top = visible.origin.y + area.origin.y;
  const double bottom = top + area.size.height;
  for (std::size_t i = 0; i < page_->measured; ++i) {
    PartSlot& slot = page_->parts[i];
    if (!slot.part || slot.top + slot.height <= top || slot.top >= bottom) continue;
    slot.part->draw(context, {-visible.origin.x, slot.top - visible.origin.y}, area, &page_->animations);
  }
  if (const auto* preview = shownPreview(visible)) {
    preview->part->draw(context, {-visible.origin.x, preview->top - visible.origin.y}, area, &page_->animations);
  }
  if (page_->cutShort) {
    const graphics::Font font = graphics::Font::systemFont(kNotShownFontSize);
    for (const double top : notShownRuns(visible)) {
      const double y = top - visible.origin.y + (kNotShownHeight - font.lineHeight()) / 2;
      graphics::drawText(context, kWebViewNotShownMessage, {kNotShownInset, y}, font,
                         graphics::makeColor(0.45, 0.45, 0.45, 1));
    }
  }
  scheduleAnimationTick();
  if (page_->planWhole && page_->planWholeWait) {
    // After this display pass.
    std::weak_ptr<View> weak = sharedView();
    threads::DispatchQueue::main()->async([weak] {
      if (auto self = std::static_pointer_cast<WebView>(weak.lock())) self->startPlanningWhole();
    });
  }
}

void WebView::startPlanningWhole() {
  if (!page_ || !page_->planWhole) return;
  if (page_->planWholeWait) page_->planWholeWait->invalidate();
  std::exchange(page_->planWhole, nullptr)();
}

void WebView::scheduleAnimationTick() {
  const threads::ClockTime next =
      page_ && window() ? page_->animations.nextChange() : threads::kDistantFuture;
  if (next == threads::kDistantFuture) {
    if (animationTimer_) animationTimer_->setFireTime(threads::kDistantFuture);
    return;
  }
  if (!animationTimer_) {
    std::weak_ptr<View> weak = sharedView();
    animationTimer_ = threads::Timer::scheduled(kAnimationTimerPeriod, true, [weak](threads::Timer&) {
      if (auto self = std::static_pointer_cast<WebView>(weak.lock())) self->animationTick();
    });
  }
  animationTimer_->setFireTime(next);
}

// Only the pictures in sight move on; each that changed frame has its
// rectangles of the canvas redrawn, not the page.
void WebView::animationTick() {
  if (page_ && window()) {
    page_->animations.advance(threads::Clock::now(),
                              [this](const graphics::Rect& place) { canvas_->setNeedsDisplayInRect(place); });
  }
  scheduleAnimationTick();
}

void WebView::didMoveToWindow() {
  View::didMoveToWindow();
  if (!canvas_) return;
  if (window()) {
    // Drawn again, its pictures in sight take up their frames.
    canvas_->setNeedsDisplay();
    return;
  }
  if (page_) page_->animations.forgetPlaces();
  scheduleAnimationTick();
  canvas_->dropSpareBuffers();
}

bool WebView::scrollToFragment(const std::string& fragment) {
  if (!page_) return false;
  if (page_->provisional) {
    provisionalFragment_ = fragment;
    return true;
  }
  const std::size_t offset = fragment.empty() ? std::string::npos : webPageAnchorOffset(page_->plan->html, fragment);
  if (offset == std::string::npos) {
    // As browsers do: an empty fragment, or "top" naming no anchor, is the
    // top of the page.
    if (!fragment.empty() && base::asciiToLower(fragment) != "top") return false;
    page_->fragment.reset();
    dropFragmentPreview();
    scroll_->setContentOffset({0, 0});
    return true;
  }
  std::size_t index = 0;
  while (index + 1 < page_->plan->parts.size() && page_->plan->parts[index].to <= offset) ++index;
  page_->fragment = std::make_pair(fragment, index);
  settlePendingFragment();
  return true;
}

void WebView::settlePendingFragment() {
  if (!page_ || !page_->fragment || !page_->inputs) return;
  const auto [name, index] = *page_->fragment;
  if (index >= page_->measured) {
    previewFragmentPart(index);
    return;
  }
  PartSlot& slot = page_->parts[index];
  if (page_->preview && page_->preview->index == index) {
    FragmentPreview preview = std::move(*page_->preview);
    page_->preview.reset();
    if (preview.part) {
      // Its place is known now: the view moves with it if the reader is
      // still there, and its layout is kept.
      page_->fragment.reset();
      if (shownPreview(visibleRect(), &preview)) {
        const graphics::Point offset = scroll_->contentOffset();
        scroll_->setContentOffset({offset.x, std::max(0.0, offset.y + slot.top - preview.top)});
      }
      if (!slot.part && !slot.requested) {
        slot.part = std::move(preview.part);
        placeParts();
      } else {
        releasePart(std::move(preview.part));
      }
      canvas_->setNeedsDisplay();
      return;
    }
  }
  if (!slot.part) {
    if (!slot.requested) requestPart(index);
    return;
  }
  page_->fragment.reset();
  auto top = slot.part->anchorTop(name);
  if (!top) return;
  const double maxOffset = std::max(0.0, scroll_->contentSize().height - scroll_->bounds().size.height);
  scroll_->setContentOffset({0, std::clamp(slot.top + *top, 0.0, maxOffset)});
}

// A fragment in a part below those measured is shown at once: its part is
// laid out ahead of the parts above it and put where they are estimated to
// end, as tall for their bytes as those measured; as they are measured, it
// is moved down should they reach it, the view with it, and once they are
// all in, it goes where it belongs (settlePendingFragment).
void WebView::previewFragmentPart(std::size_t index) {
  if (page_->preview && page_->preview->index == index) {
    FragmentPreview& preview = *page_->preview;
    if (!preview.part) return;
    const std::size_t measured = page_->measured;
    const double reach = measured == 0 ? 0 : page_->parts[measured - 1].top + page_->parts[measured - 1].height;
    if (reach <= preview.top) return;
    const bool shown = shownPreview(visibleRect()) != nullptr;
    const double change = reach - preview.top;
    preview.top = reach;
    canvas_->setNeedsDisplay();
    if (shown) scroll_->setContentOffset({scroll_->contentOffset().x, scroll_->contentOffset().y + change});
    return;
  }
  dropFragmentPreview();
  page_->preview = FragmentPreview{index, nullptr, 0};
  layOutPart(index, [index](WebView& self, std::shared_ptr<WebPagePart> part) {
    const auto& preview = self.page_->preview;
    if (!preview || preview->index != index || preview->part) {
      self.releasePart(std::move(part));
      return;
    }
    self.showFragmentPreview(std::move(part));
  });
}

void WebView::showFragmentPreview(std::shared_ptr<WebPagePart> part) {
  FragmentPreview& preview = *page_->preview;
  const auto& ranges = page_->plan->parts;
  const std::size_t measured = std::min(page_->measured, preview.index);
  const double measuredBottom =
      measured == 0 ? 0 : page_->parts[measured - 1].top + page_->parts[measured - 1].height;
  const double measuredBytes = static_cast<double>(ranges[measured].from - ranges.front().from);
  const double unmeasuredBytes = static_cast<double>(ranges[preview.index].from - ranges[measured].from);
  // Without a part measured yet, a line of text for every 40 bytes.
  const double perByte = measuredBytes > 0 ? measuredBottom / measuredBytes : 0.5;
  preview.top = measuredBottom + perByte * unmeasuredBytes;
  preview.part = std::move(part);
  fitContentSize(measuredBottom, preview.part->width());
  canvas_->setNeedsDisplay();
  if (!page_->fragment) return;
  if (auto top = preview.part->anchorTop(page_->fragment->first)) {
    const double maxOffset = std::max(0.0, scroll_->contentSize().height - scroll_->bounds().size.height);
    scroll_->setContentOffset({0, std::clamp(preview.top + *top, 0.0, maxOffset)});
  }
}

void WebView::dropFragmentPreview() {
  if (!page_ || !page_->preview) return;
  releasePart(std::move(page_->preview->part));
  page_->preview.reset();
  canvas_->setNeedsDisplay();
}

const WebView::FragmentPreview* WebView::shownPreview(const graphics::Rect& visible, const FragmentPreview* preview) const {
  if (!preview) preview = page_ && page_->preview ? &*page_->preview : nullptr;
  if (!preview || !preview->part) return nullptr;
  const bool meets = preview->top < visible.origin.y + visible.size.height &&
                     preview->top + preview->part->height() > visible.origin.y;
  return meets ? preview : nullptr;
}

bool WebView::followLinkAt(graphics::Point point) {
  if (!page_) return false;
  const graphics::Rect visible = visibleRect();
  const graphics::Point inPage{point.x + visible.origin.x, point.y + visible.origin.y};
  if (const auto* preview = shownPreview(visible);
      preview && inPage.y >= preview->top && inPage.y < preview->top + preview->part->height()) {
    const std::string link = preview->part->linkAt({inPage.x, inPage.y - preview->top});
    if (link.empty()) return false;
    openLink(link);
    return true;
  }
  for (std::size_t i = 0; i < page_->measured; ++i) {
    PartSlot& slot = page_->parts[i];
    if (!slot.part || inPage.y < slot.top || inPage.y >= slot.top + slot.height) continue;
    const std::string link = slot.part->linkAt({inPage.x, inPage.y - slot.top});
    if (link.empty()) return false;
    openLink(link);
    return true;
  }
  return false;
}

void WebView::openLink(const std::string& url) {
  auto parsed = base::Url::parse(url);
  if (!parsed) return;
  const std::string scheme = base::asciiToLower(parsed->scheme());
  // Scripts are not run.
  if (scheme == "javascript") return;
  if (withoutFragment(url) == withoutFragment(url_) && url.find('#') != std::string::npos) {
    if (auto d = delegate_.lock()) {
      if (!d->webViewShouldStartLoadWithRequest(*this, url, WebViewNavigationType::LinkClicked)) return;
    }
    const std::string fragment = base::percentUnescape(parsed->fragment()).value_or(parsed->fragment());
    if (!scrollToFragment(fragment)) return;
    // The page's address names where it went, as a browser's does: screen
    // readers tell a move within the page by it.
    url_ = url;
    leadReaderToFragment(fragment);
    return;
  }
  if (scheme == "http" || scheme == "https") {
    startLoad(url, WebViewNavigationType::LinkClicked);
    return;
  }
  if (!isHandedOnByPages(scheme)) return;
  if (auto d = delegate_.lock()) {
    if (!d->webViewShouldStartLoadWithRequest(*this, url, WebViewNavigationType::LinkClicked)) return;
  }
  Application::sharedApplication().openURL(url);
}

// A screen reader's place does not follow the scroll by itself: the
// reader is sent to the node at the anchor, as a browser moves its caret
// there.
void WebView::leadReaderToFragment(const std::string& fragment) {
  const WebPageOutline& outline = page_->plan->outline;
  const std::size_t offset = fragment.empty() ? std::string::npos : webPageAnchorOffset(page_->plan->html, fragment);
  std::uint32_t node = kWebOutlineNoNode;
  if (offset != std::string::npos) {
    node = webOutlineNodeAtAnchor(outline, page_->plan->html, offset);
  } else if (!outline.top.empty()) {
    node = outline.top.front();  // the top of the page
  }
  if (node == kWebOutlineNoNode) return;
  page_->readerNode = node;
  accessibilityPostNotification(AccessibilityNotification::LayoutChanged, base::Value(sharedView()));
}

std::optional<std::size_t> WebView::takeLinkedOutlineNode() {
  if (!page_) return std::nullopt;
  return std::exchange(page_->readerNode, std::nullopt);
}

std::shared_ptr<const WebPageOutline> WebView::pageOutline() const {
  if (!page_) return nullptr;
  return std::shared_ptr<const WebPageOutline>(page_->plan, &page_->plan->outline);
}

std::optional<graphics::Rect> WebView::outlineNodeFrame(std::size_t index) const {
  if (!page_ || index >= page_->plan->outline.nodes.size()) return std::nullopt;
  const WebPageOutline& outline = page_->plan->outline;
  const WebOutlineNode& node = outline.nodes[index];
  const auto& ranges = page_->plan->parts;
  // A node may run on into the parts below (a long table): the union of
  // where it lies in those laid out.
  std::optional<graphics::Rect> frame;
  for (std::size_t i = node.part; i < page_->measured && i < ranges.size(); ++i) {
    if (i > node.part && ranges[i].from > node.lastInside) break;
    const PartSlot& slot = page_->parts[i];
    if (!slot.part) continue;
    const auto& places = slot.part->outlinePlaces(outline, i, ranges[i].from);
    auto found = places.find(static_cast<std::uint32_t>(index));
    if (found == places.end()) continue;
    graphics::Rect box = found->second.box;
    box.origin.y += slot.top;
    frame = frame ? graphics::unionRect(*frame, box) : box;
  }
  if (!frame) return std::nullopt;
  const graphics::Point offset = scroll_->contentOffset();
  frame->origin.x -= offset.x;
  frame->origin.y -= offset.y;
  return frame;
}

std::vector<WebOutlineLine> WebView::outlineNodeLines(std::size_t index) const {
  const auto placed = outlinePlaceOf(index);
  if (!placed) return {};
  std::vector<WebOutlineLine> lines = placed->place->lines;
  const graphics::Point offset = scroll_->contentOffset();
  for (WebOutlineLine& line : lines) {
    line.box.origin.x -= offset.x;
    line.box.origin.y += placed->top - offset.y;
  }
  return lines;
}

std::optional<graphics::Rect> WebView::outlineTextBox(std::size_t index, std::size_t start, std::size_t end) const {
  const auto placed = outlinePlaceOf(index);
  if (!placed) return std::nullopt;
  auto box = placed->part->outlineTextBox(page_->plan->outline.nodes[index], *placed->place, start, end);
  if (!box) return std::nullopt;
  const graphics::Point offset = scroll_->contentOffset();
  box->origin.x -= offset.x;
  box->origin.y += placed->top - offset.y;
  return box;
}

std::optional<std::size_t> WebView::outlineTextOffsetAt(std::size_t index, graphics::Point point) const {
  const auto placed = outlinePlaceOf(index);
  if (!placed) return std::nullopt;
  const graphics::Point offset = scroll_->contentOffset();
  return placed->part->outlineTextOffsetAt(page_->plan->outline.nodes[index], *placed->place,
                                           {point.x + offset.x, point.y + offset.y - placed->top});
}

std::optional<WebView::OutlinePlaced> WebView::outlinePlaceOf(std::size_t index) const {
  if (!page_ || index >= page_->plan->outline.nodes.size()) return std::nullopt;
  const WebOutlineNode& node = page_->plan->outline.nodes[index];
  if (node.part >= page_->measured || !page_->parts[node.part].part) return std::nullopt;
  const PartSlot& slot = page_->parts[node.part];
  const auto& places = slot.part->outlinePlaces(page_->plan->outline, node.part, page_->plan->parts[node.part].from);
  auto found = places.find(static_cast<std::uint32_t>(index));
  if (found == places.end()) return std::nullopt;
  return OutlinePlaced{slot.part.get(), &found->second, slot.top};
}

void WebView::scrollToOutlineNode(std::size_t index) {
  if (!page_ || index >= page_->plan->outline.nodes.size()) return;
  page_->outlineNode = index;
  settlePendingOutlineNode();
}

void WebView::settlePendingOutlineNode() {
  if (!page_ || !page_->outlineNode || !page_->inputs) return;
  const std::size_t index = *page_->outlineNode;
  const std::size_t part = page_->plan->outline.nodes[index].part;
  if (part >= page_->measured) return;  // once it is measured
  const double maxOffset = std::max(0.0, scroll_->contentSize().height - scroll_->bounds().size.height);
  const graphics::Point offset = scroll_->contentOffset();
  if (auto frame = outlineNodeFrame(index)) {
    page_->outlineNode.reset();
    const double height = bounds().size.height;
    // Already in sight: the view stays where the reader has it.
    if (graphics::minY(*frame) >= 0 && (graphics::maxY(*frame) <= height || graphics::minY(*frame) < height / 2)) {
      return;
    }
    scroll_->setContentOffset({offset.x, std::clamp(offset.y + graphics::minY(*frame), 0.0, maxOffset)});
    return;
  }
  // Its part comes into sight and is laid out; then the node is found.
  const PartSlot& slot = page_->parts[part];
  if (slot.part) page_->outlineNode.reset();
  scroll_->setContentOffset({offset.x, std::clamp(slot.top, 0.0, maxOffset)});
}

bool WebView::followOutlineLink(std::size_t index) {
  if (!page_ || index >= page_->plan->outline.nodes.size()) return false;
  const WebOutlineNode& node = page_->plan->outline.nodes[index];
  if (node.kind != WebOutlineKind::Link || node.href.empty()) return false;
  openLink(node.href);
  return true;
}

const std::string& WebView::pageText() const {
  if (!text_) text_ = std::string();
  return *text_;
}

bool WebView::isLoadingResources() const { return fetcher_ && fetcher_->isBusy(); }

bool WebView::isLayingOutText() const {
  if (!page_ || page_->cutShort) return false;
  if (page_->provisional || !page_->inputs || page_->measured < page_->parts.size() || !page_->stale.empty()) {
    return true;
  }
  return std::any_of(page_->parts.begin(), page_->parts.end(), [](const PartSlot& slot) { return slot.relayingOut; });
}

std::string WebView::textInSight() const {
  std::string out;
  if (!page_) return out;
  const graphics::Rect visible = visibleRect();
  for (std::size_t i = 0; i < page_->measured; ++i) {
    const PartSlot& slot = page_->parts[i];
    if (slot.part && slot.top + slot.height > visible.origin.y &&
        slot.top < visible.origin.y + visible.size.height) {
      out += slot.part->text();
    }
  }
  if (const auto* preview = shownPreview(visible)) out += preview->part->text();
  for (std::size_t n = notShownRuns(visible).size(); n > 0; --n) out += kWebViewNotShownMessage;
  return out;
}

void WebView::fail(const base::Error& error) {
  loading_ = false;
  finished_ = nullptr;
  auto self = sharedView();
  if (auto d = delegate_.lock()) d->webViewDidFailLoadWithError(*this, error);
}

void WebView::layoutSubviews() {
  View::layoutSubviews();
  scroll_->setFrame(bounds());
  if (page_ && page_->inputs && static_cast<int>(bounds().size.width) != page_->width) {
    // Another width wraps every part anew.
    startLayout();
    return;
  }
  placeParts();
}

}  // namespace platform::ui
