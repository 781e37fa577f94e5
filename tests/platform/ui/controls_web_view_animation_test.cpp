// Animated GIF and WebP pictures in web pages served by nginx on loopback,
// played on the test clock.
#include <gtest/gtest.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "colour_boxes.h"
#include "controls_fixture.h"
#include "web_view_fixture.h"
#include "platform/threads/run_loop.h"
#include "platform/ui/content_views/scroll_view.h"
#include "platform/ui/content_views/web/url_connection_web_page_loader.h"
#include "platform/ui/content_views/web/web_page_canvas.h"
#include "platform/ui/content_views/web/web_view.h"
#include "platform/ui/layers/layer.h"
#include "tests/support/animated_gif.h"
#include "tests/support/nginx_server.h"

namespace platform::ui {
namespace {

using testing::boxOfColour;
using testing::ControlsTest;
using testing::isNearColour;

// The colours the frames are filled with, by index.
const graphics::Color kFrameColours[] = {graphics::makeColor(1, 0, 0), graphics::makeColor(0, 1, 0),
                                         graphics::makeColor(0, 0, 1)};

struct SolidFrame {
  int colour;      // into kFrameColours
  int delayCs;     // hundredths of a second
};

// A GIF of solid frames; with `repeats`, a loop extension (0: for ever),
// without, it plays once.
std::string solidFramesGIF(int width, int height, const std::vector<SolidFrame>& frames, std::optional<int> repeats) {
  std::vector<int> delays;
  for (const SolidFrame& frame : frames) delays.push_back(frame.delayCs);
  return courier::testing::animatedGIF(width, height, delays, repeats, [&](int frame, int, int) {
    return frames[static_cast<std::size_t>(frame)].colour;
  });
}

// The same through libwebp's animation encoder, looping for ever.
std::string solidFramesWebP(int width, int height, const std::vector<SolidFrame>& frames) {
  WebPAnimEncoderOptions options;
  WebPAnimEncoderOptionsInit(&options);
  WebPAnimEncoder* encoder = WebPAnimEncoderNew(width, height, &options);
  WebPConfig config;
  WebPConfigInit(&config);
  config.lossless = 1;
  int timestamp = 0;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
  for (const SolidFrame& frame : frames) {
    const graphics::Color c = kFrameColours[frame.colour];
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
      pixels[i] = static_cast<std::uint8_t>(c.red * 255);
      pixels[i + 1] = static_cast<std::uint8_t>(c.green * 255);
      pixels[i + 2] = static_cast<std::uint8_t>(c.blue * 255);
      pixels[i + 3] = 255;
    }
    WebPPicture picture;
    WebPPictureInit(&picture);
    picture.use_argb = 1;
    picture.width = width;
    picture.height = height;
    WebPPictureImportRGBA(&picture, pixels.data(), width * 4);
    WebPAnimEncoderAdd(encoder, &picture, timestamp, &config);
    WebPPictureFree(&picture);
    timestamp += frame.delayCs * 10;
  }
  WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
  WebPData data;
  WebPDataInit(&data);
  WebPAnimEncoderAssemble(encoder, &data);
  std::string out(reinterpret_cast<const char*>(data.bytes), data.size);
  WebPDataClear(&data);
  WebPAnimEncoderDelete(encoder);
  return out;
}

class WebViewAnimationTest : public testing::WebViewFixture {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    nginx_ = courier::testing::NginxServer::start({}, &error).release();
    ASSERT_NE(nginx_, nullptr) << error;
  }
  static void TearDownTestSuite() {
    delete nginx_;
    nginx_ = nullptr;
  }
  void SetUp() override {
    ControlsTest::SetUp();
    ASSERT_NE(nginx_, nullptr);
    showWebView([] { return std::make_unique<URLConnectionWebPageLoader>(); });
  }
  // Serves `html` as `name` and shows it, its pictures in.
  void show(const std::string& name, const std::string& html) {
    nginx_->writeDocument(name, html);
    web_->loadRequest(nginx_->httpURL("/" + name));
    ASSERT_TRUE(threads::RunLoop::main().runUntil(
        [&] { return !web_->isLoading() && !web_->isLoadingResources() && !web_->isLayingOutText(); }, 120));
    display_->settle();
  }
  // The colour at a point of the view as it shows now.
  graphics::Color colourAt(graphics::Point point) {
    const graphics::Image picture = display_->snapshotView(web_);
    return picture.pixelColor(static_cast<int>(point.x * picture.scale()), static_cast<int>(point.y * picture.scale()));
  }
  // The box, in points, of the pixels of a colour in the view; empty when none.
  graphics::Rect boxOf(graphics::Color want) { return boxOfColour(display_->snapshotView(web_), want); }
  // Lets the test clock run on and the main loop do what fell due.
  void pass(double seconds) {
    clock_->advance(seconds);
    display_->settle();
  }
  std::shared_ptr<Layer> canvasLayer() const {
    for (const auto& view : web_->scrollView()->subviews()) {
      if (std::dynamic_pointer_cast<WebPageCanvas>(view)) return view->layer();
    }
    return nullptr;
  }

