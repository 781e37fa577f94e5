#pragma once

// A key window on the headless display (375 x 667 at scale 2) with the test
// clock installed, for views tested outside a map view.

#include <gtest/gtest.h>

#include <memory>

#include "platform/threads/clock.h"
#include "platform/ui/displays/headless_display.h"
#include "platform/ui/views/application.h"
#include "platform/ui/views/window.h"

namespace courier::map::testing {

class HeadlessWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ui::Application::sharedApplication().resetForTesting();
    display_ = std::make_unique<platform::ui::HeadlessDisplay>(platform::graphics::Size{375, 667}, 2);
    window_ = platform::ui::View::create<platform::ui::Window>();
    window_->makeKeyAndVisible();
  }
  void TearDown() override {
    window_->setHidden(true);
    display_->settle();
    display_.reset();
    platform::ui::Application::sharedApplication().resetForTesting();
  }

  platform::threads::ScopedTestClock clock_;
  std::unique_ptr<platform::ui::HeadlessDisplay> display_;
  std::shared_ptr<platform::ui::Window> window_;
};

}  // namespace courier::map::testing
