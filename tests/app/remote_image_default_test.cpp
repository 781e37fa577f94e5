// Which picture an image view shows when it is given no URL: the default
// named, "default_image" when none is named, and no request either way; a
// default that is itself a URL is loaded in the URL's place.
#include <gtest/gtest.h>

#include "app/rv_image_cache.h"
#include "platform/graphics/image.h"
#include "platform/ui/content_views/image_view.h"
#include "tests/app/app_fixture.h"

namespace courier::app::testing {
namespace {

class RemoteImageDefaultTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    RVImageCache::initImageCache();
    RVImageCache::clearImageCache();
  }
  std::string url(const std::string& name) const { return "http://" + peer_->host() + "/vorrim/images/" + name; }
  static std::shared_ptr<ui::ImageView> view() { return ui::View::create<ui::ImageView>({{0, 0}, {40, 40}}); }
};

TEST_F(RemoteImageDefaultTest, AMissingUrlShowsTheNamedDefaultOrDefaultImage) {
  const struct {
    const char* name;
    std::optional<std::string> url, fallback;
    const char* shown;
  } cases[] = {
      {"no URL, logo", std::nullopt, "logo", "logo"},
      {"empty URL, user head", "", "user_head", "user_head"},
      {"no URL, no default", std::nullopt, std::nullopt, "default_image"},
      {"empty URL, empty default", "", "", "default_image"},
  };
  for (const auto& c : cases) {
    auto v = view();
    RVImageCache::loadFromUrl(v, c.url, c.fallback);
    EXPECT_TRUE(samePicture(v->image(), g::Image::named(c.shown))) << c.name;
  }
  // A real load afterwards: once it is logged, nothing before it was sent.
  auto loaded = view();
  RVImageCache::loadFromUrl(loaded, url("after.png"), std::nullopt);
  ASSERT_TRUE(waitForRequests("/images/after.png", 1));
  EXPECT_EQ(requests().size(), 1u) << "no URL, no request";
}

TEST_F(RemoteImageDefaultTest, ADefaultThatIsAUrlIsLoadedInsteadOfTheMissingOne) {
  auto v = view();
  const std::string u = url("default-as-url.png");
  RVImageCache::loadFromUrl(v, std::nullopt, u);
  ASSERT_TRUE(waitForRequests("/images/default-as-url.png", 1));
  ASSERT_TRUE(runUntil([&] { return RVImageCache::cachedImage(u).has_value() && !v->image().isNull(); }));
  EXPECT_TRUE(samePicture(v->image(), *RVImageCache::cachedImage(u)));
}

}  // namespace
}  // namespace courier::app::testing