  static courier::testing::NginxServer* nginx_;
};

courier::testing::NginxServer* WebViewAnimationTest::nginx_ = nullptr;

const std::vector<SolidFrame> kRedGreenBlue = {{0, 20}, {1, 10}, {2, 10}};

struct PlayCase {
  const char* name;
  std::function<std::string()> picture;
};

class WebViewAnimationPlayTest : public WebViewAnimationTest, public ::testing::WithParamInterface<PlayCase> {};

// Each frame shows for its delay, and a change of frame redraws only the
// picture's rectangle of the canvas, not the page around it.
TEST_P(WebViewAnimationPlayTest, FramesFollowTheirDelaysAndRedrawOnlyThePicture) {
  nginx_->writeDocument(std::string("spin.") + GetParam().name, GetParam().picture());
  show("play.html", std::string("<body style=\"margin:0\"><p style=\"margin:0\">上面的文字</p><img src=\"spin.") +
                        GetParam().name + "\" style=\"margin-left:50px\"><p>下面的文字</p></body>");
  auto layer = canvasLayer();
  ASSERT_NE(layer, nullptr);
  const graphics::Rect shown = boxOf(kFrameColours[0]);
  ASSERT_NEAR(shown.size.width, 40, 1) << "the first frame is drawn";
  const graphics::Point inPicture = graphics::center(shown);

  // Each step lands inside a frame, clear of the clock's rounding.
  pass(0.15);
  EXPECT_TRUE(isNearColour(colourAt(inPicture), kFrameColours[0])) << "the first frame shows for 200 ms";
  pass(0.1);
  EXPECT_TRUE(isNearColour(colourAt(inPicture), kFrameColours[1])) << "then the second";
  ASSERT_EQ(layer->displayedRects().size(), 1u) << "the frame redrew the whole canvas";
  const graphics::Rect redrawn = layer->displayedRects().front();
  EXPECT_NEAR(redrawn.origin.x, shown.origin.x, 1);
  EXPECT_NEAR(redrawn.origin.y, shown.origin.y, 1);
  EXPECT_NEAR(redrawn.size.width, 40, 1);
  EXPECT_NEAR(redrawn.size.height, 30, 1);

  pass(0.1);
  EXPECT_TRUE(isNearColour(colourAt(inPicture), kFrameColours[2]));
  pass(0.1);
  EXPECT_TRUE(isNearColour(colourAt(inPicture), kFrameColours[0])) << "it loops";
  // The text around it is still there after partial redraws.
  const graphics::Image picture = display_->snapshotView(web_);
  int dark = 0;
  for (int y = 0; y < static_cast<int>(20 * picture.scale()); ++y) {
    for (int x = 0; x < picture.pixelWidth(); ++x) dark += picture.pixelColor(x, y).red < 0.4;
  }
  EXPECT_GT(dark, 20);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, WebViewAnimationPlayTest,
    ::testing::Values(PlayCase{"gif", [] { return solidFramesGIF(40, 30, kRedGreenBlue, 0); }},
                      PlayCase{"webp", [] { return solidFramesWebP(40, 30, kRedGreenBlue); }}),
    [](const ::testing::TestParamInfo<PlayCase>& info) { return std::string(info.param.name); });

