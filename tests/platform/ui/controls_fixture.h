// Shared set-up of the control tests: a headless screen with a test clock,
// one visible window with a plain root view, and helpers to settle, step
// time and find on-screen rects.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/threads/clock.h"
#include "platform/threads/run_loop.h"
#include "platform/ui/displays/headless_display.h"
#include "platform/ui/views/application.h"
#include "platform/ui/views/view.h"
#include "platform/ui/views/window.h"

namespace platform::ui::testing {

class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Application::sharedApplication().resetForTesting();
    display_ = std::make_unique<HeadlessDisplay>(graphics::Size{320, 568}, 2);
    window_ = View::create<Window>();
    root_ = View::create<View>({{0, 0}, {320, 568}});
    root_->setBackgroundColor(graphics::kWhiteColor);
    window_->addSubview(root_);
    window_->makeKeyAndVisible();
  }

  void TearDown() override {
    if (window_) window_->setHidden(true);
    window_.reset();
    root_.reset();
    display_->settle();
    display_.reset();
    Application::sharedApplication().resetForTesting();
  }

  // The centre of `view` in screen points.
  graphics::Point screenCenter(const std::shared_ptr<View>& view) const {
    graphics::Rect b = view->bounds();
    return view->convertPointTo(graphics::center(b), nullptr);
  }
  graphics::Point screenPoint(const std::shared_ptr<View>& view, graphics::Point local) const {
    return view->convertPointTo(local, nullptr);
  }

  threads::ScopedTestClock clock_;
  std::unique_ptr<HeadlessDisplay> display_;
  std::shared_ptr<Window> window_;
  std::shared_ptr<View> root_;
};

}  // namespace platform::ui::testing
