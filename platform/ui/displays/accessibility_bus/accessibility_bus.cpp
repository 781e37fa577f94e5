#include "platform/ui/displays/accessibility_bus/accessibility_bus.h"

#include <atk-bridge.h>
#include <atk/atk.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/url.h"
#include "platform/threads/dispatch_queue.h"
#include "platform/threads/run_loop.h"
#include "platform/threads/timer.h"
#include "platform/ui/content_views/scroll_view.h"
#include "platform/ui/content_views/web/web_page_anchors.h"
#include "platform/ui/content_views/web/web_page_outline.h"
#include "platform/ui/content_views/web/web_view.h"
#include "platform/ui/displays/accessibility_bus/accessible_facts.h"
#include "platform/ui/displays/accessibility_bus/accessible_keys.h"
#include "platform/ui/displays/accessibility_bus/accessible_object.h"
#include "platform/ui/displays/accessibility_bus/accessible_screens.h"
#include "platform/ui/displays/accessibility_bus/accessible_text.h"
#include "platform/ui/displays/accessibility_bus/glib_context_pump.h"
#include "platform/ui/displays/accessibility_bus/listener_watch.h"
#include "platform/ui/displays/accessibility_bus/passing_notice.h"
#include "platform/ui/displays/keyboard_focus.h"
#include "platform/ui/displays/keyboard_reader_walk.h"
#include "platform/ui/displays/session_bus_autolaunch.h"
#include "platform/ui/views/accessibility.h"
#include "platform/ui/views/application.h"
#include "platform/ui/views/view.h"
#include "platform/ui/views/view_controller.h"
#include "platform/ui/views/window.h"

namespace platform::ui::accessibility_bus {

namespace {

namespace th = platform::threads;
namespace g = platform::graphics;

// How often the tree is compared with what the bus was told, for changes no
// notification announced.
constexpr double kRefreshInterval = 0.5;

// A reader done with a notice has fallen quiet about it this long; while one
// is awaited the bus is looked at this often.
constexpr double kNoticeReadQuietSeconds = 0.3;
constexpr double kNoticeLookInterval = 0.05;
// How long the reader waits for a reloading list's rows to come back (a
// slow refresh) before it goes to the screen's first element.
constexpr std::chrono::seconds kRowAwaitLimit{30};

void awaitNoticeReaders(std::chrono::steady_clock::time_point deadline, std::function<void()> then);

void emitChildrenChanges(AtkObject* parent) {
  const std::vector<AtkObject*> before = childrenLastHandedOut(parent);
  const std::vector<AtkObject*> now = currentChildren(parent);
  if (before == now) return;
  // Kept referenced until the removals are told, since the new list drops them.
  for (AtkObject* child : before) g_object_ref(child);
  setChildrenHandedOut(parent, now);
  for (std::size_t i = before.size(); i-- > 0;) {
    if (std::find(now.begin(), now.end(), before[i]) == now.end()) {
      g_signal_emit_by_name(parent, "children-changed::remove", static_cast<guint>(i), before[i]);
    }
  }
  // A screen reader drops what it kept as a removed object's parent. One
  // taken out of a window still shown says it lies in that window (a closed
  // menu's choice the reader was on): the reader then finds what it shares
  // with where it goes next instead of telling the window's name again.
  for (AtkObject* child : before) {
    const bool removed = std::find(now.begin(), now.end(), child) == now.end();
    if (removed && atk_object_get_parent(child) != nullptr) g_object_notify(G_OBJECT(child), "accessible-parent");
  }
  for (std::size_t i = 0; i < now.size(); ++i) {
    if (std::find(before.begin(), before.end(), now[i]) == before.end()) {
      g_signal_emit_by_name(parent, "children-changed::add", static_cast<guint>(i), now[i]);
    }
  }
  for (AtkObject* child : before) g_object_unref(child);
}

// How deep the object's view lies (the application's object first).
std::size_t depthOf(AtkObject* object) {
  auto view = viewOf(object);
  if (!view) return 0;
  std::size_t depth = 1;
  for (auto v = view->superview(); v; v = v->superview()) ++depth;
  return depth;
}

class Bridge final : public AccessibilityObserver {
 public:
  // `keepFocus`: false when the caller moves the focus itself.
  void refresh(bool keepFocus = true) {
    refreshWindows();
    // Referenced while the changes are told: telling them may replace objects.
    std::vector<AtkObject*> parents = objectsWithHandedOutChildren();
    // Outer objects first: a container that comes back is added before the
    // children it announces.
    std::vector<std::pair<std::size_t, AtkObject*>> byDepth;
    for (AtkObject* object : parents) byDepth.emplace_back(depthOf(object), object);
    std::stable_sort(byDepth.begin(), byDepth.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < parents.size(); ++i) parents[i] = byDepth[i].second;
    for (AtkObject* object : parents) g_object_ref(object);
    for (AtkObject* object : parents) emitChildrenChanges(object);
    for (AtkObject* object : parents) g_object_unref(object);
    notifyPropertyChanges();
    // A page that loads where the reader is takes the focus again, as a
    // browser's does: the reader's place in the page before has gone.
    for (const auto& page : notifyWebPageChanges()) {
      if (keepFocus && (focused_.lock() == page || readerBrowses(*page))) focus(page);
    }
    refreshNotifications();
    const bool screenChanged = noticeScreenChange(keepFocus);
    if (keepFocus && !screenChanged) keepFocusOnScreen();
    if (keepFocus) enterLoadedPage();
    pruneRegistry();
    GlibContextPump::poke();
  }

