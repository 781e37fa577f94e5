// The frame pipeline, fed frames by hand on the test (main) thread: one
// result per new symbol, the result token, forced results, the crop, the
// frame size and rate, and the lazy RGB picture of a result.
#include <gtest/gtest.h>

#include <vector>

#include "platform/device/pixel_buffer.h"
#include "platform/threads/clock.h"
#include "platform/threads/run_loop.h"
#include "reader/bc_capture_reader.h"
#include "tests/reader/reader_fixtures.h"

namespace courier::reader {
namespace {

namespace g = platform::graphics;
namespace device = platform::device;
using platform::threads::RunLoop;
using testing::frame;
using testing::qrCodeImage;

// Keeps every tracked symbol set and every result image in arrival order, so tests can count
// deliveries and read them by index.
class RecordingCaptureDelegate : public BCCaptureDelegate {
 public:
  bool respondsToDidTrackSymbols() const override { return true; }
  void captureReaderDidTrackSymbols(BCCaptureReader&, const std::shared_ptr<BCSymbolSet>& symbols) override {
    tracked.push_back(symbols);
  }
  void captureReaderDidReadNewSymbolsFromImage(BCCaptureReader&, const std::shared_ptr<BCCVImage>& image) override {
    results.push_back(image);
  }
  // `results.at` throws for a result that never arrived, so a test that reads a missing result
  // fails instead of reading past the end. Symbol data that is not UTF-8 shows up as a placeholder
  // text.
  std::vector<std::string> texts(std::size_t result) const {
    std::vector<std::string> all;
    if (auto set = results.at(result)->symbols()) {
      for (const auto& symbol : *set) all.push_back(symbol->data().value_or("<not UTF-8>"));
    }
    return all;
  }
  std::vector<std::shared_ptr<BCSymbolSet>> tracked;
  std::vector<std::shared_ptr<BCCVImage>> results;
};

class CaptureReaderTest : public ::testing::Test {
 protected:
  // Each test gets a new reader, and the fixture keeps the delegate alive through its shared_ptr.
  void SetUp() override {
    reader_ = BCCaptureReader::create();
    delegate_ = std::make_shared<RecordingCaptureDelegate>();
    reader_->setCaptureDelegate(delegate_);
  }
  // Runs any deliveries still queued on the main loop before the reader and delegate are
  // destroyed.
  void TearDown() override { RunLoop::main().runUntilIdle(); }

  // Calls the sample-buffer callback directly on the test thread. Results reach the delegate only
  // when the main loop runs.
  void feed(const std::shared_ptr<device::PixelBuffer>& buffer) {
    device::SampleBuffer sample;
    sample.imageBuffer = buffer;
    reader_->captureOutputDidOutputSampleBuffer(*reader_->captureOutput(), sample);
  }
  // Feeds `buffer` (handing results over in between) until a result came.
  bool feedUntilResult(const std::shared_ptr<device::PixelBuffer>& buffer, int attempts = 10) {
    // The loop ends as soon as the result count rises. With attempts = 1 it is one feed and one
    // drain, which checks that a single frame adds nothing.
    const std::size_t before = delegate_->results.size();
    for (int i = 0; i < attempts && delegate_->results.size() == before; ++i) {
      feed(buffer);
      RunLoop::main().runUntilIdle();
    }
    return delegate_->results.size() > before;
  }

