/*
 * Checks the callout bubble and the frame helpers it relies on. The frame setters are run from one
 * start frame, edge setters included, which clamp the size at zero. The callout's height, width
 * and accessory margins are checked for each kind of content, and its placement against a host
 * area of (10, 10, 355, 647), choosing direction and shifting the tip. Delegate hooks, the
 * repositioning request, and a dismissal made from inside that request are checked on a headless
 * display whose clock the test steps. The background view's lenient base64 decoder and its
 * embedded images at each scale are covered too.
 */
#include "map/controls/dz_callout_view.h"

#include <gtest/gtest.h>

#include <vector>

#include "map/controls/dz_frame_additions.h"
#include "tests/map/controls/headless_window_fixture.h"

namespace courier::map {
namespace {

namespace g = platform::graphics;
namespace ui = platform::ui;

TEST(DZFrameAdditionsTest, EachAccessorChangesOnePartOfTheFrame) {
  struct Case {
    const char* name;
    void (*set)(ui::View&);
    g::Rect expected;
  };
  // Every case starts from (10, 20, 30, 40).
  const Case cases[] = {
      {"origin", [](ui::View& v) { frame::setOrigin(v, {1, 2}); }, {{1, 2}, {30, 40}}},
      {"size", [](ui::View& v) { frame::setSize(v, {5, 6}); }, {{10, 20}, {5, 6}}},
      {"x", [](ui::View& v) { frame::setX(v, 3); }, {{3, 20}, {30, 40}}},
      {"y", [](ui::View& v) { frame::setY(v, 4); }, {{10, 4}, {30, 40}}},
      {"width", [](ui::View& v) { frame::setWidth(v, 7); }, {{10, 20}, {7, 40}}},
      {"height", [](ui::View& v) { frame::setHeight(v, 8); }, {{10, 20}, {30, 8}}},
      {"left keeps the right edge", [](ui::View& v) { frame::setLeft(v, 25); }, {{25, 20}, {15, 40}}},
      {"left past the right edge", [](ui::View& v) { frame::setLeft(v, 50); }, {{50, 20}, {0, 40}}},
      {"top keeps the bottom edge", [](ui::View& v) { frame::setTop(v, 0); }, {{10, 0}, {30, 60}}},
      {"top past the bottom edge", [](ui::View& v) { frame::setTop(v, 70); }, {{10, 70}, {30, 0}}},
      {"right keeps the origin", [](ui::View& v) { frame::setRight(v, 100); }, {{10, 20}, {90, 40}}},
      {"right before the origin", [](ui::View& v) { frame::setRight(v, 5); }, {{10, 20}, {0, 40}}},
      {"bottom keeps the origin", [](ui::View& v) { frame::setBottom(v, 30); }, {{10, 20}, {30, 10}}},
      {"bottom above the origin", [](ui::View& v) { frame::setBottom(v, -1); }, {{10, 20}, {30, 0}}},
  };
  for (const Case& c : cases) {
    auto view = ui::View::create(g::Rect{{10, 20}, {30, 40}});
    c.set(*view);
    EXPECT_EQ(view->frame(), c.expected) << c.name;
  }
  auto view = ui::View::create(g::Rect{{10, 20}, {30, 40}});
  EXPECT_EQ(frame::origin(*view), (g::Point{10, 20}));
  EXPECT_EQ(frame::size(*view), (g::Size{30, 40}));
  EXPECT_EQ(frame::x(*view), 10);
  EXPECT_EQ(frame::y(*view), 20);
  EXPECT_EQ(frame::width(*view), 30);
  EXPECT_EQ(frame::height(*view), 40);
  EXPECT_EQ(frame::left(*view), 10);
  EXPECT_EQ(frame::top(*view), 20);
  // Right and bottom are derived as 10 + 30 = 40 and 20 + 40 = 60.
  EXPECT_EQ(frame::right(*view), 40);
  EXPECT_EQ(frame::bottom(*view), 60);
}

// Records the hooks; may dismiss the callout from the reposition hook.
class RecordingCalloutDelegate : public DZCalloutViewDelegate {
 public:
  // Answering true makes the callout ask for a reposition delay, which is how it hands over the
  // shift it needs.
  bool answersDelayForReposition() const override { return true; }
  double calloutViewDelayForRepositionWithSize(DZCalloutView& callout, g::Size offset) override {
    shifts.push_back(offset);
    // Dismissing from inside the hook tests that the callout stops its presentation halfway.
    if (dismissWhileRepositioning) callout.dismissCalloutAnimated(false);
    // A zero delay lets presentation go on without waiting for the scroll.
    return 0;
  }
  void calloutViewWillAppear(DZCalloutView&) override { hooks.push_back("willAppear"); }
  void calloutViewDidAppear(DZCalloutView&) override { hooks.push_back("didAppear"); }
  void calloutViewWillDisappear(DZCalloutView&) override { hooks.push_back("willDisappear"); }
  void calloutViewDidDisappear(DZCalloutView&) override { hooks.push_back("didDisappear"); }