  void accessibilityNotificationPosted(AccessibilityNotification notification,
                                       const base::Value& argument) override {
    refresh(argument.objectAs<View>() == nullptr);
    // A list paged by a key: the reader goes to the first element the page
    // shows whole, which a screen reader speaks (nowhere when none does).
    if (notification == AccessibilityNotification::PageScrolled) {
      if (auto scroll = std::dynamic_pointer_cast<ScrollView>(argument.objectAs<View>())) {
        if (auto first = firstWhollyShown(*scroll)) focus(first);
        return;
      }
    }
    if (notification != AccessibilityNotification::Announcement) {
      if (auto view = argument.objectAs<View>()) {
        // A link within a page: the reader goes where it led.
        if (auto page = std::dynamic_pointer_cast<WebView>(view)) {
          if (auto node = page->takeLinkedOutlineNode(); node && focusNode(page, *node, caretAtAnchor(*page, *node))) {
            return;
          }
        }
        focus(view);
        return;
      }
      // A new screen without a say where to start: its first element, as
      // a phone's screen reader does.
      if (notification == AccessibilityNotification::ScreenChanged && argument.isNull()) {
        focus(firstElement());
        return;
      }
    }
    if (argument.isString() && !argument.stringValue().empty()) announce(argument.stringValue());
  }

  void accessibilityFocusMoved(const std::shared_ptr<View>& view) override {
    refresh(view == nullptr);
    // A responder that resigns leaves the reader's focus where it was.
    if (view) focus(view);
  }

  void accessibilityTextInputChanged(View& view) override {
    auto shared = view.sharedView();
    const std::u32string text = codePoints(accessibleText(view).value_or(std::string()));
    const auto caret = accessibleCaret(view);
    const auto selection = accessibleSelection(view);
    std::erase_if(texts_, [](const ToldText& t) { return t.view.expired(); });
    auto told = std::find_if(texts_.begin(), texts_.end(), [&](const ToldText& t) { return t.view.lock() == shared; });
    if (told == texts_.end()) {
      // The text the view starts with is no change; a caret is news.
      texts_.push_back({shared, text, std::nullopt, std::nullopt});
      told = texts_.end() - 1;
    }
    const auto spanOf = [](const std::optional<TextSpan>& s) {
      return s ? std::optional<std::pair<std::size_t, std::size_t>>({s->start, s->end}) : std::nullopt;
    };
    const bool selectionChanged = spanOf(told->selection) != spanOf(selection);
    if (told->text == text && told->caret == caret && !selectionChanged) return;
    AtkObject* object = accessibleFor(shared);
    if (!ATK_IS_TEXT(object)) return;
    if (told->text != text) emitTextChange(object, told->text, text);
    if (caret && told->caret != caret) g_signal_emit_by_name(object, "text-caret-moved", static_cast<gint>(*caret));
    if (selectionChanged) g_signal_emit_by_name(object, "text-selection-changed");
    told->text = text;
    told->caret = caret;
    told->selection = selection;
    GlibContextPump::poke();
  }

  // Assistive technology started listening to activation or focus: the
  // bridge dropped what it told before, so the window in front and the
  // element the reader is on are told again (what changed meanwhile is
  // told by the refresh).
  void listenersArrived() {
    const auto window = keyWindow_.lock();
    const auto element = focused_.lock();
    refresh();
    if (window && window == keyWindow_.lock()) {
      AtkObject* object = accessibleFor(window);
      atk_object_notify_state_change(object, ATK_STATE_ACTIVE, TRUE);
      g_signal_emit_by_name(object, "activate");
    }
    if (element && element == focused_.lock()) {
      atk_object_notify_state_change(focusedObject(), ATK_STATE_FOCUSED, TRUE);
    }
    GlibContextPump::poke();
  }

  // The element a finger (or a screen reader's click) comes down on is where
  // the reader comes back to from the screen it opens, whatever the reader
  // was on before: the outermost element holding the view touched (a row,
  // not the label in it).
  void accessibilityTouchBegan(const std::shared_ptr<View>& touched) override {
    std::shared_ptr<View> element;
    for (auto view = touched; view && !isAccessibleContainer(*view); view = view->superview()) {
      if (isExposed(*view)) element = view;
    }
    keepReturnPoint(element);
  }

