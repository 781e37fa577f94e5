// Shared set-up of the HUD tests: a headless 375 x 667 screen at scale 2
// with a test clock, one application window with a grey root view, and
// helpers to step time and read what is on screen.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/graphics/color.h"
#include "platform/graphics/image.h"
#include "platform/threads/clock.h"
#include "platform/ui/views/accessibility.h"
#include "platform/ui/content_views/activity_indicator_view.h"
#include "platform/ui/views/application.h"
#include "platform/ui/content_views/image_view.h"
#include "platform/ui/content_views/label.h"
#include "platform/ui/displays/headless_display.h"
#include "platform/ui/views/view.h"
#include "platform/ui/views/view_controller.h"
#include "platform/ui/views/window.h"
#include "ui/hud/pv_progress_hud.h"
#include "ui/hud/pv_vector_image.h"

namespace courier::hud::testing {

namespace g = platform::graphics;
namespace ui = platform::ui;

class HudTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::Application::sharedApplication().resetForTesting();
    display_ = std::make_unique<ui::HeadlessDisplay>(g::Size{375, 667}, 2);
    appWindow_ = ui::View::create<ui::Window>();
    appRoot_ = ui::ViewController::create<ui::ViewController>();
    appRoot_->view()->setBackgroundColor(g::colorFromRGB255(236, 236, 236));
    appWindow_->setRootViewController(appRoot_);
    appWindow_->makeKeyAndVisible();
    ui::clearPostedAccessibilityNotifications();
  }

  void TearDown() override {
    if (hud_) {
      hud_->killDismissDelayTimer();
      hud_->forceCleanup();
      hud_.reset();
    }
    if (appWindow_) appWindow_->setHidden(true);
    appWindow_.reset();
    appRoot_.reset();
    display_->settle();
    display_.reset();
    ui::Application::sharedApplication().resetForTesting();
  }

  // A HUD of this test (not the shared one).
  std::shared_ptr<PVProgressHUD> makeHUD(PVProgressHUDPresentationStyle style) {
    hud_ = PVProgressHUD::create();
    hud_->setHUDPresentationStyle(style);
    return hud_;
  }

  void step(double seconds) { display_->step(seconds); }

  // The box layer's values on screen now.
  static std::shared_ptr<ui::Layer> onScreen(const std::shared_ptr<ui::View>& view) {
    return view->layer()->presentationLayer();
  }

  // Writes `image` as `name`.png under COURIER_ARTIFACT_DIR.
  static void keepArtifact(const g::Image& image, const std::string& name) {
    const char* dir = std::getenv("COURIER_ARTIFACT_DIR");
    std::filesystem::path folder =
        dir != nullptr && *dir != 0 ? std::filesystem::path(dir) : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(image.writePNG(folder / (name + ".png"))) << name;
  }

  // The centre of the screen, where the box sits.
  static g::Point screenCenter() { return {187.5, 333.5}; }

  platform::threads::ScopedTestClock clock_;
  std::unique_ptr<ui::HeadlessDisplay> display_;
  std::shared_ptr<ui::Window> appWindow_;
  std::shared_ptr<ui::ViewController> appRoot_;
  std::shared_ptr<PVProgressHUD> hud_;
};

}  // namespace courier::hud::testing
