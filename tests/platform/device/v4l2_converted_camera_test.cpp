// Cameras that do not offer what the capture session delivers (640x480 in
// YUYV or Motion JPEG), played by a stand-in camera through the device-call
// tables: other formats are read through the converting calls (libv4l2 on a
// real machine), H.264 (which libv4l2 does not convert) is decoded, other
// sizes are cut to 4:3 and scaled, and the frames arrive as 640x480 '420v'
// with the picture intact.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>

#include "platform/capture_ui/capture_image_picker_source.h"
#include "platform/device/capture_device.h"
#include "platform/device/v4l2_conversions.h"
#include "platform/device/v4l2_frame_source.h"
#include "tests/support/h264_test_encoder.h"
#include "tests/support/v4l2_standin_camera.h"

namespace platform::device {
namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr std::uint8_t kCb = 90, kCr = 170;

// A picture as a function of where a point lies in the camera's frame, from
// 0 to 1 across and down.
using Picture = std::uint8_t (*)(double across, double down);

std::uint8_t ramp(double across, double down) { return std::uint8_t(20 + 120 * across + 80 * down); }

// The ramp in the middle 3/4 of the width; bars at the sides that a 16:9
// frame loses when it is cut to 4:3.
std::uint8_t rampBetweenBars(double across, double down) {
  if (across < 0.125 || across >= 0.875) return 250;
  return ramp((across - 0.125) / 0.75, down);
}

// Frames of `picture` in YUYV or planar 4:2:0, rows tightly packed.
std::vector<std::uint8_t> draw(Picture picture, std::uint32_t format, FrameSize size) {
  const auto width = std::size_t(size.width), height = std::size_t(size.height);
  auto luma = [&](std::size_t x, std::size_t y) {
    return picture((double(x) + 0.5) / double(width), (double(y) + 0.5) / double(height));
  };
  std::vector<std::uint8_t> frame;
  if (format == V4L2_PIX_FMT_YUYV) {
    frame.resize(width * height * 2);
    for (std::size_t y = 0; y < height; ++y) {
      for (std::size_t x = 0; x < width; x += 2) {
        std::uint8_t* at = &frame[(y * width + x) * 2];
        at[0] = luma(x, y);
        at[1] = kCb;
        at[2] = luma(x + 1, y);
        at[3] = kCr;
      }
    }
  } else if (format == V4L2_PIX_FMT_YUV420) {
    frame.resize(width * height * 3 / 2);
    for (std::size_t y = 0; y < height; ++y) {
      for (std::size_t x = 0; x < width; ++x) frame[y * width + x] = luma(x, y);
    }
    std::fill(frame.begin() + std::ptrdiff_t(width * height), frame.begin() + std::ptrdiff_t(width * height * 5 / 4),
              kCb);
    std::fill(frame.begin() + std::ptrdiff_t(width * height * 5 / 4), frame.end(), kCr);
  } else if (format == V4L2_PIX_FMT_H264) {
    // A key frame, parameter sets included, that the camera sends again and again.
    return courier::testing::encodeH264(
               {size.width, size.height, [&](int x, int y) { return luma(std::size_t(x), std::size_t(y)); }, kCb, kCr})
        .front();
  } else {
    frame.resize(width * height);  // raw Bayer: only libv4l2 reads it
  }
  return frame;
}

// Starts a source on the stand-in camera; its first frame.
std::shared_ptr<PixelBuffer> firstFrame(standin::Camera& standIn) {
  standin::camera = &standIn;
  V4L2FrameSource source("/dev/video-standin", kWidth, kHeight, standin::kDirect, standin::kConverting);
  std::mutex mutex;
  std::condition_variable arrived;
  std::shared_ptr<PixelBuffer> first;
  auto error = source.start({[&](std::shared_ptr<PixelBuffer> frame) {
                               std::lock_guard lock(mutex);
                               if (!first) first = std::move(frame);
                               arrived.notify_all();
                             },
                             nullptr});
  EXPECT_FALSE(error) << error->localizedFailureReason();
  if (!error) {
    std::unique_lock lock(mutex);
    EXPECT_TRUE(arrived.wait_for(lock, std::chrono::seconds(30), [&] { return first != nullptr; }));
  }
  source.stop();
  standin::camera = nullptr;
  return first;
}

// The frame shows `picture` across all of it: luma within `tolerance` at
// points spread over it, chroma as drawn (within `chromaTolerance`).
void expectPicture(PixelBuffer& frame, Picture picture, int tolerance, int chromaTolerance = 0, int cb = kCb,
                   int cr = kCr) {
  ASSERT_EQ(frame.width(), kWidth);
  ASSERT_EQ(frame.height(), kHeight);
  frame.lockBaseAddress(kPixelBufferLockReadOnly);
  const std::uint8_t* luma = frame.baseAddressOfPlane(0);
  const std::uint8_t* chroma = frame.baseAddressOfPlane(1);
  for (auto [x, y] : {std::pair{2, 2}, std::pair{637, 2}, std::pair{17, 301}, std::pair{320, 240}, std::pair{600, 100},
                      std::pair{2, 477}, std::pair{637, 477}}) {
    SCOPED_TRACE(testing::Message() << "at " << x << "," << y);
    const int expected = picture((x + 0.5) / kWidth, (y + 0.5) / kHeight);
    EXPECT_LE(std::abs(luma[std::size_t(y) * frame.bytesPerRowOfPlane(0) + std::size_t(x)] - expected), tolerance);
  }
  const std::uint8_t* lastChroma = chroma + std::size_t(kHeight / 2 - 1) * frame.bytesPerRowOfPlane(1);
  EXPECT_LE(std::abs(lastChroma[kWidth - 2] - cb), chromaTolerance);
  EXPECT_LE(std::abs(lastChroma[kWidth - 1] - cr), chromaTolerance);
  frame.unlockBaseAddress(kPixelBufferLockReadOnly);
}

TEST(V4L2ConvertedCamera, ACameraWithoutYUYVOrMJPEGIsReadThroughTheConversion) {
  standin::Camera standIn;
  standIn.formats = {V4L2_PIX_FMT_SGRBG8};
  standIn.sizes = {{kWidth, kHeight}};
  standIn.draw = [](std::uint32_t format, FrameSize size) { return draw(ramp, format, size); };
  auto first = firstFrame(standIn);
  ASSERT_TRUE(first);
  EXPECT_EQ(standIn.convertedOpens, 1);
  ASSERT_EQ(standIn.convertedFormatsSet.size(), 1u);
  EXPECT_EQ(standIn.convertedFormatsSet[0].first, std::uint32_t(V4L2_PIX_FMT_YUV420));
  EXPECT_TRUE(standIn.directFormatsSet.empty());
  expectPicture(*first, ramp, 1);  // not scaled: exact up to rounding of the drawing
}

// A camera without 640x480 is read at the size it offers closest above, or
// else below, in YUYV directly or through the conversion; the 4:3 middle of
// the picture fills the frame.
TEST(V4L2ConvertedCamera, ACameraWithoutThe640x480SizeIsCutAndScaled) {
  struct Case {
    const char* name;
    std::uint32_t format;
    std::vector<FrameSize> sizes;
    FrameSize read;
    Picture picture;
  };
  const Case cases[] = {
      {"16:9 above and 4:3 below", V4L2_PIX_FMT_YUYV, {{1280, 720}, {320, 240}}, {1280, 720}, rampBetweenBars},
      {"the smallest above", V4L2_PIX_FMT_YUYV, {{1920, 1080}, {320, 240}, {1280, 720}}, {1280, 720}, rampBetweenBars},
      {"only below: the largest", V4L2_PIX_FMT_YUYV, {{160, 120}, {320, 240}}, {320, 240}, ramp},
      {"through the conversion", V4L2_PIX_FMT_SGRBG8, {{320, 240}, {1280, 720}}, {1280, 720}, rampBetweenBars},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standin::Camera standIn;
    standIn.formats = {c.format};
    standIn.sizes = c.sizes;
    const Picture picture = c.picture;
    standIn.draw = [picture](std::uint32_t format, FrameSize size) { return draw(picture, format, size); };
    auto first = firstFrame(standIn);
    ASSERT_TRUE(first);
    const auto& set = c.format == V4L2_PIX_FMT_YUYV ? standIn.directFormatsSet : standIn.convertedFormatsSet;
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].second, c.read);
    // The scaled ramp, measured at the frame's points (the bars are gone).
    expectPicture(*first, ramp, 4);
  }
}