  // Words sent as an announcement leave with the next pass of the main loop;
  // a notice waits until the reader has asked it for them and fallen quiet.
  void accessibilityAfterAnnouncementsTaken(double atMostSeconds, std::function<void()> then) override {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                                   std::chrono::duration<double>(atMostSeconds));
    GlibContextPump::poke();
    th::DispatchQueue::main()->after(kNoticeLookInterval,
                                     [deadline, then = std::move(then)]() mutable { awaitNoticeReaders(deadline, std::move(then)); });
  }

  // The element an action presses is where the reader comes back to from
  // the screen the press opens. The reader is not moved to it: the press
  // may take it away at once (the guide's last button), and a reader would
  // then hear a nameless object.
  void pressed(const std::shared_ptr<View>& view) { keepReturnPoint(view); }

  void stopped() {
    setFocusedElement(nullptr);
    screen_.reset();
    arrival_.reset();
    sawScreen_ = false;
    returnPoints_.clear();
    wayBacks_.clear();
    readerRow_.reset();
    awaitedRow_.reset();
    texts_.clear();
    notifications_.clear();
    focused_.reset();
    windows_.clear();
    keyWindow_.reset();
    dropPassingNotices();
  }

 private:
  // A new screen in front of the key window (once it has slid in or out) is
  // announced by its title, and the reader goes to its first element, or,
  // on a screen it was on before (going back), to where it was there.
  // True when the screen changed.
  bool noticeScreenChange(bool moveFocus) {
    auto key = Application::sharedApplication().keyWindow();
    if (!key || key->windowLevel() != kWindowLevelNormal) return false;
    const FrontScreen front = frontScreen(*key);
    if (front.moving || !front.controller) return false;
    if (front.controller == screen_.lock()) return false;
    // A screen that comes while a HUD covers it (a save's answer closing
    // the screen it was made on) is arrived at once the HUD has gone: only
    // then are its elements there to put the reader back on the one it was
    // on, rather than wherever the first look after the HUD lands.
    if (moveFocus && !holdsAnElement(*key)) return false;
    // The first screen is no change: the reader starts on its first element.
    // (The screen before may be gone already: dismissed and let go.)
    const bool first = !sawScreen_;
    screen_ = front.controller;
    sawScreen_ = true;
    if (first) return false;
    const std::string title = screenTitle(*front.controller);
    // After the focus moves: a screen reader speaks the new focus at once,
    // cutting short whatever it was saying, the title among it.
    if (!moveFocus) {
      if (!title.empty()) announce(title, false);
      return true;
    }
    auto kept = std::find_if(returnPoints_.begin(), returnPoints_.end(),
                             [&](const ReturnPoint& r) { return r.screen.lock() == front.controller; });
    std::shared_ptr<View> element;
    if (kept != returnPoints_.end()) {
      element = kept->element.lock();
      // A list may have made its rows afresh meanwhile, or shows another
      // record in the row it reuses: the row that reads the same stands for
      // the one opened.
      if (!element || !isStillThere(*element) || accessibleName(*element) != kept->name) {
        auto like = elementLike(*key, kept->kind, kept->name);
        if (like || !element || !isStillThere(*element)) element = like;
      }
      // A row made afresh that reads otherwise now (the courier's own row
      // after a new nickname): the element of its kind in its place.
      if (!element) {
        auto same = elementsOfKind(*key, kept->kind);
        if (kept->place < same.size()) element = same[kept->place];
      }
    }
    focus(element ? element : firstElement());
    arrival_ = element ? nullptr : focused_.lock();
    if (!title.empty()) announce(title, false);
    return true;
  }

  // A web page that the screen just opened shows, once loaded, takes the
  // reader from the screen's first element, as a browser's page takes the
  // focus when it loads: screen readers then read it in their browse mode.
  // Not once the reader has moved.
  void enterLoadedPage() {
    auto arrived = arrival_.lock();
    if (!arrived) return;
    if (focused_.lock() != arrived) {
      arrival_.reset();
      return;
    }
    auto screen = screen_.lock();
    if (!screen || !screen->isViewLoaded()) return;
    std::vector<std::shared_ptr<View>> pending = {screen->view()};
    for (std::size_t i = 0; i < pending.size(); ++i) {
      auto page = std::dynamic_pointer_cast<WebView>(pending[i]);
      if (!page) {
        for (const auto& sub : pending[i]->subviews()) pending.push_back(sub);
        continue;
      }
      const auto outline = page->pageOutline();
      if (!outline || outline->top.empty() || !isStillThere(*page)) continue;
      arrival_.reset();
      focus(page);
      return;
    }
  }

  // Where the reader is on the screen in front, to come back to.
  void keepReturnPoint(const std::shared_ptr<View>& element) {
    auto screen = screen_.lock();
    if (!element || !screen || !screen->isViewLoaded() || !element->isDescendantOfView(screen->view().get())) return;
    std::erase_if(returnPoints_, [&](const ReturnPoint& r) { return r.screen.expired() || r.screen.lock() == screen; });
    const AccessibleKind kind = kindOf(*element);
    std::size_t place = 0;
    if (auto window = element->window()) {
      auto same = elementsOfKind(*window, kind);
      place = static_cast<std::size_t>(std::find(same.begin(), same.end(), element) - same.begin());
    }
    returnPoints_.push_back({screen, element, kind, accessibleName(*element), place});
  }

