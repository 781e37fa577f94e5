// Remote images against the stand-in: the in-memory cache, reused views, and
// awkward replies.
#include <gtest/gtest.h>

#include <vector>

#include "app/rv_image_cache.h"
#include "app/rv_progress_view.h"
#include "platform/threads/clock.h"
#include "platform/ui/content_views/image_view.h"
#include "tests/app/app_fixture.h"
#include "tests/app/test_screens.h"

namespace courier::app::testing {
namespace {

using platform::base::Value;

class RemoteImageTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // Initialises the static image cache and then empties it, so no entry cached by an earlier
    // test can answer a lookup in this one.
    RVImageCache::initImageCache();
    RVImageCache::clearImageCache();
  }
  std::string url(const std::string& name) const { return "http://" + peer_->host() + "/vorrim/images/" + name; }
  // Counts the logged requests whose "path" equals the whole image path. Because it compares the
  // full string, "bad/missing.png" and "missing.png" are counted apart.
  std::size_t logged(const std::string& name) const {
    std::size_t n = 0;
    for (const auto& r : requests()) n += r["path"].stringValue() == "/vorrim/images/" + name ? 1 : 0;
    return n;
  }
  // Each call returns a fresh 40 x 40 view. The tests read a null image() on it as "nothing shown
  // yet".
  static std::shared_ptr<ui::ImageView> view() { return ui::View::create<ui::ImageView>({{0, 0}, {40, 40}}); }
  static bool samePixels(const g::Image& a, const g::Image& b) {
    // Compares only the pixel at (1, 1). Any null image makes the result false, so two null images
    // never count as the same picture.
    return !a.isNull() && !b.isNull() && a.pixelColor(1, 1) == b.pixelColor(1, 1);
  }
};

TEST_F(RemoteImageTest, AnImageIsFetchedOnceThenServedFromTheCache) {
  const std::string u = url("cabinet-LZ1001.png");
  auto first = view();
  RVImageCache::loadFromUrl(first, u, "logo");
  // Waits for both conditions: a cache entry alone does not show that the first view received the
  // picture.
  ASSERT_TRUE(runUntil([&] { return RVImageCache::cachedImage(u).has_value() && !first->image().isNull(); }));
  auto second = view();
  RVImageCache::loadFromUrl(second, u, "logo");
  // No main-loop turn runs between loadFromUrl and this check, so the cached picture has to be set
  // on the view during the call itself.
  EXPECT_TRUE(samePixels(second->image(), first->image())) << "shown at once from the cache";
  // Gives a second request, had one been started, time to reach the log before the count is taken.
  drainMain(0.3);
  EXPECT_EQ(logged("cabinet-LZ1001.png"), 1u);

  ui::Application::sharedApplication().enterBackground();
  EXPECT_EQ(RVImageCache::cachedCount(), 0u) << "emptied on entering the background";
  // Returns the application to the foreground so later tests do not start in the background state.
  ui::Application::sharedApplication().enterForeground();
}

TEST_F(RemoteImageTest, AnAnimatedPictureIsKeptWithItsFramesAndPlaysInItsView) {
  const std::string u = url("avatar/waving.gif");
  auto v = view();
  // The view is put in the window for the playback check and taken out at the end of the test.
  window_->addSubview(v);
  RVImageCache::loadFromUrl(v, u, "logo");
  // Waits for isAnimated as well as the cache entry, since an image that is not yet animated would
  // not show the frames.
  ASSERT_TRUE(runUntil([&] { return RVImageCache::cachedImage(u).has_value() && v->image().isAnimated(); }));
  const g::Image image = v->image();
  ASSERT_EQ(image.images().size(), 2u);
  EXPECT_EQ(image.frameDurations(), (std::vector<double>{0.3, 0.2}));
  EXPECT_EQ(image.loopCount(), 0) << "for ever";
  const g::Color first = image.images()[0].pixelColor(1, 1), second = image.images()[1].pixelColor(1, 1);
  EXPECT_NEAR(first.red + second.red, 1.0, 1e-9) << "the second frame is the first's complement";
  // The view shows one frame, then the other, then the first again.
  for (const g::Color& next : {second, first}) {
    // Each wait lasts up to 5 s. The view must show the second frame and then the first again,
    // which shows that playback passes the last frame and starts over.
    EXPECT_TRUE(runUntil([&] { return v->displayedImage().pixelColor(1, 1) == next; }, 5.0));
  }
  v->removeFromSuperview();
}

