#include <gtest/gtest.h>

#include <chrono>

#include "map/tiles/dz_data_cache.h"
#include "map/tiles/dz_web_sources.h"
#include "platform/base/exceptions.h"
#include "platform/graphics/context.h"
#include "tests/map/tiles/standin_fixture.h"
#include "tests/map/tiles/tile_images.h"
#include "tests/support/temp_dir.h"

namespace courier::map {
namespace {

using courier::testing::tileStandinColour;
using platform::graphics::Image;
using testing::sharedStandin;
using testing::waitForJournal;

// The stand-in's tile for (x, y, zoom): its fill colour away from the mark and
// the white mark in the top-left corner only.
void expectStandinTile(const Image& image, unsigned x, unsigned y, int zoom) {
  // The white mark is only in the top-left corner, so a mirrored image would show it top-right and
  // a flipped one bottom-left.
  ASSERT_FALSE(image.isNull());
  const auto colour = tileStandinColour(x, y, zoom);
  const auto fill = image.pixelColor(100, 150);
  EXPECT_NEAR(fill.red * 255, colour.red, 0.5);
  EXPECT_NEAR(fill.green * 255, colour.green, 0.5);
  EXPECT_NEAR(fill.blue * 255, colour.blue, 0.5);
  EXPECT_EQ(image.pixelColor(4, 4).red, 1.0);
  EXPECT_NE(image.pixelColor(image.pixelWidth() - 4, 4).red * 255, 255);  // not mirrored
  EXPECT_NE(image.pixelColor(4, image.pixelHeight() - 4).green, 1.0);    // not flipped
}

class WebSourceTest : public ::testing::Test {
 protected:
  courier::testing::TileStandin& standin = sharedStandin();
  courier::testing::TempDir caches{"map-caches"};
  DZDataCache cache{0, caches.path()};
};

TEST_F(WebSourceTest, FetchesTheRightTileOnceWithTheUserAgent) {
  DZDuzeZoriSource source;
  expectStandinTile(source.imageForTile({843, 388, 10}, &cache).image, 843, 388, 10);
  // Cached now: no second request, even after a memory warning (the disk keeps it).
  cache.didReceiveMemoryWarning();
  expectStandinTile(source.imageForTile({843, 388, 10}, &cache).image, 843, 388, 10);
  const auto journal = standin.journal();
  ASSERT_EQ(journal.size(), 1u);
  // The request carries the tile's x, y and z, plus fixed lang, size, scale and style parameters.
  EXPECT_EQ(journal[0].target, "/appmaptile?x=843&y=388&z=10&lang=zh_cn&size=1&scale=2&style=7");
  EXPECT_EQ(journal[0].userAgent, "DIru SDK iOS v2.5.0");
}

// Zoom 4 has 16 columns and rows, so column 19 wraps to 3. Row 16 lies outside the tiling, and
// neither it nor the invalid tile causes a request.
TEST_F(WebSourceTest, WrapsColumnsAndNeverFetchesOutsideTheTiling) {
  OpenStreetSource source;
  expectStandinTile(source.imageForTile({(1u << 4) + 3, 5, 4}, &cache).image, 3, 5, 4);
  EXPECT_TRUE(source.imageForTile({0, 16, 4}, &cache).noTileHere);
  EXPECT_TRUE(source.imageForTile(kDZTileInvalid, &cache).noTileHere);
  const auto journal = standin.journal();
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].target, "/4/3/5.png");
}

TEST_F(WebSourceTest, RetriesAndStopsAtNotFound) {
  struct Case {
    const char* name;
    int status;
    int failures;  // how many answers fail before the tile comes
    std::size_t requests;
    bool image;
  } cases[] = {
      {"404 ends the tries", 404, 1, 1, false},
      {"two server errors, then the tile", 500, 2, 3, true},
      {"three server errors", 503, 3, 3, false},
  };
  // Each case uses a fresh x, so the rule added for an earlier case cannot match a later one.
  std::uint32_t x = 100;
  for (const auto& c : cases) {
    standin.reset();
    DZSatelliteSource source;
    source.setCacheable(false);
    // The rule answers requests containing this x with the case's status, no delay, and `failures`
    // failing answers before the tile.
    standin.addRule("x=" + std::to_string(x) + "&", c.status, 0, c.failures);
    const DZTileImage result = source.imageForTile({x, 1, 8}, &cache);
    // A 404 stops after one request. Two 500s followed by the tile take three requests. Three 503s
    // use up the tries and leave no image.
    EXPECT_EQ(result.hasImage(), c.image) << c.name;
    EXPECT_EQ(standin.journal().size(), c.requests) << c.name;
    ++x;
  }
}

