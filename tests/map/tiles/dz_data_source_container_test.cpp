/*
 * Checks the container that combines map data sources. It covers the zoom range, tile side and
 * bounding box it derives from them, which sources it refuses, and ordering, removal and lookup by
 * cache key. FakeSource returns fixed values and counts cancelAllDownloads calls, so removals can
 * be observed.
 */
#include <gtest/gtest.h>

#include "map/tiles/dz_data_source_container.h"

namespace courier::map {
namespace {

class FakeSource : public DZDataSource {
 public:
  // By default a fake covers the whole world with 256-pixel tiles.
  FakeSource(std::string key, float minZoom, float maxZoom, DZLatitudeLongitudeBoundingBox box = kDZWholeWorldBoundingBox,
             unsigned side = 256)
      : key_(std::move(key)), min_(minZoom), max_(maxZoom), box_(box), side_(side) {}
  std::string uniqueCacheKey() const override { return key_; }
  float minZoom() const override { return min_; }
  float maxZoom() const override { return max_; }
  unsigned tileSideLength() const override { return side_; }
  DZLatitudeLongitudeBoundingBox latitudeLongitudeBoundingBox() const override { return box_; }
  void cancelAllDownloads() override { ++cancels; }
  int cancels = 0;

 private:
  std::string key_;
  float min_, max_;
  DZLatitudeLongitudeBoundingBox box_;
  unsigned side_;
};

std::vector<std::string> keys(const DZDataSourceContainer& c) {
  std::vector<std::string> out;
  for (const auto& s : c.dataSources()) out.push_back(s->uniqueCacheKey());
  return out;
}

TEST(DZDataSourceContainer, ZoomRangeAndRefusals) {
  DZDataSourceContainer plain;
  EXPECT_TRUE(plain.addDataSource(std::make_shared<FakeSource>("a", 3, 10)));
  EXPECT_EQ(plain.minZoom(), 0);  // a plain init keeps 0 to 255
  EXPECT_EQ(plain.maxZoom(), 255);

  DZDataSourceContainer c;
  // setDataSources recomputes the range: the smallest minimum is 3 and the largest maximum is 18.
  EXPECT_TRUE(c.setDataSources({std::make_shared<FakeSource>("a", 3, 10), std::make_shared<FakeSource>("b", 5, 18)}));
  EXPECT_EQ(c.minZoom(), 3);
  EXPECT_EQ(c.maxZoom(), 18);
  EXPECT_EQ(c.tileSideLength(), 256u);

  // Refused because its 512-pixel tiles differ from the container's 256.
  EXPECT_FALSE(c.addDataSource(std::make_shared<FakeSource>("big", 1, 20, kDZWholeWorldBoundingBox, 512)));
  EXPECT_EQ(c.minZoom(), 1);  // widened before the refusal, and stays widened
  const DZLatitudeLongitudeBoundingBox east{{10, 170}, {0, 160}};
  // The box is intersected with the current one, and the south-west longitude becomes 160.
  EXPECT_TRUE(c.addDataSource(std::make_shared<FakeSource>("east", 1, 20, east)));
  EXPECT_EQ(c.latitudeLongitudeBoundingBox().southWest.longitude, 160);
  const DZLatitudeLongitudeBoundingBox west{{10, -10}, {0, -20}};
  // Longitudes -20 to -10 do not overlap 160 to 170, so the source is refused and the box stays.
  EXPECT_FALSE(c.addDataSource(std::make_shared<FakeSource>("west", 1, 20, west)));
  EXPECT_EQ(c.latitudeLongitudeBoundingBox().southWest.longitude, 160);  // unchanged
  EXPECT_FALSE(c.addDataSource(nullptr));
  EXPECT_EQ(c.countOfDataSources(), 3u);
  // A list containing null is refused as a whole.
  EXPECT_FALSE(c.setDataSources({std::make_shared<FakeSource>("a", 1, 2), nullptr}));
  EXPECT_TRUE(c.setDataSources({}));
  // With no sources the range falls back to min 255 and max 0, the starting values before any
  // source narrows them.
  EXPECT_EQ(c.minZoom(), 255);
  EXPECT_EQ(c.maxZoom(), 0);
}

TEST(DZDataSourceContainer, OrderRemovalAndLookup) {
  DZDataSourceContainer c;
  auto a = std::make_shared<FakeSource>("a", 1, 20);
  const DZLatitudeLongitudeBoundingBox small{{10, 10}, {0, 0}};
  auto b = std::make_shared<FakeSource>("b", 1, 20, small);
  auto d = std::make_shared<FakeSource>("c", 1, 20);
  c.setDataSources({a, b, d});
  // An index past the end moves "a" to the last place.
  c.moveDataSourceAtIndex(0, 99);
  EXPECT_EQ(keys(c), (std::vector<std::string>{"b", "c", "a"}));
  c.moveDataSourceAtIndex(2, 0);
  EXPECT_EQ(keys(c), (std::vector<std::string>{"a", "b", "c"}));
  c.addDataSourceAtIndex(std::make_shared<FakeSource>("z", 1, 20), 1);
  EXPECT_EQ(keys(c), (std::vector<std::string>{"a", "z", "b", "c"}));
  const std::string key = "b";
  // Lookup matches on the unique cache key; a null key finds nothing.
  EXPECT_EQ(c.dataSourceForUniqueCacheKey(&key), b);
  EXPECT_EQ(c.dataSourceForUniqueCacheKey(nullptr), nullptr);

  // b's box limits the combined box to latitude 10 in the north.
  EXPECT_EQ(c.latitudeLongitudeBoundingBox().northEast.latitude, 10);
  // Removing a source cancels its downloads and recomputes the box from the sources that remain.
  c.removeDataSource(b);
  EXPECT_EQ(b->cancels, 1);
  EXPECT_EQ(c.latitudeLongitudeBoundingBox().northEast.latitude, 90);  // recomputed without b
  // An out-of-range index removes nothing.
  c.removeDataSourceAtIndex(7);
  EXPECT_EQ(c.countOfDataSources(), 3u);
  c.removeDataSourceAtIndex(0);
  c.removeDataSourceAtIndex(0);
  c.removeDataSourceAtIndex(0);
  EXPECT_EQ(c.countOfDataSources(), 0u);
  // With no sources the tile side is 0.
  EXPECT_EQ(c.tileSideLength(), 0u);
}

}  // namespace
}  // namespace courier::map
