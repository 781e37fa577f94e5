#include "platform/ui/views/application.h"

#include <malloc.h>

#include <algorithm>
#include <cctype>

#include "platform/base/notification_center.h"
#include "platform/base/user_defaults.h"
#include "platform/device/background_tasks.h"
#include "platform/device/protected_item_store.h"
#include "platform/threads/clock.h"
#include "platform/threads/run_loop.h"
#include "platform/ui/layers/animation_engine.h"
#include "platform/ui/views/gesture_recognizer.h"
#include "platform/ui/views/keyboard.h"
#include "platform/ui/views/termination_signals.h"
#include "platform/ui/views/view_controller.h"
#include "platform/ui/views/view.h"
#include "platform/ui/views/window.h"

namespace platform::ui {

namespace g = platform::graphics;

namespace {

// Pixel buffers (tiles, layer contents, decoded images) are large blocks made
// and freed on many threads. By default glibc raises its mapping threshold
// each time such a block is freed, after which they come from the heaps of
// whichever threads made them, and what those heaps once held stays in the
// process: the map screen grew by some 100 MB over 30 openings while it
// held 13 MB. A fixed threshold keeps every block of 128 KiB and more
// mapped on its own and hands it back to the system when it is freed.
void keepLargeBlocksMapped() {
#ifdef M_MMAP_THRESHOLD
  constexpr int kLargeBlock = 128 * 1024;
  ::mallopt(M_MMAP_THRESHOLD, kLargeBlock);
#endif
}

// A new thread gets a heap no running thread uses, made for it when there
// is none (up to eight for each core), and a web view starts and ends
// threads with every page: what a page freed stays in heaps the next
// page's threads may not take, and the application grew by 2 to 5.5 MB over
// 30 visits of a large page while malloc handed out the same. Four heaps
// shared by every thread keep what one visit frees for the next. glibc
// fixes its limit when it first needs a ninth heap, so this runs before
// the screens start their threads.
void shareFewHeaps() {
#ifdef M_ARENA_MAX
  constexpr int kHeaps = 4;
  ::mallopt(M_ARENA_MAX, kHeaps);
#endif
}

}  // namespace

Application& Application::sharedApplication() {
  // Never destroyed: views may still ask for it while statics go away.
  static auto* app = [] {
    // The layers' display pass lays out the windows, which only the
    // application knows.
    detail::setDisplayPassPreparer(prepareWindowsForDisplay);
    keepLargeBlocksMapped();
    shareFewHeaps();
    return new std::shared_ptr<Application>(new Application);
  }();
  return **app;
}

std::vector<std::shared_ptr<Window>> Application::visibleWindows() const {
  auto all = windows();
  std::erase_if(all, [](const auto& w) { return w->isHidden(); });
  return all;
}

std::vector<std::shared_ptr<Window>> Application::windows() const {
  std::vector<std::shared_ptr<Window>> result;
  for (const auto& weak : windows_) {
    if (auto w = weak.lock()) result.push_back(w);
  }
  std::stable_sort(result.begin(), result.end(), [](const auto& a, const auto& b) {
    if (a->windowLevel() != b->windowLevel()) return a->windowLevel() < b->windowLevel();
    return a->orderStamp() < b->orderStamp();
  });
  return result;
}

std::shared_ptr<Window> Application::keyWindow() const {
  auto key = keyWindow_.lock();
  if (key && key->isHidden()) return nullptr;
  return key;
}

std::shared_ptr<Window> Application::windowForPoint(g::Point p) const {
  auto all = visibleWindows();
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    const auto& w = *it;
    const g::Point local = g::apply(g::invert(w->layer()->transformToSuperlayer()), p);
    if (w->hitTest(local, nullptr)) return w;
  }
  return nullptr;
}

void Application::windowDidChangeVisibility(const std::shared_ptr<Window>& window, bool visible) {
  std::erase_if(windows_, [](const auto& weak) { return weak.expired(); });
  const bool known = std::any_of(windows_.begin(), windows_.end(),
                                 [&](const auto& weak) { return weak.lock() == window; });
  if (!known) windows_.push_back(window);
  if (!visible && keyWindow_.lock() == window) {
    keyWindow_.reset();
    auto all = visibleWindows();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
      if ((*it)->windowLevel() == kWindowLevelNormal) {
        keyWindow_ = *it;
        break;
      }
    }
  }
}

void Application::setKeyWindow(const std::shared_ptr<Window>& window) {
  auto old = keyWindow_.lock();
  if (old == window) return;
  if (old) old->resignKeyWindow();
  keyWindow_ = window;
  if (window) window->becomeKeyWindow();
}

void Application::setFirstResponder(const std::shared_ptr<Responder>& responder) {
  firstResponder_ = responder;
  if (auto* observer = accessibilityObserver()) {
    observer->accessibilityFocusMoved(std::dynamic_pointer_cast<View>(responder));
  }
}

void Application::forceResignFirstResponder() {
  auto current = firstResponder_.lock();
  if (!current) return;
  if (current->resignFirstResponder()) return;
  firstResponder_.reset();
  Keyboard::hide();
}

