// Shared set-up of the core UI tests: a 375 x 667 headless screen at scale
// 2 on a test clock, one visible key window, and helpers to step time and
// read pixels.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/graphics/color.h"
#include "platform/graphics/image.h"
#include "platform/threads/clock.h"
#include "platform/ui/displays/headless_display.h"
#include "platform/ui/views/application.h"
#include "platform/ui/views/view.h"
#include "platform/ui/views/window.h"

namespace platform::ui::testing {

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Application::sharedApplication().resetForTesting();
    display_ = std::make_unique<HeadlessDisplay>(graphics::Size{375, 667}, 2);
    window_ = View::create<Window>();
    window_->setBackgroundColor(graphics::kWhiteColor);
    window_->makeKeyAndVisible();
    display_->settle();
  }

  void TearDown() override {
    window_->setHidden(true);
    window_.reset();
    display_->settle();
    display_.reset();
    Application::sharedApplication().resetForTesting();
  }

  void step(double seconds) { display_->step(seconds, seconds); }

  // Colour of the screen at a point (in points).
  graphics::Color screenColor(graphics::Image& shot, double x, double y) {
    return shot.pixelColor(static_cast<int>(x * shot.scale()), static_cast<int>(y * shot.scale()));
  }

  threads::ScopedTestClock clock_;
  std::unique_ptr<HeadlessDisplay> display_;
  std::shared_ptr<Window> window_;
};

inline ::testing::AssertionResult colorNear(const graphics::Color& actual, const graphics::Color& expected,
                                            double tolerance = 2.5 / 255) {
  if (graphics::nearlyEqual(actual, expected, tolerance)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "colour (" << actual.red << ", " << actual.green << ", "
                                       << actual.blue << ", " << actual.alpha << ") expected ("
                                       << expected.red << ", " << expected.green << ", "
                                       << expected.blue << ", " << expected.alpha << ")";
}

}  // namespace platform::ui::testing