  void refreshWindows() {
    std::vector<std::weak_ptr<Window>> shown;
    for (const auto& window : shownWindows()) {
      shown.push_back(window);
      const bool known = std::any_of(windows_.begin(), windows_.end(),
                                     [&](const std::weak_ptr<Window>& w) { return w.lock() == window; });
      if (!known) g_signal_emit_by_name(accessibleFor(window), "create");
    }
    for (const auto& weak : windows_) {
      auto window = weak.lock();
      const bool still = window && std::any_of(shown.begin(), shown.end(), [&](const std::weak_ptr<Window>& w) {
                           return w.lock() == window;
                         });
      if (window && !still) g_signal_emit_by_name(accessibleFor(window), "destroy");
    }
    windows_ = std::move(shown);

    auto key = Application::sharedApplication().keyWindow();
    auto previous = keyWindow_.lock();
    if (key == previous) return;
    if (previous) {
      AtkObject* object = accessibleFor(previous);
      atk_object_notify_state_change(object, ATK_STATE_ACTIVE, FALSE);
      g_signal_emit_by_name(object, "deactivate");
    }
    if (key) {
      AtkObject* object = accessibleFor(key);
      atk_object_notify_state_change(object, ATK_STATE_ACTIVE, TRUE);
      g_signal_emit_by_name(object, "activate");
    }
    keyWindow_ = key;
  }

  // The reader's focus never stays on what has left the screen, was hidden
  // or covered (or on nothing): it goes to the first element, as on a
  // phone. So a screen reader speaks what the application shows first, and
  // the screen that replaces the one it was on. Scrolling out of sight
  // leaves it where it is.
  void keepFocusOnScreen() {
    if (auto view = focused_.lock(); view && isStillThere(*view)) {
      if (auto page = pageTurnedTo(*view)) {
        focus(page);
        return;
      }
      // A reload that shows another record in the row the reader is on: the
      // row that reads as it did, when there is one.
      if (readerRow_ && readerRow_->element.lock() == view && accessibleName(*view) != readerRow_->name) {
        if (auto same = rowLike(*readerRow_, false)) focus(same);
      }
      return;
    }
    // Nothing of the key window can be read (a HUD fading in or out covers
    // it all): the reader waits for what it leaves, and forgets nothing of
    // where it was (a row it waits for, a way back) until it shows again.
    if (auto key = Application::sharedApplication().keyWindow();
        key && key->windowLevel() == kWindowLevelNormal && !holdsAnElement(*key)) {
      return;
    }
    if (auto row = rowAfterReload()) {
      if (*row) focus(*row);
      return;
    }
    if (auto back = wayBackFromClosedWindow()) {
      focus(back);
      return;
    }
    // A screen sliding in covers the reader's element before the window is
    // named for it: the reader waits for it to arrive, so that a screen
    // reader hears the new name before the focus enters the new screen
    // (told after, it would drop the name as the window's it already knew).
    if (auto key = Application::sharedApplication().keyWindow();
        key && key->windowLevel() == kWindowLevelNormal && frontScreen(*key).moving) {
      return;
    }
    if (auto first = firstElement()) focus(first);
  }

  // When `focused` lies on a page that was turned away (in a paging scroll
  // view, wholly out of its sight), the first element of the page shown
  // now: a phone's screen reader moves to the new page and reads it.
  static std::shared_ptr<View> pageTurnedTo(const View& focused) {
    std::shared_ptr<ScrollView> pages;
    for (auto v = focused.superview(); v && !pages; v = v->superview()) {
      auto scroll = std::dynamic_pointer_cast<ScrollView>(v);
      if (scroll && scroll->isPagingEnabled()) pages = scroll;
    }
    if (!pages || !g::isEmpty(visibleFrame(focused))) return nullptr;
    std::vector<std::shared_ptr<View>> pending = exposedChildren(*pages);
    for (std::size_t i = 0; i < pending.size(); ++i) {
      auto view = pending[i];
      if (g::isEmpty(visibleFrame(*view))) continue;
      auto children = exposedChildren(*view);
      if (children.empty()) return view;
      pending.insert(pending.begin() + static_cast<std::ptrdiff_t>(i) + 1, children.begin(), children.end());
    }
    return nullptr;
  }

  // The first element in `scroll`, in reading order, whose whole frame shows.
  static std::shared_ptr<View> firstWhollyShown(const View& scroll) {
    constexpr double kSlack = 0.5;
    std::vector<std::shared_ptr<View>> pending = exposedChildren(scroll);
    for (std::size_t i = 0; i < pending.size(); ++i) {
      auto view = pending[i];
      auto children = exposedChildren(*view);
      if (children.empty()) {
        const g::Rect whole = screenFrame(*view);
        const g::Rect shown = shownPart(*view);
        if (!g::isEmpty(shown) && std::abs(shown.size.width - whole.size.width) <= kSlack &&
            std::abs(shown.size.height - whole.size.height) <= kSlack) {
          return view;
        }
        continue;
      }
      pending.insert(pending.begin() + static_cast<std::ptrdiff_t>(i) + 1, children.begin(), children.end());
    }
    return nullptr;
  }