// --- Events ---

namespace {

void collectRecognizers(Touch& touch, const std::shared_ptr<View>& hit) {
  auto& list = touch.mutableGestureRecognizers();
  for (auto v = hit; v; v = v->superview()) {
    for (const auto& r : v->gestureRecognizers()) {
      if (!r->isEnabled()) continue;
      if (std::find(list.begin(), list.end(), r) != list.end()) continue;
      if (auto* d = r->delegate(); d && !d->gestureRecognizerShouldReceiveTouch(*r, touch)) continue;
      list.push_back(r);
    }
  }
}

// The outermost view from `view` up that takes touches exclusively, or null.
std::shared_ptr<View> exclusiveOwner(std::shared_ptr<View> view) {
  std::shared_ptr<View> owner;
  for (; view; view = view->superview()) {
    if (view->isExclusiveTouch()) owner = view;
  }
  return owner;
}

// Whether a touch beginning on `hit` must go nowhere because of exclusive
// touch: `hit` takes touches exclusively while another view of the window
// is being touched, or a view being touched takes them exclusively and `hit`
// lies outside it. Fingers on one exclusive view (and its subviews) are
// never kept from each other.
bool refusedForExclusiveTouch(const Touch& touch, const std::shared_ptr<View>& hit, const Event& event) {
  const auto owner = exclusiveOwner(hit);
  for (const auto& other : event.allTouches()) {
    if (other.get() == &touch || other->window() != touch.window()) continue;
    if (other->phase() == TouchPhase::Ended || other->phase() == TouchPhase::Cancelled) continue;
    auto otherView = other->view();
    if (!otherView) continue;
    if (owner && !otherView->isDescendantOfView(owner.get())) return true;
    auto otherOwner = exclusiveOwner(otherView);
    if (otherOwner && !hit->isDescendantOfView(otherOwner.get())) return true;
  }
  return false;
}

}  // namespace

void Application::endIgnoringInteractionEvents() {
  if (ignoring_ > 0 && --ignoring_ == 0) interactionResumedAt_ = threads::Clock::now();
}

void Application::sendEvent(const Event& event) {
  assertMainThread();
  const bool ignoring = isIgnoringInteractionEvents();
  TouchSet changed;
  for (const auto& t : event.allTouches()) {
    if (ignoring) {
      // New touches go nowhere, now or later (dropped, not held back). One
      // that began before ends here as cancelled, so nothing it half
      // pressed acts or stays pressed.
      if (t->view() || !t->gestureRecognizers().empty()) {
        t->setPhase(TouchPhase::Cancelled);
        changed.push_back(t);
      }
    } else if (t->phase() != TouchPhase::Stationary) {
      changed.push_back(t);
    }
  }
  // New touches find their view and recognisers once, when they begin.
  for (const auto& t : changed) {
    if (t->phase() != TouchPhase::Began || t->view()) continue;
    auto window = t->window();
    if (!window) continue;
    // A touch that began while events were ignored goes nowhere either,
    // though it is read only now (the display stamps it with when it
    // happened): what it was aimed at was still sliding.
    // (Only while the clock has not been swapped since: a test's clock
    // may stand far before the moment recorded.)
    if (t->timestamp() < interactionResumedAt_ && interactionResumedAt_ <= threads::Clock::now()) continue;
    auto hit = window->hitTest(t->windowLocation(), &event);
    if (hit && refusedForExclusiveTouch(*t, hit, event)) continue;
    t->setView(hit);
    if (hit) collectRecognizers(*t, hit);
  }

  // Recognisers first, phase by phase, each with its own touches.
  std::vector<std::shared_ptr<GestureRecognizer>> recognizers;
  for (const auto& t : changed) {
    for (const auto& r : t->gestureRecognizers()) {
      if (std::find(recognizers.begin(), recognizers.end(), r) == recognizers.end()) recognizers.push_back(r);
    }
  }
  for (const auto& r : recognizers) {
    for (TouchPhase phase : {TouchPhase::Began, TouchPhase::Moved, TouchPhase::Ended, TouchPhase::Cancelled}) {
      TouchSet mine;
      for (const auto& t : changed) {
        if (t->phase() != phase) continue;
        const auto& list = t->gestureRecognizers();
        if (std::find(list.begin(), list.end(), r) != list.end()) mine.push_back(t);
      }
      if (!mine.empty()) r->handleTouches(phase, mine, event);
    }
  }

  // Then the views, for touches no recogniser took away.
  for (TouchPhase phase : {TouchPhase::Began, TouchPhase::Moved, TouchPhase::Ended, TouchPhase::Cancelled}) {
    std::vector<std::pair<std::shared_ptr<View>, TouchSet>> byView;
    for (const auto& t : changed) {
      if (t->phase() != phase || t->deliveryCancelled()) continue;
      auto view = t->view();
      if (!view) continue;
      if (phase != TouchPhase::Began && !t->deliveredToView()) continue;
      auto it = std::find_if(byView.begin(), byView.end(), [&](const auto& e) { return e.first == view; });
      if (it == byView.end()) byView.push_back({view, {t}});
      else it->second.push_back(t);
    }
    for (auto& [view, touches] : byView) {
      switch (phase) {
        case TouchPhase::Began:
          for (const auto& t : touches) t->setDeliveredToView(true);
          view->touchesBegan(touches, &event);
          break;
        case TouchPhase::Moved: view->touchesMoved(touches, &event); break;
        case TouchPhase::Ended: view->touchesEnded(touches, &event); break;
        case TouchPhase::Cancelled: view->touchesCancelled(touches, &event); break;
        default: break;
      }
    }
  }
  if (ignoring) {
    for (const auto& t : changed) {
      t->setView({});
      t->mutableGestureRecognizers().clear();
    }
  }
}

