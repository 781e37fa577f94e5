/*
 * Drives a ScrollView through a headless display and a test clock, and checks offsets, delegate
 * callbacks, observer notifications, drawn indicator pixels, status-bar taps and zooming.
 * ScrollViewTest puts a 320×400 scroll view with 2000-point-tall content under root_ and gives it
 * a RecordingDelegate, whose call list the tests compare with an expected sequence. Time moves
 * only through clock_->advance and display_->step, so the time that passes between touch events
 * sets a gesture's speed. rightEdgeInk reads a snapshot at two pixels per point to see whether the
 * vertical indicator is drawn.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls_fixture.h"
#include "platform/ui/content_views/scroll_view.h"
#include "platform/ui/views/pan_gesture_recognizer.h"

namespace platform::ui {
namespace {

using testing::ControlsTest;

// Keeps the order of the delegate's callbacks (repeated didScroll collapsed).
class RecordingDelegate : public ScrollViewDelegate {
 public:
  void scrollViewDidScroll(ScrollView&) override { add("didScroll"); }
  void scrollViewWillBeginDragging(ScrollView&) override { add("willBeginDragging"); }
  void scrollViewWillEndDragging(ScrollView&, graphics::Point, graphics::Point*) override {
    add("willEndDragging");
  }
  void scrollViewDidEndDragging(ScrollView&, bool decelerate) override {
    add(decelerate ? "didEndDragging(decelerate)" : "didEndDragging");
  }
  void scrollViewWillBeginDecelerating(ScrollView&) override { add("willBeginDecelerating"); }
  void scrollViewDidEndDecelerating(ScrollView&) override { add("didEndDecelerating"); }
  void scrollViewDidEndScrollingAnimation(ScrollView&) override { add("didEndScrollingAnimation"); }
  // Only a didScroll that directly follows another didScroll is dropped, so a run of scroll
  // updates records once while a didScroll between other callbacks still shows; for example
  // didScroll, didScroll, didEndDragging, didScroll records three entries.
  void add(const std::string& call) {
    if (call == "didScroll" && !calls.empty() && calls.back() == call) return;
    calls.push_back(call);
  }
  std::vector<std::string> calls;
};

class ScrollViewTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    // Content 2000 points tall in a 400-point frame is 1600 points taller than the frame, which
    // leaves vertical drags room to scroll.
    scroll_ = View::create<ScrollView>({{0, 0}, {320, 400}});
    scroll_->setContentSize({320, 2000});
    delegate_ = std::make_shared<RecordingDelegate>();
    scroll_->setDelegate(delegate_);
    root_->addSubview(scroll_);
  }
  std::shared_ptr<ScrollView> scroll_;
  std::shared_ptr<RecordingDelegate> delegate_;
};

TEST_F(ScrollViewTest, FlingDeceleratesAndSettlesOnTheClock) {
  // The finger moves 200 points upward in five moves over 0.1 s, about 2000 points a second, and
  // the test expects the lift to hand this motion to deceleration.
  display_->drag({160, 350}, {160, 150}, 5, 0.1);
  EXPECT_TRUE(scroll_->isDecelerating());
  // The offset at the lift is kept so the rested offset can show that the content kept moving.
  double released = scroll_->contentOffset().y;
  EXPECT_GT(released, 150);
  // Five seconds on the test clock are expected to be enough for the deceleration to come to rest.
  display_->step(5.0);
  EXPECT_FALSE(scroll_->isDecelerating());
  double settled = scroll_->contentOffset().y;
  EXPECT_GT(settled, released) << "the content kept moving after release";
  EXPECT_LE(settled, scroll_->verticalRange().maximum);
  // Scroll updates during the drag and during deceleration each collapse to one didScroll, and
  // didEndDragging reports decelerate because the content goes on moving.
  EXPECT_EQ(delegate_->calls,
            (std::vector<std::string>{"willBeginDragging", "didScroll", "willEndDragging",
                                      "didEndDragging(decelerate)", "willBeginDecelerating",
                                      "didScroll", "didEndDecelerating"}));
}

TEST_F(ScrollViewTest, ADragHeldStillBeforeTheLiftDoesNotFling) {
  display_->touchDown({160, 350});
  // The moves are the same 40 points every 0.02 s as in the fling above.
  for (int i = 1; i <= 5; ++i) {
    clock_->advance(0.02);  // the pace of the fling above
    display_->touchMove({160, 350.0 - i * 40});
  }
  // The finger is held still for half a second before the lift, and the test expects this pause
  // rather than the earlier pace to decide the release: nothing decelerates, and the offset is
  // unchanged two seconds later.
  clock_->advance(0.5);
  display_->touchUp({160, 150});
  double released = scroll_->contentOffset().y;
  EXPECT_FALSE(scroll_->isDecelerating());
  display_->step(2.0);
  EXPECT_EQ(scroll_->contentOffset().y, released);
}

TEST_F(ScrollViewTest, PullPastTheTopRubberBandsAndSpringsBack) {
  display_->touchDown({160, 100});
  // Ten 20-point moves downward, one every 0.1 s, pull 200 points from offset 0 while the content
  // is already at its top, so the whole pull goes past the edge.
  for (int i = 1; i <= 10; ++i) {
    clock_->advance(0.1);  // slow: no fling
    display_->touchMove({160, 100.0 + i * 20});
  }
  double pulled = scroll_->contentOffset().y;
  EXPECT_LT(pulled, 0);
  EXPECT_GT(pulled, -200) << "past the edge the content follows at half the finger's pace";
  EXPECT_TRUE(scroll_->isDragging());
  // A 0.2 s pause before the lift keeps the release from counting as a fling, and the offset must
  // then spring back to exactly 0 within a second.
  clock_->advance(0.2);
  display_->touchUp({160, 300});
  display_->step(1.0);
  EXPECT_EQ(scroll_->contentOffset().y, 0);
  EXPECT_FALSE(scroll_->isDecelerating());
}

TEST_F(ScrollViewTest, ObserversSeeOffsetInsetSizeAndPanState) {
  std::vector<std::string> seen;
  std::vector<GestureRecognizerState> panStates;
  // Each observer is tied to the lifetime of this owner, so resetting it below silences them
  // without removing them.
  auto owner = std::make_shared<int>(0);
  for (const char* key : {kScrollViewContentOffsetKey, kScrollViewContentInsetKey,
                          kScrollViewContentSizeKey, kScrollViewPanStateKey}) {
    // For pan-state changes the recognizer's state is read inside the callback, so panStates
    // records each state as it stood when it was announced.
    scroll_->addObserver(key, owner, [&](ScrollView& s, const ScrollViewChange& change) {
      seen.push_back(change.keyPath);
      if (change.keyPath == kScrollViewPanStateKey) panStates.push_back(s.panGestureRecognizer()->state());
    });
  }
  scroll_->setContentInset({64, 0, 10, 0});
  scroll_->setContentSize({320, 3000});
  scroll_->setContentOffset({0, 30});
  // Each setter notifies exactly once, under its own key, and the key constants compare equal to
  // these plain names.
  EXPECT_EQ(seen, (std::vector<std::string>{"contentInset", "contentSize", "contentOffset"}));
  // This is a 50-point drag in three moves over 0.5 s; only its first and last pan states, Began
  // and Ended, are checked.
  display_->drag({160, 300}, {160, 250}, 3, 0.5);
  ASSERT_FALSE(panStates.empty());
  EXPECT_EQ(panStates.front(), GestureRecognizerState::Began);
  EXPECT_EQ(panStates.back(), GestureRecognizerState::Ended);

  // An observer whose owner is gone is not called.
  seen.clear();
  owner.reset();
  scroll_->setContentOffset({0, 40});
  EXPECT_TRUE(seen.empty());
}

TEST_F(ScrollViewTest, AnimatedOffsetEndsWithScrollingAnimationCallback) {
  // Passing true animates the change: the offset is still 0 right after the call and reaches 300
  // after half a second of display steps.
  scroll_->setContentOffset({0, 300}, true);
  EXPECT_EQ(scroll_->contentOffset().y, 0);
  display_->step(0.5);
  EXPECT_EQ(scroll_->contentOffset().y, 300);
  // No drag is involved, so the only callbacks are the collapsed didScroll updates and the end of
  // the animation.
  EXPECT_EQ(delegate_->calls, (std::vector<std::string>{"didScroll", "didEndScrollingAnimation"}));
}

TEST_F(ScrollViewTest, PagingSettlesOnAPage) {
  // The content holds three 320-point pages side by side, and its height equals the frame's 400
  // points, so nothing can move vertically.
  scroll_->setContentSize({320 * 3, 400});
  scroll_->setPagingEnabled(true);
  // A 200-point leftward swipe in 0.1 s from the first page must settle exactly on the second
  // page, at x 320.
  display_->drag({300, 200}, {100, 200}, 5, 0.1);
  display_->step(1.0);
  EXPECT_EQ(scroll_->contentOffset().x, 320);
  EXPECT_EQ(scroll_->contentOffset().y, 0);
}

TEST_F(ScrollViewTest, DisabledScrollingIgnoresDrags) {
  // The same fast drag as in the fling test must leave the offset at zero and produce no delegate
  // callback at all, not even willBeginDragging.
  scroll_->setScrollEnabled(false);
  display_->drag({160, 350}, {160, 150}, 5, 0.1);
  display_->step(1.0);
  EXPECT_EQ(scroll_->contentOffset(), graphics::kPointZero);
  EXPECT_TRUE(delegate_->calls.empty());
}

// Dark pixels in a strip along the scroll view's right edge, between y0
// and y1 (points): the vertical indicator's ink on the white screen.
int rightEdgeInk(HeadlessDisplay& display, double y0, double y1) {
  // The snapshot has two pixels per point, so point values are doubled: the strip from x 310 to
  // 320 points is pixel columns 620 to 639, and y0 = 0, y1 = 200 covers pixel rows 0 to 399. Any
  // pixel whose red is below 0.9 counts as ink against the white background.
  const graphics::Image shot = display.snapshot();
  int ink = 0;
  for (int y = static_cast<int>(y0 * 2); y < static_cast<int>(y1 * 2); ++y) {
    for (int x = 310 * 2; x < 320 * 2; ++x) {
      if (shot.pixelColor(x, y).red < 0.9) ++ink;
    }
  }
  return ink;
}

TEST_F(ScrollViewTest, IndicatorShowsWhileTheContentMovesAndFadesAfter) {
  // A 200-point bottom inset keeps the indicator within the top 200 points of the 400-point frame,
  // and the second check below looks for exactly that.
  scroll_->setScrollIndicatorInsets({0, 0, 200, 0});
  display_->touchDown({160, 350});
  for (int i = 1; i <= 4; ++i) {
    clock_->advance(0.02);
    display_->touchMove({160, 350.0 - i * 40});
  }
  EXPECT_GT(rightEdgeInk(*display_, 0, 200), 20) << "shown while dragging";
  EXPECT_EQ(rightEdgeInk(*display_, 200, 400), 0) << "kept within the indicator insets";
  // The lift comes at the last move's point after four 40-point moves at 0.02 s each, which is the
  // fling pace, so the content goes on decelerating.
  display_->touchUp({160, 190});
  display_->step(0.1);
  ASSERT_TRUE(scroll_->isDecelerating());
  EXPECT_GT(rightEdgeInk(*display_, 0, 200), 20) << "still shown while decelerating";
  display_->step(5.0);
  ASSERT_FALSE(scroll_->isDecelerating());
  EXPECT_EQ(rightEdgeInk(*display_, 0, 400), 0) << "gone once the content rests";

  // With the indicator switched off, a 100-point drag must draw no ink anywhere in the strip.
  scroll_->setShowsVerticalScrollIndicator(false);
  display_->touchDown({160, 350});
  clock_->advance(0.05);
  display_->touchMove({160, 250});
  EXPECT_EQ(rightEdgeInk(*display_, 0, 400), 0) << "switched off";
  display_->touchUp({160, 250});
}

TEST_F(ScrollViewTest, StatusBarTapScrollsTheOnlyCandidateToTheTop) {
  display_->setDrawsStatusBar(true);
  // With a 64-point top inset, the top of the content sits at offset -64, and that is where a
  // scroll-to-top tap should end.
  scroll_->setContentInset({64, 0, 0, 0});
  // Each round first moves the content to 800 and then taps the status bar at y 10, so a result of
  // 800 means the tap scrolled nothing and -64 means it scrolled this view to its top.
  auto tapStatusBar = [&] {
    scroll_->setContentOffset({0, 800});
    display_->tap({160, 10});
    display_->step(1.0);
    return scroll_->contentOffset().y;
  };
  EXPECT_EQ(tapStatusBar(), -64);

  // A second scroll view fills y 400 to 568 below the first; it counts as a candidate unless it is
  // hidden or opts out.
  auto other = View::create<ScrollView>({{0, 400}, {320, 168}});
  other->setContentSize({320, 1000});
  root_->addSubview(other);
  EXPECT_EQ(tapStatusBar(), 800) << "two candidates: the tap cannot tell which one is meant";
  other->setHidden(true);
  EXPECT_EQ(tapStatusBar(), -64) << "a hidden scroll view is no candidate";
  other->setHidden(false);
  // Shown again but opted out, it is no candidate either, so the first view is once more the only
  // one.
  other->setScrollsToTop(false);
  EXPECT_EQ(tapStatusBar(), -64);

  display_->setDrawsStatusBar(false);
  EXPECT_EQ(tapStatusBar(), 800) << "without a status bar the touch is the application's";
}

// Returns zoomed as the view to scale, and keeps the scale reported when a zoom ends alongside the
// inherited call list.
class ZoomDelegate : public RecordingDelegate {
 public:
  std::shared_ptr<View> zoomed;
  std::shared_ptr<View> viewForZoomingInScrollView(ScrollView&) override { return zoomed; }
  void scrollViewDidEndZooming(ScrollView&, View*, double scale) override {
    add("didEndZooming");
    lastScale = scale;
  }
  double lastScale = 0;
};

// Builds its own 320×320 scroll view holding a 256×256 zoom view, the sizes that the zoom numbers
// below follow from.
TEST_F(ControlsTest, ZoomingScalesTheZoomViewAndItsContent) {
  auto scroll = View::create<ScrollView>({{0, 0}, {320, 320}});
  auto delegate = std::make_shared<ZoomDelegate>();
  delegate->zoomed = View::create<View>({{0, 0}, {256, 256}});
  scroll->addSubview(delegate->zoomed);
  scroll->setDelegate(delegate);
  scroll->setMinimumZoomScale(1);
  scroll->setMaximumZoomScale(8);
  root_->addSubview(scroll);

  // Fitting the 64-point square into the 320-point frame gives scale 320/64 = 5, and the content
  // becomes 256×5 = 1280. The rect's center (96, 96) scales to 480, and centering that in the
  // frame leaves an offset of 480 - 160 = 320 on each axis.
  scroll->zoomToRect({{64, 64}, {64, 64}}, false);
  EXPECT_EQ(scroll->zoomScale(), 5);
  EXPECT_EQ(scroll->contentSize(), graphics::makeSize(1280, 1280));
  EXPECT_EQ(scroll->contentOffset(), graphics::makePoint(96 * 5 - 160, 96 * 5 - 160));
  EXPECT_EQ(delegate->zoomed->frame(), graphics::makeRect(0, 0, 1280, 1280));

  // An animated zoom reports isZooming until the animation ends, after which didEndZooming is the
  // last callback.
  scroll->setZoomScale(20, true);  // clamped to the maximum
  EXPECT_TRUE(scroll->isZooming());
  display_->step(0.5);
  EXPECT_FALSE(scroll->isZooming());
  EXPECT_EQ(scroll->zoomScale(), 8);
  EXPECT_EQ(delegate->calls.back(), "didEndZooming");

  // Fingers spreading apart zoom in around the point between them.
  scroll->setZoomScale(1);
  // The finger spread doubles from 50 to 100, so from scale 1 the test expects about 2, and the
  // scale the delegate is given must match the final zoomScale.
  display_->pinch({160, 160}, 50, 100, 5, 0.25);
  EXPECT_NEAR(scroll->zoomScale(), 2, 0.25);
  EXPECT_NEAR(delegate->lastScale, scroll->zoomScale(), 1e-9);
}

}  // namespace
}  // namespace platform::ui