  // Moves assistive technology to `view`'s element (or the nearest element
  // around it).
  void focus(std::shared_ptr<View> view) {
    while (view && !isExposed(*view)) view = view->superview();
    keepWayBackFromWindow(focused_.lock(), view);
    if (AtkObject* previous = focusedObject(); previous && previous != accessibleFor(view)) {
      atk_object_notify_state_change(previous, ATK_STATE_FOCUSED, FALSE);
    }
    focused_ = view;
    readerRow_ = listRowOf(view);
    awaitedRow_.reset();
    setFocusedElement(view);
    // Tab goes on from where the reader is.
    noteAssistiveFocus(view);
    keepReturnPoint(view);
    // The states that go with the focus (focusable) before the focus itself.
    notifyPropertyChanges();
    if (view) atk_object_notify_state_change(accessibleFor(view), ATK_STATE_FOCUSED, TRUE);
    GlibContextPump::poke();
  }

  // Moves assistive technology's focus and caret onto node `index` of
  // `page`'s outline; false when it has no such node.
  // Where in node `index` reading starts at the anchor the page's address
  // names (a link within the page has just led there): mid-text for an
  // anchor inside the node's text.
  static std::size_t caretAtAnchor(const WebView& page, std::size_t index) {
    const std::string& url = page.url();
    const std::size_t hash = url.find('#');
    auto outline = page.pageOutline();
    if (hash == std::string::npos || !outline) return 0;
    const std::string_view fragment = std::string_view(url).substr(hash + 1);
    const std::string name = base::percentUnescape(fragment).value_or(std::string(fragment));
    return webOutlineCaretAtAnchor(*outline, static_cast<std::uint32_t>(index), name);
  }

  bool focusNode(const std::shared_ptr<WebView>& page, std::size_t index, std::size_t caret) {
    AtkObject* previous = focusedObject();
    if (previous) g_object_ref(previous);
    AtkObject* node = focusWebNode(page, index, caret);
    if (node && previous && previous != node) atk_object_notify_state_change(previous, ATK_STATE_FOCUSED, FALSE);
    if (previous) g_object_unref(previous);
    if (!node) return false;
    focused_ = page;
    readerRow_.reset();
    awaitedRow_.reset();
    noteAssistiveFocus(page);
    keepReturnPoint(page);
    notifyPropertyChanges();
    atk_object_notify_state_change(node, ATK_STATE_FOCUSED, TRUE);
    g_signal_emit_by_name(node, "text-caret-moved", static_cast<gint>(caret));
    GlibContextPump::poke();
    return true;
  }

  // A reader that does not listen for announcements hears them as passing
  // notices (`asNotice`; not a new screen's title, which it hears as the
  // window's new name). The registry lists listeners, not who they are: one
  // client listening for announcements (an event monitor, a magnifier) says
  // nothing of the reader beside it, so whenever any listens for objects
  // that show, the notice goes too. Words a notification shown now already
  // says (the HUD's, told as it shows) are not said again.
  void announce(const std::string& text, bool asNotice = true) {
    if (std::any_of(notifications_.begin(), notifications_.end(),
                    [&](const ToldNotification& n) { return n.said == text && !n.view.expired(); })) {
      return;
    }
    const HeardEvents heard = heardEvents();
    if (heard.announcements) {
      auto key = Application::sharedApplication().keyWindow();
      AtkObject* speaker = key ? accessibleFor(key) : applicationAccessible();
      g_signal_emit_by_name(speaker, "announcement", text.c_str());
    }
    if (asNotice && heard.showing) showPassingNotice(text);
    GlibContextPump::poke();
  }

  // Tells the bus what was taken out of `before` and put in to make `now`:
  // the part between their common start and end.
  static void emitTextChange(AtkObject* object, const std::u32string& before, const std::u32string& now) {
    std::size_t start = 0;
    while (start < before.size() && start < now.size() && before[start] == now[start]) ++start;
    std::size_t end = 0;
    while (end < before.size() - start && end < now.size() - start &&
           before[before.size() - 1 - end] == now[now.size() - 1 - end]) {
      ++end;
    }
    const std::size_t removed = before.size() - start - end;
    const std::size_t inserted = now.size() - start - end;
    if (removed > 0) {
      const std::string text = toUtf8(before, start, start + removed);
      g_signal_emit_by_name(object, "text-remove", static_cast<gint>(start), static_cast<gint>(removed), text.c_str());
    }
    if (inserted > 0) {
      const std::string text = toUtf8(now, start, start + inserted);
      g_signal_emit_by_name(object, "text-insert", static_cast<gint>(start), static_cast<gint>(inserted), text.c_str());
    }
  }

