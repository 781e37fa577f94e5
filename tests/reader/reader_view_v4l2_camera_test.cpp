// The reader on a V4L2 camera that lacks 640x480 (a stand-in camera played
// through the device-call tables, offering only 1280x720 and 320x240 YUYV):
// it reads the 4:3 middle of the 1280x720 picture, scaled to 640x480 frames.
#include "platform/device/v4l2_frame_source.h"
#include "tests/reader/reader_view_fixture.h"
#include "tests/support/v4l2_standin_camera.h"

namespace courier::reader::testing {
namespace {

namespace device = platform::device;

TEST_F(ReaderViewTest, ACameraWithout640x480IsReadCutAndScaled) {
  // At (490, 225) of the camera's picture, in its 960x720 middle from x =
  // 160, scaled by 2/3: (220, 150) of the frame (scaled whole, without the
  // cut, it would be at (245, 150)).
  auto picture = frame({{qrCodeImage("CAB-0720", 6), {490, 225}}}, 1280, 720);
  device::standin::Camera standIn;
  standIn.formats = {V4L2_PIX_FMT_YUYV};
  standIn.sizes = {{1280, 720}, {320, 240}};
  standIn.draw = [picture](std::uint32_t, device::FrameSize) { return device::standin::yuyvOf(*picture); };
  device::standin::camera = &standIn;
  device_ = std::make_shared<device::CaptureDevice>(
      std::make_shared<device::V4L2FrameSource>("/dev/video-standin", 640, 480, device::standin::kDirect,
                                                device::standin::kConverting),
      "/dev/video-standin");
  auto view = makeView();
  view->start();
  const bool read = waitForReads(1);
  view->stop();
  device::standin::camera = nullptr;
  ASSERT_TRUE(read) << "no code read from the scaled frames";
  {
    std::lock_guard lock(standIn.mutex);
    ASSERT_EQ(standIn.directFormatsSet.size(), 1u);
    EXPECT_EQ(standIn.directFormatsSet[0].second, (device::FrameSize{1280, 720}));
  }
  EXPECT_EQ(delegate_->allTexts(), std::vector<std::string>{"CAB-0720"});
  const platform::graphics::Rect bounds = delegate_->reads[0].bounds.at(0);
  // The code's corner lies inside its quiet zone (two modules, 8 pixels).
  EXPECT_TRUE(platform::graphics::contains(platform::graphics::Rect{{220, 150}, {14, 14}}, bounds.origin))
      << bounds.origin.x << "," << bounds.origin.y;
  ASSERT_TRUE(delegate_->reads[0].image);
  EXPECT_EQ(delegate_->reads[0].image->size(), (platform::graphics::Size{480, 640}));
}

}  // namespace
}  // namespace courier::reader::testing
