// The view tree: hierarchy operations and hooks, autoresizing, layout and
// drawing passes, coordinate conversion, hit testing, first responder and
// keyboard, accessibility and associated values.
#include <string>
#include <vector>

#include "core_fixture.h"
#include "platform/base/notification_center.h"
#include "platform/device/device.h"
#include "platform/graphics/context.h"
#include "platform/ui/views/accessibility.h"
#include "platform/ui/views/keyboard.h"
#include "platform/ui/views/text_input.h"

namespace platform::ui::testing {
namespace {

namespace g = platform::graphics;

using CoreViewTest = CoreTest;

// Tags of the subviews in back-to-front order, so each order assertion reads as a list of tags.
std::vector<long> tags(const View& v) {
  std::vector<long> out;
  for (const auto& s : v.subviews()) out.push_back(s->tag());
  return out;
}

// The subviews' own layers in subview order, compared with the parent layer's real sublayer list.
std::vector<const Layer*> layers(const View& v) {
  std::vector<const Layer*> out;
  for (const auto& s : v.subviews()) out.push_back(s->layer().get());
  return out;
}

std::vector<const Layer*> sublayers(const View& v) {
  std::vector<const Layer*> out;
  for (const auto& l : v.layer()->sublayers()) out.push_back(l.get());
  return out;
}

TEST(ScreenFacts, TheDisplayPublishesTheScreenToTheDevice) {
  // Making the 320 x 568 display at scale 3 is what puts these facts on the device.
  HeadlessDisplay display(graphics::Size{320, 568}, 3);
  const device::ScreenFacts facts = device::Device::current().screen();
  EXPECT_EQ(facts.width, 320);
  EXPECT_EQ(facts.height, 568);
  EXPECT_EQ(facts.scale, 3);
}

TEST_F(CoreViewTest, SubviewOrderOperationsKeepLayersInStep) {
  auto parent = View::create<View>(g::makeRect(0, 0, 100, 100));
  std::vector<std::shared_ptr<View>> v;
  // Tags 1 to 4, so v[i] carries tag i + 1.
  for (long i = 1; i <= 4; ++i) {
    v.push_back(View::create<View>());
    v.back()->setTag(i);
  }
  parent->addSubview(v[0]);
  parent->addSubview(v[1]);
  // Index 0 is the back, so v[2] (tag 3) goes before the two views already there.
  parent->insertSubviewAt(v[2], 0);
  EXPECT_EQ(tags(*parent), (std::vector<long>{3, 1, 2}));
  // "Above" tag 3 means the slot right after it, index 1.
  parent->insertSubviewAbove(v[3], v[2].get());
  EXPECT_EQ(tags(*parent), (std::vector<long>{3, 4, 1, 2}));
  // The front is the end of the list, and the back is its start.
  parent->bringSubviewToFront(v[2].get());
  EXPECT_EQ(tags(*parent), (std::vector<long>{4, 1, 2, 3}));
  parent->sendSubviewToBack(v[1].get());
  EXPECT_EQ(tags(*parent), (std::vector<long>{2, 4, 1, 3}));
  // Swaps indices 0 and 3: {2, 4, 1, 3} becomes {3, 4, 1, 2}.
  parent->exchangeSubviewAt(0, 3);
  EXPECT_EQ(tags(*parent), (std::vector<long>{3, 4, 1, 2}));
  // v[1] is already a subview, so inserting it again moves it below tag 4 instead of adding it
  // twice.
  parent->insertSubviewBelow(v[1], v[3].get());
  EXPECT_EQ(tags(*parent), (std::vector<long>{3, 2, 4, 1}));
  // The layer order has to follow every reorder and removal, not just additions.
  EXPECT_EQ(layers(*parent), sublayers(*parent));
  v[3]->removeFromSuperview();
  EXPECT_EQ(tags(*parent), (std::vector<long>{3, 2, 1}));
  EXPECT_EQ(layers(*parent), sublayers(*parent));
  EXPECT_EQ(parent->viewWithTag(2), v[1]);
  // An unknown tag gives null.
  EXPECT_EQ(parent->viewWithTag(9), nullptr);
  // A view cannot become its own ancestor's subview.
  v[0]->addSubview(parent);
  // v[0] is parent's own subview, so adding parent under it would make a cycle; the call is
  // ignored and parent stays without a superview.
  EXPECT_EQ(parent->superview(), nullptr);
}

class HookView : public View {
 public:
  // Owned by the test and must be set before any move, since each hook writes through it.
  std::vector<std::string>* log = nullptr;
  void willMoveToSuperview(const std::shared_ptr<View>& s) override { log->push_back(s ? "willSuper" : "willSuper(null)"); }
  void didMoveToSuperview() override { log->push_back("didSuper"); }
  void willMoveToWindow(const std::shared_ptr<Window>& w) override { log->push_back(w ? "willWindow" : "willWindow(null)"); }
  // Reads window() at "did" time, so "didWindow(null)" shows the window was cleared before the
  // hook ran.
  void didMoveToWindow() override { log->push_back(window() ? "didWindow" : "didWindow(null)"); }
};

TEST_F(CoreViewTest, MoveHooksRunInOrderForTheSubtree) {
  std::vector<std::string> log, childLog;
  auto view = View::create<HookView>();
  view->log = &log;
  auto child = View::create<HookView>();
  child->log = &childLog;
  view->addSubview(child);
  // Outside any window only the superview hooks run.
  EXPECT_EQ(childLog, (std::vector<std::string>{"willSuper", "didSuper"}));
  window_->addSubview(view);
  // Entering a window nests the window hooks inside the superview pair.
  EXPECT_EQ(log, (std::vector<std::string>{"willSuper", "willWindow", "didWindow", "didSuper"}));
  // The child learns the window through its parent, though it was never added directly.
  EXPECT_EQ(child->window(), window_);
  log.clear();
  view->removeFromSuperview();
  EXPECT_EQ(log, (std::vector<std::string>{"willSuper(null)", "willWindow(null)", "didWindow(null)", "didSuper"}));
  EXPECT_EQ(child->window(), nullptr);
}

// Flexible parts share the change in proportion to their lengths.
struct AutoresizeCase {
  const char* name;
  AutoresizingMask mask;
  g::Rect expected;  // child frame after the parent grows from 200x100 to 300x200
};

TEST_F(CoreViewTest, AutoresizingFollowsTheMask) {
  // In the last case the width (100) and right margin (200 - 20 - 100 = 80) are flexible, so the
  // width takes 100 × 100 / 180 ≈ 55.6 of the 100-point growth; in the top-and-bottom case the 100
  // points split 10 : 40, giving y = 10 + 20 = 30.
  const AutoresizeCase cases[] = {
      {"none", kAutoresizingNone, g::makeRect(20, 10, 100, 50)},
      {"flexible width", kAutoresizingFlexibleWidth, g::makeRect(20, 10, 200, 50)},
      {"flexible height", kAutoresizingFlexibleHeight, g::makeRect(20, 10, 100, 150)},
      {"flexible left margin", kAutoresizingFlexibleLeftMargin, g::makeRect(120, 10, 100, 50)},
      {"flexible top and bottom", kAutoresizingFlexibleTopMargin | kAutoresizingFlexibleBottomMargin,
       g::makeRect(20, 30, 100, 50)},
      {"flexible width and right margin", kAutoresizingFlexibleWidth | kAutoresizingFlexibleRightMargin,
       g::makeRect(20, 10, 100 + 100.0 * 100 / 180, 50)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parent = View::create<View>(g::makeRect(0, 0, 200, 100));
    auto child = View::create<View>(g::makeRect(20, 10, 100, 50));
    child->setAutoresizingMask(c.mask);
    parent->addSubview(child);
    parent->setFrame(g::makeRect(0, 0, 300, 200));
    // Compared within 1e-9 because some expected sizes are fractions.
    EXPECT_TRUE(g::nearlyEqual(child->frame(), c.expected, 1e-9))
        << child->frame().origin.x << "," << child->frame().origin.y << " " << child->frame().size.width
        << "x" << child->frame().size.height;
  }
}

class CountingView : public View {
 public:
  int layouts = 0;
  int draws = 0;
  void layoutSubviews() override { ++layouts; }
  // Filling makes the layer's contents non-null, which the pass test checks.
  void drawRect(const g::Rect& rect, g::Context& context) override {
    ++draws;
    context.setFillColor(g::kGreenColor);
    context.fillRect(rect);
  }
};

TEST_F(CoreViewTest, LayoutAndDrawingRunOncePerPassEvenOffScreen) {
  // Far off the window, yet layout and drawing still run.
  auto view = View::create<CountingView>(g::makeRect(-500, -500, 50, 50));
  window_->addSubview(view);
  view->setNeedsLayout();
  view->setNeedsLayout();
  view->setNeedsDisplay();
  // The two setNeedsLayout calls before this settle fold into a single layout.
  display_->settle();
  EXPECT_EQ(view->layouts, 1);
  EXPECT_EQ(view->draws, 1);
  EXPECT_FALSE(view->layer()->contents().isNull());
  view->setNeedsLayout();
  // Runs the pending layout at once, so the next settle finds nothing left and the count stays 2.
  view->layoutIfNeeded();
  EXPECT_EQ(view->layouts, 2);
  display_->settle();
  EXPECT_EQ(view->layouts, 2);
  // A drawing view made with an empty frame draws once it has a size.
  auto late = View::create<CountingView>();
  window_->addSubview(late);
  display_->settle();
  late->setFrame(g::makeRect(0, 0, 20, 20));
  display_->settle();
  EXPECT_EQ(late->draws, 1);
  EXPECT_EQ(late->layer()->contents().size(), (g::Size{20, 20}));
  // A plain view has no contents to draw.
  auto plain = View::create<View>(g::makeRect(0, 0, 50, 50));
  window_->addSubview(plain);
  display_->settle();
  // A View that does not override drawRect gets no contents at all.
  EXPECT_TRUE(plain->layer()->contents().isNull());
}

TEST_F(CoreViewTest, PointsConvertThroughTransforms) {
  auto a = View::create<View>(g::makeRect(100, 100, 100, 100));
  auto b = View::create<View>(g::makeRect(10, 20, 50, 50));
  window_->addSubview(a);
  a->addSubview(b);
  // nullptr means window coordinates: b's origin (10, 20) inside a at (100, 100) gives (110, 120).
  EXPECT_EQ(b->convertPointTo({0, 0}, nullptr), (g::Point{110, 120}));
  // The inverse: (115 - 110, 125 - 120) = (5, 5).
  EXPECT_EQ(window_->convertPointTo({115, 125}, b.get()), (g::Point{5, 5}));
  a->setTransform(g::makeScale(2, 2));  // about a's centre (150, 150)
  // Scaling by 2 about (150, 150) takes (110, 120) to (150 + 2 × (110 - 150), 150 + 2 × (120 -
  // 150)) = (70, 90).
  const g::Point p = b->convertPointTo({0, 0}, nullptr);
  EXPECT_NEAR(p.x, 70, 1e-9);
  EXPECT_NEAR(p.y, 90, 1e-9);
  const g::Point back = b->convertPointFrom(p, nullptr);
  EXPECT_NEAR(back.x, 0, 1e-9);
  EXPECT_NEAR(back.y, 0, 1e-9);
  // b's 50 x 50 bounds double to 100 x 100 at (70, 90).
  const g::Rect r = b->convertRectTo(b->bounds(), nullptr);
  EXPECT_TRUE(g::nearlyEqual(r, g::makeRect(70, 90, 100, 100), 1e-9));
}

struct HitCase {
  const char* name;
  // Takes captureless lambdas, which convert to this function pointer.
  void (*configure)(View& child);
  g::Point point;
  bool hitsChild;
};

TEST_F(CoreViewTest, HitTestingHonoursVisibilityInteractionAndBounds) {
  const HitCase cases[] = {
      {"plain", [](View&) {}, {60, 60}, true},
      {"outside", [](View&) {}, {10, 10}, false},
      {"hidden", [](View& v) { v.setHidden(true); }, {60, 60}, false},
      {"nearly transparent", [](View& v) { v.setAlpha(0.005); }, {60, 60}, false},
      {"faint but visible", [](View& v) { v.setAlpha(0.02); }, {60, 60}, true},
      {"no interaction", [](View& v) { v.setUserInteractionEnabled(false); }, {60, 60}, false},
      {"shrunk away", [](View& v) { v.setTransform(g::makeScale(0.1, 0.1)); }, {52, 52}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parent = View::create<View>(g::makeRect(0, 0, 200, 200));
    auto child = View::create<View>(g::makeRect(50, 50, 100, 100));
    parent->addSubview(child);
    c.configure(*child);
    auto hit = parent->hitTest(c.point, nullptr);
    EXPECT_EQ(hit == child, c.hitsChild);
    // A point that misses the child but lies inside the parent returns the parent.
    EXPECT_EQ(hit, c.hitsChild ? child : parent);
  }
  // A subview sticking out of its superview takes no touches out there.
  auto parent = View::create<View>(g::makeRect(0, 0, 100, 100));
  auto child = View::create<View>(g::makeRect(50, 50, 100, 100));
  parent->addSubview(child);
  // (120, 120) lies inside the child (50 to 150) but outside the parent (0 to 100), so the child
  // is never reached and nothing is hit.
  EXPECT_EQ(parent->hitTest({120, 120}, nullptr), nullptr);
}

class Field : public View, public TextInput {
 public:
  std::string text;
  bool canBecomeFirstResponder() const override { return true; }
  bool hasText() const override { return !text.empty(); }
  void insertText(const std::string& t) override { text += t; }
  // pop_back drops one byte; on empty text nothing happens.
  void deleteBackward() override {
    if (!text.empty()) text.pop_back();
  }
};

TEST_F(CoreViewTest, TextInputFirstResponderShowsAndHidesTheKeyboard) {
  std::vector<std::string> events;
  g::Rect endFrame;
  auto& center = base::NotificationCenter::defaultCenter();
  int token = 0;
  // One token observes both names, so the single removeObserver at the end drops both.
  for (const char* name : {kKeyboardWillShowNotification, kKeyboardWillHideNotification}) {
    center.addObserver(&token, name, nullptr, [&](const base::Notification& n) {
      events.push_back(n.name);
      endFrame = keyboardFrame(n.userInfo, kKeyboardFrameEndUserInfoKey);
    });
  }
  auto a = View::create<Field>(g::makeRect(0, 0, 100, 30));
  auto b = View::create<Field>(g::makeRect(0, 40, 100, 30));
  window_->addSubview(a);
  window_->addSubview(b);
  EXPECT_TRUE(a->becomeFirstResponder());
  EXPECT_TRUE(a->isFirstResponder());
  // A 216-point keyboard on a 667-point screen starts at 667 - 216 = 451 and spans the full 375
  // width.
  EXPECT_EQ(endFrame, g::makeRect(0, 451, 375, 216));
  display_->typeText("ab");
  display_->pressKey(Key::Backspace);
  display_->typeText("c");
  // "ab", then Backspace removes "b", then "c" is added: "ac".
  EXPECT_EQ(a->text, "ac");
  EXPECT_TRUE(b->becomeFirstResponder());  // the keyboard stays up
  // Moving first responder from one text input to another posts neither hide nor show.
  EXPECT_EQ(events, (std::vector<std::string>{kKeyboardWillShowNotification}));
  EXPECT_TRUE(window_->endEditing(false));
  EXPECT_EQ(firstResponder(), nullptr);
  EXPECT_EQ(events, (std::vector<std::string>{kKeyboardWillShowNotification, kKeyboardWillHideNotification}));
  // The hide notification's end frame starts at 667, just below the screen.
  EXPECT_EQ(endFrame.origin.y, 667);
  EXPECT_FALSE(window_->becomeFirstResponder());  // plain views refuse
  // Without this the observer would keep writing into this test's locals after they are gone.
  center.removeObserver(&token);
}

TEST_F(CoreViewTest, AccessibilityPostsAreRecordedAndValuesAssociated) {
  // The record of posted notifications is kept apart from any view, so it is cleared first for the
  // count of 2 to hold.
  clearPostedAccessibilityNotifications();
  accessibilityPostNotification(AccessibilityNotification::ScreenChanged, "Loading 50%");
  accessibilityPostNotification(AccessibilityNotification::LayoutChanged);
  ASSERT_EQ(postedAccessibilityNotifications().size(), 2u);
  EXPECT_EQ(postedAccessibilityNotifications()[0].argument.stringValue(), "Loading 50%");
  // A post without an argument records a null value.
  EXPECT_TRUE(postedAccessibilityNotifications()[1].argument.isNull());

  auto view = View::create<View>();
  view->setAccessibilityTraits(kAccessibilityTraitButton | kAccessibilityTraitUpdatesFrequently);
  // Traits are bit flags, so one of them is tested with &.
  EXPECT_TRUE(view->accessibilityTraits() & kAccessibilityTraitButton);
  view->setAssociatedValue("row", 7);
  ASSERT_NE(view->associatedValue("row"), nullptr);
  // The value is stored as std::any; any_cast must name the exact stored type, int for the literal
  // 7.
  EXPECT_EQ(std::any_cast<int>(*view->associatedValue("row")), 7);
  view->removeAssociatedValue("row");
  EXPECT_EQ(view->associatedValue("row"), nullptr);
}

}  // namespace
}  // namespace platform::ui::testing
