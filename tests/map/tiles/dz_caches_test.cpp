/*
 * Checks the three tile caches and how they chain. The memory cache has expiry and eviction. The
 * disk cache keeps each 128 by 128 block of tiles in an index file of 4-byte offsets and a data
 * file of length-prefixed PNGs. The data cache keeps traffic tiles in memory, promotes disk hits
 * to memory and asks any added caches in order. Disk tests use a fresh temporary folder and call
 * flush before reading the files directly. Colours are compared at a single pixel with a small
 * tolerance.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "map/tiles/dz_data_cache.h"
#include "map/tiles/dz_disk_cache.h"
#include "map/tiles/dz_memory_cache.h"
#include "platform/base/file_manager.h"
#include "platform/threads/clock.h"
#include "tests/map/tiles/tile_images.h"
#include "tests/support/temp_dir.h"

namespace courier::map {
namespace {

using platform::graphics::Image;
using platform::graphics::makeColor;
using testing::solidTile;

// Reads the whole file; a missing file gives an empty vector.
std::vector<std::uint8_t> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A null image never matches. The 0.01 tolerance per channel absorbs rounding of stored colour
// values.
bool sameColour(const Image& image, platform::graphics::Color c) {
  if (image.isNull()) return false;
  const auto p = image.pixelColor(1, 1);
  return std::abs(p.red - c.red) < 0.01 && std::abs(p.green - c.green) < 0.01 && std::abs(p.blue - c.blue) < 0.01;
}

const auto kRed = makeColor(1, 0, 0);
const auto kBlue = makeColor(0, 0, 1);

TEST(DZMemoryCache, HitsMissesAndKeys) {
  // The test clock replaces the real one, so expiry depends only on advance calls.
  platform::threads::ScopedTestClock clock;
  DZMemoryCache cache;
  const DZTile tile = DZTileMake(3, 4, 5);
  cache.addImage(solidTile(kRed), tile, "A");
  EXPECT_TRUE(sameColour(cache.cachedImage(tile, "A"), kRed));  // a later lookup sees the asynchronous add
  // The same tile under another key misses and removes the entry.
  EXPECT_TRUE(cache.cachedImage(tile, "B").isNull());
  EXPECT_TRUE(cache.cachedImage(tile, "A").isNull());
  EXPECT_EQ(cache.count(), 0u);
  // Nothing is stored without an image or a key.
  cache.addImage(Image(), tile, "A");
  cache.addImage(solidTile(kRed), tile, "");
  EXPECT_EQ(cache.count(), 0u);
}

TEST(DZMemoryCache, ExpiryAndRefresh) {
  platform::threads::ScopedTestClock scoped;
  auto& clock = *scoped;
  DZMemoryCache cache;  // period 300, refresh on hit
  cache.addImage(solidTile(kRed), {1, 1, 1}, "A");
  // Each hit within the 300-second period refreshes the entry. So ten hits 60 seconds apart, 600
  // seconds in all, still find it.
  for (int minute = 0; minute < 10; ++minute) {
    clock.advance(60);
    EXPECT_FALSE(cache.cachedImage({1, 1, 1}, "A").isNull()) << minute;
  }
  cache.setShouldRefreshCachedObject(false);
  cache.addImage(solidTile(kRed), {2, 1, 1}, "A");
  // Without refresh, 301 seconds exceeds the period and the entry is gone.
  clock.advance(301);
  EXPECT_TRUE(cache.cachedImage({2, 1, 1}, "A").isNull());
}

TEST(DZMemoryCache, EvictsTheOldestWhenFull) {
  platform::threads::ScopedTestClock scoped;
  auto& clock = *scoped;
  // Room for 64 entries, each kept for 300 seconds.
  DZMemoryCache cache(64, 300);
  const Image image = solidTile(kRed);
  for (std::uint32_t i = 0; i < 64; ++i) {
    cache.addImage(image, {i, 0, 10}, "A");
    // One second per add gives every entry a distinct age, so the oldest one is well defined.
    clock.advance(1);
  }
  EXPECT_EQ(cache.count(), 64u);
  cache.addImage(image, {64, 0, 10}, "A");
  EXPECT_EQ(cache.count(), 64u);
  // The 65th add evicted tile 0, the oldest, and kept the other 64.
  EXPECT_TRUE(cache.cachedImage({0, 0, 10}, "A").isNull());
  EXPECT_FALSE(cache.cachedImage({1, 0, 10}, "A").isNull());
  EXPECT_FALSE(cache.cachedImage({64, 0, 10}, "A").isNull());
}

TEST(DZDiskCache, LayoutOfTheWorkedExample) {
  const DZTile tile{1000, 2000, 12};
  // 1000 = 7 * 128 + 104 and 2000 = 15 * 128 + 80, so the files are named 12_7_15. The slot is 104
  // * 128 + 80 = 13392.
  const DZDiskCachePaths paths = DZDiskCache::getCacheFilePath(tile, "DuzeZoriMapDataNormal", "/c");
  EXPECT_EQ(paths.cacheDir, "/c/DuzeZoriMapKitCache/DuzeZoriMapDataNormal/12/0/1");
  EXPECT_EQ(paths.indexName, paths.cacheDir + "/12_7_15.idx");
  EXPECT_EQ(paths.dataName, paths.cacheDir + "/12_7_15.dat");
  EXPECT_EQ(DZDiskCache::indexSlot(tile), 13392u);
}

TEST(DZDiskCache, FilesByteForByte) {
  courier::testing::TempDir dir("dz-disk");
  DZDiskCache cache(dir.path());
  const DZTile first{1000, 2000, 12};
  const DZTile second{1001, 2000, 12};  // same block, next slot row
  const Image red = solidTile(kRed);
  cache.addImage(red, first, "DuzeZoriMapDataNormal");
  cache.addImage(solidTile(kBlue), second, "DuzeZoriMapDataNormal");
  cache.flush();

  const auto paths = DZDiskCache::getCacheFilePath(first, "DuzeZoriMapDataNormal", dir.path());
  const auto index = fileBytes(paths.indexName);
  const auto data = fileBytes(paths.dataName);
  // 128 * 128 slots of 4 bytes make 65536 bytes; slot 13392 starts at byte 4 * 13392 = 53568.
  ASSERT_EQ(index.size(), 65536u);
  // First record at offset 0: its slot (byte 53,568) holds 00 00 00 00.
  EXPECT_EQ((std::vector<std::uint8_t>(index.begin() + 53568, index.begin() + 53572)),
            (std::vector<std::uint8_t>{0, 0, 0, 0}));
  const std::vector<std::uint8_t> png = red.encodePNG();
  // Each data record is a 4-byte big-endian length followed by that many PNG bytes.
  const std::uint32_t length = (data[0] << 24) | (data[1] << 16) | (data[2] << 8) | data[3];
  EXPECT_EQ(length, png.size());
  EXPECT_TRUE(std::equal(png.begin(), png.end(), data.begin() + 4));
  // Second record right after the first: slot 105 * 128 + 80.
  const std::size_t slot2 = 4 * (105 * 128 + 80);
  const std::uint32_t offset2 = (index[slot2] << 24) | (index[slot2 + 1] << 16) | (index[slot2 + 2] << 8) | index[slot2 + 3];
  // The second record starts right after the first: 4 length bytes plus the first PNG.
  EXPECT_EQ(offset2, 4 + png.size());
  // Untouched slots stay 0xFFFFFFFF.
  EXPECT_EQ(index[0], 0xFF);
  // An untouched slot reports -1.
  EXPECT_EQ(DZDiskCache::isExistCacheWithIndexName(paths.indexName, {0, 0, 12}), -1);

  EXPECT_TRUE(sameColour(cache.cachedImage(first, "DuzeZoriMapDataNormal"), kRed));
  EXPECT_TRUE(sameColour(cache.cachedImage(second, "DuzeZoriMapDataNormal"), kBlue));
  // Another cache key reads another folder, so the same tile misses.
  EXPECT_TRUE(cache.cachedImage(first, "DuzeZoriMapDataSatellite").isNull());
  EXPECT_EQ(DZDiskCache::isExistCacheWithIndexName(dir.file("missing.idx"), first), kDZDiskCacheNoIndexFile);
}

TEST(DZDiskCache, RemovalByKeyLeavesOtherPartitions) {
  courier::testing::TempDir dir("dz-disk");
  DZDiskCache cache(dir.path());
  cache.addImage(solidTile(kRed), {1, 1, 3}, "DuzeZoriMapDataNormal");
  cache.addImage(solidTile(kBlue), {1, 1, 3}, "DuzeZoriMapDataSatellite");
  // Removing one key deletes only that partition; removeAllCachedImages then deletes the whole
  // cache folder.
  cache.removeAllCachedImagesForCacheKey("DuzeZoriMapDataSatellite");
  EXPECT_TRUE(cache.cachedImage({1, 1, 3}, "DuzeZoriMapDataSatellite").isNull());
  EXPECT_FALSE(cache.cachedImage({1, 1, 3}, "DuzeZoriMapDataNormal").isNull());
  cache.removeAllCachedImages();
  EXPECT_TRUE(cache.cachedImage({1, 1, 3}, "DuzeZoriMapDataNormal").isNull());
  EXPECT_FALSE(platform::base::FileManager::fileExists(dir.file("DuzeZoriMapKitCache")));
}

TEST(DZDiskCache, DamagedFilesAreMisses) {
  courier::testing::TempDir dir("dz-disk");
  DZDiskCache cache(dir.path());
  const DZTile tile{5, 6, 7};
  cache.addImage(solidTile(kRed), tile, "K");
  cache.flush();
  const auto paths = DZDiskCache::getCacheFilePath(tile, "K", dir.path());
  {
    // A length far beyond the file: must not allocate or read past the end.
    std::fstream data(paths.dataName, std::ios::in | std::ios::out | std::ios::binary);
    data.write("\x7F\xFF\xFF\xF0", 4);
  }
  EXPECT_TRUE(cache.cachedImage(tile, "K").isNull());
  {
    // A short index: the slot cannot be read.
    std::ofstream index(paths.indexName, std::ios::binary | std::ios::trunc);
    index.write("\0\0\0\0", 4);
  }
  EXPECT_EQ(DZDiskCache::isExistCacheWithIndexName(paths.indexName, tile), kDZDiskCacheUnreadableSlot);
  EXPECT_TRUE(cache.cachedImage(tile, "K").isNull());
}

TEST(DZDiskCache, RefusesKeysThatLeaveTheCacheFolder) {
  courier::testing::TempDir dir("dz-disk");
  DZDiskCache cache(dir.path());
  for (const char* key : {"../escape", "a/b", "..", ""}) {
    cache.addImage(solidTile(kRed), {1, 1, 1}, key);
    cache.removeAllCachedImagesForCacheKey(key);
    EXPECT_FALSE(DZDiskCache::isUsableCacheKey(key)) << key;
  }
  cache.flush();
  EXPECT_FALSE(platform::base::FileManager::fileExists(dir.file("escape")));
  EXPECT_FALSE(platform::base::FileManager::fileExists(dir.file("DuzeZoriMapKitCache")));
}

TEST(DZDiskCache, BlockPastTheSignedOffsetRangeStartsAfresh) {
  courier::testing::TempDir dir("dz-disk");
  DZDiskCache cache(dir.path());
  // At zoom 4 both tiles lie in block 0, 0, so they share one index file and one data file.
  const DZTile old{0, 0, 4};
  const DZTile fresh{0, 1, 4};
  cache.addImage(solidTile(kRed), old, "K");
  cache.flush();
  const auto paths = DZDiskCache::getCacheFilePath(old, "K", dir.path());
  // Grow the data file (sparsely) past 2^31 bytes.
  ASSERT_EQ(::truncate(paths.dataName.c_str(), (off_t{1} << 31) + 16), 0);
  cache.addImage(solidTile(kBlue), fresh, "K");
  EXPECT_TRUE(sameColour(cache.cachedImage(fresh, "K"), kBlue));
  EXPECT_TRUE(cache.cachedImage(old, "K").isNull());
  // The files were started afresh: the new tile is readable, the old one is lost and the data file
  // is under 1 MiB.
  EXPECT_LT(*platform::base::FileManager::fileSize(paths.dataName), 1u << 20);
}

TEST(DZDataCache, ChainsPromotesAndKeepsTrafficInMemory) {
  courier::testing::TempDir dir("dz-data");
  const DZTile tile{10, 20, 6};
  {
    DZDataCache cache(0, dir.path());
    cache.addImage(solidTile(kRed), tile, "DuzeZoriMapDataNormal");
    cache.addImage(solidTile(kBlue), tile, kDZTrafficCacheKey);
    // The invalid tile is not stored, so its lookup misses.
    cache.addImage(solidTile(kBlue), kDZTileInvalid, "DuzeZoriMapDataNormal");
    EXPECT_TRUE(sameColour(cache.cachedImage(tile, kDZTrafficCacheKey), kBlue));
    EXPECT_TRUE(cache.cachedImage(kDZTileInvalid, "DuzeZoriMapDataNormal").isNull());
  }
  DZDataCache cache(0, dir.path());  // memory empty, disk kept
  EXPECT_EQ(cache.memoryCache().count(), 0u);
  // A disk hit is also put into the memory cache.
  EXPECT_TRUE(sameColour(cache.cachedImage(tile, "DuzeZoriMapDataNormal"), kRed));
  EXPECT_EQ(cache.memoryCache().count(), 1u);  // promoted
  EXPECT_TRUE(cache.cachedImage(tile, kDZTrafficCacheKey).isNull());  // never on disk
  EXPECT_FALSE(platform::base::FileManager::fileExists(dir.file(std::string("DuzeZoriMapKitCache/") + kDZTrafficCacheKey)));
  // Before any cache is added, tileCaches holds one entry.
  EXPECT_EQ(cache.tileCaches().size(), 1u);
}

// Counts the lookups that reach it, to show which caches are asked.
class CountingCache : public DZDataCacheProtocol {
 public:
  Image cachedImage(DZTile, const std::string&) override {
    ++lookups;
    return answer;
  }
  void didReceiveMemoryWarning() override { ++warnings; }
  void addImage(const Image&, DZTile, const std::string&) override { ++adds; }
  std::atomic<int> lookups{0}, warnings{0}, adds{0};
  Image answer;
};

TEST(DZDataCache, AsksFurtherCachesInOrderAndStopsAtTheFirstHit) {
  courier::testing::TempDir dir("dz-data");
  DZDataCache cache(0, dir.path());
  auto first = std::make_shared<CountingCache>();
  auto second = std::make_shared<CountingCache>();
  first->answer = solidTile(kBlue);
  cache.insertCache(first, 0);
  cache.addCache(second);
  // Three entries: the one already there, first inserted at index 0, and second appended at the
  // end.
  ASSERT_EQ(cache.tileCaches().size(), 3u);
  EXPECT_EQ(cache.tileCaches()[0], first);
  // first answers the lookup, so second is never asked.
  EXPECT_TRUE(sameColour(cache.cachedImage({1, 1, 5}, "K"), kBlue));
  EXPECT_EQ(first->lookups, 1);
  EXPECT_EQ(second->lookups, 0);
  cache.cachedImage({1, 1, 5}, kDZTrafficCacheKey);
  EXPECT_EQ(first->lookups, 1);  // the traffic key is answered by the traffic cache alone
  cache.addImage(solidTile(kRed), {2, 2, 5}, "K");
  // The add reaches the appended cache.
  EXPECT_EQ(second->adds, 1);
  cache.didReceiveMemoryWarning();
  EXPECT_EQ(first->warnings, 1);
  // A memory warning is passed on to the added caches and empties the memory cache.
  EXPECT_EQ(cache.memoryCache().count(), 0u);
}

}  // namespace
}  // namespace courier::map