// The picker's "相机" takes its photo from the same camera: a 640x480
// picture of the 4:3 middle, the bars at the sides cut away.
TEST(V4L2ConvertedCamera, ThePickersPhotoFromACameraWithout640x480IsCutAndScaled) {
  standin::Camera standIn;
  standIn.formats = {V4L2_PIX_FMT_YUYV};
  standIn.sizes = {{1280, 720}, {320, 240}};
  standIn.draw = [](std::uint32_t format, FrameSize size) { return draw(rampBetweenBars, format, size); };
  standin::camera = &standIn;
  auto previous = CaptureDevice::setDefaultDeviceProvider([] {
    return std::make_shared<CaptureDevice>(
        std::make_shared<V4L2FrameSource>("/dev/video-standin", kWidth, kHeight, standin::kDirect,
                                          standin::kConverting),
        "/dev/video-standin");
  });
  CaptureImagePickerSource picker(nullptr, 30.0);
  const graphics::Image photo = picker.imageNamed(ui::ImagePickerControllerSourceType::Camera, kCameraPhotoName);
  CaptureDevice::setDefaultDeviceProvider(previous);
  standin::camera = nullptr;
  ASSERT_FALSE(photo.isNull());
  EXPECT_EQ(photo.pixelWidth(), kWidth);
  EXPECT_EQ(photo.pixelHeight(), kHeight);
  ASSERT_EQ(standIn.directFormatsSet.size(), 1u);
  EXPECT_EQ(standIn.directFormatsSet[0].second, (FrameSize{1280, 720}));
  // The ramp's ends reach the photo's edges; the white bars do not. (Levels
  // against the middle's: the drawn chroma tints every pixel alike.)
  const int row = kHeight / 2;
  auto level = [&](int x) { return (ramp((x + 0.5) / kWidth, (row + 0.5) / kHeight) - 16) / 219.0; };
  const double middle = photo.pixelColor(kWidth / 2, row).green;
  for (int x : {1, kWidth - 2}) {
    SCOPED_TRACE(testing::Message() << "at " << x);
    EXPECT_NEAR(photo.pixelColor(x, row).green - middle, level(x) - level(kWidth / 2), 0.03);
  }
}