// Two pictures changing at their own pace: each redraw of one leaves the
// other at the frame it last took, however the canvas's pictures take turns.
TEST_F(WebViewAnimationTest, PicturesOfTheirOwnPaceEachKeepTheirFrame) {
  nginx_->writeDocument("fast.gif", solidFramesGIF(40, 30, {{0, 10}, {1, 10}}, 0));
  nginx_->writeDocument("slow.gif", solidFramesGIF(40, 30, {{2, 15}, {1, 15}}, 0));
  show("pace.html", "<body style=\"margin:0\"><img src=\"fast.gif\"><p><img src=\"slow.gif\"></p></body>");
  const graphics::Point fast = graphics::center(boxOf(kFrameColours[0]));
  const graphics::Point slow = graphics::center(boxOf(kFrameColours[2]));
  struct Step {
    double seconds;
    int fast, slow;  // the colours each shows after it
  } steps[] = {{0.12, 1, 2}, {0.05, 1, 1}, {0.05, 0, 1}, {0.05, 0, 1}, {0.05, 1, 2}, {0.05, 1, 2}};
  double clock = 0;
  int fastBefore = 0, slowBefore = 2;
  for (const Step& step : steps) {
    pass(step.seconds);
    clock += step.seconds;
    EXPECT_TRUE(isNearColour(colourAt(fast), kFrameColours[step.fast])) << "fast picture at " << clock << " s";
    EXPECT_TRUE(isNearColour(colourAt(slow), kFrameColours[step.slow])) << "slow picture at " << clock << " s";
    // Both change together at 0.3 s: each is redrawn, not the page between.
    if (step.fast != fastBefore && step.slow != slowBefore) {
      EXPECT_EQ(canvasLayer()->displayedRects().size(), 2u) << clock << " s";
    }
    fastBefore = step.fast, slowBefore = step.slow;
  }
}

// Pictures whose frames change within one display frame of each other
// change in the same one: the page is redrawn once for them, each in its
// own rectangle, not in the union of all.
TEST_F(WebViewAnimationTest, PicturesDueWithinAFrameChangeTogetherEachInItsOwnRectangle) {
  std::string html = "<body style=\"margin:0\">";
  for (int i = 0; i < 10; ++i) {
    const std::string name = "step" + std::to_string(i) + ".gif";
    // 100 ms, or 110 ms for every other one.
    nginx_->writeDocument(name, solidFramesGIF(30, 20, {{0, 10 + i % 2}, {1, 10 + i % 2}}, 0));
    html += "<p style=\"margin:0 0 30px " + std::to_string(i * 20) + "px\"><img src=\"" + name + "\"></p>";
  }
  show("steps.html", html + "</body>");
  auto layer = canvasLayer();
  ASSERT_GT(boxOf(kFrameColours[0]).size.height, 200) << "the pictures are drawn";
  const unsigned long serial = layer->contentsSerial();
  pass(0.104);
  EXPECT_TRUE(graphics::isEmpty(boxOf(kFrameColours[0]))) << "those due 6 ms later waited for a frame of their own";
  EXPECT_EQ(layer->contentsSerial(), serial + 1) << "the canvas was redrawn more than once";
  ASSERT_EQ(layer->displayedRects().size(), 10u);
  for (const graphics::Rect& rect : layer->displayedRects()) EXPECT_LE(rect.size.height, 21) << "a union";
}

TEST_F(WebViewAnimationTest, APictureThatPlaysOnceStopsOnItsLastFrame) {
  nginx_->writeDocument("once.gif", solidFramesGIF(40, 30, kRedGreenBlue, std::nullopt));
  show("once.html", "<body style=\"margin:0\"><img src=\"once.gif\"></body>");
  const graphics::Point inPicture = graphics::center(boxOf(kFrameColours[0]));
  for (int i = 0; i < 5; ++i) pass(0.1);
  EXPECT_TRUE(isNearColour(colourAt(inPicture), kFrameColours[2]));
  const unsigned long serial = canvasLayer()->contentsSerial();
  pass(1.0);
  EXPECT_TRUE(isNearColour(colourAt(inPicture), kFrameColours[2]));
  EXPECT_EQ(canvasLayer()->contentsSerial(), serial) << "nothing is redrawn once it has stopped";
}

