// Turning the device: the interface follows where the controller in charge
// allows it, the screen and its windows take the turned bounds, and the
// controllers and observers hear it in order.
#include <string>
#include <vector>

#include "core_fixture.h"
#include "platform/base/notification_center.h"
#include "platform/device/device.h"
#include "platform/ui/views/screen.h"
#include "platform/ui/views/view_controller.h"

namespace platform::ui::testing {
namespace {

namespace g = platform::graphics;
using device::Device;
using device::DeviceOrientation;

// Test controller whose `mask` decides the orientations it accepts; an orientation is allowed when
// the bit at its enum value is set, so LandscapeRight, logged as 4 below, needs bit 1u << 4 = 16.
class TurningController : public ViewController {
 public:
  InterfaceOrientationMask mask = kInterfaceOrientationMaskAll;
  // Not owned; while null the rotation callbacks record nothing.
  std::vector<std::string>* log = nullptr;
  InterfaceOrientationMask supportedInterfaceOrientations() const override { return mask; }
  bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) const override {
    return (mask & (1u << static_cast<unsigned>(o))) != 0;
  }
  void willRotateToInterfaceOrientation(InterfaceOrientation to, double duration) override {
    // std::to_string prints a double with six decimals, which is why a 0.3 second rotation is
    // expected as "will 4 0.300000".
    if (log) log->push_back("will " + std::to_string(static_cast<int>(to)) + " " + std::to_string(duration));
  }
  void didRotateFromInterfaceOrientation(InterfaceOrientation from) override {
    if (log) log->push_back("did from " + std::to_string(static_cast<int>(from)));
  }
};

class CoreRotationTest : public CoreTest {
 protected:
  void TearDown() override {
    // The device is shared by every test, so it is put back upright before the base fixture tears
    // down; otherwise the next test would start turned.
    Device::current().setOrientation(DeviceOrientation::Portrait);
    CoreTest::TearDown();
  }
  std::vector<std::string> log_;
};

TEST_F(CoreRotationTest, InterfaceFollowsTheDeviceWhereTheRootAllows) {
  auto root = ViewController::create<TurningController>();
  root->log = &log_;
  window_->setRootViewController(root);
  auto& center = base::NotificationCenter::defaultCenter();
  std::vector<std::string> heard;
  // The lambdas capture `heard` by reference, so all three observers must be removed at the end of
  // the test while it is still alive.
  auto willId = center.addObserver(this, kApplicationWillChangeStatusBarOrientationNotification, nullptr,
                                   [&](const base::Notification&) { heard.push_back("will bar"); });
  auto didId = center.addObserver(this, kApplicationDidChangeStatusBarOrientationNotification, nullptr, [&](const base::Notification&) {
    // Reading the screen width here shows whether the bounds were already turned when the
    // did-change notification went out.
    heard.push_back("did bar " + std::to_string(Screen::mainScreen().bounds().size.width));
  });
  Device::current().beginGeneratingOrientationNotifications();
  auto deviceId = center.addObserver(this, device::kDeviceOrientationDidChangeNotification, nullptr, [&](const base::Notification&) {
    heard.push_back("device, bar " +
                    std::to_string(static_cast<int>(Application::sharedApplication().statusBarOrientation())));
  });

  // A device turned to the left shows its interface turned to the right.
  Device::current().setOrientation(DeviceOrientation::LandscapeLeft);
  EXPECT_EQ(Application::sharedApplication().statusBarOrientation(), InterfaceOrientation::LandscapeRight);
  EXPECT_EQ(root->interfaceOrientation(), InterfaceOrientation::LandscapeRight);
  EXPECT_EQ(Screen::mainScreen().bounds().size, (g::Size{667, 375}));
  // The application frame leaves out a 20-point status bar: 375 - 20 = 355 high, starting at y =
  // 20.
  EXPECT_EQ(Screen::mainScreen().applicationFrame(), g::makeRect(0, 20, 667, 355));
  EXPECT_EQ(window_->frame(), g::makeRect(0, 0, 667, 375));
  EXPECT_EQ(root->view()->frame(), g::makeRect(0, 0, 667, 375));
  EXPECT_EQ(display_->render().size(), (g::Size{667, 375}));
  EXPECT_EQ(log_, (std::vector<std::string>{"will 4 0.300000", "did from 1"}));
  // The status bar notifications come first and the device one last, so the device observer
  // already reads the new bar orientation, 4.
  EXPECT_EQ(heard, (std::vector<std::string>{"will bar", "did bar 667.000000", "device, bar 4"}));

  // Lying flat keeps the interface as it was.
  Device::current().setOrientation(DeviceOrientation::FaceUp);
  // FaceUp maps to no interface orientation, so the interface stays as it was.
  EXPECT_EQ(Application::sharedApplication().statusBarOrientation(), InterfaceOrientation::LandscapeRight);
  Device::current().setOrientation(DeviceOrientation::LandscapeRight);
  EXPECT_EQ(Application::sharedApplication().statusBarOrientation(), InterfaceOrientation::LandscapeLeft);
  Device::current().setOrientation(DeviceOrientation::Portrait);
  EXPECT_EQ(window_->frame(), g::makeRect(0, 0, 375, 667));

  Device::current().endGeneratingOrientationNotifications();
  for (base::NotificationCenter::ObserverId id : {willId, didId, deviceId}) center.removeObserver(id);
}

TEST_F(CoreRotationTest, PortraitOnlyScreenKeepsPortraitAndWhatItPresentsDecides) {
  auto root = ViewController::create<TurningController>();
  root->mask = kInterfaceOrientationMaskPortrait;
  window_->setRootViewController(root);
  Device::current().setOrientation(DeviceOrientation::LandscapeLeft);
  // The root allows portrait only, so a landscape device leaves the interface and the window
  // upright.
  EXPECT_EQ(Application::sharedApplication().statusBarOrientation(), InterfaceOrientation::Portrait);
  EXPECT_EQ(window_->frame(), g::makeRect(0, 0, 375, 667));
  // Back to portrait first, so the presented controller starts upright.
  Device::current().setOrientation(DeviceOrientation::Portrait);

  // A screen presented over it speaks for the interface while it shows.
  auto presented = ViewController::create<TurningController>();
  root->presentViewController(presented, false);
  Device::current().setOrientation(DeviceOrientation::LandscapeRight);
  // The presented controller keeps the default all-orientations mask, so it accepts the landscape
  // turn even though the root under it refuses landscape.
  EXPECT_EQ(Application::sharedApplication().statusBarOrientation(), InterfaceOrientation::LandscapeLeft);
  EXPECT_EQ(presented->view()->frame(), g::makeRect(0, 0, 667, 375));
}

}  // namespace
}  // namespace platform::ui::testing