// The ramp as full-range samples read in video range.
std::uint8_t rampInVideoRange(double across, double down) {
  return std::uint8_t(16 + (ramp(across, down) * 219 + 127) / 255);
}

// A camera that offers only H.264 is read in it directly (libv4l2 has no
// 4:2:0 for it) and its frames decoded: at 640x480, or cut and scaled from a
// larger 16:9 size; full-range streams are scaled to video range; damaged
// frames are skipped and the good ones after them still come.
TEST(V4L2ConvertedCamera, AnH264OnlyCameraIsDecoded) {
  const std::vector<std::uint8_t> keyFrame = draw(ramp, V4L2_PIX_FMT_H264, {kWidth, kHeight});
  std::vector<std::uint8_t> garbage(4000);
  for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = std::uint8_t(i * 7919 % 251);
  const std::vector<std::uint8_t> truncated(keyFrame.begin(), keyFrame.begin() + std::ptrdiff_t(keyFrame.size() / 2));
  auto fullRangeKeyFrame = [](std::uint32_t, FrameSize size) {
    return courier::testing::encodeH264({size.width, size.height,
                                         [](int x, int y) {
                                           return ramp((x + 0.5) / kWidth, (y + 0.5) / kHeight);
                                         },
                                         kCb, kCr, true})
        .front();
  };
  struct Case {
    const char* name;
    std::vector<FrameSize> sizes;
    std::function<std::vector<std::uint8_t>(std::uint32_t, FrameSize)> draw;
    std::vector<std::vector<std::uint8_t>> sentFirst;
    Picture seen;
    int cb, cr;
  };
  const auto drawn = [](Picture picture) {
    return [picture](std::uint32_t format, FrameSize size) { return draw(picture, format, size); };
  };
  const Case cases[] = {
      {"640x480", {{kWidth, kHeight}}, drawn(ramp), {}, ramp, kCb, kCr},
      {"16:9, cut and scaled", {{1920, 1080}}, drawn(rampBetweenBars), {}, ramp, kCb, kCr},
      {"full range", {{kWidth, kHeight}}, fullRangeKeyFrame, {}, rampInVideoRange, 95, 165},
      {"after damaged frames", {{kWidth, kHeight}}, drawn(ramp), {garbage, truncated, {}}, ramp, kCb, kCr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standin::Camera standIn;
    standIn.formats = {V4L2_PIX_FMT_H264};
    standIn.sizes = c.sizes;
    standIn.draw = c.draw;
    standIn.sentFirst = c.sentFirst;
    auto first = firstFrame(standIn);
    ASSERT_TRUE(first);
    EXPECT_EQ(standIn.convertedOpens, 1);  // libv4l2 tried before, found nothing to convert to
    EXPECT_TRUE(standIn.convertedFormatsSet.empty());
    ASSERT_EQ(standIn.directFormatsSet.size(), 1u);
    EXPECT_EQ(standIn.directFormatsSet[0].first, std::uint32_t(V4L2_PIX_FMT_H264));
    EXPECT_EQ(standIn.directFormatsSet[0].second, c.sizes.front());
    expectPicture(*first, c.seen, 6, 2, c.cb, c.cr);
  }
}

// A camera that sends HEVC, or pictures in 4:2:2 or of 10 bits, is decoded
// as an H.264 one in 8-bit 4:2:0 is; offered both, the camera is read in
// H.264, the cheaper to decode.
TEST(V4L2ConvertedCamera, HEVCAnd422And10BitCamerasAreDecoded) {
  auto stream = [](bool hevc, AVPixelFormat layout) {
    return [hevc, layout](std::uint32_t, FrameSize size) {
      courier::testing::H264Picture picture{
          size.width, size.height, [](int x, int y) { return ramp((x + 0.5) / kWidth, (y + 0.5) / kHeight); }, kCb,
          kCr};
      picture.format = layout;
      return (hevc ? courier::testing::encodeHEVC(picture) : courier::testing::encodeH264(picture)).front();
    };
  };
  const struct Case {
    const char* name;
    std::vector<std::uint32_t> formats;
    std::function<std::vector<std::uint8_t>(std::uint32_t, FrameSize)> draw;
    std::uint32_t read;
  } cases[] = {
      {"HEVC", {V4L2_PIX_FMT_HEVC}, stream(true, AV_PIX_FMT_YUV420P), V4L2_PIX_FMT_HEVC},
      {"HEVC 4:2:2 of 10 bits", {V4L2_PIX_FMT_HEVC}, stream(true, AV_PIX_FMT_YUV422P10LE), V4L2_PIX_FMT_HEVC},
      {"H.264 4:2:2", {V4L2_PIX_FMT_H264}, stream(false, AV_PIX_FMT_YUV422P), V4L2_PIX_FMT_H264},
      {"H.264 of 10 bits", {V4L2_PIX_FMT_H264}, stream(false, AV_PIX_FMT_YUV420P10LE), V4L2_PIX_FMT_H264},
      {"HEVC beside H.264", {V4L2_PIX_FMT_HEVC, V4L2_PIX_FMT_H264},
       [](std::uint32_t format, FrameSize size) { return draw(ramp, format, size); }, V4L2_PIX_FMT_H264},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standin::Camera standIn;
    standIn.formats = c.formats;
    standIn.sizes = {{kWidth, kHeight}};
    standIn.draw = c.draw;
    auto first = firstFrame(standIn);
    ASSERT_TRUE(first);
    ASSERT_EQ(standIn.directFormatsSet.size(), 1u);
    EXPECT_EQ(standIn.directFormatsSet[0].first, c.read);
    expectPicture(*first, ramp, 6, 2);
  }
}

// A camera offering H.264 beside a format libv4l2 converts is read through
// the conversion: decoding costs most, so it comes last.
TEST(V4L2ConvertedCamera, H264IsReadOnlyWhenNothingElseIs) {
  standin::Camera standIn;
  standIn.formats = {V4L2_PIX_FMT_H264, V4L2_PIX_FMT_SGRBG8};
  standIn.sizes = {{kWidth, kHeight}};
  standIn.draw = [](std::uint32_t format, FrameSize size) { return draw(ramp, format, size); };
  auto first = firstFrame(standIn);
  ASSERT_TRUE(first);
  ASSERT_EQ(standIn.convertedFormatsSet.size(), 1u);
  EXPECT_EQ(standIn.convertedFormatsSet[0].first, std::uint32_t(V4L2_PIX_FMT_YUV420));
  EXPECT_TRUE(standIn.directFormatsSet.empty());
}

TEST(V4L2FrameSizes, TheClosestSizeAboveElseBelow) {
  const FrameSize wanted{640, 480};
  EXPECT_EQ(closestFrameSize({{1280, 720}, {640, 480}, {800, 600}}, wanted), (FrameSize{640, 480}));
  EXPECT_EQ(closestFrameSize({{1280, 720}, {800, 600}}, wanted), (FrameSize{800, 600}));
  EXPECT_EQ(closestFrameSize({{720, 400}, {320, 240}, {1920, 1080}}, wanted), (FrameSize{1920, 1080}));
  EXPECT_EQ(closestFrameSize({{720, 400}, {320, 240}}, wanted), (FrameSize{720, 400}));
  EXPECT_EQ(closestFrameSize({}, wanted), std::nullopt);
}

TEST(V4L2Conversions, ShortOrOddPlanarFramesAreRefused) {
  auto buffer = PixelBuffer::createNV12(64, 48);
  std::vector<std::uint8_t> frame(64 * 48 * 3 / 2, 100);
  EXPECT_TRUE(convertI420ToNV12(frame.data(), frame.size(), 64, *buffer));
  EXPECT_FALSE(convertI420ToNV12(frame.data(), frame.size() - 1, 64, *buffer));
  EXPECT_FALSE(convertI420ToNV12(frame.data(), frame.size(), 63, *buffer));   // narrower than the picture
  EXPECT_FALSE(convertI420ToNV12(frame.data(), frame.size(), 128, *buffer));  // rows past the data
  EXPECT_FALSE(convertI420ToNV12(nullptr, frame.size(), 64, *buffer));
  auto odd = PixelBuffer::createNV12(63, 48);
  ASSERT_TRUE(odd);
  EXPECT_FALSE(convertI420ToNV12(frame.data(), frame.size(), 64, *odd));
}

}  // namespace
}  // namespace platform::device