  // The first element, in reading order, of the key window, else of the
  // topmost window that has one (not the keyboard's tool bar while the
  // screen it types into has elements). None while a passing notification
  // (the HUD's) is up: the reader waits for what it leaves, not for the
  // keyboard's tool bar above it. None either while the first is a menu
  // whose choices its next layout has still to make: the reader waits for
  // the first choice rather than settling on the empty menu.
  static std::shared_ptr<View> firstElement() {
    auto windows = shownWindows();
    if (std::any_of(windows.begin(), windows.end(), [](const auto& w) { return holdsOnlyNotices(*w); })) return nullptr;
    if (auto key = Application::sharedApplication().keyWindow()) {
      auto place = std::find(windows.begin(), windows.end(), key);
      if (place != windows.end()) std::rotate(place, place + 1, windows.end());
    }
    for (auto window = windows.rbegin(); window != windows.rend(); ++window) {
      std::vector<std::shared_ptr<View>> pending = exposedChildren(**window);
      while (!pending.empty()) {
        auto view = pending.front();
        auto children = exposedChildren(*view);
        if (children.empty()) return kindOf(*view) == AccessibleKind::Menu ? nullptr : view;
        pending = std::move(children);
      }
    }
    return nullptr;
  }

  // Whether anything of `window` can be read now (a window above may cover it all).
  static bool holdsAnElement(const View& window) {
    std::vector<std::shared_ptr<View>> pending = exposedChildren(window);
    for (std::size_t i = 0; i < pending.size(); ++i) {
      auto children = exposedChildren(*pending[i]);
      if (children.empty()) return true;
      for (auto& child : children) pending.push_back(std::move(child));
    }
    return false;
  }

  // Overlay windows' notifications (the HUD's) are told as they show and
  // whenever their message changes: screen readers speak a notification
  // that starts showing. A change of description alone (a HUD's title and
  // message are set one after the other, and a pass may fall between) is
  // not a new message, and told again it would be spoken twice.
  void refreshNotifications() {
    std::vector<ToldNotification> now;
    for (const auto& window : shownWindows()) {
      if (window->windowLevel() == kWindowLevelNormal) continue;
      std::vector<std::shared_ptr<View>> pending{window};
      while (!pending.empty()) {
        auto view = pending.back();
        pending.pop_back();
        if (kindOf(*view) == AccessibleKind::Notification) {
          if (accessibleStates(*view).showing) now.push_back({view, accessibleName(*view)});
          continue;
        }
        for (auto& child : exposedChildren(*view)) pending.push_back(std::move(child));
      }
    }
    for (const auto& shown : now) {
      auto view = shown.view.lock();
      const bool told = std::any_of(notifications_.begin(), notifications_.end(), [&](const ToldNotification& n) {
        return n.view.lock() == view && n.said == shown.said;
      });
      if (!told) atk_object_notify_state_change(accessibleFor(view), ATK_STATE_SHOWING, TRUE);
    }
    for (const auto& gone : notifications_) {
      auto view = gone.view.lock();
      const bool still = view && std::any_of(now.begin(), now.end(), [&](const ToldNotification& n) {
                           return n.view.lock() == view;
                         });
      if (view && !still) atk_object_notify_state_change(accessibleFor(view), ATK_STATE_SHOWING, FALSE);
    }
    notifications_ = std::move(now);
  }

  struct ToldText {
    std::weak_ptr<View> view;
    std::u32string text;
    std::optional<std::size_t> caret;
    std::optional<TextSpan> selection;
  };
  struct ToldNotification {
    std::weak_ptr<View> view;
    std::string said;
  };

  // A row of a list the reader is on, as it read when the reader came to it.
  struct ListRow {
    std::weak_ptr<View> element;
    std::weak_ptr<ScrollView> list;
    AccessibleKind kind;
    std::string name;
    std::size_t place;  // among the list's rows
  };

  static std::shared_ptr<ScrollView> listHolding(const View& view) {
    for (auto v = view.superview(); v; v = v->superview()) {
      auto scroll = std::dynamic_pointer_cast<ScrollView>(v);
      if (scroll && !scroll->isPagingEnabled()) return scroll;
    }
    return nullptr;
  }

  static std::vector<std::shared_ptr<View>> rowsOf(const View& list, AccessibleKind kind) {
    std::vector<std::shared_ptr<View>> found;
    std::vector<std::shared_ptr<View>> pending = exposedChildren(list);
    for (std::size_t i = 0; i < pending.size(); ++i) {
      const auto& view = pending[i];
      if (kindOf(*view) == kind) found.push_back(view);
      for (auto& child : exposedChildren(*view)) pending.push_back(std::move(child));
    }
    return found;
  }

  static std::optional<ListRow> listRowOf(const std::shared_ptr<View>& view) {
    if (!view || kindOf(*view) != AccessibleKind::TableCell) return std::nullopt;
    auto list = listHolding(*view);
    if (!list) return std::nullopt;
    const auto rows = rowsOf(*list, AccessibleKind::TableCell);
    const auto at = std::find(rows.begin(), rows.end(), view);
    return ListRow{view, list, AccessibleKind::TableCell, accessibleName(*view),
                   static_cast<std::size_t>(at - rows.begin())};
  }