TEST_F(RemoteImageTest, AddressesWithSpacesOrChineseAreEscapedOnceAndLoad) {
  struct Case {
    const char* name;
    // The expected cases show each rule: a space becomes %20, an existing %20 is kept rather than
    // escaped to %2520, and a '%' not followed by an escape becomes %25.
    const char* sent;  // the request target the service sees
  } cases[] = {
      {"avatar/头像 3f9a.jpg", "/vorrim/images/avatar/%E5%A4%B4%E5%83%8F%203f9a.jpg"},
      {"ok/柜子 图片 cab13.png", "/vorrim/images/ok/%E6%9F%9C%E5%AD%90%20%E5%9B%BE%E7%89%87%20cab13.png"},
      {"ok/kept%20escape.png", "/vorrim/images/ok/kept%20escape.png"},
      {"ok/100% sure.png", "/vorrim/images/ok/100%25%20sure.png"},
  };
  for (const auto& c : cases) {
    const std::string u = url(c.name);
    auto v = view();
    RVImageCache::loadFromUrl(v, u, "user_head");
    // Waits up to 20 s, longer than the default runUntil wait.
    ASSERT_TRUE(runUntil([&] { return RVImageCache::cachedImage(u).has_value(); }, 20.0)) << c.name;
    // A width of 8 tells the served picture apart from a default image.
    EXPECT_EQ(RVImageCache::cachedImage(u)->size().width, 8) << c.name << ": the picture, not a default";
    EXPECT_TRUE(samePixels(v->image(), *RVImageCache::cachedImage(u))) << c.name;
    ASSERT_FALSE(requests().empty()) << c.name;
    // The log is not cleared between cases. back() is this case's request only because each case
    // waits for its own cache entry before the next begins.
    EXPECT_EQ(requests().back()["raw_target"].stringValue(), c.sent) << c.name;
  }
}

TEST_F(RemoteImageTest, NoUrlShowsTheDefaultAndSendsNothing) {
  auto v = view();
  // Covers both a missing URL and an empty one, with and without a placeholder. drainMain then
  // gives any request time to be logged before the log is checked.
  RVImageCache::loadFromUrl(v, std::nullopt, std::nullopt);
  RVImageCache::loadFromUrl(v, std::string(), std::string("logo"));
  drainMain(0.2);
  EXPECT_TRUE(requests().empty());
}

TEST_F(RemoteImageTest, AReusedViewShowsOnlyTheLastUrlItAskedFor) {
  // The control delays the slow image's reply by 1 s, so the fast image, asked for second, arrives
  // first.
  peer_->setControl(Value::dictionary(
      {{"faults", Value::array({Value::dictionary({{"path", "/images/slow"}, {"delay", 1.0}})})}}));
  const std::string slow = url("slow-a.png");
  const std::string fast = url("fast-b.png");
  auto cell = view();
  RVImageCache::loadFromUrl(cell, slow, std::nullopt);
  RVImageCache::loadFromUrl(cell, fast, std::nullopt);
  // The slow download still completes and is cached; it just must not replace what the cell shows.
  ASSERT_TRUE(runUntil([&] { return RVImageCache::cachedImage(slow) && RVImageCache::cachedImage(fast); }));
  // Lets any late completion of the slow download reach the cell before the pixels are compared.
  drainMain(0.2);
  EXPECT_TRUE(samePixels(cell->image(), *RVImageCache::cachedImage(fast)));
  EXPECT_FALSE(samePixels(cell->image(), *RVImageCache::cachedImage(slow)));
}

