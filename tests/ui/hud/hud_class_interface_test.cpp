/*
 * Tests the static PVProgressHUD calls that act on the shared HUD, including calls made from a
 * background thread, with time advanced by step. SetUp fixes the fade presentation. TearDown
 * dismisses the HUD, lets 2.5 seconds pass, kills the dismiss timer, forces clean-up and restores
 * the indeterminate progress style, so each test starts from a plain shared HUD.
 * fromBackgroundThread runs work on a new thread while the main run loop turns, so that work the
 * class sends to the main thread can run.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "hud_fixture.h"
#include "platform/threads/run_loop.h"
#include "ui/hud/pv_linear_progress_view.h"

namespace courier::hud {
namespace {

using testing::HudTest;
namespace g = platform::graphics;
namespace ui = platform::ui;
namespace threads = platform::threads;

// Tests of the class interface, on the shared HUD.
class ClassInterfaceTest : public HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    PVProgressHUD::setPresentationStyle(PVProgressHUDPresentationStyle::Fade);
  }
  void TearDown() override {
    auto shared = PVProgressHUD::sharedHUD();
    if (shared->isVisible()) shared->dismissHUD();
    // Stepping 2.5 s lets a dismissal started just above run on before the timer is killed and
    // clean-up is forced.
    step(2.5);
    shared->killDismissDelayTimer();
    shared->forceCleanup();
    shared->setProgressStyle(PVProgressHUDProgressStyle::Indeterminate);
    HudTest::TearDown();
  }
  static std::shared_ptr<PVProgressHUD> shared() { return PVProgressHUD::sharedHUD(); }

  // Runs `work` on a thread of its own while the main run loop turns, and
  // returns once the thread has finished.
  static void fromBackgroundThread(const std::function<void()>& work) {
    // done is atomic because the new thread writes it while the run loop's predicate reads it on
    // this thread.
    std::atomic<bool> done{false};
    std::thread thread([&] {
      work();
      done = true;
    });
    // The main run loop has to turn while the thread runs. Since the hop to the main thread is
    // synchronous, a plain join would hang. runUntil gives up after 10 seconds.
    EXPECT_TRUE(threads::RunLoop::main().runUntil([&] { return done.load(); }, 10.0));
    // Joining after the wait keeps the thread from outliving work and done, which it captures by
    // reference.
    thread.join();
  }
};

TEST_F(ClassInterfaceTest, ShowAndDismissFromAnotherThreadRunOnTheMainThread) {
  fromBackgroundThread([] { PVProgressHUD::showWithTitle("后台", "请稍候", "确定取消?", [] {}); });
  // The hop is synchronous: the work is done when the call returns.
  ASSERT_TRUE(shared()->hudWindow());
  EXPECT_TRUE(shared()->isVisible());
  EXPECT_EQ(shared()->title(), std::optional<std::string>("后台"));
  EXPECT_EQ(shared()->confirmationMessage(), std::optional<std::string>("确定取消?"));
  EXPECT_TRUE(shared()->hud()->isIndeterminate());
  step(0.3);

  fromBackgroundThread([] { PVProgressHUD::dismissWithError("", "连接服务器失败"); });
  // With an empty first argument, dismissWithError puts its second text in the title, as the next
  // check shows.
  EXPECT_EQ(shared()->hud()->imageView()->image().bitmap(), shared()->errorImage().bitmap())
      << "the cross was given and its update started";
  EXPECT_EQ(shared()->title(), std::optional<std::string>("连接服务器失败"));
  // The result stays 0.75 s from the end of the update block, which ends
  // with its own animations, not with the box's nested relayout.
  step(0.7);
  EXPECT_TRUE(shared()->isVisible());
  step(0.1);
  EXPECT_FALSE(shared()->isVisible());
  // Two more seconds let the window be released.
  step(2.0);
  EXPECT_EQ(shared()->hudWindow(), nullptr);

  // A show followed by a dismiss in one background run leaves the HUD hidden once the thread
  // returns.
  fromBackgroundThread([] {
    PVProgressHUD::showWithStatus("再来");
    PVProgressHUD::dismiss();
  });
  EXPECT_FALSE(shared()->isVisible());
}

// Every setting made on the background thread can be seen from the main thread once
// fromBackgroundThread returns. The 0.2-second dismissal is pending as a timer and has hidden the
// HUD after one second.
TEST_F(ClassInterfaceTest, EveryClassOperationIsSafeFromAnotherThread) {
  fromBackgroundThread([] {
    PVProgressHUD::setPresentationStyle(PVProgressHUDPresentationStyle::Expand);
    PVProgressHUD::setDisplayStyle(PVProgressHUDDisplayStyle::Bordered);
    PVProgressHUD::showDeterminateProgressWithTitle("后台上传", std::nullopt);
    PVProgressHUD::updateProgress(0.5, "一半");
    PVProgressHUD::dismissAfterDelay(0.2);
  });
  EXPECT_EQ(shared()->presentationStyle(), PVProgressHUDPresentationStyle::Expand);
  EXPECT_EQ(shared()->hud()->layer()->borderWidth(), 2.0);
  EXPECT_DOUBLE_EQ(shared()->progress(), 0.5);
  EXPECT_TRUE(shared()->dismissDelayTimer());
  step(1.0);
  EXPECT_FALSE(shared()->isVisible());
  // This is reset by hand because TearDown restores only the progress style.
  PVProgressHUD::setDisplayStyle(PVProgressHUDDisplayStyle::Plain);
}

// updateStatus changes only the status and keeps the title, both animation images, the
// confirmation message and the cancel closure. updateTitle with nullopt clears the status but
// keeps a still image.
TEST_F(ClassInterfaceTest, UpdateTitleKeepsTitleImagesAndConfirmation) {
  const g::Image red = PVVectorImage::vectorImageShapeOfType(PVVectorShapeType::Cross, {20, 20}, g::kRedColor);
  const g::Image blue = PVVectorImage::vectorImageShapeOfType(PVVectorShapeType::Cross, {20, 20}, g::kBlueColor);
  int cancels = 0;
  PVProgressHUD::showWithTitle("标题", "状态", "确定?", [&] { ++cancels; }, PVProgressHUD::Images{red, blue});
  step(0.3);

  PVProgressHUD::updateStatus("新状态");
  step(0.2);
  EXPECT_EQ(shared()->title(), std::optional<std::string>("标题"));
  EXPECT_EQ(shared()->status(), std::optional<std::string>("新状态"));
  EXPECT_EQ(shared()->animationImages().size(), 2u) << "the animation goes on";
  EXPECT_EQ(shared()->confirmationMessage(), std::optional<std::string>("确定?"));
  ASSERT_TRUE(shared()->cancelBlock());

  PVProgressHUD::showWithTitle("标题", "状态", [&] { ++cancels; }, red);
  PVProgressHUD::updateTitle("另一个标题", std::nullopt);
  step(0.2);
  EXPECT_EQ(shared()->image().bitmap(), red.bitmap()) << "the still image stays";
  EXPECT_EQ(shared()->status(), std::nullopt) << "a missing status clears it";
  EXPECT_EQ(shared()->title(), std::optional<std::string>("另一个标题"));

  // A null image clears both the still image and the animation images. No cancel closure runs,
  // since no tap happens in this test.
  PVProgressHUD::showWithTitle("标题", "状态", [&] { ++cancels; }, g::Image{});
  EXPECT_TRUE(shared()->image().isNull()) << "a null image shows no custom image";
  EXPECT_TRUE(shared()->animationImages().empty());
  EXPECT_EQ(cancels, 0);
}

TEST_F(ClassInterfaceTest, FamiliesChooseSpinnerOrProgressView) {
  PVProgressHUD::showDeterminateProgressWithTitle("上传", std::nullopt);
  EXPECT_FALSE(shared()->hud()->isIndeterminate());
  PVProgressHUD::updateProgress(0.5, "一半");
  EXPECT_DOUBLE_EQ(shared()->progress(), 0.5);
  EXPECT_EQ(shared()->status(), std::optional<std::string>("一半"));

  // show switches back to the spinner and clears the title left by the determinate call.
  PVProgressHUD::show();
  EXPECT_TRUE(shared()->hud()->isIndeterminate()) << "the plain show family spins";
  EXPECT_EQ(shared()->title(), std::nullopt);

  // The Linear style gives a PVLinearProgressView, and the Indeterminate style returns to the
  // spinner.
  PVProgressHUD::showProgressWithStyle(PVProgressHUDProgressStyle::Linear, "线性", std::nullopt);
  EXPECT_FALSE(shared()->hud()->isIndeterminate());
  EXPECT_TRUE(std::dynamic_pointer_cast<PVLinearProgressView>(shared()->hud()->progressView()));
  PVProgressHUD::showProgressWithStyle(PVProgressHUDProgressStyle::Indeterminate, "转圈", std::nullopt);
  EXPECT_TRUE(shared()->hud()->isIndeterminate());
}

// Success keeps the title, puts its own text in the status label next to the success image, and
// hides the HUD between 0.7 and 0.8 s later.
TEST_F(ClassInterfaceTest, SuccessKeepsTheTitleAndDismissesAfterThreeQuarters) {
  PVProgressHUD::showWithTitle("保存", "请稍候");
  step(0.3);
  PVProgressHUD::dismissWithSuccess("已保存");
  step(0.7);
  EXPECT_TRUE(shared()->isVisible());
  EXPECT_EQ(shared()->hud()->titleLabel()->text(), "保存");
  EXPECT_EQ(shared()->hud()->statusLabel()->text(), "已保存");
  EXPECT_EQ(shared()->hud()->imageView()->image().bitmap(), shared()->successImage().bitmap());
  step(0.1);
  EXPECT_FALSE(shared()->isVisible());
}

// With dismissAfterDelay(0.2), the HUD is still visible at 0.15 s, hidden by 0.25 s, and its
// window is gone a second later.
TEST_F(ClassInterfaceTest, PlainSuccessClosesAfterAFifthOfASecond) {
  PVProgressHUD::showWithTitle("加载", std::nullopt);
  step(0.3);
  PVProgressHUD::dismissAfterDelay(0.2);
  step(0.15);
  EXPECT_TRUE(shared()->isVisible());
  step(0.1);
  EXPECT_FALSE(shared()->isVisible());
  step(1.0);
  EXPECT_EQ(shared()->hudWindow(), nullptr);
}

}  // namespace
}  // namespace courier::hud
