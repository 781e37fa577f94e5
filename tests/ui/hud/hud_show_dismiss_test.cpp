#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "hud_fixture.h"
#include "platform/ui/content_views/activity_indicator_view.h"
#include "platform/ui/content_views/image_view.h"
#include "platform/ui/content_views/label.h"

namespace courier::hud {
namespace {

using testing::HudTest;
namespace g = platform::graphics;
namespace ui = platform::ui;

using ShowDismissTest = HudTest;

struct ResultCase {
  const char* name;
  PVProgressHUDCompletionState state;
  const char* title;
};

void PrintTo(const ResultCase& c, std::ostream* os) { *os << c.name; }

class ResultDismissTest : public HudTest, public ::testing::WithParamInterface<ResultCase> {};

// The road of one request of the application: show with title and status,
// update in place, then close with a result that shows for 0.75 s.
TEST_P(ResultDismissTest, ShowUpdateAndDismissWithResult) {
  const ResultCase& c = GetParam();
  auto hud = makeHUD(PVProgressHUDPresentationStyle::Fade);
  const auto& box = hud->hud();

  hud->showHUDWithTitle("正在登录", "请稍候", "确定取消?", [] {}, {});
  EXPECT_TRUE(hud->isVisible());
  ASSERT_TRUE(hud->hudWindow());
  const auto window = hud->hudWindow();
  EXPECT_FALSE(window->isHidden());
  EXPECT_EQ(window->windowLevel(), ui::kWindowLevelStatusBar);
  EXPECT_FALSE(window->isKeyWindow()) << "the HUD window is never made key";
  EXPECT_EQ(box->superview().get(), hud.get());
  EXPECT_EQ(hud->superview().get(), window.get());
  ASSERT_FALSE(window->subviews().empty());
  EXPECT_EQ(window->subviews().front(), hud->overlayView()) << "the overlay lies under the HUD view";
  step(0.3);
  EXPECT_NEAR(onScreen(box)->opacity(), 1.0, 1e-6);
  EXPECT_NEAR(hud->overlayView()->alpha(), 1.0, 1e-6);
  EXPECT_EQ(box->titleLabel()->text(), "正在登录");
  EXPECT_EQ(box->statusLabel()->text(), "请稍候");
  EXPECT_TRUE(box->activityIndicator()->isAnimating()) << "indeterminate: the spinner turns";
  // Centred, on the half-point grid of its size (halves round away from 0).
  EXPECT_NEAR(box->center().x, 187.5, 1.0);
  EXPECT_NEAR(box->center().y, 333.5, 1.0);

  // An update while shown changes the texts in place.
  hud->showHUDWithTitle("正在登录", "还在等待服务器", std::nullopt, [] {}, {});
  step(0.3);
  EXPECT_EQ(hud->hudWindow(), window) << "no new window for an update";
  EXPECT_EQ(box->statusLabel()->text(), "还在等待服务器");
  EXPECT_EQ(hud->confirmationMessage(), std::optional<std::string>("Cancel?"));

  hud->dismissWithCompletionState(c.state, c.title, "", 0.75);
  step(0.1 + 0.3);
  EXPECT_EQ(box->titleLabel()->text(), c.title);
  EXPECT_EQ(box->statusLabel()->text(), "");
  EXPECT_FALSE(box->imageView()->isHidden());
  const g::Image expected = c.state == PVProgressHUDCompletionState::Error ? hud->errorImage() : hud->successImage();
  EXPECT_EQ(box->imageView()->image().bitmap(), expected.bitmap());
  EXPECT_FALSE(box->activityIndicator()->isAnimating());
  // The 37-point image, in a frame rounded out to whole points.
  EXPECT_NEAR(box->contentAreaFrame().size.width, 37, 1.0);
  EXPECT_NEAR(box->contentAreaFrame().size.height, 37, 1.0);
  EXPECT_EQ(box->completionState(), PVProgressHUDCompletionState::None) << "a result lasts one layout";
  EXPECT_TRUE(hud->isVisible());
  keepArtifact(display_->snapshot(), std::string("hud_") + c.name);

  step(0.3);
  EXPECT_TRUE(hud->isVisible()) << "still showing the result before the delay ends";
  step(0.1);
  EXPECT_FALSE(hud->isVisible()) << "dismissing 0.75 s after the result showed";
  step(0.8);
  EXPECT_EQ(box->superview(), nullptr) << "the box leaves when its fade-out ends";
  step(0.5);
  EXPECT_EQ(hud->hudWindow(), nullptr) << "the window goes when the overlay has faded";
  EXPECT_TRUE(window->isHidden());
  EXPECT_DOUBLE_EQ(hud->progress(), 0.0);
  EXPECT_EQ(box->completionState(), PVProgressHUDCompletionState::None);
}

INSTANTIATE_TEST_SUITE_P(
    Results, ResultDismissTest,
    ::testing::Values(ResultCase{"error", PVProgressHUDCompletionState::Error, "密码错误"},
                      ResultCase{"success", PVProgressHUDCompletionState::Success, "登录成功"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShowDismissTest, ImagesPickStillImageOrAnimation) {
  auto hud = makeHUD(PVProgressHUDPresentationStyle::None);
  const g::Image red = PVVectorImage::vectorImageShapeOfType(PVVectorShapeType::Cross, {20, 20}, g::kRedColor);
  const g::Image blue = PVVectorImage::vectorImageShapeOfType(PVVectorShapeType::Cross, {20, 20}, g::kBlueColor);

  hud->showHUDWithTitle("图片", std::nullopt, std::nullopt, {}, {red});
  display_->settle();
  EXPECT_EQ(hud->image().bitmap(), red.bitmap());
  EXPECT_EQ(hud->hud()->imageView()->image().bitmap(), red.bitmap());
  EXPECT_NEAR(hud->hud()->contentAreaFrame().size.width, 150, 1.0);
  EXPECT_NEAR(hud->hud()->contentAreaFrame().size.height, 150, 1.0);
  EXPECT_EQ(hud->hud()->imageView()->contentMode(), ui::ContentMode::Center) << "a small image is centred";

  hud->showHUDWithTitle("动画", std::nullopt, std::nullopt, {}, {red, blue});
  display_->settle();
  EXPECT_TRUE(hud->image().isNull());
  EXPECT_EQ(hud->animationImages().size(), 2u);
  EXPECT_TRUE(hud->hud()->imageView()->isAnimating());
  EXPECT_DOUBLE_EQ(hud->hud()->imageView()->animationDuration(), 0.5) << "loop duration 0 means 0.5 s";

  hud->showHUDWithTitle("转圈", std::nullopt, std::nullopt, {}, {});
  display_->settle();
  EXPECT_TRUE(hud->hud()->imageView()->isHidden());
  EXPECT_TRUE(hud->hud()->activityIndicator()->isAnimating());
}

TEST_F(ShowDismissTest, ShowWithinTheDismissDelayKeepsTheHUDUp) {
  auto hud = makeHUD(PVProgressHUDPresentationStyle::Fade);
  hud->showHUDWithTitle("上传", std::nullopt, std::nullopt, {}, {});
  step(0.3);
  hud->dismissHUDAfterDelay(0.75);
  step(0.5);
  hud->showHUDWithTitle("继续上传", std::nullopt, std::nullopt, {}, {});
  step(1.5);
  EXPECT_TRUE(hud->isVisible());
  EXPECT_TRUE(hud->hudWindow());
  EXPECT_EQ(hud->hud()->titleLabel()->text(), "继续上传");
}

// A show that arrives while the HUD fades out must come up and stay up:
// neither the old fade-out's clean-up nor the end of the old dismiss
// animation may take it down.
struct FadeOutCase {
  const char* name;
  double showAfter;  // seconds after the dismissal began
};
void PrintTo(const FadeOutCase& c, std::ostream* os) { *os << c.name; }

class ShowDuringFadeOutTest : public HudTest, public ::testing::WithParamInterface<FadeOutCase> {};

TEST_P(ShowDuringFadeOutTest, StaysVisible) {
  auto hud = makeHUD(PVProgressHUDPresentationStyle::Fade);
  const auto& box = hud->hud();
  hud->showHUDWithTitle("第一次", "请稍候", std::nullopt, {}, {});
  step(0.3);
  hud->dismissHUD();
  step(GetParam().showAfter);
  hud->showHUDWithTitle("第二次", "再等一下", std::nullopt, {}, {});
  step(2.5);

  EXPECT_TRUE(hud->isVisible());
  ASSERT_TRUE(hud->hudWindow());
  EXPECT_FALSE(hud->hudWindow()->isHidden());
  EXPECT_EQ(hud->superview(), hud->hudWindow());
  EXPECT_EQ(box->superview().get(), hud.get());
  EXPECT_NEAR(onScreen(box)->opacity(), 1.0, 1e-6);
  EXPECT_NEAR(hud->overlayView()->alpha(), 1.0, 1e-6);
  EXPECT_EQ(box->titleLabel()->text(), "第二次");
  EXPECT_EQ(box->statusLabel()->text(), "再等一下");
  // On screen: the box's dark background is drawn at the centre.
  const g::Color middle = display_->snapshot().pixelColor(375, 600);
  EXPECT_LT(middle.red, 0.5) << "the box is drawn";

  hud->dismissHUD();
  step(2.0);
  EXPECT_EQ(hud->hudWindow(), nullptr) << "the later dismissal still cleans up";
}

INSTANTIATE_TEST_SUITE_P(Moments, ShowDuringFadeOutTest,
                         ::testing::Values(FadeOutCase{"while_the_box_fades", 0.2},
                                           FadeOutCase{"while_only_the_overlay_fades", 0.65}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShowDismissTest, ResultWhileHiddenLeavesNoStaleImageForTheNextShow) {
  auto hud = makeHUD(PVProgressHUDPresentationStyle::Fade);
  hud->dismissWithCompletionState(PVProgressHUDCompletionState::Error, "失败", "", 0.75);
  EXPECT_FALSE(hud->isVisible());
  EXPECT_EQ(hud->hudWindow(), nullptr);

  hud->showHUDWithTitle("加载中", std::nullopt, std::nullopt, {}, {});
  step(0.3);
  EXPECT_TRUE(hud->hud()->imageView()->isHidden()) << "no cross left over";
  EXPECT_TRUE(hud->hud()->activityIndicator()->isAnimating());
  EXPECT_NEAR(hud->hud()->contentAreaFrame().size.height, 37, 1.0) << "the spinner's area";
}

// A show that waits behind a running dismissal never reached the screen: a
// dismissal after it withdraws it, and the HUD goes (a request cancelled
// right after it started, while the previous request's HUD was leaving).
TEST_F(ShowDismissTest, DismissalWithdrawsAShowWaitingBehindTheLastDismissal) {
  auto hud = makeHUD(PVProgressHUDPresentationStyle::Fade);
  hud->showHUDWithTitle("第一次", std::nullopt, std::nullopt, {}, {});
  step(0.5);
  hud->dismissHUD();
  step(0.05);
  hud->showHUDWithTitle("第二次", std::nullopt, std::nullopt, {}, {});
  ASSERT_TRUE(hud->queuedShowAnimation()) << "waits behind the running dismissal";
  hud->dismissHUD();
  EXPECT_FALSE(hud->queuedShowAnimation());
  step(2.0);
  EXPECT_FALSE(hud->isVisible());
  EXPECT_EQ(hud->hudWindow(), nullptr);

  hud->showHUDWithTitle("第三次", std::nullopt, std::nullopt, {}, {});
  step(1.0);
  EXPECT_TRUE(hud->isVisible());
  EXPECT_NEAR(onScreen(hud->hud())->opacity(), 1.0, 1e-6);
  EXPECT_EQ(hud->hud()->titleLabel()->text(), "第三次");
}

// The other way round: a dismissal that waits for the box to finish coming
// in never began, so a show after it withdraws it and the HUD stays (a
// request answered within the fade-in, and the next one started at once).
// Neither the waiting dismissal nor its fade-out may take the new HUD down.
TEST_F(ShowDismissTest, ShowWithdrawsADismissalWaitingBehindTheShow) {
  auto hud = makeHUD(PVProgressHUDPresentationStyle::Fade);
  hud->showHUDWithTitle("第一次", std::nullopt, std::nullopt, {}, {});
  step(0.1);
  hud->dismissHUD();
  ASSERT_TRUE(hud->queuedDismissAnimation()) << "waits behind the running show";
  EXPECT_FALSE(hud->isVisible());
  hud->showHUDWithTitle("第二次", std::nullopt, std::nullopt, {}, {});
  EXPECT_FALSE(hud->queuedDismissAnimation());
  EXPECT_TRUE(hud->isVisible());
  step(2.0);
  EXPECT_TRUE(hud->isVisible());
  ASSERT_TRUE(hud->hudWindow());
  EXPECT_EQ(hud->superview(), hud->hudWindow());
  EXPECT_NEAR(onScreen(hud->hud())->opacity(), 1.0, 1e-6);
  EXPECT_NEAR(hud->overlayView()->alpha(), 1.0, 1e-6);
  EXPECT_EQ(hud->hud()->titleLabel()->text(), "第二次");

  hud->dismissHUD();
  step(2.0);
  EXPECT_FALSE(hud->isVisible());
  EXPECT_EQ(hud->hudWindow(), nullptr) << "the later dismissal still cleans up";
}

// Dropping the window at once leaves the HUD absent whatever was under way,
// and the next show and dismissal run as on a fresh HUD.
TEST_F(ShowDismissTest, ForceCleanupLeavesTheHUDAbsentFromAnyMoment) {
  for (const double moment : {0.1, 0.5}) {  // while showing (dismissal queued), while dismissing
    SCOPED_TRACE(moment);
    auto hud = makeHUD(PVProgressHUDPresentationStyle::Fade);
    const auto& layer = hud->hud()->layer();
    hud->showHUDWithTitle("第一次", std::nullopt, std::nullopt, {}, {});
    step(moment);
    hud->dismissHUD();
    hud->forceCleanup();
    EXPECT_FALSE(hud->isVisible());
    EXPECT_EQ(hud->hudWindow(), nullptr);
    EXPECT_FALSE(hud->queuedShowAnimation());
    EXPECT_FALSE(hud->queuedDismissAnimation());
    EXPECT_FALSE(layer->animationForKey(kPVHudShowAnimationKey));
    EXPECT_FALSE(layer->animationForKey(kPVHudDismissAnimationKey));
    step(1.0);
    EXPECT_FALSE(hud->isVisible()) << "the ends of the animations cut short change nothing";
    EXPECT_EQ(hud->hudWindow(), nullptr);

    hud->showHUDWithTitle("第二次", std::nullopt, std::nullopt, {}, {});
    step(1.0);
    EXPECT_TRUE(hud->isVisible());
    ASSERT_TRUE(hud->hudWindow());
    EXPECT_NEAR(onScreen(hud->hud())->opacity(), 1.0, 1e-6) << "the show ran";
    hud->dismissHUD();
    step(2.0);
    EXPECT_FALSE(hud->isVisible());
    EXPECT_EQ(hud->hudWindow(), nullptr) << "the dismissal ran";
  }
}

TEST_F(ShowDismissTest, CallsThatDoNotFitTheStateAreIgnored) {
  auto hud = makeHUD(PVProgressHUDPresentationStyle::Fade);
  hud->dismissHUD();
  hud->dismissHUDAfterDelay(0.1);
  EXPECT_EQ(hud->dismissDelayTimer(), nullptr);
  step(0.5);
  EXPECT_EQ(hud->hudWindow(), nullptr);
  EXPECT_FALSE(hud->isVisible());
}

}  // namespace
}  // namespace courier::hud
