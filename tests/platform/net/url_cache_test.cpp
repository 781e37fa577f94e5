// The URL cache's folder as a new run finds it: entries come back, and
// whatever is not an entry (what a write cut short leaves) goes.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/net/http_message.h"
#include "platform/net/url_cache.h"

namespace platform::net {
namespace {

TEST(URLCacheFolder, LeftoversThatAreNotEntriesAreRemovedAtLoad) {
  const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "url_cache_leftovers";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const URLRequest request(*base::Url::parse("http://127.0.0.1/tile.png"));
  auto head = HttpMessage::createResponse(200, "OK", kHTTPVersion1_1);
  head->setHeaderFieldValue("Cache-Control", "max-age=600");
  {
    URLCache earlier(folder.string());
    earlier.storeCachedResponse(URLResponse(request.url(), *head), "tile", request);
  }
  const std::string entry = urlCacheFileName(urlCacheKey(request));
  ASSERT_TRUE(std::filesystem::exists(folder / entry));
  const auto entrySize = std::filesystem::file_size(folder / entry);
  const std::string leftovers[] = {entry + ".tmp-a1B2c3", ".tmp-hidden", "notes.txt", std::string(64, 'A')};
  for (const std::string& name : leftovers) std::ofstream(folder / name) << std::string(1000, 'x');
  std::filesystem::create_directories(folder / "folder");

  URLCache later(folder.string());
  EXPECT_EQ(later.currentDiskUsage(), entrySize);
  for (const std::string& name : leftovers) EXPECT_FALSE(std::filesystem::exists(folder / name)) << name;
  EXPECT_FALSE(std::filesystem::exists(folder / "folder"));
  auto kept = later.cachedResponseForRequest(request);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->data, "tile");
}

// Names of entries that are no regular file: a link (to a file outside the
// folder, or to one of the folder's own entries) and a FIFO. Each would be
// counted or read as an entry; each goes, and what the link pointed at stays.
TEST(URLCacheFolder, LinksAndFifosNamedLikeEntriesAreRemovedNotFollowed) {
  const std::filesystem::path root = std::filesystem::path(::testing::TempDir()) / "url_cache_links";
  const std::filesystem::path folder = root / "cache";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(folder);
  const URLRequest request(*base::Url::parse("http://127.0.0.1/tile.png"));
  const URLRequest linked(*base::Url::parse("http://127.0.0.1/linked.png"));
  const URLRequest fifo(*base::Url::parse("http://127.0.0.1/fifo.png"));
  auto head = HttpMessage::createResponse(200, "OK", kHTTPVersion1_1);
  head->setHeaderFieldValue("Cache-Control", "max-age=600");
  {
    URLCache earlier(folder.string());
    earlier.storeCachedResponse(URLResponse(request.url(), *head), "tile", request);
    earlier.storeCachedResponse(URLResponse(linked.url(), *head), "elsewhere", linked);
  }
  const std::string entry = urlCacheFileName(urlCacheKey(request));
  const std::string linkedEntry = urlCacheFileName(urlCacheKey(linked));
  const auto entrySize = std::filesystem::file_size(folder / entry);
  // The linked URL's file moves outside the folder, a link in its place.
  std::filesystem::rename(folder / linkedEntry, root / "outside");
  std::filesystem::create_symlink(root / "outside", folder / linkedEntry);
  std::filesystem::create_symlink(folder / entry, folder / std::string(64, 'a'));
  ASSERT_EQ(::mkfifo((folder / urlCacheFileName(urlCacheKey(fifo))).c_str(), 0600), 0);

  URLCache later(folder.string());
  EXPECT_EQ(later.currentDiskUsage(), entrySize);
  EXPECT_FALSE(later.cachedResponseForRequest(linked));
  EXPECT_FALSE(later.cachedResponseForRequest(fifo));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(folder / linkedEntry)));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(folder / std::string(64, 'a'))));
  EXPECT_TRUE(std::filesystem::exists(root / "outside"));
  auto kept = later.cachedResponseForRequest(request);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->data, "tile");
}

}  // namespace
}  // namespace platform::net