TEST_F(WebSourceTest, EachTryTimesOutAfterItsShareOfTheBudget) {
  GoogleDataSource source(2.7);
  source.setRequestTimeoutSeconds(1.5);  // three tries of 0.5 s
  // Every reply is delayed 3 s, longer than each 0.5 s try, so all three tries time out.
  standin.addRule("/vt/", 200, 3.0);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(source.imageForTile({9, 9, 9}, &cache).hasImage());
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_GE(elapsed, 1.4);
  EXPECT_LT(elapsed, 9.0);  // well short of three full delays
  const auto journal = waitForJournal(standin, 3);
  ASSERT_EQ(journal.size(), 3u);
  EXPECT_EQ(journal[0].target, "/vt/x=9&y=9&z=9&scale=2");
}

// A tile made of several images: a base tile and an overlay given as bytes.
class StackedSource : public DZDuzeZoriSource {
 public:
  explicit StackedSource(std::vector<std::string> paths) : paths_(std::move(paths)) {}
  std::vector<platform::base::Url> URLsForTile(DZTile) const override {
    std::vector<platform::base::Url> urls;
    for (const auto& path : paths_) urls.push_back(*platform::base::Url::parse(sharedStandin().url(path)));
    return urls;
  }

 private:
  std::vector<std::string> paths_;
};

// Lowercase hex of the PNG bytes, used to build a /packet/ path.
std::string hexPNG(const Image& image) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (std::uint8_t b : image.encodePNG()) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

TEST_F(WebSourceTest, StackedImagesAreDrawnInOrderAndFailuresSkipped) {
  // A 256-point overlay, clear except for a blue square in its bottom-right corner.
  platform::graphics::Context overlay({256, 256}, 1.0);
  overlay.setFillColor(platform::graphics::makeColor(0, 0, 1));
  overlay.fillRect({{192, 192}, {64, 64}});
  const std::string overlayPath = "/packet/" + hexPNG(overlay.makeImage());

  StackedSource both({"/appmaptile?x=7&y=8&z=9", overlayPath});
  both.setCacheable(false);
  const Image image = both.imageForTile({0, 0, 1}, &cache).image;
  expectStandinTile(image, 7, 8, 9);
  EXPECT_EQ(image.pixelColor(240, 240).blue, 1.0);

  standin.addRule("/missing", 404);
  // A 404 for the first URL is skipped, and the second image alone makes the tile.
  StackedSource second({"/missing", "/appmaptile?x=3&y=4&z=5"});
  second.setCacheable(false);
  expectStandinTile(second.imageForTile({0, 0, 1}, &cache).image, 3, 4, 5);
}

TEST(DZTrafficSource, URLCountsLevelsDownAndNeverFormatsTheAddress) {
  // Called only for its effect of setting up the settings file and the service addresses.
  sharedStandin();
  const std::string saved = DZMapServices::sharedServices().trafficServerAddress();
  DZMapServices::sharedServices().setTrafficServerAddress("http://127.0.0.1:1/a%25d/");
  DZTrafficSource source;
  // Zoom 10 asks for zoom=7. The %25d in the address is kept verbatim, so the address is appended
  // and never used as a format string.
  EXPECT_EQ(source.URLForTile({843, 388, 10})->absoluteString(),
            "http://127.0.0.1:1/a%25d/traffictile?v=1.0&t=1&zoom=7&x=843&y=388");
  DZMapServices::sharedServices().setTrafficServerAddress(saved);
}

// Each abstract method throws a NamedException named DZAbstractMethodInvocation, with its own
// reason. The fourth case calls the base imageForTile explicitly so that no override is used. The
// defaults are then checked.
TEST(DZAbstractSources, AbstractOperationsRaiseNamedExceptions) {
  DZAbstractWebMapSource source;
  struct Case {
    const char* reason;
    std::function<void()> call;
  } cases[] = {
      {"uniqueCacheKey invoked on DZAbstractMercatorDataSource. Override this method when instantiating an abstract class.",
       [&] { source.uniqueCacheKey(); }},
      {"sourceDescription invoked on DZAbstractMercatorDataSource. Override this method when instantiating an abstract class.",
       [&] { source.sourceDescription(); }},
      {"URLForTile: invoked on DZAbstractWebMapSource. Override this method when instantiating an abstract class.",
       [&] { source.URLForTile({1, 1, 1}); }},
      {"imageForTile:inCache: invoked on DZAbstractMercatorDataSource.h. Override this method when instantiating an abstract class.",
       [&] { static_cast<DZAbstractMercatorDataSource&>(source).DZAbstractMercatorDataSource::imageForTile({}, nullptr); }},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      // Marks a call that returned normally. An exception of another type would propagate and fail
      // the test.
      ADD_FAILURE() << "no exception: " << c.reason;
    } catch (const platform::base::NamedException& e) {
      EXPECT_EQ(e.name(), "DZAbstractMethodInvocation");
      EXPECT_EQ(e.reason(), c.reason);
    }
  }
  EXPECT_EQ(source.retryCount(), 3u);
  EXPECT_EQ(source.requestTimeoutSeconds(), 24.0);
  EXPECT_EQ(source.minZoom(), 1);
  EXPECT_EQ(source.maxZoom(), 20);
}

}  // namespace
}  // namespace courier::map