  // The row of `row`'s list that reads as it did; else, with `orNearest`,
  // the one now in its place (the last when fewer are left).
  static std::shared_ptr<View> rowLike(const ListRow& row, bool orNearest) {
    auto list = row.list.lock();
    if (!list) return nullptr;
    const auto rows = rowsOf(*list, row.kind);
    for (const auto& candidate : rows) {
      if (accessibleName(*candidate) == row.name) return candidate;
    }
    if (!orNearest || rows.empty()) return nullptr;
    return rows[std::min(row.place, rows.size() - 1)];
  }

  // The reader's row has gone while its list stays (a refresh empties the
  // list and fills it again): the reader stays put until rows come back and
  // then goes to the one that reads as it did, else the nearest one, rather
  // than to the top of the screen. Null while waiting; none when the list
  // went too, or nothing came back in time.
  std::optional<std::shared_ptr<View>> rowAfterReload() {
    const auto now = std::chrono::steady_clock::now();
    if (!awaitedRow_) {
      auto list = readerRow_ ? readerRow_->list.lock() : nullptr;
      if (!list || !isStillThere(*list)) return std::nullopt;
      awaitedRow_ = std::move(readerRow_);
      readerRow_.reset();
      awaitedSince_ = now;
    }
    auto list = awaitedRow_->list.lock();
    if (!list || !isStillThere(*list) || now - awaitedSince_ > kRowAwaitLimit) {
      awaitedRow_.reset();
      return std::nullopt;
    }
    auto row = rowLike(*awaitedRow_, true);
    if (row) awaitedRow_.reset();
    return row;
  }

  // The reader entering a window above the one it was in (a question, a
  // menu): where it was, to go back to when that window closes, as coming
  // back from a screen lands on the row opened.
  struct WayBack {
    std::weak_ptr<Window> above;
    std::weak_ptr<View> element;
    std::optional<ListRow> row;  // when the element is a list's row
  };

  void keepWayBackFromWindow(const std::shared_ptr<View>& from, const std::shared_ptr<View>& to) {
    // The reader moving on forgets the ways back from windows closed since.
    const auto windows = shownWindows();
    std::erase_if(wayBacks_, [&](const WayBack& w) {
      auto above = w.above.lock();
      return !above || w.element.expired() || std::find(windows.begin(), windows.end(), above) == windows.end();
    });
    auto fromWindow = from ? from->window() : nullptr;
    auto toWindow = to ? to->window() : nullptr;
    if (!fromWindow || !toWindow || fromWindow == toWindow) return;
    if (toWindow->windowLevel() <= fromWindow->windowLevel()) return;
    // Moving on inside the window above keeps the first way back.
    if (std::any_of(wayBacks_.begin(), wayBacks_.end(), [&](const WayBack& w) { return w.above.lock() == toWindow; })) {
      return;
    }
    wayBacks_.push_back({toWindow, from, listRowOf(from)});
  }

  // The element the reader left for a window that has closed since, while
  // it is still there (a HUD the answer brings up may cover it a while);
  // the latest first.
  std::shared_ptr<View> wayBackFromClosedWindow() {
    const auto windows = shownWindows();
    for (auto it = wayBacks_.rbegin(); it != wayBacks_.rend(); ++it) {
      auto above = it->above.lock();
      if (above && std::find(windows.begin(), windows.end(), above) != windows.end()) continue;
      auto element = it->element.lock();
      if (element && isStillThere(*element)) return element;
      // A row the question was about and that went meanwhile (a delete
      // answered while a HUD covered the list): the row that reads as it
      // did, else the one now in its place.
      auto list = it->row ? it->row->list.lock() : nullptr;
      if (list && isStillThere(*list)) {
        if (auto row = rowLike(*it->row, true)) return row;
      }
    }
    return nullptr;
  }

  struct ReturnPoint {
    std::weak_ptr<ViewController> screen;
    std::weak_ptr<View> element;
    AccessibleKind kind;
    std::string name;
    std::size_t place;  // among the window's elements of its kind, in order
  };

  // The first element of `window` told as `kind` and named `name`.
  static std::shared_ptr<View> elementLike(const Window& window, AccessibleKind kind, const std::string& name) {
    std::vector<std::shared_ptr<View>> pending = exposedChildren(window);
    for (std::size_t i = 0; i < pending.size(); ++i) {
      const auto& view = pending[i];
      if (kindOf(*view) == kind && accessibleName(*view) == name) return view;
      for (auto& child : exposedChildren(*view)) pending.push_back(std::move(child));
    }
    return nullptr;
  }

