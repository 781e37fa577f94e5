/*
 * Tests the file manager, path text helpers, the per-app folders and bundle lookup against a
 * throwaway folder. The fixture makes a new temporary root and points the app home at root/home
 * for each test. It removes the whole root afterwards. Failures come back as errors in the file
 * domain carrying the POSIX code, which several tests check case by case.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/app_folders.h"
#include "platform/base/bundle.h"
#include "platform/base/file_manager.h"

namespace platform::base {
namespace {

// A fresh home folder per test, removed afterwards.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/courier-files-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    // Every AppFolders path in the test then lands under this home.
    AppFolders::setHomeForTesting(root_ + "/home");
  }
  void TearDown() override {
    // An empty path clears the testing home set in SetUp.
    AppFolders::setHomeForTesting("");
    FileManager::removeItem(root_);
  }
  std::string path(const std::string& relative) const { return root_ + "/" + relative; }

  std::string root_;
};

TEST_F(FilesTest, WriteReadAttributesAndList) {
  Error error;
  ASSERT_TRUE(FileManager::createDirectory(path("a/b/c"), true, &error)) << error.description();
  // Asking again with intermediates on still succeeds when the folder already exists.
  EXPECT_TRUE(FileManager::createDirectory(path("a/b/c"), true));  // already there: fine
  EXPECT_TRUE(FileManager::isDirectory(path("a/b")));
  // The third argument true asks for the atomic write that the later check relies on.
  ASSERT_TRUE(FileManager::writeData(path("a/b/c/f.txt"), "hello", true, &error)) << error.description();
  // Writing empty data still makes a file, which the listing below counts.
  ASSERT_TRUE(FileManager::writeData(path("a/b/c/g.bin"), "", false));
  EXPECT_EQ(FileManager::readText(path("a/b/c/f.txt")), "hello");
  const auto attributes = FileManager::attributes(path("a/b/c/f.txt"));
  ASSERT_TRUE(attributes);
  EXPECT_EQ(attributes->size, 5u);
  EXPECT_EQ(attributes->type, FileType::Regular);
  EXPECT_GT(timeIntervalSince1970(attributes->modificationDate), 1.6e9);
  EXPECT_LE(attributes->creationDate, attributes->modificationDate + std::chrono::seconds(1));
  // A date past 2262, where nanosecond ticks end, as another program may set.
  const struct timespec in2400[2] = {{13569465600, 5000}, {13569465600, 5000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path("a/b/c/f.txt").c_str(), in2400, 0), 0);
  // The 5000 ns written equal 5 microseconds, so the expected date adds microseconds to a zero
  // Date rather than nanoseconds.
  EXPECT_EQ(FileManager::attributes(path("a/b/c/f.txt"))->modificationDate,
            Date{} + std::chrono::seconds(13569465600) + std::chrono::microseconds(5));
  // The listing holds bare names, not full paths.
  EXPECT_EQ(FileManager::contentsOfDirectory(path("a/b/c")), (std::vector<std::string>{"f.txt", "g.bin"}));
  // The atomic write left no temporary file behind.
  ASSERT_TRUE(FileManager::writeData(path("a/b/c/f.txt"), "replaced", true));
  // Only two entries remain; a temporary file left over from the atomic replace would make three.
  EXPECT_EQ(FileManager::contentsOfDirectory(path("a/b/c"))->size(), 2u);
  EXPECT_EQ(FileManager::readText(path("a/b/c/f.txt")), "replaced");
  // A private write replaces the file with one only its owner may read.
  ASSERT_TRUE(FileManager::writeData(path("a/b/c/f.txt"), "secret", true, nullptr, 0600));
  // Only the permission bits are compared. 0600 gives the owner read and write and gives group and
  // others nothing.
  EXPECT_EQ(FileManager::attributes(path("a/b/c/f.txt"))->permissions & 0777, 0600u);
}

TEST_F(FilesTest, MoveCopyRemove) {
  ASSERT_TRUE(FileManager::createDirectory(path("tree/sub"), true));
  ASSERT_TRUE(FileManager::writeData(path("tree/sub/x"), "x", false));
  // copyItem copies the folder with its contents, since copy/sub/x can be read afterwards.
  ASSERT_TRUE(FileManager::copyItem(path("tree"), path("copy")));
  EXPECT_EQ(FileManager::readText(path("copy/sub/x")), "x");
  ASSERT_TRUE(FileManager::moveItem(path("copy/sub/x"), path("moved")));
  EXPECT_FALSE(FileManager::fileExists(path("copy/sub/x")));
  Error error;
  // Neither move nor copy replaces an existing destination.
  EXPECT_FALSE(FileManager::moveItem(path("moved"), path("tree/sub/x"), &error));
  // The move is refused with EEXIST, and the destination stays in place.
  EXPECT_EQ(error.code(), EEXIST);
  EXPECT_FALSE(FileManager::copyItem(path("moved"), path("tree/sub/x"), &error));
  // removeItem removes a non-empty folder together with everything in it.
  ASSERT_TRUE(FileManager::removeItem(path("tree")));
  EXPECT_FALSE(FileManager::fileExists(path("tree")));
}

TEST_F(FilesTest, FailuresAreErrorsWithPosixCodes) {
  const struct {
    const char* name;
    // Each operation is wrapped to report only success, so one loop can check the error it filled
    // in.
    std::function<bool(Error*)> operation;
    int code;
  } cases[] = {
      {"read_missing", [&](Error* e) { return FileManager::readData(path("none"), e).has_value(); }, ENOENT},
      {"read_directory", [&](Error* e) { return FileManager::readData(root_, e).has_value(); }, EISDIR},
      {"attributes_missing", [&](Error* e) { return FileManager::attributes(path("none"), e).has_value(); }, ENOENT},
      {"remove_missing", [&](Error* e) { return FileManager::removeItem(path("none"), e); }, ENOENT},
      {"list_missing", [&](Error* e) { return FileManager::contentsOfDirectory(path("none"), e).has_value(); },
       ENOENT},
      {"write_into_missing_folder", [&](Error* e) { return FileManager::writeData(path("no/f"), "x", true, e); },
       ENOENT},
      {"mkdir_without_parents", [&](Error* e) { return FileManager::createDirectory(path("p/q"), false, e); },
       ENOENT},
  };
  for (const auto& c : cases) {
    Error error;
    EXPECT_FALSE(c.operation(&error)) << c.name;
    EXPECT_EQ(error.domain(), kFileErrorDomain) << c.name;
    EXPECT_EQ(error.code(), c.code) << c.name;
    EXPECT_FALSE(error.localizedDescription().empty()) << c.name;
  }
}

TEST_F(FilesTest, RemovingALinkLeavesItsTarget) {
  ASSERT_TRUE(FileManager::createDirectory(path("target"), true));
  ASSERT_TRUE(FileManager::writeData(path("target/keep"), "k", false));
  ASSERT_EQ(::symlink(path("target").c_str(), path("link").c_str()), 0);
  // Removing the link does not follow it into the folder it points to.
  ASSERT_TRUE(FileManager::removeItem(path("link")));
  EXPECT_TRUE(FileManager::fileExists(path("target/keep")));
}

TEST(PathTextTest, Components) {
  // Joining collapses the slashes at the seam: "/a/" plus "/b" gives "/a/b".
  EXPECT_EQ(appendPathComponent("/a/", "/b"), "/a/b");
  EXPECT_EQ(appendPathComponent("/", "b"), "/b");
  EXPECT_EQ(lastPathComponent("/a/b.txt"), "b.txt");
  // A trailing slash is ignored when taking the last component.
  EXPECT_EQ(lastPathComponent("/a/b/"), "b");
  EXPECT_EQ(deletingLastPathComponent("/a/b.txt"), "/a");
  // Dropping the last component of a top-level path leaves the root "/".
  EXPECT_EQ(deletingLastPathComponent("/a"), "/");
  EXPECT_EQ(pathExtension("x/b.tar.gz"), "gz");
  // A leading dot on its own does not start an extension.
  EXPECT_EQ(pathExtension(".hidden"), "");
  EXPECT_EQ(deletingPathExtension("/a/b.png"), "/a/b");
}

TEST_F(FilesTest, AppFoldersAreCreatedUnderTheChosenHome) {
  EXPECT_EQ(AppFolders::home(), path("home"));
  for (const std::string& folder : {AppFolders::documents(), AppFolders::caches(), AppFolders::preferences()}) {
    EXPECT_TRUE(FileManager::isDirectory(folder)) << folder;
    // rfind at position 0 checks that the folder path starts with the home path.
    EXPECT_EQ(folder.rfind(path("home/"), 0), 0u) << folder;
  }
  EXPECT_EQ(AppFolders::caches(), path("home/Library/Caches"));
  struct stat info{};
  ASSERT_EQ(::stat(AppFolders::temporary().c_str(), &info), 0);
  // The temporary folder is private to its owner, with mode 0700.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(FilesTest, UniqueTemporaryFilesAcrossThreads) {
  std::vector<std::vector<std::string>> made(4);
  std::vector<std::thread> threads;
  for (auto& list : made) {
    threads.emplace_back([&list] {
      // Four threads make 25 files each at the same time, so any name clash between threads would
      // show up.
      for (int i = 0; i < 25; ++i) list.push_back(AppFolders::makeUniqueTemporaryFile("body"));
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> unique;
  for (const auto& list : made) {
    for (const auto& p : list) {
      EXPECT_TRUE(FileManager::fileExists(p));
      unique.insert(p);
    }
  }
  // 4 × 25 = 100 distinct names means no two calls gave the same path, even on different threads.
  EXPECT_EQ(unique.size(), 100u);
  EXPECT_NE(AppFolders::uniqueTemporaryPath(), AppFolders::uniqueTemporaryPath());
}

// This is a plain test, so no testing home is set and the home comes from the environment.
TEST(AppFoldersEnvironmentTest, CourierHomeChoosesTheHome) {
  const char* old = std::getenv("COURIER_HOME");
  const std::string saved = old ? old : "";
  setenv("COURIER_HOME", "/tmp/courier-env-home", 1);
  // COURIER_HOME, when set, is used as the home as it stands.
  EXPECT_EQ(AppFolders::home(), "/tmp/courier-env-home");
  unsetenv("COURIER_HOME");
  setenv("XDG_DATA_HOME", "/tmp/xdg-data", 1);
  // Without COURIER_HOME, the home is a courier folder under XDG_DATA_HOME.
  EXPECT_EQ(AppFolders::home(), "/tmp/xdg-data/courier");
  unsetenv("XDG_DATA_HOME");
  if (old) setenv("COURIER_HOME", saved.c_str(), 1);
}

TEST_F(FilesTest, BundleInfoAndResources) {
  const Bundle main = Bundle::main();
  EXPECT_FALSE(main.displayName().empty());
  EXPECT_FALSE(main.shortVersion().empty());
  EXPECT_FALSE(main.version().empty());
  // The short version can also be read through its info key.
  EXPECT_EQ(main.infoValue(Bundle::kShortVersionKey), main.shortVersion());
  EXPECT_FALSE(main.infoValue("NoSuchKey"));

  ASSERT_TRUE(FileManager::createDirectory(path("res/KWRefresh.bundle"), true));
  ASSERT_TRUE(FileManager::writeData(path("res/KWRefresh.bundle/arrow.png"), "png", false));
  ASSERT_TRUE(FileManager::writeData(path("res/icon@2x.png"), "png", false));
  ASSERT_TRUE(FileManager::writeData(path("secret"), "s", false));
  Bundle::setMainResourcePath(path("res"));
  const Bundle bundle = Bundle::main();
  EXPECT_EQ(bundle.pathForResource("KWRefresh.bundle/arrow.png"), path("res/KWRefresh.bundle/arrow.png"));
  // Lookup by name and extension does not find the file inside the nested bundle folder.
  EXPECT_EQ(bundle.pathForResource("arrow", "png"), std::nullopt);
  // Opening the nested bundle by its path makes its own files findable by name and extension.
  EXPECT_EQ(Bundle::atPath(path("res/KWRefresh.bundle")).pathForResource("arrow", "png"),
            path("res/KWRefresh.bundle/arrow.png"));
  EXPECT_EQ(bundle.pathForResource("icon", "png"), path("res/icon@2x.png"));
  // A name that climbs out of the resource folder with .. is refused even though the file exists.
  EXPECT_EQ(bundle.pathForResource("../secret"), std::nullopt);
  EXPECT_EQ(bundle.pathForResource("KWRefresh", "bundle"), std::nullopt);  // a folder is not a resource
  // Clearing the resource path keeps the change from reaching other tests.
  Bundle::setMainResourcePath("");
}

}  // namespace
}  // namespace platform::base
