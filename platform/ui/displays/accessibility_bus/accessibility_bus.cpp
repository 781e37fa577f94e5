#include "platform/ui/displays/accessibility_bus/accessibility_bus.h"

#include <atk-bridge.h>
#include <atk/atk.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/threads/run_loop.h"
#include "platform/threads/timer.h"
#include "platform/ui/displays/accessibility_bus/accessible_facts.h"
#include "platform/ui/displays/accessibility_bus/accessible_object.h"
#include "platform/ui/displays/accessibility_bus/glib_context_pump.h"
#include "platform/ui/views/accessibility.h"
#include "platform/ui/views/application.h"
#include "platform/ui/views/view.h"
#include "platform/ui/views/window.h"

namespace platform::ui::accessibility_bus {

namespace {

namespace th = platform::threads;

// How often the tree is compared with what the bus was told, for changes no
// notification announced.
constexpr double kRefreshInterval = 0.5;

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
  for (std::size_t i = 0; i < now.size(); ++i) {
    if (std::find(before.begin(), before.end(), now[i]) == before.end()) {
      g_signal_emit_by_name(parent, "children-changed::add", static_cast<guint>(i), now[i]);
    }
  }
  for (AtkObject* child : before) g_object_unref(child);
}

class Bridge final : public AccessibilityObserver {
 public:
  void refresh() {
    refreshWindows();
    for (AtkObject* object : objectsWithHandedOutChildren()) emitChildrenChanges(object);
    notifyPropertyChanges();
    pruneRegistry();
    GlibContextPump::poke();
  }

  void accessibilityNotificationPosted(AccessibilityNotification notification,
                                       const base::Value& argument) override {
    refresh();
    if (notification != AccessibilityNotification::Announcement) {
      if (auto view = argument.objectAs<View>()) {
        focus(view);
        return;
      }
    }
    if (argument.isString() && !argument.stringValue().empty()) announce(argument.stringValue());
  }

  void accessibilityFocusMoved(const std::shared_ptr<View>& view) override {
    refresh();
    focus(view);
  }

  void stopped() {
    focused_.reset();
    windows_.clear();
    keyWindow_.reset();
  }

 private:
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

  // Moves assistive technology to `view`'s element (or the nearest element
  // around it).
  void focus(std::shared_ptr<View> view) {
    while (view && !isExposed(*view)) view = view->superview();
    if (auto previous = focused_.lock(); previous && previous != view) {
      atk_object_notify_state_change(accessibleFor(previous), ATK_STATE_FOCUSED, FALSE);
    }
    focused_ = view;
    if (view) atk_object_notify_state_change(accessibleFor(view), ATK_STATE_FOCUSED, TRUE);
    GlibContextPump::poke();
  }

  void announce(const std::string& text) {
    auto key = Application::sharedApplication().keyWindow();
    AtkObject* speaker = key ? accessibleFor(key) : applicationAccessible();
    g_signal_emit_by_name(speaker, "announcement", text.c_str());
    GlibContextPump::poke();
  }

  std::weak_ptr<View> focused_;
  std::vector<std::weak_ptr<Window>> windows_;
  std::weak_ptr<Window> keyWindow_;
};

struct Running {
  Bridge bridge;
  std::shared_ptr<th::Timer> refreshTimer;
};

Running* running = nullptr;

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
  setApplicationName(applicationName);
  installToolkitHooks();
  if (!GlibContextPump::start()) return fail("GLib's main context belongs to another thread");
  if (atk_bridge_adaptor_init(nullptr, nullptr) != 0) {
    GlibContextPump::stop();
    return fail("no accessibility bus could be reached");
  }
  running = new Running;
  setAccessibilityObserver(&running->bridge);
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

ScreenGeometry screenGeometry() {
  const auto& provider = geometryProvider();
  return provider ? provider() : ScreenGeometry{};
}

}  // namespace platform::ui::accessibility_bus