  // The elements of `window` told as `kind`, in the order `elementLike` looks.
  static std::vector<std::shared_ptr<View>> elementsOfKind(const Window& window, AccessibleKind kind) {
    std::vector<std::shared_ptr<View>> found;
    std::vector<std::shared_ptr<View>> pending = exposedChildren(window);
    for (std::size_t i = 0; i < pending.size(); ++i) {
      const auto& view = pending[i];
      if (kindOf(*view) == kind) found.push_back(view);
      for (auto& child : exposedChildren(*view)) pending.push_back(std::move(child));
    }
    return found;
  }

  std::vector<ToldText> texts_;
  // The first element the reader was put on when the screen in front came.
  std::weak_ptr<View> arrival_;
  std::weak_ptr<ViewController> screen_;
  bool sawScreen_ = false;
  std::vector<ReturnPoint> returnPoints_;
  std::vector<WayBack> wayBacks_;
  std::optional<ListRow> readerRow_;
  std::optional<ListRow> awaitedRow_;
  std::chrono::steady_clock::time_point awaitedSince_;
  std::vector<ToldNotification> notifications_;
  std::weak_ptr<View> focused_;
  std::vector<std::weak_ptr<Window>> windows_;
  std::weak_ptr<Window> keyWindow_;
};

struct Running {
  Bridge bridge;
  std::shared_ptr<th::Timer> refreshTimer;
};

Running* running = nullptr;

void awaitNoticeReaders(std::chrono::steady_clock::time_point deadline, std::function<void()> then) {
  if (!running || !newestNoticeBeingRead(kNoticeReadQuietSeconds) || std::chrono::steady_clock::now() >= deadline) {
    then();
    return;
  }
  th::DispatchQueue::main()->after(kNoticeLookInterval,
                                   [deadline, then = std::move(then)]() mutable { awaitNoticeReaders(deadline, std::move(then)); });
}

std::function<ScreenGeometry()>& geometryProvider() {
  static auto* provider = new std::function<ScreenGeometry()>;
  return *provider;
}

}  // namespace

bool AccessibilityBus::start(const std::string& applicationName, std::string* why) {
  assertMainThread();
  if (running) return true;
  auto fail = [why](const char* reason) {
    if (why) *why = reason;
    return false;
  };
  if (const char* off = std::getenv("NO_AT_BRIDGE"); off && std::string(off) == "1") {
    return fail("NO_AT_BRIDGE=1 asks for no accessibility bus");
  }
  const char* atSpiBus = std::getenv("AT_SPI_BUS_ADDRESS");
  if ((!atSpiBus || !*atSpiBus) && !sessionBusIsJoinable()) return fail("no session bus names the accessibility bus");
  setApplicationName(applicationName);
  installToolkitHooks();
  if (!GlibContextPump::start()) return fail("GLib's main context belongs to another thread");
  if (atk_bridge_adaptor_init(nullptr, nullptr) != 0) {
    GlibContextPump::stop();
    return fail("no accessibility bus could be reached");
  }
  running = new Running;
  setAccessibilityObserver(&running->bridge);
  // The arrows walk the reader through what the bus tells.
  setReadingOrder([](const Window& window) { return elementsInReadingOrder(window); });
  setPressObserver([](const std::shared_ptr<View>& view) {
    if (running) running->bridge.pressed(view);
  });
  watchListeners([] {
    if (running) running->bridge.listenersArrived();
  });
  running->refreshTimer = th::Timer::create(kRefreshInterval, true, [](th::Timer&) { refresh(); });
  th::RunLoop::main().addTimer(running->refreshTimer, th::kCommonModes);
  // The first look at the windows waits for the timer: the bridge learns
  // which events assistive technology listens to from the registry's answer,
  // which arrives on the main loop after this returns, and drops events sent
  // before it (a screen reader already running would miss the window
  // becoming active).
  GlibContextPump::poke();
  return true;
}

void AccessibilityBus::stop() {
  if (!running) return;
  setAccessibilityObserver(nullptr);
  setPressObserver(nullptr);
  setReadingOrder(nullptr);
  stopWatchingListeners();
  running->refreshTimer->invalidate();
  running->bridge.stopped();
  atk_bridge_adaptor_cleanup();
  clearRegistry();
  GlibContextPump::stop();
  delete running;
  running = nullptr;
}

bool AccessibilityBus::isRunning() { return running != nullptr; }

void AccessibilityBus::setScreenGeometryProvider(std::function<ScreenGeometry()> provider) {
  geometryProvider() = std::move(provider);
}

void AccessibilityBus::refresh() {
  if (running) running->bridge.refresh();
}

bool AccessibilityBus::keyEvent(const DesktopKey& key) {
  if (!running) return false;
  bool taken = tellKeyListeners(key);
  // The listeners' answers came while the main loop waited.
  GlibContextPump::poke();
  if (!taken && key.pressed && (key.name == "Return" || key.name == "KP_Enter") && key.modifiers == 0) {
    taken = followReaderLink();
  }
  return taken;
}

ScreenGeometry screenGeometry() {
  const auto& provider = geometryProvider();
  return provider ? provider() : ScreenGeometry{};
}

}  // namespace platform::ui::accessibility_bus
