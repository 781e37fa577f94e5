/*
 * Tests the determinate side of the HUD. Progress shows the radial ring instead of the spinner,
 * and updates set the ring, the status text and the accessibility value and post screen-change
 * announcements. Full progress runs the completion once, and the progress style chooses a linear,
 * radial or no progress view.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "hud_fixture.h"
#include "platform/ui/content_views/activity_indicator_view.h"
#include "ui/hud/pv_linear_progress_view.h"
#include "ui/hud/pv_radial_progress_view.h"

namespace courier::hud {
namespace {

using testing::HudTest;
namespace g = platform::graphics;
namespace ui = platform::ui;

using HudProgressTest = HudTest;

// Announcements of screen changes posted so far, as texts ("" for none).
std::vector<std::string> screenChanges() {
  // Keeps only ScreenChanged notifications in posting order, with an empty text for a non-string
  // argument; SetUp clears the posted list, so only this test's notifications appear.
  std::vector<std::string> texts;
  for (const auto& posted : ui::postedAccessibilityNotifications()) {
    if (posted.notification != ui::AccessibilityNotification::ScreenChanged) continue;
    const std::string* text = posted.argument.asString();
    texts.push_back(text != nullptr ? *text : "");
  }
  return texts;
}

TEST_F(HudProgressTest, DeterminateProgressShowsTheRingAndAnnouncesThePercentage) {
  auto hud = makeHUD(PVProgressHUDPresentationStyle::Fade);
  const auto& box = hud->hud();
  hud->showDeterminateProgressWithTitle("上传头像", "0%", std::nullopt, {}, {});
  step(0.3);
  EXPECT_FALSE(box->isIndeterminate());
  auto ring = std::dynamic_pointer_cast<PVRadialProgressView>(box->progressView());
  ASSERT_TRUE(ring);
  EXPECT_FALSE(ring->isHidden());
  EXPECT_FALSE(box->activityIndicator()->isAnimating());
  EXPECT_NEAR(box->contentAreaFrame().size.height, 40, 1.0) << "the ring's 40 points, rounded out";
  EXPECT_EQ(screenChanges(), std::vector<std::string>{"上传头像"}) << "the label is announced once shown";

  hud->updateHUDProgress(0.25, "25%", std::nullopt);
  step(0.5);
  EXPECT_DOUBLE_EQ(hud->progress(), 0.25);
  EXPECT_DOUBLE_EQ(ring->progress(), 0.25);
  EXPECT_EQ(box->accessibilityValue(), "25%");
  // The update's announcement joins the title and the new status with one space.
  EXPECT_EQ(screenChanges().back(), "上传头像 25%");
  EXPECT_EQ(box->statusLabel()->text(), "25%");
  EXPECT_EQ(box->titleLabel()->text(), "上传头像") << "a missing title keeps the current one";

  // The ring on screen: filled at 1:30, the faint track at 7:30.
  const g::Image screen = display_->snapshot();
  keepArtifact(screen, "hud_progress");
  const g::Point c = ring->convertPointTo({20, 20}, nullptr);
  // c is the ring's centre (local 20, 20 of its 40 points) converted out of its view hierarchy;
  // ±10.6 on both axes lies about 15 points out, up-right and down-left, and doubling turns points
  // into pixels at scale 2.
  const g::Color filled = screen.pixelColor(static_cast<int>((c.x + 10.6) * 2), static_cast<int>((c.y - 10.6) * 2));
  const g::Color track = screen.pixelColor(static_cast<int>((c.x - 10.6) * 2), static_cast<int>((c.y + 10.6) * 2));
  EXPECT_GT(filled.red, 0.9);
  EXPECT_LT(track.red, 0.6);
}

// Progress 1.0 ends the run: within a second the completion has been called exactly once and then
// dropped, and the accessibility value emptied.
TEST_F(HudProgressTest, FullProgressRunsTheCompletionOnce) {
  auto hud = makeHUD(PVProgressHUDPresentationStyle::Fade);
  int completions = 0;
  hud->setProgressCompletion([&] { ++completions; });
  hud->showDeterminateProgressWithTitle("下载", std::nullopt, std::nullopt, {}, {});
  step(0.3);
  hud->updateHUDProgress(1.0, std::nullopt, std::nullopt);
  step(1.0);
  EXPECT_EQ(completions, 1) << "the box's callback and the delayed call share one run";
  EXPECT_FALSE(hud->progressCompletion());
  EXPECT_EQ(hud->hud()->accessibilityValue(), "") << "cleared once complete";
}

// With presentation None the layout settles at once: a linear bar makes the content area 200 x 16,
// and Indeterminate drops the progress view class and the frequently-updates trait that the
// determinate styles set.
TEST_F(HudProgressTest, ProgressStyleChoosesTheView) {
  auto hud = makeHUD(PVProgressHUDPresentationStyle::None);
  hud->setProgressStyle(PVProgressHUDProgressStyle::Linear);
  EXPECT_TRUE(std::dynamic_pointer_cast<PVLinearProgressView>(hud->hud()->progressView()));
  EXPECT_FALSE(hud->hud()->isIndeterminate());
  EXPECT_NE(hud->accessibilityTraits() & ui::kAccessibilityTraitUpdatesFrequently, 0u);
  hud->showHUDWithTitle("线性", std::nullopt, std::nullopt, {}, {});
  display_->settle();
  EXPECT_EQ(hud->hud()->contentAreaFrame().size.width, 200);
  EXPECT_NEAR(hud->hud()->contentAreaFrame().size.height, 16, 1.0);

  hud->setProgressStyle(PVProgressHUDProgressStyle::Radial);
  EXPECT_TRUE(std::dynamic_pointer_cast<PVRadialProgressView>(hud->hud()->progressView()));

  hud->setProgressStyle(PVProgressHUDProgressStyle::Indeterminate);
  EXPECT_TRUE(hud->progressViewClass().isNull());
  EXPECT_TRUE(hud->hud()->isIndeterminate());
  EXPECT_EQ(hud->accessibilityTraits() & ui::kAccessibilityTraitUpdatesFrequently, 0u);
}

}  // namespace
}  // namespace courier::hud