TEST_F(RemoteImageTest, ViewsAskingForAUrlInFlightShareOneDownload) {
  peer_->setControl(Value::dictionary(
      {{"faults", Value::array({Value::dictionary({{"path", "/images/shared"}, {"delay", 1.0}})})}}));
  const std::string u = url("shared-avatar.png");
  auto first = view();
  auto second = view();
  RVImageCache::loadFromUrl(first, u, "user_head");
  RVImageCache::loadFromUrl(second, u, "user_head");
  // downloadCount counts downloads still running. Two views asking for one URL during the 1 s
  // delay must start only one.
  EXPECT_EQ(RVImageCache::downloadCount(), 1u);
  ASSERT_TRUE(runUntil([&] { return !first->image().isNull() && RVImageCache::cachedImage(u).has_value(); }));
  EXPECT_TRUE(samePixels(first->image(), *RVImageCache::cachedImage(u)));
  EXPECT_TRUE(samePixels(second->image(), *RVImageCache::cachedImage(u)));
  drainMain(0.3);
  EXPECT_EQ(logged("shared-avatar.png"), 1u);
  // Zero here, after the reply, shows that the count drops as a download finishes rather than
  // adding up totals.
  EXPECT_EQ(RVImageCache::downloadCount(), 0u);
}

TEST_F(RemoteImageTest, AUrlThatJustFailedIsNotAskedForAgainUntilTheBackOffPasses) {
  // The back-off is measured on the test clock, so advance() below can pass it without real
  // waiting.
  platform::threads::ScopedTestClock clock;
  const std::string u = url("bad/missing.png");
  auto row = view();
  RVImageCache::loadFromUrl(row, u, "user_head");
  ASSERT_TRUE(runUntil([&] { return logged("bad/missing.png") == 1 && RVImageCache::downloadCount() == 0; }));
  // The row is rebuilt again and again.
  for (int i = 0; i < 5; ++i) RVImageCache::loadFromUrl(view(), u, "user_head");
  EXPECT_EQ(RVImageCache::downloadCount(), 0u) << "asked again at once";
  // Moves the clock one unit past kFailedImageRetryDelay.
  clock->advance(kFailedImageRetryDelay + 1);
  RVImageCache::loadFromUrl(row, u, "user_head");
  // The retry is counted synchronously inside loadFromUrl.
  EXPECT_EQ(RVImageCache::downloadCount(), 1u) << "asked again after the back-off";
  ASSERT_TRUE(runUntil([&] { return logged("bad/missing.png") == 2 && RVImageCache::downloadCount() == 0; }));
}

TEST_F(RemoteImageTest, AScreenThatGoesCancelsThePicturesOnlyItWaitsFor) {
  peer_->setControl(Value::dictionary(
      {{"faults", Value::array({Value::dictionary({{"path", "/images/slow"}, {"delay", 3.0}})})}}));
  auto root = ui::ViewController::create<RecordingScreen>();
  showRoot(root);
  auto screen = ui::ViewController::create<RecordingScreen>();
  root->presentViewController(screen, false);
  display_->settle();
  auto picture = view();
  auto shared = view();
  screen->view()->addSubview(picture);
  screen->view()->addSubview(shared);
  RVImageCache::loadFromUrl(picture, url("slow-cabinet.png"), "logo");
  RVImageCache::loadFromUrl(shared, url("slow-avatar.png"), "user_head");
  // The same avatar on a screen that stays.
  auto elsewhere = view();
  root->view()->addSubview(elsewhere);
  RVImageCache::loadFromUrl(elsewhere, url("slow-avatar.png"), "user_head");
  // Three views but two downloads: the avatar download is shared between the screen that goes and
  // the root that stays.
  ASSERT_EQ(RVImageCache::downloadCount(), 2u);

  screen->dismissViewController(false);
  display_->settle();
  // Dismissal cancels the download only the dismissed screen waited for. The avatar download,
  // still wanted by the root's view, keeps running.
  EXPECT_EQ(RVImageCache::downloadCount(), 1u) << "the cabinet picture still downloads for a screen gone";
  ASSERT_TRUE(runUntil([&] { return RVImageCache::cachedImage(url("slow-avatar.png")).has_value(); }));
  // Checked once the avatar has arrived. Both replies had the same delay, so the cabinet picture
  // would be cached by now had its download not been cancelled.
  EXPECT_FALSE(RVImageCache::cachedImage(url("slow-cabinet.png")));
}