// Out of sight, and out of the window, a picture costs no redraws; back in
// sight it takes up the frame of its clock.
TEST_F(WebViewAnimationTest, PicturesOutOfSightOrOutOfTheWindowDoNotTick) {
  nginx_->writeDocument("far.gif", solidFramesGIF(40, 30, {{0, 10}, {1, 10}}, 0));
  show("far.html", "<body style=\"margin:0\"><img src=\"far.gif\"><div style=\"height:3000px\"></div></body>");
  auto layer = canvasLayer();
  const graphics::Point inPicture = graphics::center(boxOf(kFrameColours[0]));
  pass(0.05);  // the steps below land inside frames, clear of the clock's rounding
  web_->scrollView()->setContentOffset({0, 1000});
  display_->settle();
  colourAt({0, 0});
  unsigned long serial = layer->contentsSerial();
  for (int i = 0; i < 3; ++i) pass(0.1);
  EXPECT_EQ(layer->contentsSerial(), serial) << "a picture scrolled away ticked";

  web_->scrollView()->setContentOffset({0, 0});
  display_->settle();
  const bool red = isNearColour(colourAt(inPicture), kFrameColours[0]);
  pass(0.1);
  EXPECT_NE(isNearColour(colourAt(inPicture), kFrameColours[0]), red) << "back in sight, it plays";

  web_->removeFromSuperview();
  display_->settle();
  serial = layer->contentsSerial();
  for (int i = 0; i < 3; ++i) pass(0.1);
  // Out of a window nothing is displayed: a tick would leave the canvas
  // waiting for a redraw.
  EXPECT_FALSE(layer->needsDisplay()) << "a view out of its window ticked";
  EXPECT_EQ(layer->contentsSerial(), serial);
  root_->addSubview(web_);
  display_->settle();
  const bool redAgain = isNearColour(colourAt(inPicture), kFrameColours[0]);
  pass(0.1);
  EXPECT_NE(isNearColour(colourAt(inPicture), kFrameColours[0]), redAgain) << "back in its window, it plays";
}

// Three frames of 1600 x 1600 are more than a picture may take (4
// megapixels): the first frame shows, and stays.
TEST_F(WebViewAnimationTest, AnAnimationOverThePictureBudgetShowsWhatFits) {
  nginx_->writeDocument("huge.gif", solidFramesGIF(1600, 1600, kRedGreenBlue, 0));
  show("huge.html", "<body style=\"margin:0\"><img src=\"huge.gif\" width=\"100\" height=\"100\"></body>");
  EXPECT_NEAR(boxOf(kFrameColours[0]).size.width, 100, 1);
  const unsigned long serial = canvasLayer()->contentsSerial();
  for (int i = 0; i < 4; ++i) pass(0.1);
  EXPECT_NEAR(boxOf(kFrameColours[0]).size.width, 100, 1);
  EXPECT_EQ(canvasLayer()->contentsSerial(), serial);
}

// Seven animations of two 2048 x 1024 frames: 4 megapixels each once every
// frame is counted, so six fill the page's 24 and the seventh, whichever
// comes last, is left out and shows its alt text.
TEST_F(WebViewAnimationTest, EveryKeptFrameCountsAgainstThePagesPictureBudget) {
  nginx_->writeDocument("wide.gif", solidFramesGIF(2048, 1024, {{0, 10}, {1, 10}}, 0));
  std::string html = "<body style=\"margin:0\">";
  for (int i = 0; i < 7; ++i) {
    html += "<p><img src=\"wide.gif?" + std::to_string(i) + "\" alt=\"left-out-" + std::to_string(i) +
            "\" width=\"40\" height=\"20\"></p>";
  }
  show("budget.html", html + "</body>");
  const std::string text = web_->textInSight();
  int leftOut = 0;
  for (std::size_t at = text.find("left-out-"); at != std::string::npos; at = text.find("left-out-", at + 1)) ++leftOut;
  EXPECT_EQ(leftOut, 1) << text;
}

}  // namespace
}  // namespace platform::ui