  std::shared_ptr<BCCaptureReader> reader_;
  std::shared_ptr<RecordingCaptureDelegate> delegate_;
};

TEST_F(CaptureReaderTest, ReportsEachNewSymbolOnceAndAgainAfterReEnabling) {
  const auto code = frame({{qrCodeImage("cabinet 17"), {200, 120}}});
  feed(code);
  RunLoop::main().runUntilIdle();
  EXPECT_TRUE(delegate_->results.empty());  // disabled: inert

  reader_->setEnableReader(true);
  ASSERT_TRUE(feedUntilResult(code));
  EXPECT_EQ(delegate_->texts(0), std::vector<std::string>{"cabinet 17"});
  EXPECT_EQ(delegate_->results[0]->pixelBuffer(), code);
  EXPECT_FALSE(delegate_->tracked.empty());
  // Five more frames of the same code add no result.
  for (int i = 0; i < 5; ++i) feedUntilResult(code, 1);
  EXPECT_EQ(delegate_->results.size(), 1u);  // the cache knows it

  reader_->setEnableReader(false);
  reader_->setEnableReader(true);  // empties the cache
  ASSERT_TRUE(feedUntilResult(code));
  EXPECT_EQ(delegate_->texts(1), std::vector<std::string>{"cabinet 17"});
}

TEST_F(CaptureReaderTest, NoFrameIsScannedWhileAResultIsPending) {
  reader_->setEnableReader(true);
  const auto first = frame({{qrCodeImage("first"), {40, 40}}});
  const auto second = frame({{qrCodeImage("second"), {40, 40}}});
  // The main loop is not run here, so the first result stays undelivered and kResultPending stays
  // set.
  for (int i = 0; i < 10 && !(reader_->state() & BCCaptureReader::kResultPending); ++i) feed(first);
  ASSERT_TRUE(reader_->state() & BCCaptureReader::kResultPending);
  feed(second);  // dropped: the main thread has not taken the result yet
  RunLoop::main().runUntilIdle();
  ASSERT_EQ(delegate_->results.size(), 1u);
  EXPECT_EQ(delegate_->texts(0), std::vector<std::string>{"first"});
  // After delivery only the enabled bit remains, so the next frame can be scanned.
  EXPECT_EQ(reader_->state(), BCCaptureReader::kReaderEnabled);
  ASSERT_TRUE(feedUntilResult(second));
  EXPECT_EQ(delegate_->texts(1), std::vector<std::string>{"second"});
}

TEST_F(CaptureReaderTest, ForcedResultSurvivesDroppedAndUnusableFramesButNotDisabling) {
  reader_->setEnableReader(true);
  const auto blank = frame({});
  const auto code = frame({{qrCodeImage("pending"), {40, 40}}});
  // Reaches the pending state first, so the forced request is made while a result is still
  // undelivered.
  for (int i = 0; i < 10 && !(reader_->state() & BCCaptureReader::kResultPending); ++i) feed(code);
  reader_->captureFrame();
  feed(blank);                                                        // dropped: pending
  // A 32BGRA frame does not use up the forced request.
  feed(device::PixelBuffer::createPacked(device::kPixelFormat32BGRA, 640, 480, 4));  // unusable
  RunLoop::main().runUntilIdle();
  ASSERT_EQ(delegate_->results.size(), 1u);
  // Even after the pending result is handed over, another unusable frame leaves the force flag
  // set.
  feed(device::PixelBuffer::createPacked(device::kPixelFormat32BGRA, 640, 480, 4));
  EXPECT_TRUE(reader_->state() & BCCaptureReader::kForceResult);
  // The first usable frame, here one with no code, answers the forced request with an empty symbol
  // set and clears the flag.
  feed(blank);
  RunLoop::main().runUntilIdle();
  ASSERT_EQ(delegate_->results.size(), 2u);
  ASSERT_TRUE(delegate_->results[1]->symbols());
  EXPECT_EQ(delegate_->results[1]->symbols()->count(), 0);
  EXPECT_FALSE(reader_->state() & BCCaptureReader::kForceResult);

  reader_->captureFrame();
  // Disabling clears every state bit, kForceResult included, so the blank frame after re-enabling
  // gives nothing.
  reader_->setEnableReader(false);
  EXPECT_EQ(reader_->state(), 0u);
  reader_->setEnableReader(true);
  feed(blank);
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(delegate_->results.size(), 2u);
}

TEST_F(CaptureReaderTest, SizeChangesReachTheMainThreadAndTheCropFollowsThem) {
  reader_->setEnableReader(true);
  std::vector<g::Size> sizes;
  // The observer checks that size changes are announced on the main thread.
  reader_->observe("size", [&](platform::base::Observable&, const platform::base::KeyValueChange&) {
    EXPECT_TRUE(RunLoop::isMainThread());
    sizes.push_back(reader_->size());
  });
  // On a 640×480 frame the crop covers x 320–640 and y 240–480, so a code at (20, 20) is outside
  // it. Only the first size, 640×480, is reported, although four frames come in.
  reader_->setScanCrop({{0.5, 0.5}, {0.5, 0.5}});  // the lower right quarter
  const auto outside = frame({{qrCodeImage("top left"), {20, 20}}});
  EXPECT_FALSE(feedUntilResult(outside, 4));
  EXPECT_EQ(sizes, std::vector<g::Size>{g::Size(640, 480)});

  // On 320×240 the same crop covers x 160–320 and y 120–240, which holds the code at (180, 130).
  // The size change is reported before the result is checked.
  const auto inside = frame({{qrCodeImage("lower right"), {180, 130}}}, 320, 240);
  ASSERT_TRUE(feedUntilResult(inside));
  EXPECT_EQ(delegate_->texts(0), std::vector<std::string>{"lower right"});
  EXPECT_EQ(sizes.back(), g::Size(320, 240));
}

TEST_F(CaptureReaderTest, FrameRateIsSmoothedReportedOnceASecondAndRestartsAfterAPause) {
  platform::threads::ScopedTestClock clock;
  // The reader is made again after the test clock is installed. The fixture's delegate is not
  // attached to this reader, and only the observer is used.
  reader_ = BCCaptureReader::create();  // its time stamps on the test clock
  reader_->setEnableReader(true);
  std::vector<double> reports;
  reader_->observe("framesPerSecond", [&](platform::base::Observable&, const platform::base::KeyValueChange&) {
    reports.push_back(reader_->framesPerSecond());
  });
  // Frames of any format count for the rate.
  const auto unusable = device::PixelBuffer::createPacked(device::kPixelFormat32BGRA, 64, 48, 4);
  // Twenty-five frames 0.1 s apart cover 2.5 s. That gives reports at 1.0 s and 2.0 s, and a
  // smoothed rate of 10 frames per second.
  for (int i = 0; i < 25; ++i) {
    clock->advance(0.1);
    feed(unusable);
  }
  RunLoop::main().runUntilIdle();
  ASSERT_EQ(reports.size(), 2u);  // at 1.0 s and 2.0 s
  EXPECT_NEAR(reports[1], 10.0, 0.01);

  clock->advance(3.0);
  feed(unusable);  // the smoothing starts again from half the pause
  for (int i = 0; i < 10; ++i) {
    clock->advance(0.1);
    feed(unusable);
  }
  RunLoop::main().runUntilIdle();
  ASSERT_EQ(reports.size(), 3u);
  // Ten frames after the restart have not yet brought the smoothed rate back up to 10, so it falls
  // strictly between 5 and 10.
  EXPECT_GT(reports[2], 5.0);
  EXPECT_LT(reports[2], 10.0);
}

TEST(BCCVImageTest, ConvertsTheFrameToRGBLazilyAndKeepsItsSize) {
  // On a 64×48 frame, orientation Right reports a size of 48×64. The drawn image keeps the
  // 64-pixel-wide buffer and carries the orientation instead.
  auto buffer = frame({{qrCodeImage("p", 1), {40, 20}}}, 64, 48);
  auto image = BCCVImage::create();
  image->setPixelBuffer(buffer);
  auto picture = image->frameImageWithOrientation(g::ImageOrientation::Right);
  EXPECT_EQ(picture->size(), (g::Size{48, 64}));
  const g::Image drawn = picture->image();
  ASSERT_FALSE(drawn.isNull());
  EXPECT_EQ(drawn.orientation(), g::ImageOrientation::Right);
  EXPECT_EQ(drawn.pixelWidth(), 64);
  EXPECT_NE(image->rgbBuffer(), nullptr);
  EXPECT_EQ(image->pixelBuffer(), nullptr);  // let go once converted
  EXPECT_GT(drawn.pixelColor(5, 5).red, 0.95);    // white page
  EXPECT_LT(drawn.pixelColor(42, 22).red, 0.05);  // a finder pattern's dark ring
}

// Each case pairs a buffer with a format it does not match. Conversion then gives a null image and
// no RGB buffer, while the widths and heights still come from the buffer.
TEST(BCCVImageTest, AFailedConversionGivesNoPixelsButKeepsTheSize) {
  struct Case {
    const char* name;
    std::shared_ptr<device::PixelBuffer> buffer;
    const char* format;
  };
  const std::vector<Case> cases = {
      {"not CV2P", device::PixelBuffer::createNV12(64, 48), "Y800"},
      {"not 420v", device::PixelBuffer::createPacked(device::kPixelFormat32BGRA, 64, 48, 4), "CV2P"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = BCCVImage::create();
    image->setFormat(BCImage::fourcc(c.format));
    image->setPixelBuffer(c.buffer);
    auto picture = image->frameImageWithOrientation(g::ImageOrientation::Up);
    EXPECT_TRUE(picture->image().isNull());
    EXPECT_EQ(image->rgbBuffer(), nullptr);
    EXPECT_EQ(picture->pixelWidth(), 64);
    EXPECT_EQ(picture->pixelHeight(), 48);
    EXPECT_EQ(image->pixelWidth(), 64);
  }
}

}  // namespace
}  // namespace courier::reader