TEST_F(RemoteImageTest, AwkwardRepliesLeaveTheDefaultAndCacheNoErrorPage) {
  struct Case {
    const char* name;
    // Nothing means no cache entry at all. DefaultImage means an entry that is null or not 8 wide.
    // Image means the 8-wide picture itself.
    enum { Nothing, DefaultImage, Image } cached;
  };
  const Case cases[] = {
      {"missing.png", Case::Nothing},      {"html.png", Case::DefaultImage}, {"empty.png", Case::DefaultImage},
      {"cut.png", Case::Nothing},          {"gzip.png", Case::Image},        {"redirect.png", Case::Image},
      {"huge.png", Case::Nothing},         {"bomb.png", Case::DefaultImage},
  };
  for (const auto& c : cases) {
    const std::string u = url(std::string("bad/") + c.name);
    auto v = view();
    RVImageCache::loadFromUrl(v, u, std::nullopt);
    if (c.cached == Case::Nothing) {
      ASSERT_TRUE(runUntil([&] { return logged(std::string("bad/") + c.name) >= 1; })) << c.name;
      // A reply that leaves nothing cached has no event to wait for, so the test waits for the
      // request and then drains 1 s for any late caching.
      drainMain(1.0);
      EXPECT_FALSE(RVImageCache::cachedImage(u)) << c.name;
    } else {
      ASSERT_TRUE(runUntil([&] { return RVImageCache::cachedImage(u).has_value(); })) << c.name;
      // The equality holds both ways: DefaultImage cases must be null or not 8 wide, and Image
      // cases must be a non-null, 8-wide picture.
      EXPECT_EQ(RVImageCache::cachedImage(u)->isNull() || RVImageCache::cachedImage(u)->size().width != 8,
                c.cached == Case::DefaultImage)
          << c.name;
      if (c.cached == Case::Image) {
        EXPECT_FALSE(v->image().isNull()) << c.name;
      }
    }
  }
}

}  // namespace
}  // namespace courier::app::testing

namespace courier::app::testing {
namespace {

using ProgressViewTest = RemoteImageTest;

TEST_F(ProgressViewTest, ADownloadCountsItsBytesAndNothingGoesWithoutARecord) {
  auto bare = ui::View::create({{0, 0}, {10, 10}});
  // The first view has no RVProgressRecord attached, so no request may be sent for it.
  RVProgressView::doDownloadWithUrl(bare, url("progress-a.png"));
  drainMain(0.3);
  EXPECT_EQ(logged("progress-a.png"), 0u) << "no record: nothing is sent";

  auto record = std::make_shared<RVProgressRecord>();
  auto v = ui::View::create({{0, 0}, {10, 10}});
  // With a record attached, doDownloadWithUrl creates record->request and counts the bytes
  // received into record->size.
  RVProgressView::setCyberProgressViewObject(*v, record);
  RVProgressView::doDownloadWithUrl(v, url("progress-a.png"));
  // An absent response body counts as 0 bytes.
  auto bodySize = [&] { return static_cast<std::int64_t>(record->request->responseData().value_or("").size()); };
  // record->request is tested first, so it is never dereferenced before the download has created
  // it. On failure, the streamed size shows how far the count got.
  ASSERT_TRUE(runUntil([&] { return record->request && record->request->isFinished() && record->size == bodySize(); }))
      << record->size;
  EXPECT_EQ(record->path, url("progress-a.png"));
  EXPECT_GT(record->size, 0);
}

}  // namespace
}  // namespace courier::app::testing