  bool dismissWhileRepositioning = false;
  std::vector<g::Size> shifts;
  std::vector<std::string> hooks;
};

// A 375 x 667 host view on the headless display (test clock); the callout
// is constrained to the host, so its area is (10, 10, 355, 647).
class CalloutTest : public testing::HeadlessWindowTest {
 protected:
  void SetUp() override {
    HeadlessWindowTest::SetUp();
    host_ = ui::View::create(window_->bounds());
    window_->addSubview(host_);
    callout_ = DZCalloutView::platformCalloutView();
    callout_->setDelegate(&delegate_);
  }
  void TearDown() override {
    // The callout holds only a pointer to `delegate_`, and members are destroyed in reverse order,
    // so `delegate_` goes before `callout_`. Clearing the pointer first keeps the callout from
    // pointing at a destroyed object.
    callout_->setDelegate(nullptr);
    callout_->removeFromParent();
    HeadlessWindowTest::TearDown();
  }
  void present(g::Rect target, bool animated = false) {
    // The host serves both as the view the target rect is in and as the area the bubble must stay
    // inside.
    callout_->presentCalloutFromRect(target, *host_, *host_, animated);
  }

  std::shared_ptr<ui::View> host_;
  std::shared_ptr<DZCalloutView> callout_;
  RecordingCalloutDelegate delegate_;
};

TEST_F(CalloutTest, HeightWidthAndAccessoryMarginsFollowTheContent) {
  struct Case {
    const char* name;
    std::optional<std::string> subtitle;
    bool subtitleView;
    double bubble;
  };
  const Case cases[] = {
      {"title alone", std::nullopt, false, 44},
      {"empty subtitle", std::string(), false, 44},
      {"subtitle", std::string("Locker 12"), false, 52},
      {"subtitle view", std::nullopt, true, 52},
  };
  for (const Case& c : cases) {
    auto callout = DZCalloutView::platformCalloutView();
    callout->setTitle("Depot");
    callout->setSubtitle(c.subtitle);
    if (c.subtitleView) callout->setSubtitleView(ui::View::create(g::Rect{{0, 0}, {50, 15}}));
    EXPECT_EQ(callout->calloutContainerHeight(), c.bubble) << c.name;
    // The overall height adds 13 to the bubble, and `sizeThatFits` ignores the height it is given.
    EXPECT_EQ(callout->calloutHeight(), c.bubble + 13) << c.name;
    EXPECT_EQ(callout->sizeThatFits(g::Size{300, 5}).height, c.bubble + 13) << c.name;
  }

  auto bare = DZCalloutView::platformCalloutView();
  EXPECT_EQ(bare->sizeThatFits(g::Size{300, 0}).width, kDZCalloutMinimumWidth);

  // A 30-high accessory in a 44-high bubble: 7 above and 7 beside it; one
  // at least as high as the bubble: no margins.
  bare->setLeftAccessoryView(ui::View::create(g::Rect{{0, 0}, {40, 30}}));
  bare->setRightAccessoryView(ui::View::create(g::Rect{{0, 0}, {32, 44}}));
  // (44 − 30) / 2 = 7 applies both above and beside the 30-high accessory; the 44-high one leaves
  // nothing to split.
  EXPECT_EQ(bare->leftAccessoryVerticalMargin(), 7);
  EXPECT_EQ(bare->leftAccessoryHorizontalMargin(), 7);
  EXPECT_EQ(bare->rightAccessoryVerticalMargin(), 0);
  EXPECT_EQ(bare->rightAccessoryHorizontalMargin(), 0);
  // The left margin is 7, plus the 40-wide accessory, plus 12 before the text, giving 59.
  EXPECT_EQ(bare->innerContentMarginLeft(), 7 + 40 + 12);
  // Accessories without text: both widths, both margins, and 7 more.
  EXPECT_EQ(bare->sizeThatFits(g::Size{300, 0}).width, 40 + 32 + 7 + 0 + 7);
}

TEST_F(CalloutTest, PlacesTheTipOnTheTargetInsideTheArea) {
  // 61 wide (no text). Near the left edge the bubble starts at the area's
  // edge, unless the tip would come closer than 27 to its side.
  present(g::Rect{{30, 300}, {20, 40}});
  // The target's centre is x = 40. The bubble starts at the area edge, x = 10, so the tip is at
  // 30. The frame sits 57 (44 + 13) above the target's top at 300, and the tip is at the frame's
  // bottom.
  EXPECT_EQ(callout_->frame(), (g::Rect{{10, 300 - 57}, {61, 57}}));
  EXPECT_EQ(callout_->backgroundView()->arrowPoint(), (g::Point{30, 57}));
  present(g::Rect{{0, 300}, {20, 40}});
  // The target's centre is 10. With the bubble at 10, the tip would touch its side, so the bubble
  // moves to -17 to keep the tip 27 in.
  EXPECT_EQ(callout_->frame().origin.x, 10 - 27);
  EXPECT_EQ(callout_->superview(), host_);

  // Any direction: above when it fits; below only when there is more room
  // below than above; otherwise above although it does not fit.
  struct Case {
    g::Rect target;
    unsigned direction;
    double y;
  };
  const Case cases[] = {
      {{{150, 300}, {20, 40}}, DZCalloutArrowDirectionDown, 300 - 57},
      {{{150, 40}, {20, 40}}, DZCalloutArrowDirectionUp, 80},
      {{{150, 40}, {20, 600}}, DZCalloutArrowDirectionDown, 40 - 57},
  };
  callout_->setPermittedArrowDirection(DZCalloutArrowDirectionAny);
  for (const Case& c : cases) {
    present(c.target);
    EXPECT_EQ(callout_->currentArrowDirection(), c.direction) << c.target.origin.y;
    EXPECT_EQ(callout_->frame().origin.y, c.y) << c.target.origin.y;
  }
}

TEST_F(CalloutTest, HooksRunForInstantPresentationsAndAnimatedDismissals) {
  callout_->setTitle("Depot");
  present(g::Rect{{150, 300}, {20, 40}});
  EXPECT_TRUE(callout_->isHidden()) << "hidden until the present animation starts";
  // After one 0.1-second step, even the non-animated presentation has run its appear hooks.
  display_->step(0.1);
  EXPECT_EQ(delegate_.hooks, (std::vector<std::string>{"willAppear", "didAppear"}));
  EXPECT_FALSE(callout_->isHidden());
  EXPECT_TRUE(delegate_.shifts.empty()) << "a callout that fits asks for no scroll";

  callout_->dismissCalloutAnimated(false);
  display_->step(0.5);
  // Still two hooks: the dismissal added none, and the bubble was detached at once.
  EXPECT_EQ(delegate_.hooks.size(), 2u) << "an instant dismissal sends no hooks";
  EXPECT_EQ(callout_->superview(), nullptr);

  delegate_.hooks.clear();
  present(g::Rect{{150, 300}, {20, 40}}, true);
  display_->step(0.5);
  callout_->dismissCalloutAnimated(true);
  // An animated dismissal keeps the bubble attached until the fade finishes, and the disappear
  // hooks arrive after it.
  EXPECT_EQ(callout_->superview(), host_) << "stays while fading";
  display_->step(0.5);
  EXPECT_EQ(delegate_.hooks, (std::vector<std::string>{"willAppear", "didAppear", "willDisappear", "didDisappear"}));
  EXPECT_EQ(callout_->superview(), nullptr);

  // An unknown animation kind has no animation to un-hide the bubble: it
  // shows at once, without hooks.
  delegate_.hooks.clear();
  callout_->setPresentAnimation(7);
  present(g::Rect{{150, 300}, {20, 40}}, true);
  EXPECT_FALSE(callout_->isHidden());
  EXPECT_EQ(callout_->superview(), host_);
  display_->step(0.5);
  EXPECT_TRUE(delegate_.hooks.empty());
}

TEST_F(CalloutTest, ADismissalWhileRepositioningStopsThePresentation) {
  // A target at the top: the bubble above it leaves the area, so the
  // delegate is asked to scroll by the shift that would bring it in.
  delegate_.dismissWhileRepositioning = true;
  // Above the target, the bubble would start at 20 − 57 = -37, 47 points above the area top at 10.
  // That shift of (0, 47) is what the delegate receives.
  present(g::Rect{{150, 20}, {20, 40}});
  ASSERT_EQ(delegate_.shifts.size(), 1u);
  EXPECT_EQ(delegate_.shifts[0], (g::Size{0, 10 - (20 - 57)}));
  // The cancelled presentation leaves the bubble visible, with no present animation or container
  // mask left on it, and no hooks follow.
  EXPECT_TRUE(callout_->popupCancelled());
  EXPECT_FALSE(callout_->isHidden());
  EXPECT_EQ(callout_->layer()->animationForKey("present"), nullptr);
  EXPECT_EQ(callout_->containerView()->layer()->mask(), nullptr);
  display_->step(0.5);
  EXPECT_TRUE(delegate_.hooks.empty());
}

TEST(DZCalloutBackgroundViewTest, DecodesEmbeddedImagesAndLenientBase64) {
  struct Case {
    const char* text;
    std::optional<std::string> bytes;
  };
  // The decoder skips whitespace and stray characters and drops a trailing incomplete group. Empty
  // input, or input that is only padding, yields nothing at all.
  const Case cases[] = {
      {"TWFu", "Man"},       {"TWE=", "Ma"},          {"TQ==", "M"},   {"TWFuT", "Man"},
      {"TW\nF u!", "Man"},   {"", std::nullopt},      {"=", std::nullopt},
  };
  for (const Case& c : cases) {
    auto data = DZCalloutBackgroundView::dataWithBase64EncodedString(c.text);
    if (!c.bytes) {
      EXPECT_FALSE(data) << c.text;
      continue;
    }
    ASSERT_TRUE(data) << c.text;
    EXPECT_EQ(std::string(data->begin(), data->end()), *c.bytes) << c.text;
  }

  // An unknown name yields a null image, not an exception.
  EXPECT_TRUE(DZCalloutBackgroundView::embeddedImageNamed("NoSuchImage", 2).isNull());
  const g::Image plain = DZCalloutBackgroundView::embeddedImageNamed("CalloutArrow", 1);
  const g::Image sharp = DZCalloutBackgroundView::embeddedImageNamed("CalloutArrow", 3);
  EXPECT_EQ(plain.size(), (g::Size{39, 13}));
  EXPECT_EQ(plain.pixelWidth(), 39);
  // A request at scale 3 gets the scale-2 image: the same 39×13 point size, with 78 pixels across.
  EXPECT_EQ(sharp.size(), (g::Size{39, 13})) << "the double-size image at scale 2";
  EXPECT_EQ(sharp.scale(), 2);
  EXPECT_EQ(sharp.pixelWidth(), 78);
}

}  // namespace
}  // namespace courier::map
