/*
 * Tests the two-tap cancel confirmation on a HUD that the fixture makes with the fade style. The
 * first tap on the box swaps the status for the confirmation message and starts a glow. A second
 * tap while armed runs the cancel closure and dismisses with the error image, and a timeout
 * without one restores the status. showCancellable shows such a HUD and counts cancels in
 * cancels_, and tapBox taps the fixed point (187, 333).
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "hud_fixture.h"
#include "platform/ui/content_views/image_view.h"
#include "platform/ui/content_views/label.h"

namespace courier::hud {
namespace {

using testing::HudTest;
namespace g = platform::graphics;
namespace ui = platform::ui;

class ConfirmationTest : public HudTest {
 protected:
  std::shared_ptr<PVProgressHUD> showCancellable() {
    auto hud = makeHUD(PVProgressHUDPresentationStyle::Fade);
    // The confirmation message and the cancel closure are what make a tap arm the HUD. The empty
    // last argument passes no images.
    hud->showHUDWithTitle("正在提交", "请稍候", "再点一次取消", [this] { ++cancels_; }, {});
    // Stepping 0.3 s lets the show finish before any tap.
    step(0.3);
    return hud;
  }
  // A tap on the middle of the box.
  void tapBox() { display_->tap({187, 333}); }

  int cancels_ = 0;
};

TEST_F(ConfirmationTest, FirstTapArmsSecondTapCancelsOnce) {
  auto hud = showCancellable();
  const auto& box = hud->hud();

  tapBox();
  EXPECT_TRUE(hud->isConfirmed());
  EXPECT_EQ(cancels_, 0) << "the first tap only asks";
  EXPECT_EQ(hud->status(), std::optional<std::string>("再点一次取消"));
  // tempStatus holds the replaced status so it can come back later.
  EXPECT_EQ(hud->tempStatus(), std::optional<std::string>("请稍候"));
  EXPECT_TRUE(box->layer()->animationForKey(kPVHudGlowAnimationKey)) << "the box glows";
  EXPECT_EQ(hud->glowColor(), g::kRedColor) << "red unless set";
  step(0.3);
  EXPECT_EQ(box->statusLabel()->text(), "再点一次取消");
  keepArtifact(display_->snapshot(), "hud_confirmation");

  tapBox();
  EXPECT_EQ(cancels_, 1) << "the second tap runs the cancel closure once";
  EXPECT_TRUE(hud->isCancelled());
  EXPECT_FALSE(hud->isConfirmed());
  EXPECT_EQ(hud->confirmationTimer(), nullptr);
  EXPECT_FALSE(box->layer()->animationForKey(kPVHudGlowAnimationKey)) << "the glow stops at once";
  step(0.3);
  // The cancel path swaps in the error image during the update and then starts dismissing.
  EXPECT_EQ(box->imageView()->image().bitmap(), hud->errorImage().bitmap()) << "the cross shows";
  EXPECT_FALSE(hud->isVisible()) << "dismissing after the update";
  step(2.0);
  EXPECT_EQ(cancels_, 1);
  EXPECT_EQ(hud->hudWindow(), nullptr);
  EXPECT_FALSE(hud->isCancelled()) << "cleared by the clean-up";
  // After clean-up the shadow opacity is back at 0.5.
  EXPECT_NEAR(box->layer()->shadowOpacity(), 0.5, 1e-9) << "no glow colours kept";
}

TEST_F(ConfirmationTest, WithoutSecondTapTheStatusComesBack) {
  auto hud = showCancellable();
  tapBox();
  // The HUD stays armed for between 2.7 and 2.9 seconds. Disarming restores the status, clears
  // tempStatus and stops the glow.
  step(2.7);
  EXPECT_TRUE(hud->isConfirmed());
  step(0.2);
  EXPECT_FALSE(hud->isConfirmed());
  EXPECT_EQ(hud->status(), std::optional<std::string>("请稍候"));
  EXPECT_FALSE(hud->tempStatus());
  EXPECT_FALSE(hud->hud()->layer()->animationForKey(kPVHudGlowAnimationKey));
  step(0.3);
  EXPECT_EQ(hud->hud()->statusLabel()->text(), "请稍候");
  EXPECT_EQ(cancels_, 0);
  EXPECT_TRUE(hud->isVisible());

  // A new first tap arms again rather than cancelling.
  tapBox();
  EXPECT_TRUE(hud->isConfirmed());
  EXPECT_EQ(cancels_, 0);
}

// Without a cancel closure, neither tap arms or cancels, and the status stays as it was shown.
TEST_F(ConfirmationTest, TapWithoutCancelClosureDoesNothing) {
  auto hud = makeHUD(PVProgressHUDPresentationStyle::Fade);
  hud->showHUDWithTitle("加载", "请稍候", std::nullopt, {}, {});
  step(0.3);
  tapBox();
  tapBox();
  step(0.5);
  EXPECT_FALSE(hud->isConfirmed());
  EXPECT_FALSE(hud->isCancelled());
  EXPECT_TRUE(hud->isVisible());
  EXPECT_EQ(hud->status(), std::optional<std::string>("请稍候"));
}

// Setting a cancel closure adds the button and direct-interaction traits to the box, and clearing
// it removes both.
TEST_F(ConfirmationTest, CancelClosureMakesTheBoxAnInteractiveButton) {
  auto hud = makeHUD(PVProgressHUDPresentationStyle::Fade);
  hud->setCancelBlock([] {});
  const ui::AccessibilityTraits cancelTraits =
      ui::kAccessibilityTraitButton | ui::kAccessibilityTraitAllowsDirectInteraction;
  EXPECT_EQ(hud->hud()->accessibilityTraits() & cancelTraits, cancelTraits);
  hud->setCancelBlock({});
  EXPECT_EQ(hud->hud()->accessibilityTraits() & cancelTraits, 0u);
}

}  // namespace
}  // namespace courier::hud