// --- Life cycle ---

ApplicationDelegate* Application::delegate() const { return delegate_.lock().get(); }

void Application::setDelegate(std::weak_ptr<ApplicationDelegate> delegate) { delegate_ = std::move(delegate); }

void Application::enterBackground() {
  assertMainThread();
  if (state_ == ApplicationState::Background) return;
  auto& center = base::NotificationCenter::defaultCenter();
  state_ = ApplicationState::Inactive;
  if (auto* d = delegate()) d->applicationWillResignActive();
  center.post(kApplicationWillResignActiveNotification, this);
  state_ = ApplicationState::Background;
  if (auto* d = delegate()) d->applicationDidEnterBackground();
  center.post(kApplicationDidEnterBackgroundNotification, this);
}

void Application::enterForeground() {
  assertMainThread();
  if (state_ == ApplicationState::Active) return;
  auto& center = base::NotificationCenter::defaultCenter();
  state_ = ApplicationState::Inactive;
  if (auto* d = delegate()) d->applicationWillEnterForeground();
  center.post(kApplicationWillEnterForegroundNotification, this);
  state_ = ApplicationState::Active;
  if (auto* d = delegate()) d->applicationDidBecomeActive();
  center.post(kApplicationDidBecomeActiveNotification, this);
}

// --- URLs ---

namespace {
bool hasScheme(const std::string& url) {
  const auto colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = url[i];
    const bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}
}  // namespace

bool Application::openURL(const std::string& url) {
  assertMainThread();
  if (!hasScheme(url)) return false;
  openedURLs_.push_back(url);
  auto opener = urlOpener_;
  return opener && opener->openURL(url);
}

bool Application::canOpenURL(const std::string& url) const {
  return hasScheme(url) && urlOpener_ && urlOpener_->canOpenURL(url);
}

// --- Background running time ---

BackgroundTaskIdentifier Application::beginBackgroundTaskWithExpirationHandler(std::function<void()> handler) {
  return device::BackgroundTasks::shared().begin(std::move(handler));
}

void Application::endBackgroundTask(BackgroundTaskIdentifier identifier) {
  device::BackgroundTasks::shared().end(identifier);
}

// The status bar is drawn over the windows: a change is a change on screen.
void Application::setStatusBarHidden(bool hidden, bool) {
  statusBarHidden_ = hidden;
  detail::scheduleDisplayPass();
}
void Application::setStatusBarStyle(StatusBarStyle style, bool) {
  statusBarStyle_ = style;
  detail::scheduleDisplayPass();
}
void Application::setNetworkActivityIndicatorVisible(bool visible) {
  if (networkActivityIndicatorVisible_ == visible) return;
  networkActivityIndicatorVisible_ = visible;
  detail::scheduleDisplayPass();
}

// --- Running and ending ---

int Application::run() {
  assertMainThread();
  TerminationSignals signals([this] { terminate(); });
  if (!terminating_) threads::RunLoop::main().run();
  return 0;
}

void Application::terminate() {
  assertMainThread();
  if (terminating_) return;
  terminating_ = true;
  if (auto* d = delegate()) d->applicationWillTerminate();
  base::NotificationCenter::defaultCenter().post(kApplicationWillTerminateNotification, this);
  base::UserDefaults::standardUserDefaults().synchronize();
  // A keyring prompt left unanswered must not take a secret with it.
  device::ProtectedItemStore::settleShared();
  threads::RunLoop::main().stop();
}

void Application::resetForTesting() {
  // First, so that the keyboard's window is not registered again.
  Keyboard::hideAtOnce();
  ViewController::forgetModalTransitionsForTesting();
  windows_.clear();
  keyWindow_.reset();
  firstResponder_.reset();
  openedURLs_.clear();
  urlOpener_.reset();
  statusBarHidden_ = false;
  statusBarStyle_ = StatusBarStyle::Default;
  statusBarOrientation_ = InterfaceOrientation::Portrait;
  networkActivityIndicatorVisible_ = false;
  idleTimerDisabled_ = false;
  badgeNumber_ = 0;
  ignoring_ = 0;
  interactionResumedAt_ = -std::numeric_limits<double>::infinity();
  terminating_ = false;
  state_ = ApplicationState::Active;
}

}  // namespace platform::ui
