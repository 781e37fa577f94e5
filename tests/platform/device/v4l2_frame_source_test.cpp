// Without a camera on the machine, a V4L2 source still says clearly why it
// cannot start, and answers "unsupported" for torch and focus.
#include <gtest/gtest.h>

#include "platform/device/v4l2_frame_source.h"

namespace platform::device {
namespace {

TEST(V4L2FrameSourceTest, DevicesThatAreMissingOrNoCamerasAreErrors) {
  struct Case {
    const char* path;
    int code;
  };
  for (const Case& c : {Case{"/dev/video-that-is-not-there", kCaptureErrorDeviceNotAvailable},
                        Case{"/dev/null", kCaptureErrorDeviceFailed}}) {
    SCOPED_TRACE(c.path);
    V4L2FrameSource source(c.path);
    bool called = false;
    const auto error = source.start({[&](std::shared_ptr<PixelBuffer>) { called = true; }, nullptr});
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->domain(), kCaptureErrorDomain);
    EXPECT_EQ(error->code(), c.code);
    EXPECT_NE(error->localizedFailureReason().find(c.path), std::string::npos);
    EXPECT_FALSE(source.isTorchModeSupported(TorchMode::On));
    EXPECT_FALSE(source.setTorchMode(TorchMode::On));
    EXPECT_FALSE(source.setFocusMode(FocusMode::ContinuousAutoFocus));
    source.stop();  // harmless when not started
    EXPECT_FALSE(called);
  }
  for (const auto& path : V4L2FrameSource::devicePaths()) EXPECT_EQ(path.rfind("/dev/video", 0), 0u);
}

}  // namespace
}  // namespace platform::device
