/*
 * Tests the looks of the legend and gif refresh strips. For the legend header they check the arrow
 * turning past the pull threshold and back, the hand-off between arrow and spinner around a
 * refresh, and indicator placement beside or centred on the text. For gif strips they check which
 * images they pick, play and size themselves from. `frames` builds solid images with distinct grey
 * levels so that `same` can tell, by comparing bitmaps, which frame a gif view is showing.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/graphics/image.h"
#include "platform/ui/content_views/activity_indicator_view.h"
#include "platform/ui/content_views/image_view.h"
#include "refresh_fixture.h"
#include "ui/refresh/kw_refresh.h"

namespace courier::refresh {
namespace {

namespace g = platform::graphics;
namespace ui = platform::ui;
using testing::RefreshTest;
using State = KWRefreshHeaderState;

// `count` solid images `height` points tall, each a different grey.
std::vector<g::Image> frames(int count, int height = 20) {
  std::vector<g::Image> images;
  for (int i = 0; i < count; ++i) {
    // Each image is 20 points wide and `height` tall at 4 bytes per RGBA pixel, filled with grey
    // level 20*i. For example, frame 3 is grey 60. The greys stay distinct only while count ≤ 13,
    // since 20*13 = 260 no longer fits the byte cast.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(20 * height) * 4,
                                     static_cast<std::uint8_t>(20 * i));
    images.push_back(g::Image::fromPixels(20, height, g::PixelFormat::RGBA8, pixels.data()));
  }
  return images;
}

// Two images count as the same when their pixel data matches, so a view holding an equal image
// passes.
bool same(const g::Image& a, const g::Image& b) { return a.bitmap() == b.bitmap(); }

using VariantsTest = RefreshTest;

TEST_F(VariantsTest, LegendArrowTurnsOverPastTheThresholdAndBack) {
  auto header = addLegendHeader(*table_);
  auto arrow = header->arrowImage();
  ASSERT_FALSE(arrow->image().isNull()) << "the bundle's arrow is found";
  display_->touchDown({160, 60});
  double finger = 60;
  // The finger moves down 6 points every 20 ms until the header reports Pulling. The 400-point cap
  // stops the loop, so a missing threshold fails the ASSERT instead of hanging.
  while (header->state() != State::Pulling && finger < 400) {
    clock_->advance(0.02);
    finger += 6;
    display_->touchMove({160, finger});
  }
  ASSERT_EQ(header->state(), State::Pulling);
  display_->step(0.1);
  // Reading the presentation layer 0.1 s in catches the arrow mid-turn: the rotation is animated,
  // not applied at once.
  EXPECT_FALSE(g::nearlyEqual(arrow->layer()->presentationLayer()->affineTransform(),
                              g::makeRotation(kKWRefreshArrowTurnAngle), 1e-6))
      << "the turn takes its time";
  display_->step(0.2);
  // After 0.3 s in all, the model transform holds the full turn angle.
  EXPECT_TRUE(g::nearlyEqual(arrow->transform(), g::makeRotation(kKWRefreshArrowTurnAngle), 1e-9));

  // The finger drags back up in 6-point steps until the header drops to Idle, which should undo
  // the turn.
  while (header->state() != State::Idle && finger > 60) {  // back within the threshold
    clock_->advance(0.02);
    finger -= 6;
    display_->touchMove({160, finger});
  }
  EXPECT_EQ(header->state(), State::Idle);
  display_->step(0.3);
  EXPECT_TRUE(g::isIdentity(arrow->transform()));
  // The finger is released only after the checks, then the loop is given a second to settle.
  display_->touchUp({160, finger});
  display_->step(1.0);
}

TEST_F(VariantsTest, LegendArrowReturnsAtOnceAndShowsWhenTheSpinnerHasFaded) {
  auto header = addLegendHeader(*table_);
  header->beginRefreshing();
  display_->step(0.5);
  // While refreshing, the arrow is fully transparent and the spinner runs in its place.
  EXPECT_EQ(header->arrowImage()->alpha(), 0);
  EXPECT_TRUE(header->activityView()->isAnimating());

  header->endRefreshing();
  display_->step(0.1);
  EXPECT_TRUE(g::isIdentity(header->arrowImage()->transform()));
  // After ending, the arrow's rotation resets at once but it stays invisible until the spinner has
  // faded.
  EXPECT_EQ(header->arrowImage()->alpha(), 0) << "hidden while the spinner fades";
  display_->step(0.5);
  // By 0.6 s after ending, the arrow is back at full alpha, and the spinner is stopped with its
  // alpha restored for next time.
  EXPECT_EQ(header->arrowImage()->alpha(), 1);
  EXPECT_EQ(header->activityView()->alpha(), 1);
  EXPECT_FALSE(header->activityView()->isAnimating());
}

TEST_F(VariantsTest, LegendIndicatorsStandLeftOfTheTextOrCentred) {
  auto header = addLegendHeader(*table_);
  auto footer = addLegendFooter(*table_);
  header->layoutIfNeeded();
  footer->layoutIfNeeded();
  // The arrow and spinner share one spot to the left of the text, so either can stand in for the
  // other.
  EXPECT_EQ(header->arrowImage()->center(), (g::Point{60, 27}));
  EXPECT_EQ(header->activityView()->center(), (g::Point{60, 27}));
  EXPECT_EQ(footer->activityView()->center(), (g::Point{60, 22}));
  header->setStateHidden(true);
  header->setUpdatedTimeHidden(true);
  footer->setStateHidden(true);
  header->layoutIfNeeded();
  footer->layoutIfNeeded();
  // With every text label hidden, the indicators move to x 160 rather than staying left of text
  // that no longer shows.
  EXPECT_EQ(header->arrowImage()->center().x, 160);
  EXPECT_EQ(footer->activityView()->center().x, 160);
}

TEST_F(VariantsTest, GifHeaderShowsTheIdleImageMatchingThePull) {
  auto header = addGifHeader(*table_);
  const auto idle = frames(10);
  header->setImages(idle, State::Idle);
  struct Case {
    double percent;
    std::size_t index;
  };
  // Each case pairs a pull percent with the idle frame expected for 10 frames: 0.5 gives index 5,
  // and 0.99 gives 9.9, cut down to 9. Percents of 1.0 and above stay on the last frame (9), and
  // negative ones on the first (0).
  for (const Case& c : {Case{0, 0}, Case{0.5, 5}, Case{0.99, 9}, Case{1.0, 9}, Case{1.7, 9},
                        Case{-0.3, 0}}) {
    SCOPED_TRACE(c.percent);
    header->setPullingPercent(c.percent);
    EXPECT_TRUE(same(header->gifView()->image(), idle[c.index]));
  }
}

TEST_F(VariantsTest, GifHeaderPlaysSeveralImagesAndShowsOneStill) {
  auto header = addGifHeader(*table_);
  const auto pulling = frames(1);
  const auto refreshing = frames(4);
  header->setImages(pulling, State::Pulling);
  header->setImages(refreshing, State::Refreshing);
  // The idle frames are 60 points tall, so the header grows from its default height to the height
  // of the first image.
  header->setImages(frames(3, 60), State::Idle);
  EXPECT_EQ(kw_h(*header), 60) << "a taller first image makes the header taller";

  header->setState(State::Pulling);
  // A state with a single image shows it still instead of animating.
  EXPECT_FALSE(header->gifView()->isAnimating());
  EXPECT_TRUE(same(header->gifView()->image(), pulling[0]));
  header->setState(State::Refreshing);
  EXPECT_TRUE(header->gifView()->isAnimating());
  // Four refreshing frames play in 0.4 s, i.e. 0.1 s per frame; the three-frame footer below takes
  // 0.3 s the same way.
  EXPECT_DOUBLE_EQ(header->gifView()->animationDuration(), 0.4);
  EXPECT_EQ(header->gifView()->animationImages().size(), 4u);
}

TEST_F(VariantsTest, GifFooterGrowsToItsImagesAndTheInsetFollows) {
  auto footer = addGifFooter(*table_);
  // A freshly added gif footer adds its 44-point height to the bottom inset.
  ASSERT_EQ(kw_insetB(*table_), 44);
  footer->setRefreshingImages(frames(3, 60));
  EXPECT_EQ(kw_h(*footer), 60);
  // The footer grows to its 60-point images, and the inset follows the new height rather than
  // keeping the old 44.
  EXPECT_EQ(kw_insetB(*table_), 60);
  // The gif view stays hidden until a refresh begins.
  EXPECT_TRUE(footer->gifView()->isHidden());
  footer->beginRefreshing();
  EXPECT_FALSE(footer->gifView()->isHidden());
  EXPECT_TRUE(footer->gifView()->isAnimating());
  EXPECT_DOUBLE_EQ(footer->gifView()->animationDuration(), 0.3);
  footer->noticeNoMoreData();
  // Noticing no more data hides the gif view even mid-refresh.
  EXPECT_TRUE(footer->gifView()->isHidden());
  removeFooter(*table_);
  // Removal gives back the grown height, not the original 44, leaving the inset at zero.
  EXPECT_EQ(kw_insetB(*table_), 0);
}

}  // namespace
}  // namespace courier::refresh
