// Remote images against the stand-in: the in-memory cache, reused views, and
// awkward replies.
#include <gtest/gtest.h>

#include "app/rv_image_cache.h"
#include "app/rv_progress_view.h"
#include "platform/ui/content_views/image_view.h"
#include "tests/app/app_fixture.h"

namespace courier::app::testing {
namespace {

using platform::base::Value;

class RemoteImageTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    RVImageCache::initImageCache();
    RVImageCache::clearImageCache();
  }
  std::string url(const std::string& name) const { return "http://" + peer_->host() + "/vorrim/images/" + name; }
  std::size_t logged(const std::string& name) const {
    std::size_t n = 0;
    for (const auto& r : requests()) n += r["path"].stringValue() == "/vorrim/images/" + name ? 1 : 0;
    return n;
  }
  static std::shared_ptr<ui::ImageView> view() { return ui::View::create<ui::ImageView>({{0, 0}, {40, 40}}); }
  static bool samePixels(const g::Image& a, const g::Image& b) {
    return !a.isNull() && !b.isNull() && a.pixelColor(1, 1) == b.pixelColor(1, 1);
  }
};

TEST_F(RemoteImageTest, AnImageIsFetchedOnceThenServedFromTheCache) {
  const std::string u = url("cabinet-LZ1001.png");
  auto first = view();
  RVImageCache::loadFromUrl(first, u, "logo");
  ASSERT_TRUE(runUntil([&] { return RVImageCache::cachedImage(u).has_value() && !first->image().isNull(); }));
  auto second = view();
  RVImageCache::loadFromUrl(second, u, "logo");
  EXPECT_TRUE(samePixels(second->image(), first->image())) << "shown at once from the cache";
  drainMain(0.3);
  EXPECT_EQ(logged("cabinet-LZ1001.png"), 1u);

  ui::Application::sharedApplication().enterBackground();
  EXPECT_EQ(RVImageCache::cachedCount(), 0u) << "emptied on entering the background";
  ui::Application::sharedApplication().enterForeground();
}

TEST_F(RemoteImageTest, NoUrlShowsTheDefaultAndSendsNothing) {
  auto v = view();
  RVImageCache::loadFromUrl(v, std::nullopt, std::nullopt);
  RVImageCache::loadFromUrl(v, std::string(), std::string("logo"));
  drainMain(0.2);
  EXPECT_TRUE(requests().empty());
}

TEST_F(RemoteImageTest, AReusedViewShowsOnlyTheLastUrlItAskedFor) {
  peer_->setControl(Value::dictionary(
      {{"faults", Value::array({Value::dictionary({{"path", "/images/slow"}, {"delay", 1.0}})})}}));
  const std::string slow = url("slow-a.png");
  const std::string fast = url("fast-b.png");
  auto cell = view();
  RVImageCache::loadFromUrl(cell, slow, std::nullopt);
  RVImageCache::loadFromUrl(cell, fast, std::nullopt);
  ASSERT_TRUE(runUntil([&] { return RVImageCache::cachedImage(slow) && RVImageCache::cachedImage(fast); }));
  drainMain(0.2);
  EXPECT_TRUE(samePixels(cell->image(), *RVImageCache::cachedImage(fast)));
  EXPECT_FALSE(samePixels(cell->image(), *RVImageCache::cachedImage(slow)));
}

TEST_F(RemoteImageTest, AwkwardRepliesLeaveTheDefaultAndCacheNoErrorPage) {
  struct Case {
    const char* name;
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
      drainMain(1.0);
      EXPECT_FALSE(RVImageCache::cachedImage(u)) << c.name;
    } else {
      ASSERT_TRUE(runUntil([&] { return RVImageCache::cachedImage(u).has_value(); })) << c.name;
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
  RVProgressView::doDownloadWithUrl(bare, url("progress-a.png"));
  drainMain(0.3);
  EXPECT_EQ(logged("progress-a.png"), 0u) << "no record: nothing is sent";

  auto record = std::make_shared<RVProgressRecord>();
  auto v = ui::View::create({{0, 0}, {10, 10}});
  RVProgressView::setCyberProgressViewObject(*v, record);
  RVProgressView::doDownloadWithUrl(v, url("progress-a.png"));
  auto bodySize = [&] { return static_cast<std::int64_t>(record->request->responseData().value_or("").size()); };
  ASSERT_TRUE(runUntil([&] { return record->request && record->request->isFinished() && record->size == bodySize(); }))
      << record->size;
  EXPECT_EQ(record->path, url("progress-a.png"));
  EXPECT_GT(record->size, 0);
}

}  // namespace
}  // namespace courier::app::testing
